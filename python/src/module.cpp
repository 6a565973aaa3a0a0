// The module: its functions, constants and types.
#include "common.h"

namespace ktpy {

// The Python objects shared by the whole extension. PyInit__ktjson fills in the event and method
// names, the decimal and io types and the gc module, and holds those references from then on, so
// other code may use them as borrowed. errorType is not set there: _set_error_class supplies it,
// and RaiseJSONError copes while it is null.
Names names;

} // namespace ktpy

#if PY_VERSION_HEX < 0x030A0000
namespace {

// Called also while an exception is set (a value that failed): it is kept.
int GcSwitch(const char *name) {
    PyObject *type, *value, *trace;
    // The fetch takes ownership of the pending exception and leaves none set, so the Python call
    // below starts with a clear error state.
    PyErr_Fetch(&type, &value, &trace);
    PyObject *r = PyObject_CallMethod(ktpy::names.gc, name, nullptr);
    // A failed call and a failed truth test (-1) both give 0. For "enable" and "disable", which
    // return None, the result is also 0 and the callers ignore it.
    int result = r ? PyObject_IsTrue(r) > 0 : 0;
    Py_XDECREF(r);
    // An error from the gc call itself is dropped here; the exception present on entry, if any,
    // then comes back unchanged.
    PyErr_Clear();
    PyErr_Restore(type, value, trace);
    return result;
}

} // namespace

// The previous state, as 3.10's calls return it.
int PyGC_Disable(void) {
    // gc.disable() returns None, so the state has to be asked for first. If the query fails, was
    // is 0 and the collector is left as it is.
    int was = GcSwitch("isenabled");
    if (was) GcSwitch("disable");
    return was;
}

int PyGC_Enable(void) {
    // Here a failed query reads as "off", so enable is still called, and the collector is not left
    // disabled because of it.
    int was = GcSwitch("isenabled");
    if (!was) GcSwitch("enable");
    return was;
}
#endif

