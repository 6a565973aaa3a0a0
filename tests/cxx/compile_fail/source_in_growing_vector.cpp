// A growing std::vector would move its sources away from their readers.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f() {
    std::vector<std::unique_ptr<StringSource>> fine;
    fine.push_back(std::make_unique<StringSource>("[1]"));
#ifdef KTJSON_FAIL
    std::vector<StringSource> moving;
    moving.emplace_back("[1]");
#endif
}
