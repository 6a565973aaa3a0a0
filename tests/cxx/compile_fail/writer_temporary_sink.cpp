// A Writer must not keep a sink that dies at the end of the statement.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f() {
    StringSink sink;
    Writer fine(sink);
#ifdef KTJSON_FAIL
    Writer dangling(StringSink{});
#endif
}