namespace ktpy {

void InitEventsType();
void InitItemsType();
void InitWriterType();

// Raises the error class with (message, offset, line, column). If a step on the way fails, it
// returns with that step's own exception set, so the caller finds an exception in either case.
void RaiseJSONError(const char *message, int64_t offset, int64_t line, int64_t column) {
    // The "L" format reads a long long from the variable arguments, hence the casts from int64_t.
    PyObject *args = Py_BuildValue("(sLLL)", message, static_cast<long long>(offset),
                                   static_cast<long long>(line), static_cast<long long>(column));
    if (!args) return;
    PyObject *type = names.errorType ? names.errorType : PyExc_ValueError;
    PyObject *error = PyObject_Call(type, args, nullptr);
    Py_DECREF(args);
    if (!error) return;
    // PyErr_SetObject takes its own references, so the one held here is released after it.
    PyErr_SetObject(type, error);
    Py_DECREF(error);
}

// Fills the slots shared by the two iterator types; it has to run before PyType_Ready. tp_new
// stays unset, and a static type does not inherit it from object, so instances come only from
// MakeEvents and MakeItems.
void InitIteratorType(PyTypeObject *type, destructor dealloc, const char *doc, iternextfunc next,
                      traverseproc traverse, inquiry clear) {
    type->tp_dealloc = dealloc;
    type->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = traverse;
    type->tp_clear = clear;
    // Pairs with PyObject_GC_New in the makers: the deallocators untrack the object, then free it
    // through this slot.
    type->tp_free = PyObject_GC_Del;
    type->tp_doc = doc;
    // iter() gives back the same object, so a second loop goes on where the first stopped.
    type->tp_iter = PyObject_SelfIter;
    type->tp_iternext = next;
}

namespace {

// Reading functions: (source, [prefix], *, use_float, strict, max_depth,
// buf_size, and for the iterators multiple_values)
PyObject *ReadingCall(PyObject *args, PyObject *kwargs, int kind) {
    // Each keyword list must have as many names as its format has units: here six, for "O|$OOOOO".
    static const char *plainKeys[] = {"source", "use_float", "strict", "max_depth", "buf_size",
                                      "multiple_values", nullptr};
    static const char *prefixKeys[] = {"source", "prefix", "use_float", "strict", "max_depth", "buf_size",
                                       "multiple_values", nullptr};
    // References from the argument parser are borrowed from args and kwargs. Options the caller
    // leaves out stay null, which is how ParseReaderOptions can tell them from given ones.
    PyObject *source = nullptr, *prefix = nullptr;
    PyObject *useFloat = nullptr, *strict = nullptr, *maxDepth = nullptr, *bufSize = nullptr,
             *multipleValues = nullptr;
    bool withPrefix = kind == 2 || kind == 3;
    // load and loads read one document, as json does.
    const char *plain = kind >= 4 ? "O|$OOOO" : "O|$OOOOO";
    if (withPrefix) {
        // "U" accepts only a str, so MakeItems can encode the prefix without checking its type.
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OU|$OOOOO", const_cast<char **>(prefixKeys), &source,
                                         &prefix, &useFloat, &strict, &maxDepth, &bufSize, &multipleValues))
            return nullptr;
    } else {
        static const char *loadKeys[] = {"source", "use_float", "strict", "max_depth", "buf_size", nullptr};
        // For load and loads the format has five units, so the parser never touches the sixth
        // pointer and multipleValues stays null.
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, plain, const_cast<char **>(kind >= 4 ? loadKeys : plainKeys),
                                         &source, &useFloat, &strict, &maxDepth, &bufSize, &multipleValues))
            return nullptr;
    }
    ReaderOptions options;
    // Like ijson, the event and item functions give decimal.Decimal for
    // non-integers unless use_float is true; load and loads give float as
    // json does.
    if (!ParseReaderOptions(useFloat, strict, maxDepth, bufSize, multipleValues, kind >= 4, &options))
        return nullptr;
    // Kinds 0 to 3 return an iterator that produces its results on later next() calls; kind 4
    // returns the finished value.
    switch (kind) {
    case 0: return MakeEvents(source, false, options);
    case 1: return MakeEvents(source, true, options);
    case 2: return MakeItems(source, prefix, false, options);
    case 3: return MakeItems(source, prefix, true, options);
    default: return LoadWhole(source, options);
    }
}

PyObject *BasicParse(PyObject *, PyObject *a, PyObject *k) { return ReadingCall(a, k, 0); }
PyObject *Parse(PyObject *, PyObject *a, PyObject *k) { return ReadingCall(a, k, 1); }
PyObject *Items(PyObject *, PyObject *a, PyObject *k) { return ReadingCall(a, k, 2); }
PyObject *KvItems(PyObject *, PyObject *a, PyObject *k) { return ReadingCall(a, k, 3); }
PyObject *Load(PyObject *, PyObject *a, PyObject *k) { return ReadingCall(a, k, 4); }

PyObject *Loads(PyObject *, PyObject *args, PyObject *kwargs) {
    // Null when there is no positional argument; a missing source is then reported by the parser
    // in ReadingCall.
    PyObject *first = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
    // A file object has no buffer interface, so it is refused here, although load takes one.
    if (first && !PyUnicode_Check(first) && !PyObject_CheckBuffer(first)) {
        PyErr_Format(PyExc_TypeError, "the JSON object must be str, bytes or bytearray, not %.100s",
                     Py_TYPE(first)->tp_name);
        return nullptr;
    }
    return ReadingCall(args, kwargs, 4);
}

