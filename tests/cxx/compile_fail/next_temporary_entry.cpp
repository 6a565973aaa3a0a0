// next() of a temporary entry names no container being walked.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f(Reader &reader) {
    Entry top = reader.next();
    reader.next(top);
#ifdef KTJSON_FAIL
    reader.next(Entry{});
#endif
}
