// The reader wrapper: opens a ktpull document over a source and turns its
// entries into Python objects (strings, numbers, literals, keys, whole
// values), and decides which faults end a walk.
#include <string.h>

#include <string>
#include <vector>

#include "common.h"
#include "number.h"
#include "text.h"

namespace ktpy {

namespace {

// The reader's block. Keys up to a quarter of it are kept whole; a longer one
// is refused rather than cut.
const uint32_t kBlockSize = 16384;
const uint32_t kKeyLimit = 4096;

} // namespace

// Recently seen ASCII keys: a member key that repeats (the usual case) is
// returned as the same str object, without decoding, with its hash cached.
struct KeyCache {
    static const unsigned kSlots = 1024;
    static const size_t kLongest = 64;
    PyObject *slot[kSlots];
};

namespace {

inline unsigned KeyHash(const char *p, size_t n) {
    uint64_t a = 0, b = 0;
    if (n >= 8) {
        memcpy(&a, p, 8);
        memcpy(&b, p + n - 8, 8);
    } else {
        for (size_t i = 0; i < n; ++i) a = (a << 8) | static_cast<unsigned char>(p[i]);
    }
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
    return static_cast<unsigned>(h >> 40) & (KeyCache::kSlots - 1);
}

PyObject *CachedKey(KeyCache *cache, const char *p, size_t n) {
    if (n > KeyCache::kLongest) return DecodeText(p, n);
    PyObject **slot = &cache->slot[KeyHash(p, n)];
    PyObject *key = *slot;
    if (key && static_cast<size_t>(PyUnicode_GET_LENGTH(key)) == n &&
        memcmp(PyUnicode_1BYTE_DATA(key), p, n) == 0) {
        Py_INCREF(key);
        return key;
    }
    key = DecodeText(p, n);
    if (key && PyUnicode_IS_ASCII(key)) {
        Py_XDECREF(*slot);
        Py_INCREF(key);
        *slot = key;
    }
    return key;
}

// Feeds the reader: from the validator in strict mode, else from the source;
// counts what the reader received for positions.
int32_t Feed(void *destination, uint32_t capacity, uint32_t position, void *userData) {
    Reader *r = static_cast<Reader *>(userData);
    int32_t n = r->validator ? KTRValidatorRead(destination, capacity, position, r->validator)
                             : SourceRead(destination, capacity, position, &r->source);
    if (n > 0) r->fed += n;
    return n;
}

// The input offset of the reader's next unread byte, as the reader counts
// it, in the whole input (the source removed a byte-order mark before the
// reader saw the text).
int64_t Consumed(Reader *r) {
    if (!r->doc) return r->fed + r->source.skipped;
    return static_cast<int64_t>(KTRConsumed(r->doc)) + r->source.skipped;
}

bool SourceFailed(Reader *r) {
    if (!r->source.failed) return false;
    PyErr_Restore(r->source.errType, r->source.errValue, r->source.errTrace);
    r->source.errType = r->source.errValue = r->source.errTrace = nullptr;
    r->source.failed = false;
    r->finished = true;
    return true;
}

bool Faulted(Reader *r) {
    return r->validator && KTRValidatorStatus(r->validator) == KTR_VALID_FAULT;
}

// Raises the validator's fault, placed in the whole input (the source
// removed a byte-order mark before the validator saw the text).
void RaiseFault(Reader *r) {
    r->finished = true;
    KTRValidator *v = r->validator;
    int64_t skipped = r->source.skipped;
    int64_t line = static_cast<int64_t>(KTRValidatorLine(v));
    int64_t column = static_cast<int64_t>(KTRValidatorColumn(v));
    if (line == 1) column += skipped;
    RaiseJSONError(KTRValidatorMessage(v), static_cast<int64_t>(KTRValidatorOffset(v)) + skipped, line, column);
}

// The reader's verdict is a fault: the text is malformed, or the walk
// stopped (too deep, no room, the source failed).
bool ReaderFaulted(KTRDocument *doc) {
    int32_t verdict = KTRVerdict(doc);
    return verdict != KTR_READING && verdict != KTR_ENDED;
}

// A fault of the reader that the walk has reached: one that stopped it, the
// end of the input inside a value (found once there is nothing more to
// read), or a malformed byte the reader has consumed. A fault the reader
// found ahead, in input it buffered, waits until the walk gets there, so
// the values before it are delivered whatever the source's chunks.
bool FaultReached(Reader *r) {
    KTRDocument *doc = r->doc;
    int32_t verdict = KTRVerdict(doc);
    if (verdict == KTR_READING || verdict == KTR_ENDED) return false;
    if (verdict != KTR_MALFORMED) return true;
    int32_t fault = KTRFault(doc);
    if (fault == KTR_FAULT_END_IN_STRING || fault == KTR_FAULT_END_IN_CONTAINER) return true;
    // A NUL byte is found as it is buffered, the others as the walk meets them.
    uint64_t at = KTRFaultOffset(doc), consumed = KTRConsumed(doc);
    return fault == KTR_FAULT_NUL ? at < consumed : at <= consumed;
}

// The value just taken is not whole by the reader's verdict: the walk
// stopped in it, the input ended inside it, or the reader read past a NUL
// byte in it. The other malformed faults are those of what follows a value
// (a separator, a colon, trailing input, the next value or key): the value
// is delivered and the next step raises them, so what is delivered does
// not depend on how far ahead the reader had read.
bool ValueFaulted(Reader *r) {
    KTRDocument *doc = r->doc;
    int32_t verdict = KTRVerdict(doc);
    if (verdict == KTR_READING || verdict == KTR_ENDED) return false;
    if (verdict != KTR_MALFORMED) return true;
    int32_t fault = KTRFault(doc);
    if (fault == KTR_FAULT_END_IN_STRING) return true;
    return fault == KTR_FAULT_NUL && KTRFaultOffset(doc) < KTRConsumed(doc);
}

// Raises the reader's first fault with its words and offset; the
// validator's fault instead where the validator found one at or before it
// (the reader sees the validator's stop as the end of the input).
void RaiseReaderFault(Reader *r) {
    KTRDocument *doc = r->doc;
    uint64_t at = KTRFaultOffset(doc);
    if (Faulted(r) && KTRValidatorOffset(r->validator) <= at) {
        RaiseFault(r);
        return;
    }
    r->finished = true;
    int64_t offset = static_cast<int64_t>(at) + r->source.skipped;
    if (KTRVerdict(doc) == KTR_TOO_DEEP) {
        // The reader's own limit counts two levels more than max_depth: it
        // finds a container too deep at its first child, right after the
        // bracket, which is the fault (as the validator places it).
        char text[96];
        snprintf(text, sizeof text, "nested deeper than %u levels",
                 static_cast<unsigned>(r->options.maxDepth));
        RaiseJSONError(text, offset > 0 ? offset - 1 : offset, -1, -1);
        return;
    }
    // The reader's words, with the byte it found where one is named.
    char text[160];
    KTRFaultDescription(doc, text, sizeof text);
    RaiseJSONError(text, offset, -1, -1);
}

} // namespace

bool ParseReaderOptions(PyObject *useFloat, PyObject *strict, PyObject *maxDepth,
                        PyObject *bufSize, PyObject *multipleValues, bool defaultFloat,
                        ReaderOptions *out) {
    out->multipleValues = false;
    if (multipleValues && multipleValues != Py_None) {
        int v = PyObject_IsTrue(multipleValues);
        if (v < 0) return false;
        out->multipleValues = v;
    }
    out->useFloat = defaultFloat;
    out->strict = true;
    out->maxDepth = 1024;
    out->chunkSize = 65536;
    if (useFloat && useFloat != Py_None) {
        int v = PyObject_IsTrue(useFloat);
        if (v < 0) return false;
        out->useFloat = v;
    }
    if (strict && strict != Py_None) {
        int v = PyObject_IsTrue(strict);
        if (v < 0) return false;
        out->strict = v;
    }
    if (maxDepth && maxDepth != Py_None) {
        long v = PyLong_AsLong(maxDepth);
        if (v == -1 && PyErr_Occurred()) return false;
        if (v < 1 || v > 16777216) {
            PyErr_SetString(PyExc_ValueError, "ktjson: max_depth must be from 1 to 16777216");
            return false;
        }
        out->maxDepth = static_cast<uint32_t>(v);
    }
    if (bufSize && bufSize != Py_None) {
        Py_ssize_t v = PyLong_AsSsize_t(bufSize);
        if (v == -1 && PyErr_Occurred()) return false;
        if (v < 1) {
            PyErr_SetString(PyExc_ValueError, "ktjson: buf_size must be positive");
            return false;
        }
        out->chunkSize = v;
    }
    return true;
}

bool ReaderOpen(Reader *r, PyObject *source, const ReaderOptions &options) {
    memset(static_cast<void *>(r), 0, sizeof *r);
    r->options = options;
    if (!SourceOpen(&r->source, source, options.chunkSize)) {
        SourceClose(&r->source);
        return false;
    }
    // The reader counts a level for the top level and one for the probe that
    // finds the end of a container. Beside its stack of a byte per level,
    // an open level keeps a byte in the block, an object's its key and a
    // NUL too: three bytes a level let arrays and objects with one-byte keys
    // nest to max_depth (longer keys share the rest of the block).
    uint32_t depth = options.maxDepth + 2;
    uint32_t block = kBlockSize;
    if (block < 3 * depth + 4 * kKeyLimit) block = 3 * depth + 4 * kKeyLimit;
    r->maxKey = kKeyLimit;
    if (options.strict) {
        r->validator = KTROpenValidator(SourceRead, &r->source, options.maxDepth,
                                        options.multipleValues ? KTR_VALID_STREAM : 0);
        if (!r->validator) {
            ReaderClose(r);
            PyErr_NoMemory();
            return false;
        }
    }
    // A stream of values: the reader's own option, which also reads values
    // separated by white space alone.
    r->doc = _KTROpenDocumentEx(Feed, r, nullptr, block, depth, options.multipleValues ? KTR_STREAM : 0);
    r->numberSize = block + 1;
    r->numberText = static_cast<char *>(PyMem_Malloc(r->numberSize));
    r->keys = static_cast<KeyCache *>(PyMem_Calloc(1, sizeof(KeyCache)));
    if (!r->doc || !r->numberText || !r->keys) {
        ReaderClose(r);
        PyErr_NoMemory();
        return false;
    }
    if (SourceFailed(r)) {
        ReaderClose(r);
        return false;
    }
    return true;
}

void ReaderClose(Reader *r) {
    if (r->doc) {
        // The rest of the source is not read: a caller that stops early must
        // not wait for (or drain) the remaining input.
        r->source.ended = true;
        KTRCloseDocument(r->doc);
        r->doc = nullptr;
    }
    if (r->validator) {
        KTRCloseValidator(r->validator);
        r->validator = nullptr;
    }
    SourceClose(&r->source);
    PyMem_Free(r->numberText);
    r->numberText = nullptr;
    if (r->keys) {
        for (unsigned i = 0; i < KeyCache::kSlots; ++i) Py_XDECREF(r->keys->slot[i]);
        PyMem_Free(r->keys);
        r->keys = nullptr;
    }
    r->finished = true;
}

int ReaderTraverse(Reader *r, visitproc visit, void *arg) {
    Source *s = &r->source;
    Py_VISIT(s->object);
    Py_VISIT(s->chunk);
    if (s->haveView) Py_VISIT(s->view.obj);
    Py_VISIT(s->errType);
    Py_VISIT(s->errValue);
    Py_VISIT(s->errTrace);
    return 0;
}

void ReaderRaise(Reader *r, const char *message) {
    r->finished = true;
    int64_t offset = Consumed(r);
    RaiseJSONError(message, offset, -1, -1);
}

bool ValueCut(Reader *r);

char *ReaderNext(Reader *r, char *container, bool *error) {
    *error = false;
    if (r->finished) return nullptr;
    KTRDocument *doc = r->doc;
    char *entry = KTRNext(container, r->maxKey + 1, doc);
    if (SourceFailed(r)) {
        *error = true;
        return nullptr;
    }
    if (entry) {
        if (entry[0] == '?' || FaultReached(r)) {
            if (!ReaderCheckFault(r)) ReaderRaise(r, "expected a value");
            *error = true;
            return nullptr;
        }
        if (!container && !r->options.multipleValues && KTRValues(doc) > 0) {
            // The dialect reads values after the first one (after a comma);
            // a document is one value, as json has it.
            ReaderRaise(r, "extra data after the top-level value");
            *error = true;
            return nullptr;
        }
        return entry;
    }
    if (container) {
        // The walk stopped inside a container, or the container ended.
        if (doc->top == nullptr || FaultReached(r)) {
            *error = true;
            if (!ReaderCheckFault(r)) ReaderRaise(r, "malformed JSON");
            return nullptr;
        }
        if (ValueCut(r)) *error = true;
        return nullptr;
    }
    *error = !ReaderFinish(r);
    return nullptr;
}

bool ReaderCheckFault(Reader *r) {
    if (SourceFailed(r)) return true;
    if (ReaderFaulted(r->doc)) {
        RaiseReaderFault(r);
        return true;
    }
    if (Faulted(r)) {
        RaiseFault(r);
        return true;
    }
    return false;
}

// A value just taken is whole unless the validator stopped the input at or
// before the byte where the value ended. (A string that the stop cuts is
// the reader's fault: the input ends inside it.)
bool ValueCut(Reader *r) {
    if (!Faulted(r)) return false;
    if (Consumed(r) < static_cast<int64_t>(KTRValidatorOffset(r->validator)) + r->source.skipped) return false;
    RaiseFault(r);
    return true;
}

bool ReaderFinish(Reader *r) {
    if (r->finished) return true;
    if (ReaderCheckFault(r)) return false;
    r->finished = true;
    return true;
}

PyObject *ReaderKey(Reader *r, char *entry) {
    const char *key = entry + 1;
    size_t n = KTRKeyLength(entry, r->doc);   // NUL bytes included
    if (n > r->maxKey) {
        char text[128];
        snprintf(text, sizeof text, "a key of more than %u bytes (keys are kept up to that length)",
                 static_cast<unsigned>(r->maxKey));
        ReaderRaise(r, text);
        return nullptr;
    }
    return CachedKey(r->keys, key, n);
}

namespace {

PyObject *ReadString(Reader *r) {
    int32_t complete = 0;
    uint32_t length = 0;
    char *piece = KTRStringEx(&complete, &length, r->doc);
    if (complete) return DecodeText(piece ? piece : "", piece ? length : 0);
    // A long string: its pieces are collected as they come.
    TextBuilder text;
    for (;;) {
        if (!text.Append(piece, length)) return nullptr;
        if (complete) break;
        piece = KTRStringEx(&complete, &length, r->doc);
        if (!piece) {
            length = 0;
            piece = const_cast<char *>("");
        }
    }
    return text.Finish();
}

// The source failed, or the value just taken is not whole: raises that and
// returns true (the value is not delivered).
bool RaisedValueNotWhole(Reader *r) {
    return r->source.failed ? SourceFailed(r) : ValueFaulted(r) ? ReaderCheckFault(r) : ValueCut(r);
}

// A plain JSON number that lies whole in the buffered input (the usual case)
// is read by the reader's own conversions; any other goes by its text. Both
// follow the one rule for a number's value (KTRNumberJson): a text that
// begins with a digit has KTRDouble's value, and a JSON form with a fraction
// or exponent if the text has one.
PyObject *ReadNumber(Reader *r) {
    KTRDocument *doc = r->doc;
    int negative = KTRNegative(doc);
    const char *p = doc->cursor;
    const char *end = doc->end;
    if (p < end && *p >= '0' && *p <= '9') {
        const char *q = p;
        while (q < end && *q >= '0' && *q <= '9') ++q;
        size_t digits = q - p;
        bool plain = digits == 1 || *p != '0';
        bool fraction = q < end && (*q == '.' || *q == 'e' || *q == 'E');
        bool hex = q < end && (*q == 'x' || *q == 'X');  // 0x1A, 0x1.8p1: by the text
        if (plain && !fraction && !hex && digits <= 18 && q < end && *q != 0) {
            // Up to 15 digits a double holds the integer exactly, and the
            // reader's double conversion is its quickest.
            int64_t v = digits <= 15 ? static_cast<int64_t>(KTRDouble(doc)) : static_cast<int64_t>(KTRUInt64(doc));
            return PyLong_FromLongLong(negative ? -v : v);
        }
        if (plain && fraction && r->options.useFloat) {
            while (q < end && ((*q >= '0' && *q <= '9') || *q == '.' || *q == 'e' || *q == 'E' ||
                               *q == '+' || *q == '-'))
                ++q;
            if (q < end && *q != 0) {   // something after it is buffered: it is whole
                double v = KTRDouble(doc);
                return PyFloat_FromDouble(negative ? -v : v);
            }
        }
    }
    // Where the number begins (its '-', if the reader took one), for a
    // text that may be no number: one that begins with a digit always is.
    int64_t start = p < end && *p >= '0' && *p <= '9' ? 0 : Consumed(r) - negative;
    uint32_t n = KTRNumberText(r->numberText, r->numberSize, doc);
    if (n >= r->numberSize - 1) {
        ReaderRaise(r, "a number longer than the reader's block");
        return nullptr;
    }
    bool none = false;
    PyObject *value = NumberFromText(r->numberText, n, negative != 0, r->options.useFloat, r->options.strict, &none);
    if (none && !RaisedValueNotWhole(r)) {
        // A second sign ("--5", "-+5"), or nothing that converts ("+-5"):
        // no value to give.
        r->finished = true;
        std::string message = n == 0 ? std::string("a number that the reader cannot convert")
                                     : std::string(negative ? "-" : "") + std::string(r->numberText, n) + " is no number";
        RaiseJSONError(message.c_str(), start, -1, -1);
    }
    return value;
}

} // namespace

PyObject *ReaderScalar(Reader *r, char *entry) {
    PyObject *value;
    switch (entry[0]) {
    case 'S':
        value = ReadString(r);
        break;
    case 'N':
        value = ReadNumber(r);
        break;
    case 'T':
        KTRBoolean(r->doc);
        value = Py_True;
        Py_INCREF(value);
        break;
    case 'F':
        KTRBoolean(r->doc);
        value = Py_False;
        Py_INCREF(value);
        break;
    case '0':
        KTRBoolean(r->doc);
        value = Py_None;
        Py_INCREF(value);
        break;
    default:
        ReaderRaise(r, "expected a value");
        return nullptr;
    }
    if (value && RaisedValueNotWhole(r)) Py_CLEAR(value);
    return value;
}

namespace {

struct GcPause {
    int enabled;
    GcPause() : enabled(PyGC_Disable()) {}
    ~GcPause() {
        if (enabled) PyGC_Enable();
    }
};

} // namespace

PyObject *ReaderBuild(Reader *r, char *entry) {
    char code = entry[0];
    if (code != 'A' && code != 'O') return ReaderScalar(r, entry);

    struct Level {
        char *handle;
        PyObject *container;   // borrowed: owned by its parent or by root
        bool object;
    };
    std::vector<Level> stack;
    stack.reserve(16);
    PyObject *root = code == 'A' ? PyList_New(0) : PyDict_New();
    if (!root) return nullptr;
    // The new containers cannot form cycles while they are built: the cyclic
    // collector, which would otherwise walk them again and again as they
    // grow, waits until the value is whole.
    GcPause pause;
    stack.push_back({entry, root, code == 'O'});
    while (!stack.empty()) {
        Level &level = stack.back();
        bool error;
        char *child = ReaderNext(r, level.handle, &error);
        if (!child) {
            if (error) goto fail;
            stack.pop_back();
            continue;
        }
        PyObject *key = nullptr;
        if (level.object) {
            key = ReaderKey(r, child);
            if (!key) goto fail;
        }
        PyObject *value;
        char c = child[0];
        if (c == 'A') value = PyList_New(0);
        else if (c == 'O') value = PyDict_New();
        else value = ReaderScalar(r, child);
        if (!value) {
            Py_XDECREF(key);
            goto fail;
        }
        int status;
        if (level.object) {
            status = PyDict_SetItem(level.container, key, value);
            Py_DECREF(key);
        } else {
            status = PyList_Append(level.container, value);
        }
        Py_DECREF(value);
        if (status < 0) goto fail;
        if (c == 'A' || c == 'O') stack.push_back({child, value, c == 'O'});
    }
    return root;
fail:
    Py_DECREF(root);
    return nullptr;
}

PyObject *LoadWhole(PyObject *source, const ReaderOptions &options) {
    Reader r;
    if (!ReaderOpen(&r, source, options)) return nullptr;
    bool error;
    PyObject *value = nullptr;
    char *entry = ReaderNext(&r, nullptr, &error);
    if (!entry) {
        if (!error) ReaderRaise(&r, "expected a value");
        ReaderClose(&r);
        return nullptr;
    }
    value = ReaderBuild(&r, entry);
    if (value) {
        char *more = ReaderNext(&r, nullptr, &error);
        if (more || error) {
            if (more && !error) ReaderRaise(&r, "extra data after the top-level value");
            Py_CLEAR(value);
        }
    }
    ReaderClose(&r);
    return value;
}

} // namespace ktpy
