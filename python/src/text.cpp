/*
 * Turns the reader's bytes into Python str objects, either in one call or gathered from pieces.
 * Pure ASCII is copied straight into a str; other text goes through the strict UTF-8 decoder, and
 * only a decoding error there leads to the slower split at encoded surrogates. The builder grows a
 * str while its pieces are ASCII, moves to a raw byte buffer at the first piece that is not, and
 * decodes that buffer once at the end, so a character cut between two pieces still comes out
 * whole.
 */
#include "text.h"

#include <stdlib.h>
#include <string.h>

#include "utf8.h"

namespace ktpy {

bool IsAscii(const char *p, size_t n) {
    size_t i = 0;
    uint64_t any = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t a, b, c, d;
        memcpy(&a, p + i, 8);
        memcpy(&b, p + i + 8, 8);
        memcpy(&c, p + i + 16, 8);
        memcpy(&d, p + i + 24, 8);
        // A byte outside ASCII has its top bit set, so one mask tests all 32 bytes and the scan
        // can stop at this block.
        if ((a | b | c | d) & 0x8080808080808080ull) return false;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t a;
        memcpy(&a, p + i, 8);
        any |= a;
    }
    // A tail byte lands in the low byte of any, where the same mask sees its top bit: C3 has it,
    // 41 does not.
    for (; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    return (any & 0x8080808080808080ull) == 0;
}

namespace {

// An encoded surrogate: ED A0..BF 80..BF, as the reader decodes an escaped
// lone surrogate (\uD800 to \uDFFF); end when there is none from p on.
const char *FindSurrogate(const char *p, const char *end) {
    for (;;) {
        const char *at = static_cast<const char *>(memchr(p, ktbase::kUtf8SurrogateLead, end - p));
        // Fewer than three bytes cannot hold a surrogate, and a later lead would have fewer still,
        // so the search ends here.
        if (!at || end - at < 3) return end;
        if (ktbase::IsUtf8Surrogate(reinterpret_cast<const unsigned char *>(at))) return at;
        p = at + 1;
    }
}

// Text that is not UTF-8: its encoded surrogates become those code units
// (lone surrogates in the str, as their escapes stand for), and the runs
// between them go by surrogateescape.
PyObject *DecodeMixed(const char *p, size_t n) {
    const char *end = p + n;
    PyObject *parts = PyList_New(0);
    if (!parts) return nullptr;
    PyObject *result = nullptr;
    for (const char *from = p;;) {
        const char *at = FindSurrogate(from, end);
        if (at > from) {
            // surrogateescape makes one code unit of each undecodable byte, FF becoming U+DCFF.
            // The encoded surrogates have to be cut out first, or ED A0 80 would give three such
            // units instead of the single U+D800.
            PyObject *run = PyUnicode_DecodeUTF8(from, at - from, "surrogateescape");
            if (!run || PyList_Append(parts, run) < 0) {
                Py_XDECREF(run);
                goto done;
            }
            Py_DECREF(run);
        }
        if (at == end) break;
        Py_UCS4 unit = ktbase::DecodeUtf8(reinterpret_cast<const unsigned char *>(at), 3);
        PyObject *code = PyUnicode_FromOrdinal(static_cast<int>(unit));
        if (!code || PyList_Append(parts, code) < 0) {
            Py_XDECREF(code);
            goto done;
        }
        Py_DECREF(code);
        from = at + 3;
    }
    result = PyUnicode_Join(names.empty, parts);
done:
    Py_DECREF(parts);
    return result;
}

// UTF-8 text to str; text that is not UTF-8 by the slower way.
PyObject *DecodeUtf8(const char *p, size_t n) {
    PyObject *s = PyUnicode_DecodeUTF8(p, static_cast<Py_ssize_t>(n), nullptr);
    // Only a decoding error is retried; any other failure, such as lack of memory, stays set for
    // the caller.
    if (s || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return s;
    PyErr_Clear();
    return DecodeMixed(p, n);
}

} // namespace

PyObject *DecodeText(const char *p, size_t n) {
    if (IsAscii(p, n)) {
        // A maximum character of 127 gives a str with one byte per character, so the input can be
        // copied in as it is.
        PyObject *s = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
        if (s) memcpy(PyUnicode_1BYTE_DATA(s), p, n);
        return s;
    }
    return DecodeUtf8(p, n);
}

TextBuilder::~TextBuilder() {
    Py_XDECREF(ascii_);
    free(bytes_);
}

// Moves the ASCII gathered so far into a buffer with room to spare: 5000 bytes get a capacity of
// 10000, 100 bytes get 8192. From here on a non-null bytes_ marks the byte mode and size_ replaces
// used_.
bool TextBuilder::ToBytes() {
    capacity_ = used_ > 4096 ? static_cast<size_t>(used_) * 2 : 8192;
    bytes_ = static_cast<char *>(malloc(capacity_));
    if (!bytes_) {
        PyErr_NoMemory();
        return false;
    }
    if (ascii_) memcpy(bytes_, PyUnicode_1BYTE_DATA(ascii_), used_);
    size_ = used_;
    Py_CLEAR(ascii_);
    used_ = 0;
    return true;
}

bool TextBuilder::Append(const char *p, size_t n) {
    if (n == 0) return true;
    // Once the byte buffer exists, ASCII pieces go there too, which keeps the pieces in order.
    if (!bytes_ && IsAscii(p, n)) {
        Py_ssize_t have = ascii_ ? PyUnicode_GET_LENGTH(ascii_) : 0;
        if (used_ + static_cast<Py_ssize_t>(n) > have) {
            // Doubling keeps the number of resizes low: with 8000 of 8192 used and 10000 more to
            // come, want goes from 16384 to 32768.
            Py_ssize_t want = have ? have * 2 : 8192;
            while (want < used_ + static_cast<Py_ssize_t>(n)) want *= 2;
            if (!ascii_) {
                ascii_ = PyUnicode_New(want, 127);
                if (!ascii_) return false;
            } else if (PyUnicode_Resize(&ascii_, want) < 0) {
                return false;
            }
        }
        memcpy(PyUnicode_1BYTE_DATA(ascii_) + used_, p, n);
        used_ += n;
        return true;
    }
    if (!bytes_ && !ToBytes()) return false;
    if (size_ + n > capacity_) {
        size_t want = capacity_ * 2;
        while (want < size_ + n) want *= 2;
        char *grown = static_cast<char *>(realloc(bytes_, want));
        if (!grown) {
            PyErr_NoMemory();
            return false;
        }
        bytes_ = grown;
        capacity_ = want;
    }
    memcpy(bytes_ + size_, p, n);
    size_ += n;
    return true;
}

PyObject *TextBuilder::Finish() {
    PyObject *result;
    if (bytes_) {
        result = DecodeUtf8(bytes_, size_);
        free(bytes_);
        bytes_ = nullptr;
        size_ = capacity_ = 0;
        return result;
    }
    if (!ascii_) return PyUnicode_New(0, 127);
    // Cuts off the spare room. Resizing in place needs the only reference, which the builder holds
    // until the str is handed out below.
    if (PyUnicode_Resize(&ascii_, used_) < 0) return nullptr;
    result = ascii_;
    ascii_ = nullptr;
    used_ = 0;
    return result;
}

} // namespace ktpy
