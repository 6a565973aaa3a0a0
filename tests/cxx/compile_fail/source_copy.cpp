// Sources cannot be copied: the copy would share a position with its reader.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f() {
    StringSource a("[1]");
#ifdef KTJSON_FAIL
    StringSource b(a);
#endif
}
