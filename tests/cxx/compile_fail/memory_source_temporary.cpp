// A MemorySource must not view a std::string that dies at the end of the statement.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f() {
    std::string kept = load();
    MemorySource fine(kept);
#ifdef KTJSON_FAIL
    MemorySource dangling(load());
#endif
}
