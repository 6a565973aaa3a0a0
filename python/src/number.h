// A number's text as the reader consumed it (after a '-' that the reader
// reports apart) to int, float or decimal.Decimal.
#ifndef KTJSON_PY_NUMBER_H
#define KTJSON_PY_NUMBER_H

#include "common.h"

namespace ktpy {

// text is NUL-terminated at n. Integers (digits only) become int of any size;
// anything with a fraction or exponent float (useFloat) or Decimal. dialect
// admits what the reader's dialect reads as numbers: white space after the
// sign, '+', hexadecimal, infinities.
PyObject *NumberFromText(char *text, uint32_t n, bool negative, bool useFloat, bool dialect);

} // namespace ktpy

#endif