// Serves both writers: a null file selects the form without "fp", so format, keys and outputs must
// agree (eight units for dumps, nine for dump). obj and file come back borrowed. On false the
// callers return without EncodeOptionsClear, so a failing ParseEncodeOptions must leave nothing
// held in options.
bool EncodeArgs(PyObject *kwargs, PyObject *args, const char *format, const char **keys,
                PyObject **obj, PyObject **file, EncodeOptions *options) {
    PyObject *indent = nullptr, *separators = nullptr, *sortKeys = nullptr, *ensureAscii = nullptr,
             *allowNan = nullptr, *skipKeys = nullptr, *defaultFn = nullptr;
    bool ok = file ? PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(keys), obj, file,
                                                 &indent, &separators, &sortKeys, &ensureAscii, &allowNan,
                                                 &skipKeys, &defaultFn)
                   : PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(keys), obj,
                                                 &indent, &separators, &sortKeys, &ensureAscii, &allowNan,
                                                 &skipKeys, &defaultFn);
    if (!ok) return false;
    return ParseEncodeOptions(indent, separators, sortKeys, ensureAscii, allowNan, skipKeys, defaultFn,
                              options);
}

PyObject *DumpsFn(PyObject *, PyObject *args, PyObject *kwargs) {
    static const char *keys[] = {"obj", "indent", "separators", "sort_keys", "ensure_ascii",
                                 "allow_nan", "skipkeys", "default", nullptr};
    PyObject *obj;
    EncodeOptions options;
    if (!EncodeArgs(kwargs, args, "O|$OOOOOOO", keys, &obj, nullptr, &options)) return nullptr;
    PyObject *result = Dumps(obj, options);
    // Runs whether or not Dumps succeeded, since options was filled in either way.
    EncodeOptionsClear(&options);
    return result;
}

PyObject *DumpFn(PyObject *, PyObject *args, PyObject *kwargs) {
    static const char *keys[] = {"obj", "fp", "indent", "separators", "sort_keys", "ensure_ascii",
                                 "allow_nan", "skipkeys", "default", nullptr};
    PyObject *obj, *file;
    EncodeOptions options;
    if (!EncodeArgs(kwargs, args, "OO|$OOOOOOO", keys, &obj, &file, &options)) return nullptr;
    PyObject *result = Dump(obj, file, options);
    EncodeOptionsClear(&options);
    return result;
}

// cls must be callable with the four arguments RaiseJSONError passes. It arrives borrowed, so a
// reference is taken, and the new class is stored before the old one is released.
PyObject *SetErrorClass(PyObject *, PyObject *cls) {
    Py_INCREF(cls);
    Py_XSETREF(names.errorType, cls);
    Py_RETURN_NONE;
}

// The casts are needed because functions with METH_KEYWORDS take a third argument. CPython takes
// the part of a docstring before "--" and the blank line as the signature that inspect and help
// show.
PyMethodDef methods[] = {
    {"basic_parse", reinterpret_cast<PyCFunction>(BasicParse), METH_VARARGS | METH_KEYWORDS, "basic_parse(source, *, use_float=False, strict=True, max_depth=1024, buf_size=65536, multiple_values=False)\n--\n\nIterates over (event, value) for every event of the document."},
    {"parse", reinterpret_cast<PyCFunction>(Parse), METH_VARARGS | METH_KEYWORDS, "parse(source, *, use_float=False, strict=True, max_depth=1024, buf_size=65536, multiple_values=False)\n--\n\nIterates over (prefix, event, value) for every event of the document."},
    {"items", reinterpret_cast<PyCFunction>(Items), METH_VARARGS | METH_KEYWORDS, "items(source, prefix, *, use_float=False, strict=True, max_depth=1024, buf_size=65536, multiple_values=False)\n--\n\nIterates over the values at prefix (\"item\", \"a.b.item\"), built as Python objects."},
    {"kvitems", reinterpret_cast<PyCFunction>(KvItems), METH_VARARGS | METH_KEYWORDS, "kvitems(source, prefix, *, use_float=False, strict=True, max_depth=1024, buf_size=65536, multiple_values=False)\n--\n\nIterates over (key, value) for the members of the objects at prefix."},
    {"load", reinterpret_cast<PyCFunction>(Load), METH_VARARGS | METH_KEYWORDS, "load(source, *, use_float=True, strict=True, max_depth=1024, buf_size=65536)\n--\n\nThe whole document from a file object, bytes or chunks."},
    {"loads", reinterpret_cast<PyCFunction>(Loads), METH_VARARGS | METH_KEYWORDS, "loads(text, *, use_float=True, strict=True, max_depth=1024)\n--\n\nThe whole document from str, bytes, bytearray or memoryview."},
    {"dumps", reinterpret_cast<PyCFunction>(DumpsFn), METH_VARARGS | METH_KEYWORDS, "dumps(obj, *, indent=None, separators=None, sort_keys=False, ensure_ascii=False, allow_nan=True, skipkeys=False, default=None)\n--\n\nobj as JSON text (str); compact unless indent is given."},
    {"dump", reinterpret_cast<PyCFunction>(DumpFn), METH_VARARGS | METH_KEYWORDS, "dump(obj, fp, *, indent=None, separators=None, sort_keys=False, ensure_ascii=False, allow_nan=True, skipkeys=False, default=None)\n--\n\nWrites obj as JSON text to a binary or text file."},
    {"_set_error_class", SetErrorClass, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// The state size of -1 says that the module keeps its state in globals, here names and the static
// types.
PyModuleDef moduleDef = {PyModuleDef_HEAD_INIT, "_ktjson",
                         "Streaming JSON over the ktpull reader and the ktemit writer.", -1, methods};

PyObject *Intern(const char *text) { return PyUnicode_InternFromString(text); }

} // namespace

} // namespace ktpy

