// An integer wider than 64 bits is read as its text.
#include "ktjson.hpp"
using namespace ktjson;
void f(Reader &reader, const Entry &entry) {
    (void)reader.numberText(entry);
#ifdef KTJSON_FAIL
    (void)reader.get<__int128>(entry);
#endif
}
