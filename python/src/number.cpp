#include "number.h"

#include <string.h>

#include "ktpull.h"

namespace ktpy {

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A JSON integer text (an optional '-', digits only) as int of any size.
PyObject *Integer(const char *json, size_t n) {
    bool negative = json[0] == '-';
    size_t digits = n - (negative ? 1 : 0);
    if (digits <= 18) {
        int64_t v = 0;
        for (size_t i = negative ? 1 : 0; i < n; ++i) v = v * 10 + (json[i] - '0');
        return PyLong_FromLongLong(negative ? -v : v);
    }
    // json is NUL-terminated, as PyLong_FromString needs.
    return PyLong_FromString(json, nullptr, 10);
}

// The number's double, when it was not asked for with its form.
double ValueOf(const char *text, uint32_t n, bool negative) {
    double value = 0;
    KTRNumberJson(text, n, negative, nullptr, 0, nullptr, &value);
    return value;
}

PyObject *MakeDecimal(const char *json, size_t n, const char *text, uint32_t textLength, bool negative) {
    PyObject *form = PyUnicode_FromStringAndSize(json, static_cast<Py_ssize_t>(n));
    if (!form) return nullptr;
    PyObject *decimal = PyObject_CallOneArg(names.decimalType, form);
    Py_DECREF(form);
    if (!decimal && PyErr_ExceptionMatches(PyExc_ArithmeticError)) {
        // An exponent beyond what Decimal can hold (1e-123456789012345678901
        // is valid JSON): the float that json.loads gives.
        PyErr_Clear();
        return PyFloat_FromDouble(ValueOf(text, textLength, negative));
    }
    return decimal;
}

} // namespace

PyObject *NumberFromText(const char *text, uint32_t n, bool negative, bool useFloat, bool isJson,
                         bool *none) {
    *none = false;
    // The form is at most 2 n + 25 bytes; the usual one fits on the stack.
    char small[128];
    char *json = small;
    uint32_t size = sizeof small, length = 0;
    // The double only where it is the value: a Decimal is made from the form.
    double value = 0;
    double *wanted = useFloat ? &value : nullptr;
    int32_t kind;
    if (isJson && !useFloat && n + 2 <= size) {
        // JSON text is its own JSON form, the sign restored (KTRNumberJson's
        // first rule): the validator has judged every byte.
        json[0] = '-';
        memcpy(json + (negative ? 1 : 0), text, n);
        length = n + (negative ? 1 : 0);
        json[length] = '\0';
        kind = KTR_NUMBER_JSON;
    } else {
        kind = KTRNumberJson(text, n, negative, json, size, &length, wanted);
    }
    if (length >= size) {
        size = length + 1;
        json = static_cast<char *>(PyMem_Malloc(size));
        if (!json) return PyErr_NoMemory();
        kind = KTRNumberJson(text, n, negative, json, size, &length, wanted);
    }
    PyObject *result = nullptr;
    if (kind == KTR_NUMBER_JSON) {
        bool integer = true;
        for (uint32_t i = json[0] == '-' ? 1 : 0; i < length && integer; ++i) integer = IsDigit(json[i]);
        if (integer) result = Integer(json, length);
        else if (useFloat) result = PyFloat_FromDouble(value);
        else result = MakeDecimal(json, length, text, n, negative);
    } else if (kind == KTR_NUMBER_NON_FINITE || kind == KTR_NUMBER_NOT_A_NUMBER) {
        // float('-inf'), float('nan'): as json.loads reads -Infinity and NaN,
        // whichever type non-integers take.
        result = PyFloat_FromDouble(useFloat ? value : ValueOf(text, n, negative));
    } else {
        *none = true;
    }
    if (json != small) PyMem_Free(json);
    return result;
}

} // namespace ktpy
