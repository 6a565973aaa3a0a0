// Decoded text to str: a fast path for ASCII, and a builder for strings that
// arrive in pieces, which for ASCII grows the str itself so that a long
// string costs its own size and no copy.
#ifndef KTJSON_PY_TEXT_H
#define KTJSON_PY_TEXT_H

#include "common.h"

namespace ktpy {

bool IsAscii(const char *p, size_t n);
// UTF-8 bytes to str; bytes that are not UTF-8 become lone surrogates
// (surrogateescape), so no input is refused here.
PyObject *DecodeText(const char *p, size_t n);

class TextBuilder {
public:
    TextBuilder() = default;
    ~TextBuilder();
    bool Append(const char *p, size_t n);
    PyObject *Finish();   // the str; the builder is empty afterwards
private:
    bool ToBytes();
    PyObject *ascii_ = nullptr;   // ASCII so far: a str grown in place
    Py_ssize_t used_ = 0;
    char *bytes_ = nullptr;       // once a non-ASCII byte came: raw UTF-8
    size_t size_ = 0, capacity_ = 0;
};

} // namespace ktpy

#endif
