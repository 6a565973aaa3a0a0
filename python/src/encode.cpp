// dumps and dump: Python values to JSON text through the ktemit writer, with
// json's choices of separators, indentation, key order and NaN handling.
#include <math.h>
#include <string.h>

#include "output.h"
#include "utf8.h"

namespace ktpy {

// ---- output ------------------------------------------------------------------

bool Output::Reserve(size_t more) {
    // The first failed allocation sticks: every later call gives up here, and Fits and Flush turn
    // the flag into a MemoryError.
    if (failed) return false;
    // Doubling keeps the number of copies small for long outputs. With capacity 65536, size 65000
    // and more 100000, want starts at 131072, is still below 165000 and ends at 262144.
    size_t want = capacity ? capacity * 2 : 65536;
    while (want < size + more) want *= 2;
    // The result goes to its own pointer because realloc leaves the old block allocated when it
    // fails, so data must keep pointing at it.
    char *grown = static_cast<char *>(realloc(data, want));
    if (!grown) {
        failed = true;
        return false;
    }
    data = grown;
    capacity = want;
    return true;
}

// The writer's sink: userData is the Output given to _KTWOpenDocument. A return of 0 instead of
// the length reports that the buffer could not grow.
int32_t OutputWrite(const void *data, uint32_t length, void *userData) {
    Output *out = static_cast<Output *>(userData);
    out->Put(static_cast<const char *>(data), length);
    return out->failed ? 0 : static_cast<int32_t>(length);
}

// Hands the buffered bytes to file.write and keeps what could not go yet. Without a file it does
// nothing, so for Dumps the text simply stays in the buffer. False means that a Python exception
// is set.
bool Output::Flush(bool final) {
    if (failed) {
        PyErr_NoMemory();
        return false;
    }
    if (!file || size == 0) return true;
    size_t n = size;
    if (text && !final) {
        // A str can hold only whole characters: keep a cut UTF-8 sequence.
        auto byte = [&](size_t back) { return static_cast<unsigned char>(data[n - 1 - back]); };
        // Steps back over at most three continuation bytes to the lead byte and cuts before it. A
        // buffer ending in E2 82 gives back = 1 and n shrinks by 2. A complete last character such
        // as E2 82 AC is held back too (n shrinks by 3) and goes out with a later flush; the final
        // flush cuts nothing.
        size_t back = 0;
        while (back < 3 && back < n && ktbase::IsUtf8Continuation(byte(back))) ++back;
        if (back < n && byte(back) >= 0x80 && !ktbase::IsUtf8Continuation(byte(back))) n -= back + 1;
    }
    // The buffer may hold nothing but the one character kept back.
    if (n == 0) return true;
    PyObject *piece = text ? PyUnicode_DecodeUTF8(data, n, "surrogatepass")
                           : PyBytes_FromStringAndSize(data, n);
    if (!piece) return false;
    PyObject *r = PyObject_CallMethodOneArg(file, names.write, piece);
    Py_DECREF(piece);
    if (!r) return false;
    Py_DECREF(r);
    // Bytes leave the buffer only after write has returned without an exception; the kept tail
    // moves to the front, where the next Put continues it.
    memmove(data, data + n, size - n);
    size -= n;
    return true;
}

// Gives the whole buffer as a new str. data is still NULL if nothing was ever written, hence the
// empty literal.
PyObject *Output::ToStr() {
    if (failed) return PyErr_NoMemory();
    return PyUnicode_DecodeUTF8(data ? data : "", size, "surrogatepass");
}

// ---- options -----------------------------------------------------------------

bool ParseEncodeOptions(PyObject *indent, PyObject *separators, PyObject *sortKeys,
                        PyObject *ensureAscii, PyObject *allowNan, PyObject *skipKeys,
                        PyObject *defaultFn, EncodeOptions *out) {
    // All pointers start as NULL, so EncodeOptionsClear can run on a half-filled struct. The flags
    // start as false except allowNan.
    memset(out, 0, sizeof *out);
    out->allowNan = true;
    // An argument that is absent or None leaves the default in place. Truth testing can run Python
    // code and fail, which is why the result is checked for -1.
    auto flag = [](PyObject *o, bool *v) {
        if (!o || o == Py_None) return true;
        int t = PyObject_IsTrue(o);
        if (t < 0) return false;
        *v = t;
        return true;
    };
    if (!flag(sortKeys, &out->sortKeys) || !flag(ensureAscii, &out->ensureAscii) ||
        !flag(allowNan, &out->allowNan) || !flag(skipKeys, &out->skipKeys))
        return false;
    if (indent && indent != Py_None) {
        if (PyLong_Check(indent)) {
            Py_ssize_t n = PyNumber_AsSsize_t(indent, PyExc_OverflowError);
            if (n == -1 && PyErr_Occurred()) return false;
            // Zero and negative numbers give an empty str, not NULL. Since the encoder tests
            // indent only for NULL, the output still gets its line breaks, just without leading
            // spaces.
            if (n < 0) n = 0;
            PyObject *space = PyUnicode_FromString(" ");
            if (!space) return false;
            out->indent = PySequence_Repeat(space, n);
            Py_DECREF(space);
            if (!out->indent) return false;
        } else if (PyUnicode_Check(indent)) {
            Py_INCREF(indent);
            out->indent = indent;
        } else {
            PyErr_SetString(PyExc_TypeError, "indent must be None, an int or a str");
            return false;
        }
    }
    if (separators && separators != Py_None) {
        // Any two str, as json unpacks them (a list too).
        PyObject *pair = PySequence_Tuple(separators);
        if (!pair || !PyArg_ParseTuple(pair, "UU;separators must be an (item, key) pair of str",
                                       &out->itemSeparator, &out->keySeparator)) {
            // Only the TypeError of a value that is not iterable gets the clearer text; an
            // exception of another type, raised while iterating, passes through unchanged.
            if (!pair && PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                PyErr_SetString(PyExc_TypeError, "separators must be an (item, key) pair of str");
            }
            Py_XDECREF(pair);
            // The parsed strings are borrowed from pair, and the first may be set although the
            // second failed. Both are reset so that EncodeOptionsClear does not release references
            // that were never taken.
            out->itemSeparator = out->keySeparator = nullptr;
            EncodeOptionsClear(out);
            return false;
        }
        // The references must be taken before pair goes, as pair may hold the last ones.
        Py_INCREF(out->itemSeparator);
        Py_INCREF(out->keySeparator);
        Py_DECREF(pair);
    } else {
        // Compact by default; with an indent, a space after the colon as json does.
        out->itemSeparator = PyUnicode_FromString(",");
        out->keySeparator = PyUnicode_FromString(out->indent ? ": " : ":");
        if (!out->itemSeparator || !out->keySeparator) {
            EncodeOptionsClear(out);
            return false;
        }
    }
    if (defaultFn && defaultFn != Py_None) {
        Py_INCREF(defaultFn);
        out->defaultFn = defaultFn;
    }
    return true;
}

// Releases what ParseEncodeOptions took. Py_CLEAR leaves NULL behind, so a second call does
// nothing.
void EncodeOptionsClear(EncodeOptions *o) {
    Py_CLEAR(o->indent);
    Py_CLEAR(o->itemSeparator);
    Py_CLEAR(o->keySeparator);
    Py_CLEAR(o->defaultFn);
}

// ---- the encoder -----------------------------------------------------------------

namespace {

// Copies the text to the output as it is, past the JSON writer, so nothing is quoted or escaped.
// It serves the separators and the indentation.
void PutStr(Output *out, PyObject *s) {
    Py_ssize_t n;
    const char *p = PyUnicode_AsUTF8AndSize(s, &n);
    if (p) out->Put(p, n);
}

} // namespace

// The writer sends its text to out through OutputWrite, the same buffer that PutStr and Separator
// write to directly; the order of the calls is therefore the order of the text. If the open fails,
// doc_ stays NULL with MemoryError set, and the caller must test ok() before the first Value.
Encoder::Encoder(const EncodeOptions &options, Output *out) : options_(options), out_(out) {
    doc_ = _KTWOpenDocument(0, OutputWrite, out, 0);
    if (!doc_) PyErr_NoMemory();
}

Encoder::~Encoder() {
    if (doc_) KTWCloseDocument(doc_);
    Py_XDECREF(markers_);
    Py_XDECREF(defaulted_);
}

// Called after a piece of output to turn a failed buffer into an exception and, when writing to a
// file, to flush once 65536 bytes have gathered. Without a file the buffer just grows.
bool Encoder::Fits() {
    if (out_->failed) {
        PyErr_NoMemory();
        return false;
    }
    if (out_->file && out_->size >= 65536) return out_->Flush(false);
    return true;
}

// A str as a string value, or as one piece of it (last false: the string
// stays open for the next piece).
bool Encoder::String(PyObject *s, bool last) {
    // Commas and colons come from Separator and Key, not from the writer, so first is set again
    // before each value is started.
    doc_->first = 1;
    // ASCII text is already valid UTF-8 and needs none of the escapes handled below, so it goes to
    // the writer in one piece without a copy.
    if (PyUnicode_IS_ASCII(s)) {
        KTWStringN(nullptr, reinterpret_cast<const char *>(PyUnicode_1BYTE_DATA(s)),
                   static_cast<uint32_t>(PyUnicode_GET_LENGTH(s)), last, doc_);
        return Fits();
    }
    // Code points that must be written as \u escapes (non-ASCII with
    // ensure_ascii, lone surrogates always) go in as raw pieces of the open
    // string; runs between them as UTF-8 string pieces.
    int kind = PyUnicode_KIND(s);
    const void *data = PyUnicode_DATA(s);
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    // UTF-8 needs at most four bytes for a code point, so the longest run fits without a check
    // inside the loop.
    scratch_.resize(static_cast<size_t>(n) * 4 + 16);
    char *buf = scratch_.data();
    size_t used = 0;
    bool ascii = options_.ensureAscii;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = PyUnicode_READ(kind, data, i);
        bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        if (c < 0x80 || (!ascii && !surrogate)) {
            used += ktbase::EncodeUtf8(c, buf + used);  // surrogates go as escapes below
            continue;
        }
        // The pending run must go out before the escape to keep the characters in order. It is
        // passed on even when it is empty, as for a string that begins with an escaped character,
        // so that the string is open by the time the raw piece arrives.
        KTWStringN(nullptr, buf, static_cast<uint32_t>(used), 0, doc_);
        used = 0;
        char esc[16];
        // Beyond U+FFFF an escape takes a surrogate pair. For U+1F600, v is 0xF600; its upper bits
        // 0x3D give d83d and its lower ten bits 0x200 give de00.
        if (c >= 0x10000) {
            Py_UCS4 v = c - 0x10000;
            snprintf(esc, sizeof esc, "\\u%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        } else {
            snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
        }
        KTWRawValue(nullptr, esc, 0, doc_);
    }
    // The rest of the text, possibly empty, carries last: this call ends the string or leaves it
    // open for the next piece.
    KTWStringN(nullptr, buf, static_cast<uint32_t>(used), last, doc_);
    return Fits();
}

// Writes a float, or one of the three names json uses for non-finite values when allowNan is set.
// With allowNan off, a non-finite value raises ValueError before anything is written.
bool Encoder::Float(double v) {
    doc_->first = 1;
    if (!isfinite(v)) {
        if (!options_.allowNan) {
            PyObject *r = PyFloat_FromDouble(v);
            PyObject *text = r ? PyObject_Repr(r) : nullptr;
            PyErr_Format(PyExc_ValueError, "Out of range float values are not JSON compliant: %S", text);
            Py_XDECREF(text);
            Py_XDECREF(r);
            return false;
        }
        const char *text = isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity";
        KTWNumber(nullptr, text, static_cast<uint32_t>(strlen(text)), doc_);
        return true;
    }
    // The position is kept so that the digits just written can be inspected in the buffer. No
    // flush may come between here and the scan, since it would move the bytes.
    size_t start = out_->size;
    KTWDoubleShortest(nullptr, v, doc_);
    // A float that reads back as an integer keeps a fraction, as repr() does,
    // so that it comes back as a float.
    bool digitsOnly = true;
    for (size_t i = start; i < out_->size; ++i) {
        char c = out_->data[i];
        if (c != '-' && (c < '0' || c > '9')) {
            digitsOnly = false;
            break;
        }
    }
    // Text such as 3 becomes 3.0 and -0 becomes -0.0, while anything with a point or an exponent
    // stays as it is.
    if (digitsOnly) out_->Put(".0", 2);
    return true;
}

bool Encoder::Scalar(PyObject *obj, bool *handled) {
    *handled = true;
    // Writes obj if it is a single value. A true result with *handled false means that obj is no
    // scalar and nothing was written; a false result means that an exception is set. The order of
    // the tests matters: bool is a subclass of int, so True and False must be caught before the
    // integer test.
    PyTypeObject *type = Py_TYPE(obj);
    if (type == &PyUnicode_Type || PyUnicode_Check(obj)) return String(obj);
    if (obj == Py_None) {
        doc_->first = 1;
        KTWNull(nullptr, doc_);
        return true;
    }
    if (obj == Py_True || obj == Py_False) {
        doc_->first = 1;
        KTWBoolean(nullptr, obj == Py_True, doc_);
        return true;
    }
    if (type == &PyLong_Type || PyLong_Check(obj)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        // -1 is also an ordinary value, so only a pending exception marks a failure.
        if (v == -1 && PyErr_Occurred()) return false;
        doc_->first = 1;
        if (!overflow) {
            KTWInt64(nullptr, v, doc_);
            return true;
        }
        // Integers outside 64 bits, such as 2**63, are written from their decimal text. Calling
        // int's own repr keeps a subclass with a different repr from changing the number.
        PyObject *text = PyLong_Type.tp_repr(obj);
        if (!text) return false;
        Py_ssize_t n;
        const char *p = PyUnicode_AsUTF8AndSize(text, &n);
        if (p) KTWNumber(nullptr, p, static_cast<uint32_t>(n), doc_);
        Py_DECREF(text);
        return p != nullptr;
    }
    if (type == &PyFloat_Type || PyFloat_Check(obj)) return Float(PyFloat_AS_DOUBLE(obj));
    if (PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject *>(names.decimalType))) {
        PyObject *text = PyObject_Str(obj);
        if (!text) return false;
        Py_ssize_t n;
        const char *p = PyUnicode_AsUTF8AndSize(text, &n);
        // NaN, sNaN and Infinity all contain an n or N, whereas the text of a finite Decimal, such
        // as 1.5E+10, has neither.
        bool finite = p && !strpbrk(p, "nN");
        bool ok = p != nullptr;
        if (ok && finite) {
            doc_->first = 1;
            KTWNumber(nullptr, p, static_cast<uint32_t>(n), doc_);
        } else if (ok) {
            // A signalling NaN has no float: its error, before anything is written.
            double v = PyFloat_AsDouble(obj);
            ok = !(v == -1.0 && PyErr_Occurred()) && Float(v);
        }
        Py_DECREF(text);
        return ok;
    }
    *handled = false;
    return true;
}

