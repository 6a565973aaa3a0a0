// A char has no one obvious JSON form.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f(Writer &writer) {
    writer.value(static_cast<int>('x'));
#ifdef KTJSON_FAIL
    writer.value('x');
#endif
}
