// stringPiece("k", "ab") would take "ab" for the flag that ends the string.
#include "ktjson.hpp"
using namespace ktjson;
void f(Writer &writer) {
    writer.stringPiece("k", "ab", true);
#ifdef KTJSON_FAIL
    writer.stringPiece("k", "ab");
#endif
}
