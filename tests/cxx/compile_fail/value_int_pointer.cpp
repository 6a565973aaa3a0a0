// A pointer to int is not written as true.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f(Writer &writer, int *number) {
    writer.value(*number);
#ifdef KTJSON_FAIL
    writer.value(number);
#endif
}
