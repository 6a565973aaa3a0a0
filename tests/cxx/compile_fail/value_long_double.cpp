// long double precision has no JSON number to go to.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f(Writer &writer, long double x) {
    writer.value(static_cast<double>(x));
#ifdef KTJSON_FAIL
    writer.value(x);
#endif
}