// Before 3.9 PyMODINIT_FUNC does not mark the function visible, and the
// build hides every symbol by default.
extern "C" __attribute__((visibility("default"))) PyObject *PyInit__ktjson(void);

PyMODINIT_FUNC PyInit__ktjson(void) {
    using namespace ktpy;
    names.start_map = Intern("start_map");
    names.end_map = Intern("end_map");
    names.map_key = Intern("map_key");
    names.start_array = Intern("start_array");
    names.end_array = Intern("end_array");
    names.string = Intern("string");
    names.number = Intern("number");
    names.boolean = Intern("boolean");
    names.null = Intern("null");
    // The path component of array elements. It must equal the literal "item" that ItemsNext
    // compares with, so that a prefix from parse works in items: in {"a": [1]} the 1 is at
    // "a.item".
    names.item = Intern("item");
    names.empty = Intern("");
    names.read = Intern("read");
    names.readinto = Intern("readinto");
    names.write = Intern("write");
    PyObject *decimal = PyImport_ImportModule("decimal");
    if (!decimal) return nullptr;
    names.decimalType = PyObject_GetAttrString(decimal, "Decimal");
    // The type holds its own reference, so the module's can go.
    Py_DECREF(decimal);
    PyObject *io = PyImport_ImportModule("io");
    if (!io) return nullptr;
    names.textIOBase = PyObject_GetAttrString(io, "TextIOBase");
    Py_DECREF(io);
    if (!names.decimalType || !names.textIOBase) return nullptr;
    // GcSwitch calls methods on this object, so it must be set before PyGC_Disable or PyGC_Enable
    // is used on Python before 3.10.
    names.gc = PyImport_ImportModule("gc");
    if (!names.gc) return nullptr;

    // The slots must be in place first, because PyType_Ready works from them and from the flags.
    InitEventsType();
    InitItemsType();
    InitWriterType();
    if (PyType_Ready(&EventsType) < 0 || PyType_Ready(&ItemsType) < 0 || PyType_Ready(&WriterType) < 0)
        return nullptr;
    PyObject *m = PyModule_Create(&moduleDef);
    if (!m) return nullptr;
    // PyModule_AddObject steals a reference on success, so the static type needs one to give away.
    // The iterator types are not added: callers get them only through the functions.
    Py_INCREF(&WriterType);
    if (PyModule_AddObject(m, "Writer", reinterpret_cast<PyObject *>(&WriterType)) < 0) return nullptr;
    // The repository's VERSION, passed by the build.
    if (PyModule_AddStringConstant(m, "__version__", KTJSON_VERSION) < 0) return nullptr;
    return m;
}
