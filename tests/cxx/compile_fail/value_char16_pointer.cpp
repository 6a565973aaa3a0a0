// UTF-16 text is not written as true.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f(Writer &writer) {
    writer.value("text");
#ifdef KTJSON_FAIL
    writer.value(u"text");
#endif
}
