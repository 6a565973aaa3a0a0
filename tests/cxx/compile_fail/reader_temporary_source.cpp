// A Reader must not keep a source that dies at the end of the statement.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f() {
    StringSource source("[1]");
    Reader fine(source);
#ifdef KTJSON_FAIL
    Reader dangling(StringSource("[1]"));
#endif
}
