// The C++ layer's header alone in a host: no warning under -Wall -Wextra
// -Wpedantic (compiled only).
#include "ktjson.hpp"

int main()
{
    return 0;
}
