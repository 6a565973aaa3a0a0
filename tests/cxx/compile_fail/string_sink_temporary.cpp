// A StringSink must not append to a std::string that dies first.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f() {
    std::string out;
    StringSink fine(out);
#ifdef KTJSON_FAIL
    StringSink dangling(load());
#endif
}