bool Encoder::OpenContainer(bool object) {
    doc_->first = 1;
    if (object) KTWOpenObject(nullptr, doc_);
    else KTWOpenArray(nullptr, doc_);
    // From here on depth is the indentation level of the members, which Value passes to Separator.
    ++depth;
    return true;
}

bool Encoder::CloseContainer(bool object, bool empty) {
    // The level drops first so that the closing bracket lines up with the line that opened the
    // container. An empty container gets no line break and stays as [] or {}.
    --depth;
    if (!empty && options_.indent) {
        out_->Put("\n", 1);
        for (int i = 0; i < depth; ++i) PutStr(out_, options_.indent);
    }
    if (object) KTWCloseObject(doc_);
    else KTWCloseArray(doc_);
    return Fits();
}

// Writes what stands before a member or element: the item separator unless it is the first one,
// then, with an indent, a line break and level copies of the indent.
bool Encoder::Separator(bool first, int level) {
    if (!first) PutStr(out_, options_.itemSeparator);
    if (options_.indent) {
        out_->Put("\n", 1);
        for (int i = 0; i < level; ++i) PutStr(out_, options_.indent);
    }
    return true;
}

// Writes a key as a JSON string, turning the other permitted types into text first: None gives
// "null", 1 gives "1" and 1.5 gives "1.5". True and False come before the integer test, or they
// would be written as numbers. The base types' own repr is used, so subclasses cannot alter the
// text.
bool Encoder::KeyText(PyObject *key, bool *skip) {
    *skip = false;
    if (PyUnicode_Check(key)) return String(key);
    PyObject *text = nullptr;
    if (key == Py_True) text = PyUnicode_FromString("true");
    else if (key == Py_False) text = PyUnicode_FromString("false");
    else if (key == Py_None) text = PyUnicode_FromString("null");
    else if (PyLong_Check(key)) text = PyLong_Type.tp_repr(key);
    else if (PyFloat_Check(key)) {
        double v = PyFloat_AS_DOUBLE(key);
        if (isfinite(v)) text = PyFloat_Type.tp_repr(key);
        else text = PyUnicode_FromString(isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity");
    } else if (options_.skipKeys) {
        *skip = true;
        return true;
    } else {
        PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %.100s",
                     Py_TYPE(key)->tp_name);
        return false;
    }
    if (!text) return false;
    bool ok = String(text);
    Py_DECREF(text);
    return ok;
}

