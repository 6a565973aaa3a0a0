// An integer wider than 64 bits would be cut to 64; its text is written instead.
#include "ktjson.hpp"
using namespace ktjson;
void f(Writer &writer) {
    writer.value(NumberText{"1180591620717411303424"});
#ifdef KTJSON_FAIL
    writer.value(static_cast<__int128>(1) << 70);
#endif
}
