// A number as the reader consumed it (its text after a '-' that the reader
// reports apart) to int, float or decimal.Decimal, by the reader's rule for
// its JSON form and double (KTRNumberJson).
#ifndef KTJSON_PY_NUMBER_H
#define KTJSON_PY_NUMBER_H

#include "common.h"

namespace ktpy {

// text holds n bytes. A JSON form of digits only (after a '-') becomes int of
// any size; one with a fraction or exponent float (useFloat) or Decimal of
// that form (5. is 5.0 either way); an infinity or a not-a-number float.
// isJson: the validator has judged the text JSON (strict mode). *none (and
// nullptr, no exception) when the text is no number at all (a second sign:
// --5); nullptr with an exception for a failure.
PyObject *NumberFromText(const char *text, uint32_t n, bool negative, bool useFloat, bool isJson,
                         bool *none);

} // namespace ktpy

#endif
