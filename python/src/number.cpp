/*
 * Turns the text of one number into a Python int, float or Decimal. NumberFromText strips what the
 * dialect allows in front, then sorts the text by its form: short digit runs are summed in place,
 * longer ones and hexadecimal integers go to BigInteger, and most others to MakeFloat or
 * MakeDecimal. The sign travels beside the digits as a flag until it is applied. MakeDecimal can
 * fall back to MakeFloat, which relies on the text being NUL-terminated.
 */
#include "number.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

namespace ktpy {

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

PyObject *BigInteger(const char *digits, size_t n, bool negative, int base) {
    // PyLong_FromString needs the sign in the text.
    char small[128];
    // The two extra bytes are for the sign and the terminator, so up to 126 digits fit the stack
    // buffer and longer runs go to the heap.
    char *text = n + 2 <= sizeof small ? small : static_cast<char *>(PyMem_Malloc(n + 2));
    if (!text) return PyErr_NoMemory();
    size_t at = 0;
    if (negative) text[at++] = '-';
    memcpy(text + at, digits, n);
    text[at + n] = 0;
    PyObject *value = PyLong_FromString(text, nullptr, base);
    if (text != small) PyMem_Free(text);
    return value;
}

PyObject *MakeFloat(const char *body, size_t n, bool negative) {
    double value = 0;
    // For 1e400 from_chars reports a range error and leaves value at 0, and a stop before the end
    // means that just a prefix was read; neither result may be used.
    auto done = std::from_chars(body, body + n, value);
    if (done.ec != std::errc() || done.ptr != body + n) {
        // Out of range (an infinity, as float() gives), or a form that only
        // the dialect reads: Python's own conversion decides, in any locale.
        value = PyOS_string_to_double(body, nullptr, nullptr);
        // -1.0 alone could be a real result, so the pending exception decides. Text that cannot be
        // converted becomes 0.
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            value = 0;
        }
    }
    // Negating the double keeps a negative zero: -0.0 stays -0.0.
    return PyFloat_FromDouble(negative ? -value : value);
}

PyObject *MakeDecimal(const char *body, size_t n, bool negative) {
    PyObject *text;
    if (negative) {
        char small[128];
        char *buf = n + 1 <= sizeof small ? small : static_cast<char *>(PyMem_Malloc(n + 1));
        if (!buf) return PyErr_NoMemory();
        buf[0] = '-';
        memcpy(buf + 1, body, n);
        text = PyUnicode_FromStringAndSize(buf, n + 1);
        if (buf != small) PyMem_Free(buf);
    } else {
        text = PyUnicode_FromStringAndSize(body, n);
    }
    if (!text) return nullptr;
    // Passing the text rather than a double keeps the digits exact, so 0.10 stays Decimal('0.10').
    PyObject *value = PyObject_CallOneArg(names.decimalType, text);
    Py_DECREF(text);
    if (!value && PyErr_ExceptionMatches(PyExc_ArithmeticError)) {
        // An exponent beyond what Decimal can hold (1e-123456789012345678901
        // is valid JSON): the float that json.loads gives.
        PyErr_Clear();
        return MakeFloat(body, n, negative);
    }
    return value;
}

} // namespace

PyObject *NumberFromText(char *text, uint32_t n, bool negative, bool useFloat, bool dialect) {
    const char *p = text;
    const char *end = text + n;
    if (dialect) {
        while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
        if (p < end && (*p == '+' || *p == '-')) {
            // The reader may already have taken one '-', so a second one cancels it.
            if (*p == '-') negative = !negative;
            ++p;
        }
        if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            bool plain = true;
            for (const char *q = p + 2; q < end; ++q)
                if (!isxdigit(static_cast<unsigned char>(*q))) plain = false;
            // 0x1F passes 1F on in base 16 and gives 31; a form such as 0x1.8p1 goes to strtod and
            // gives 3.0.
            if (plain) return BigInteger(p + 2, end - p - 2, negative, 16);
            char *stop = nullptr;
            double v = strtod(p, &stop);
            return PyFloat_FromDouble(negative ? -v : v);
        }
    }
    size_t len = end - p;
    size_t digits = 0;
    while (digits < len && IsDigit(p[digits])) ++digits;
    if (digits == len && digits > 0) {
        // Eighteen digits stay below 10^18 and fit an int64_t with either sign; nineteen might
        // not.
        if (digits <= 18) {
            int64_t v = 0;
            for (size_t i = 0; i < digits; ++i) v = v * 10 + (p[i] - '0');
            return PyLong_FromLongLong(negative ? -v : v);
        }
        return BigInteger(p, digits, negative, 10);
    }
    if (len == 0) return PyLong_FromLong(0);   // nothing converted: the reader's 0
    if (dialect) {
        // Forms outside JSON's grammar that the reader reads (".5", "5.",
        // infinities) go by float's rules.
        if (useFloat) return MakeFloat(p, len, negative);
        // .5 can still become a Decimal, while a word such as inf has other letters and becomes a
        // float even without useFloat.
        bool decimalForm = true;
        for (size_t i = 0; i < len; ++i) {
            char c = p[i];
            if (!IsDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') decimalForm = false;
        }
        if (!decimalForm) return MakeFloat(p, len, negative);
    }
    return useFloat ? MakeFloat(p, len, negative) : MakeDecimal(p, len, negative);
}

} // namespace ktpy
