// The layer is C++17: an older standard is told so in one line.
#ifdef KTJSON_FAIL
#include "ktjson.hpp"
#endif
int f();
