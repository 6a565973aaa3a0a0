// Shared declarations of the ktjson extension module: the input source that
// feeds the pull reader, the reader wrapper that turns its values into Python
// objects, and the names every part uses.
#ifndef KTJSON_PY_COMMON_H
#define KTJSON_PY_COMMON_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>

#include "ktemit.h"
#include "ktpull.h"
#include "ktvalid.h"

// Python 3.8 and 3.9 lack a few calls of the C API that the module uses;
// these give the same behaviour there.
#if PY_VERSION_HEX < 0x03090000
static inline PyObject *PyObject_CallOneArg(PyObject *callable, PyObject *arg) {
    return PyObject_CallFunctionObjArgs(callable, arg, nullptr);
}
static inline PyObject *PyObject_CallMethodOneArg(PyObject *self, PyObject *name, PyObject *arg) {
    return PyObject_CallMethodObjArgs(self, name, arg, nullptr);
}
#endif
#if PY_VERSION_HEX < 0x030A0000
// The collector's switches through the gc module (3.10 has them in C).
int PyGC_Disable(void);
int PyGC_Enable(void);
#endif

namespace ktpy {

// Interned event names and other constants, made once at import.
struct Names {
    PyObject *start_map, *end_map, *map_key, *start_array, *end_array;
    PyObject *string, *number, *boolean, *null;
    PyObject *item;          // "item", the path component of array elements
    PyObject *empty;         // ""
    PyObject *read, *readinto, *write;
    PyObject *decimalType;   // decimal.Decimal
    PyObject *errorType;     // ktjson.JSONError (set by the package)
    PyObject *textIOBase;    // io.TextIOBase
    PyObject *gc;            // the gc module (before 3.10, for PyGC_Disable)
};
extern Names names;

// ---- input --------------------------------------------------------------

// Where the bytes come from: one buffer (bytes, bytearray, memoryview, str),
// a binary file read with readinto or read, or an iterable of chunks.
struct Source {
    enum Kind { kBuffer, kReadInto, kRead, kChunks } kind;
    PyObject *object;     // the file or the iterator (owned)
    PyObject *chunk;      // the current chunk for kRead and kChunks (owned)
    PyObject *scratch;    // bytearray that readinto fills (owned)
    PyObject *scratchView;// memoryview over it (owned)
    Py_buffer view;       // the whole input for kBuffer
    bool haveView;
    const char *data;     // current window
    Py_ssize_t size, pos;
    Py_ssize_t chunkSize;
    int64_t delivered;    // bytes handed on so far
    int64_t skipped;      // a byte-order mark removed at the start
    bool started;         // a byte-order mark is removed only at the start
    bool ended;
    bool failed;          // a Python exception was raised by the source
    PyObject *errType, *errValue, *errTrace;
};

// Sets up a source over obj; returns false with an exception set.
bool SourceOpen(Source *s, PyObject *obj, Py_ssize_t chunkSize);
void SourceClose(Source *s);
int32_t SourceRead(void *destination, uint32_t capacity, uint32_t position, void *userData);

// ---- the reader ----------------------------------------------------------

struct KeyCache;

struct ReaderOptions {
    bool useFloat;        // non-integers as float (else decimal.Decimal)
    bool strict;          // standard JSON only (else the reader's dialect)
    uint32_t maxDepth;    // containers nested deeper fail
    Py_ssize_t chunkSize; // bytes asked from a file per read
    bool multipleValues;  // a stream of top-level values (else one document)
};

struct Reader {
    Source source;
    KTRValidator *validator; // strict mode: judges every byte before the reader sees it
    KTRDocument *doc;
    uint32_t maxKey;      // keys longer than this are refused, never cut
    ReaderOptions options;
    char *numberText;     // scratch for number texts (area size)
    uint32_t numberSize;
    KeyCache *keys;
    int64_t fed;          // bytes the reader has received
    bool finished;
    bool busy;            // inside a call: the source's own code may not re-enter it
};

// Parses keyword options shared by every reading function. Returns false with
// an exception set.
bool ParseReaderOptions(PyObject *useFloat, PyObject *strict, PyObject *maxDepth,
                        PyObject *bufSize, PyObject *multipleValues, bool defaultFloat,
                        ReaderOptions *out);
bool ReaderOpen(Reader *r, PyObject *source, const ReaderOptions &options);
void ReaderClose(Reader *r);
// Visits the Python objects the reader holds (the source, its chunk, a
// kept exception), for the cyclic collector.
int ReaderTraverse(Reader *r, visitproc visit, void *arg);

// The next entry of container (NULL: the top level), or NULL at its end; at
// NULL, *error tells whether an exception was set (a source or input fault).
char *ReaderNext(Reader *r, char *container, bool *error);
// The value of a scalar entry (string, number, literal), consumed. NULL with
// an exception set on failure.
PyObject *ReaderScalar(Reader *r, char *entry);
// The key of a member entry as a str. NULL with an exception set.
PyObject *ReaderKey(Reader *r, char *entry);
// The whole value of entry as Python objects (containers included).
PyObject *ReaderBuild(Reader *r, char *entry);
// Raises the error that ended the walk, if any; true when one was raised.
// Called when the top level has ended or a value has been taken.
bool ReaderCheckFault(Reader *r);
// Raises JSONError with the reader's current position.
void ReaderRaise(Reader *r, const char *message);
// The end of the walk: checks that the document was whole and well formed.
bool ReaderFinish(Reader *r);

// Marks a reader in use for the length of one iterator step, refusing a
// step that the source's Python code starts while another is running.
class ReaderUse {
public:
    explicit ReaderUse(Reader *r) : r_(r), ok_(!r->busy) {
        if (ok_) r->busy = true;
        else PyErr_SetString(PyExc_ValueError, "ktjson: the iterator is already running (called from its own source)");
    }
    ~ReaderUse() {
        if (ok_) r_->busy = false;
    }
    bool ok() const { return ok_; }
private:
    Reader *r_;
    bool ok_;
};

// Raises ktjson.JSONError; line and column -1 when unknown.
void RaiseJSONError(const char *message, int64_t offset, int64_t line, int64_t column);

// ---- iterator types and functions ------------------------------------------

extern PyTypeObject EventsType;   // basic_parse and parse
extern PyTypeObject ItemsType;    // items and kvitems
extern PyTypeObject WriterType;   // the streaming writer

// Fills in an iterator type's slots (its own iterator, freed by dealloc,
// collected with traverse and clear).
void InitIteratorType(PyTypeObject *type, destructor dealloc, const char *doc, iternextfunc next,
                      traverseproc traverse, inquiry clear);

PyObject *MakeEvents(PyObject *source, bool withPrefix, const ReaderOptions &options);
PyObject *MakeItems(PyObject *source, PyObject *prefix, bool pairs, const ReaderOptions &options);
PyObject *LoadWhole(PyObject *source, const ReaderOptions &options);

// ---- output ----------------------------------------------------------------

struct EncodeOptions {
    PyObject *indent;      // NULL or a str of white space per level
    PyObject *itemSeparator, *keySeparator;
    bool sortKeys, ensureAscii, allowNan, skipKeys;
    PyObject *defaultFn;   // NULL or a callable
};

bool ParseEncodeOptions(PyObject *indent, PyObject *separators, PyObject *sortKeys,
                        PyObject *ensureAscii, PyObject *allowNan, PyObject *skipKeys,
                        PyObject *defaultFn, EncodeOptions *out);
void EncodeOptionsClear(EncodeOptions *o);

PyObject *Dumps(PyObject *obj, const EncodeOptions &options);
PyObject *Dump(PyObject *obj, PyObject *file, const EncodeOptions &options);

} // namespace ktpy

#endif