// skip needs no test here, because Value has already passed over the keys that KeyText would skip.
bool Encoder::Key(PyObject *key) {
    bool skip;
    if (!KeyText(key, &skip)) return false;
    PutStr(out_, options_.keySeparator);
    return true;
}

namespace {

// One open container on Value's own stack. Nesting thus takes heap memory instead of C stack, and
// the references held here keep the container and its items alive while they are being written.
struct Level {
    PyObject *container;   // owned
    PyObject *items;       // owned: a list of (key, value) for mappings, or the sequence
    Py_ssize_t index;
    bool object;
    bool any;              // a member or element has been written
    PyObject *defaulted;   // owned list or NULL: the objects default= turned into this container
};

} // namespace

// The objects that default= was called on and whose replacement is being
// written: one met again inside it is a cycle (as json finds it).
bool Encoder::EnterDefault(PyObject *obj, PyObject **chain) {
    // The set holds object addresses, and chain holds references to the same objects. Without
    // those references an object could be freed and its address reused by a new one, which would
    // then look like a cycle.
    if (!defaulted_ && !(defaulted_ = PySet_New(nullptr))) return false;
    if (!*chain && !(*chain = PyList_New(0))) return false;
    PyObject *id = PyLong_FromVoidPtr(obj);
    if (!id) return false;
    int seen = PySet_Contains(defaulted_, id);
    // A default function that returns a new unsupported object each time never repeats an address,
    // so the number of replacements in a row is limited as well.
    if (seen == 0 && PyList_GET_SIZE(*chain) >= Py_GetRecursionLimit()) {
        PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while calling default");
        seen = -1;
    }
    if (seen == 0) seen = PySet_Add(defaulted_, id) < 0 || PyList_Append(*chain, obj) < 0 ? -1 : 0;
    Py_DECREF(id);
    if (seen > 0) PyErr_SetString(PyExc_ValueError, "Circular reference detected");
    return seen == 0;
}

