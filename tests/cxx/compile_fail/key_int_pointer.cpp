// A key is text, not any pointer.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f(Writer &writer, int *number) {
    writer.value("k", 1);
#ifdef KTJSON_FAIL
    writer.value(number, 1);
#endif
}
