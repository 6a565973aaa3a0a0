// An enum is written as its underlying integer only when asked.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
enum class Colour { red, green };
void f(Writer &writer) {
    writer.value(static_cast<int>(Colour::green));
#ifdef KTJSON_FAIL
    writer.value(Colour::green);
#endif
}
