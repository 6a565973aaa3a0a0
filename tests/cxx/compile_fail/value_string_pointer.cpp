// A pointer to std::string is not written as true.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f(Writer &writer, const std::string *text) {
    writer.value(*text);
#ifdef KTJSON_FAIL
    writer.value(text);
#endif
}
