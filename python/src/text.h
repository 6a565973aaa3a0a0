// Decoded text to str: a fast path for ASCII, and a builder for strings that
// arrive in pieces, which for ASCII grows the str itself so that a long
// string costs its own size and no copy.
#ifndef KTJSON_PY_TEXT_H
#define KTJSON_PY_TEXT_H

#include "common.h"

namespace ktpy {

bool IsAscii(const char *p, size_t n);
// The reader's text to str: UTF-8, where an encoded surrogate (ED A0..BF
// 80..BF, the reader's form of an escaped lone surrogate) is that code
// unit; any other byte that is not UTF-8 becomes a lone surrogate of its
// own (surrogateescape), so no input is refused here.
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
