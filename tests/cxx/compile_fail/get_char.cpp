// Reading a char has no one obvious meaning either.
#include <string>
#include <vector>
#include "ktjson.hpp"
using namespace ktjson;
std::string load();
void f(Reader &reader, const Entry &e) {
    (void)reader.get<int>(e);
#ifdef KTJSON_FAIL
    (void)reader.get<char>(e);
#endif
}
