// Writes the manual page of ktjson (ktjson.1) from the tool's own tables,
// so that it says what --help says.
#include <cstdio>

#include "options.hpp"

int main()
{
    ktjson::tool::printManual(stdout, KTJSON_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