// Takes the chain's objects out of the set once their replacement is fully written, so the same
// object may appear again later, as in [x, x].
void Encoder::LeaveDefault(PyObject **chain) {
    if (!*chain) return;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(*chain); ++i) {
        PyObject *id = PyLong_FromVoidPtr(PyList_GET_ITEM(*chain, i));
        if (!id || PySet_Discard(defaulted_, id) < 0) PyErr_Clear();
        Py_XDECREF(id);
    }
    Py_CLEAR(*chain);
}

// Writes one value of any depth without recursion. Each round first writes next, if there is one,
// pushing a Level for a container; then it takes the following item from the top of the stack as
// the new next, or closes that container when it has no more. The loop ends when the stack is
// empty. Failures break out to the shared cleanup below.
bool Encoder::Value(PyObject *root) {
    std::vector<Level> stack;
    PyObject *next = root;
    Py_INCREF(next);
    PyObject *chain = nullptr;   // the objects default= replaced to give next
    bool ok = true;
    for (;;) {
        if (next) {
            PyObject *obj = next;
            next = nullptr;
            bool handled;
            if (!Scalar(obj, &handled)) {
                Py_DECREF(obj);
                ok = false;
                break;
            }
            if (!handled) {
                bool object = PyDict_Check(obj);
                bool array = !object && (PyList_Check(obj) || PyTuple_Check(obj));
                if (!object && !array) {
                    if (!options_.defaultFn) {
                        PyErr_Format(PyExc_TypeError, "Object of type %.100s is not JSON serializable",
                                     Py_TYPE(obj)->tp_name);
                        Py_DECREF(obj);
                        ok = false;
                        break;
                    }
                    // Limits a default function that keeps returning new containers with further
                    // unsupported objects inside, which the address checks cannot catch.
                    if (stack.size() > 100000) {
                        PyErr_SetString(PyExc_ValueError, "Circular reference detected");
                        Py_DECREF(obj);
                        ok = false;
                        break;
                    }
                    if (!EnterDefault(obj, &chain)) {
                        Py_DECREF(obj);
                        ok = false;
                        break;
                    }
                    PyObject *replaced = PyObject_CallOneArg(options_.defaultFn, obj);
                    Py_DECREF(obj);
                    if (!replaced) {
                        ok = false;
                        break;
                    }
                    // The replacement takes the whole path again: it may be a scalar, a container
                    // or another object that needs default.
                    next = replaced;
                    continue;
                }
                // Deep nesting is where a cycle shows: containers beyond the
                // 64th level are checked against those open above them.
                if (stack.size() >= 64) {
                    // The set is made only when it is first needed. For a list that contains
                    // itself, 64 levels open unchecked, the 65th is entered in the set and the
                    // next attempt finds it there.
                    if (!markers_ && !(markers_ = PySet_New(nullptr))) {
                        Py_DECREF(obj);
                        ok = false;
                        break;
                    }
                    PyObject *id = PyLong_FromVoidPtr(obj);
                    int seen = id ? PySet_Contains(markers_, id) : -1;
                    if (seen == 0) seen = PySet_Add(markers_, id) < 0 ? -1 : 0;
                    Py_XDECREF(id);
                    if (seen != 0) {
                        if (seen > 0) PyErr_SetString(PyExc_ValueError, "Circular reference detected");
                        Py_DECREF(obj);
                        ok = false;
                        break;
                    }
                }
                PyObject *items;
                if (object) {
                    // The items are a new list, so Python code run by default or by the file's
                    // write cannot disturb the walk by changing the dict.
                    items = PyDict_Items(obj);
                    // Keys that cannot be ordered, such as 1 and "a" together, raise TypeError
                    // here, before the opening brace is written.
                    if (items && options_.sortKeys && PyList_Sort(items) < 0) Py_CLEAR(items);
                } else {
                    items = obj;
                    Py_INCREF(items);
                }
                if (!items) {
                    Py_DECREF(obj);
                    ok = false;
                    break;
                }
                OpenContainer(object);
                // The references to obj and items and the chain now belong to the level. chain is
                // reset so that the next value starts its own and the cleanup does not release
                // this one twice.
                stack.push_back({obj, items, 0, object, false, chain});
                chain = nullptr;
            }
            else {
                // A scalar has nothing inside it that could lead back to the replaced objects, so
                // they are released at once.
                LeaveDefault(&chain);
                Py_DECREF(obj);
                if (!Fits()) {
                    ok = false;
                    break;
                }
            }
        }
        if (stack.empty()) break;
        Level &level = stack.back();
        // A list is walked in place, not copied, and its size is read anew each round, because
        // Python code called in between may have lengthened or shortened it.
        Py_ssize_t size = PyList_Check(level.items) ? PyList_GET_SIZE(level.items) : PyTuple_GET_SIZE(level.items);
        if (level.index >= size) {
            bool empty = !level.any;
            // Matches the test made before the push: a container entered at size 64 makes the size
            // 65. Removing its address lets the same container appear again beside itself, where
            // it is no cycle.
            if (stack.size() > 64 && markers_) {
                PyObject *id = PyLong_FromVoidPtr(level.container);
                if (id) {
                    PySet_Discard(markers_, id);
                    Py_DECREF(id);
                }
            }
            Py_DECREF(level.items);
            Py_DECREF(level.container);
            LeaveDefault(&level.defaulted);
            // level refers into the vector and is gone after pop_back, so the kind is copied
            // first.
            bool object = level.object;
            stack.pop_back();
            if (!CloseContainer(object, empty)) {
                ok = false;
                break;
            }
            continue;
        }
        PyObject *item = PyList_Check(level.items) ? PyList_GET_ITEM(level.items, level.index)
                                                  : PyTuple_GET_ITEM(level.items, level.index);
        ++level.index;
        if (level.object) {
            PyObject *key = PyTuple_GET_ITEM(item, 0);
            bool skip = false;
            // The test comes before Separator so that a skipped member leaves no comma behind and
            // any stays false: a dict with only skipped keys is written as {}.
            if (!PyUnicode_Check(key) && options_.skipKeys && !PyLong_Check(key) && !PyFloat_Check(key) &&
                key != Py_None && key != Py_True && key != Py_False)
                skip = true;
            if (skip) continue;
            Separator(!level.any, depth);
            level.any = true;
            if (!Key(key)) {
                ok = false;
                break;
            }
            next = PyTuple_GET_ITEM(item, 1);
        } else {
            Separator(!level.any, depth);
            level.any = true;
            next = item;
        }
        // The item is only borrowed from its container; a reference of its own keeps it alive if
        // Python code removes it from there while it is being written.
        Py_INCREF(next);
    }
    Py_XDECREF(next);
    Py_XDECREF(chain);
    // Levels remain only after a failure; their references are released here, since Level has no
    // destructor.
    for (Level &level : stack) {
        Py_DECREF(level.items);
        Py_DECREF(level.container);
        Py_XDECREF(level.defaulted);
    }
    // What a failed value left marked goes with it: a later value of the
    // same writer starts clean.
    if (!ok) {
        if (markers_) PySet_Clear(markers_);
        if (defaulted_) PySet_Clear(defaulted_);
    }
    return ok && Fits();
}

PyObject *Dumps(PyObject *obj, const EncodeOptions &options) {
    Output out;
    Encoder encoder(options, &out);
    if (!encoder.ok() || !encoder.Value(obj)) return nullptr;
    return out.ToStr();
}

// Instances of io.TextIOBase receive str pieces, and every other file object receives bytes.
// Output may already have reached the file when a later value fails.
PyObject *Dump(PyObject *obj, PyObject *file, const EncodeOptions &options) {
    Output out;
    out.file = file;
    int text = PyObject_IsInstance(file, names.textIOBase);
    if (text < 0) return nullptr;
    out.text = text;
    {
        // The inner block ends the encoder, and with it closes the writer, before the last flush
        // empties the buffer.
        Encoder encoder(options, &out);
        if (!encoder.ok() || !encoder.Value(obj)) return nullptr;
    }
    if (!out.Flush(true)) return nullptr;
    Py_RETURN_NONE;
}

} // namespace ktpy
