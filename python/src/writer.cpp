// Writer: a document written value by value to a file object, for output
// larger than memory. Containers are opened and closed by calls; value()
// writes any Python value whole.
#include <vector>

#include "output.h"

namespace ktpy {

namespace {

// One open container; the innermost is at the back of the writer's stack.
struct Open {
    bool object;
    // Set once a member has been placed: it decides whether the next one is the first, and whether
    // the container closes as empty.
    bool any;
};

// The object comes from tp_alloc as zeroed memory and no C++ constructor runs for it, so the parts
// that need one are held by pointer and made in WriterInit. A null encoder means the writer is not
// set up or has been released.
struct Writer {
    PyObject_HEAD
    Output *out;
    Encoder *encoder;
    EncodeOptions options;
    std::vector<Open> *stack;
    PyObject *file;
    // Set when the place of the single top-level value is taken; Place refuses a second one.
    bool topWritten;
    // Set only after the last flush has succeeded; Place then refuses further values.
    bool finished;
    bool openString;   // string() left a string open for more pieces
    PyThread_type_lock lock;   // held for the length of one call
    unsigned long owner;       // the thread holding it (0: none)
};

// Holds the writer's lock for one call. The sink's write and default= run
// Python code inside a call: one that calls the writer again from the same
// thread is refused, as a running iterator refuses its source; another
// thread (the sink released the interpreter lock) waits for its turn.
class WriterUse {
public:
    explicit WriterUse(Writer *w) : w_(w) {
        unsigned long me = PyThread_get_thread_ident();
        // Tries without waiting first, because a failed try is the only sign that some call is
        // running; owner then tells whether it is this thread's own, where waiting would never
        // end.
        if (!PyThread_acquire_lock(w->lock, NOWAIT_LOCK)) {
            if (w->owner == me) {
                PyErr_SetString(PyExc_ValueError,
                                "ktjson.Writer: the writer is already running (called from its own sink or default)");
                return;
            }
            // The interpreter lock is given up while waiting: the thread inside the writer needs
            // it to finish its call and release this lock.
            Py_BEGIN_ALLOW_THREADS
            PyThread_acquire_lock(w->lock, WAIT_LOCK);
            Py_END_ALLOW_THREADS
        }
        w->owner = me;
        ok_ = true;
    }
    ~WriterUse() {
        // A refused call does not hold the lock; releasing it here would take it from the outer
        // call that does.
        if (!ok_) return;
        w_->owner = 0;
        PyThread_release_lock(w_->lock);
    }
    bool ok() const { return ok_; }
private:
    Writer *w_;
    bool ok_ = false;
};

// Returns the writer to its unset state. Each pointer is nulled as it goes, so this may run on a
// half-built writer and more than once, as when the collector clears the object before it is
// deallocated. The encoder was built on out and the options, so it goes before them, and the file
// goes last.
void Release(Writer *self) {
    delete self->encoder;
    self->encoder = nullptr;
    delete self->out;
    self->out = nullptr;
    delete self->stack;
    self->stack = nullptr;
    EncodeOptionsClear(&self->options);
    Py_CLEAR(self->file);
}

void WriterDealloc(Writer *self) {
    // Untracked first, so that the collector cannot visit the object while its parts are being
    // taken down.
    PyObject_GC_UnTrack(self);
    Release(self);
    if (self->lock) PyThread_free_lock(self->lock);
    Py_TYPE(self)->tp_free(reinterpret_cast<PyObject *>(self));
}

// The sink and default= may refer back to the writer: the collector sees them.
int WriterTraverse(Writer *self, visitproc visit, void *arg) {
    Py_VISIT(self->file);
    Py_VISIT(self->options.defaultFn);
    return 0;
}

// Breaks reference cycles through the file or the default function. The lock stays, since
// deallocation frees it.
int WriterClear(Writer *self) {
    Release(self);
    return 0;
}

PyObject *WriterNew(PyTypeObject *type, PyObject *, PyObject *) {
    Writer *self = reinterpret_cast<Writer *>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    self->lock = PyThread_allocate_lock();
    if (!self->lock) {
        // Runs WriterDealloc, which copes with the null lock and the zeroed fields.
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject *>(self);
}

int WriterInit(Writer *self, PyObject *args, PyObject *kwargs) {
    static const char *keys[] = {"fp", "indent", "separators", "sort_keys", "ensure_ascii",
                                 "allow_nan", "skipkeys", "default", nullptr};
    PyObject *file;
    PyObject *indent = nullptr, *separators = nullptr, *sortKeys = nullptr, *ensureAscii = nullptr,
             *allowNan = nullptr, *skipKeys = nullptr, *defaultFn = nullptr;
    // Only fp may be given by position; the options after the $ are keyword-only. The parsed
    // pointers are borrowed from the arguments.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOOOOOO", const_cast<char **>(keys), &file, &indent,
                                     &separators, &sortKeys, &ensureAscii, &allowNan, &skipKeys, &defaultFn))
        return -1;
    WriterUse use(self);
    if (!use.ok()) return -1;
    // Python code may call __init__ again on a live writer; what the earlier call built is dropped
    // before new parts are stored.
    Release(self);
    if (!ParseEncodeOptions(indent, separators, sortKeys, ensureAscii, allowNan, skipKeys, defaultFn,
                            &self->options))
        return -1;
    // Gives 1 or 0, or -1 with an exception set, so the error has to be told apart before the
    // answer is stored as a flag.
    int text = PyObject_IsInstance(file, names.textIOBase);
    if (text < 0) return -1;
    // One reference is taken for self->file, which Release drops; out gets the same pointer
    // without another.
    Py_INCREF(file);
    self->file = file;
    self->out = new Output();
    self->out->file = file;
    self->out->text = text;
    self->stack = new std::vector<Open>();
    self->encoder = new Encoder(self->options, self->out);
    if (!self->encoder->ok()) return -1;
    self->topWritten = false;
    self->finished = false;
    self->openString = false;
    return 0;
}

// Lays out the place of the next value: the separator and, in an object,
// the key. Refuses a key outside an object and a member without one.
bool Place(Writer *self, PyObject *key) {
    if (!self->encoder || self->finished) {
        PyErr_SetString(PyExc_ValueError, "ktjson.Writer: the document is finished");
        return false;
    }
    if (self->openString) {
        PyErr_SetString(PyExc_ValueError, "ktjson.Writer: a string is open (end it with last=True)");
        return false;
    }
    std::vector<Open> &stack = *self->stack;
    // With no container open this is the top-level value: it needs no separator and may have no
    // key.
    if (stack.empty()) {
        if (self->topWritten) {
            PyErr_SetString(PyExc_ValueError, "ktjson.Writer: the document already holds its top-level value");
            return false;
        }
        if (key && key != Py_None) {
            PyErr_SetString(PyExc_TypeError, "ktjson.Writer: a key is given outside an object");
            return false;
        }
        self->topWritten = true;
        return true;
    }
    Open &top = stack.back();
    bool hasKey = key && key != Py_None;
    // One comparison catches both mistakes: an object without a key, and an array with one. A key
    // of None counts as no key.
    if (top.object != hasKey) {
        PyErr_SetString(PyExc_TypeError, top.object ? "ktjson.Writer: a member of an object needs a key"
                                                    : "ktjson.Writer: a key is given outside an object");
        return false;
    }
    // The depth passed is the number of open containers. For {"a":[1,2]}, the array is placed as
    // first at depth 1, the value 1 as first at depth 2, and the value 2 as not first at depth 2.
    self->encoder->Separator(!top.any, static_cast<int>(stack.size()));
    top.any = true;
    return !hasKey || self->encoder->Key(key);
}

PyObject *OpenContainer(Writer *self, PyObject *args, PyObject *kwargs, bool object) {
    static const char *keys[] = {"key", nullptr};
    PyObject *key = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O", const_cast<char **>(keys), &key)) return nullptr;
    WriterUse use(self);
    // Place has to run before the push below: the separator and key belong to the parent, which
    // must still be the top of the stack.
    if (!use.ok() || !Place(self, key)) return nullptr;
    self->encoder->OpenContainer(object);
    // The new container starts with any false, so its first member is placed as the first.
    self->stack->push_back({object, false});
    Py_RETURN_NONE;
}

PyObject *OpenArray(Writer *self, PyObject *args, PyObject *kwargs) { return OpenContainer(self, args, kwargs, false); }
PyObject *OpenObject(Writer *self, PyObject *args, PyObject *kwargs) { return OpenContainer(self, args, kwargs, true); }

PyObject *Value(Writer *self, PyObject *args, PyObject *kwargs) {
    static const char *keys[] = {"value", "key", nullptr};
    PyObject *value, *key = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O", const_cast<char **>(keys), &value, &key)) return nullptr;
    WriterUse use(self);
    if (!use.ok() || !Place(self, key)) return nullptr;
    if (!self->encoder->Value(value)) return nullptr;
    Py_RETURN_NONE;
}

// string(piece, key=None, last=True): a string value written in pieces; the
// first piece takes the key, the one with last=True ends the string.
PyObject *StringPiece(Writer *self, PyObject *args, PyObject *kwargs) {
    static const char *keys[] = {"piece", "key", "last", nullptr};
    PyObject *piece, *key = nullptr;
    int last = 1;
    // The piece must be a str, and last can be given only by keyword.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "U|O$p", const_cast<char **>(keys), &piece, &key, &last))
        return nullptr;
    WriterUse use(self);
    if (!use.ok()) return nullptr;
    // Only the first piece takes a place in the document. After string("ab", last=False),
    // string("c") adds to the same value without a new separator, and a key passed with it is not
    // looked at.
    if (!self->openString && !Place(self, key)) return nullptr;
    if (!self->encoder->StringPiece(piece, last != 0)) return nullptr;
    self->openString = !last;
    Py_RETURN_NONE;
}

// Closes the innermost container; the caller must already hold the writer's lock. FinishHeld uses
// this and not Close, which would find the lock owned by its own thread and refuse.
PyObject *CloseHeld(Writer *self) {
    if (self->openString) {
        PyErr_SetString(PyExc_ValueError, "ktjson.Writer: a string is open (end it with last=True)");
        return nullptr;
    }
    // The encoder is tested first because the stack pointer is null too on a writer that was never
    // set up.
    if (!self->encoder || self->stack->empty()) {
        PyErr_SetString(PyExc_ValueError, "ktjson.Writer: no container is open");
        return nullptr;
    }
    // Copied, not referenced, because the pop destroys the element and both flags are needed after
    // it.
    Open top = self->stack->back();
    self->stack->pop_back();
    if (!self->encoder->CloseContainer(top.object, !top.any)) return nullptr;
    Py_RETURN_NONE;
}

PyObject *Close(Writer *self, PyObject *) {
    WriterUse use(self);
    return use.ok() ? CloseHeld(self) : nullptr;
}

PyObject *Flush(Writer *self, PyObject *) {
    WriterUse use(self);
    if (!use.ok()) return nullptr;
    // A writer that was not set up has no output, and flushing it does nothing.
    if (self->out && !self->out->Flush(false)) return nullptr;
    Py_RETURN_NONE;
}

// Closes the containers from the innermost outwards, then flushes; the caller must hold the lock.
// If the sink fails in that flush, finished stays false, so finish() can be called again.
PyObject *FinishHeld(Writer *self) {
    if (!self->encoder) Py_RETURN_NONE;
    while (!self->stack->empty()) {
        PyObject *r = CloseHeld(self);
        if (!r) return nullptr;
        // CloseHeld returns a new reference to None, which is dropped on each round.
        Py_DECREF(r);
    }
    if (!self->out->Flush(true)) return nullptr;
    self->finished = true;
    Py_RETURN_NONE;
}

PyObject *Finish(Writer *self, PyObject *) {
    WriterUse use(self);
    return use.ok() ? FinishHeld(self) : nullptr;
}

PyObject *Enter(Writer *self, PyObject *) {
    Py_INCREF(self);
    return reinterpret_cast<PyObject *>(self);
}

PyObject *Exit(Writer *self, PyObject *args) {
    PyObject *type = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : Py_None;
    // Finish takes the lock itself, so this must come before the WriterUse below; in the other
    // order the call would be refused as running inside itself.
    if (type == Py_None) return Finish(self, nullptr);
    // An exception is leaving the block: write out what was written, as far as it goes.
    WriterUse use(self);
    if (!use.ok()) return nullptr;
    if (self->out) {
        PyObject *saved[3];
        // The error state is set aside during the flush, so that PyErr_Clear drops only an error
        // from the flush itself. Containers still open are not closed on this path.
        PyErr_Fetch(&saved[0], &saved[1], &saved[2]);
        if (!self->out->Flush(true)) PyErr_Clear();
        PyErr_Restore(saved[0], saved[1], saved[2]);
    }
    // False tells the with statement not to swallow the exception.
    Py_RETURN_FALSE;
}

// Takes no lock, so the sink or default function may read the depth during a call without being
// refused.
PyObject *GetDepth(Writer *self, void *) { return PyLong_FromSize_t(self->stack ? self->stack->size() : 0); }

// The casts hide the real signatures, so the flags must match them: functions with METH_KEYWORDS
// take three arguments, the others two, and METH_NOARGS passes null as the second.
PyMethodDef writerMethods[] = {
    {"open_array", reinterpret_cast<PyCFunction>(OpenArray), METH_VARARGS | METH_KEYWORDS,
     "open_array(key=None): begins an array (a member of the open object when key is given)."},
    {"open_object", reinterpret_cast<PyCFunction>(OpenObject), METH_VARARGS | METH_KEYWORDS,
     "open_object(key=None): begins an object."},
    {"value", reinterpret_cast<PyCFunction>(Value), METH_VARARGS | METH_KEYWORDS,
     "value(obj, key=None): writes obj whole (any value dumps takes)."},
    {"string", reinterpret_cast<PyCFunction>(StringPiece), METH_VARARGS | METH_KEYWORDS,
     "string(piece, key=None, *, last=True): a string value in pieces; last=False keeps it open for the next."},
    {"close", reinterpret_cast<PyCFunction>(Close), METH_NOARGS, "close(): ends the innermost open container."},
    {"flush", reinterpret_cast<PyCFunction>(Flush), METH_NOARGS, "flush(): hands what is complete to the file."},
    {"finish", reinterpret_cast<PyCFunction>(Finish), METH_NOARGS,
     "finish(): closes every open container and writes out the rest."},
    {"__enter__", reinterpret_cast<PyCFunction>(Enter), METH_NOARGS, nullptr},
    {"__exit__", reinterpret_cast<PyCFunction>(Exit), METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// The null setter makes depth read-only.
PyGetSetDef writerGetSet[] = {
    {"depth", reinterpret_cast<getter>(GetDepth), nullptr, "the number of open containers", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

} // namespace

// The slots not named here start as zero; InitWriterType sets those the writer needs.
PyTypeObject WriterType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "ktjson.Writer",
    sizeof(Writer),
};

// Has to run before PyType_Ready, which reads these slots and fills the inherited ones, among them
// the tp_alloc and tp_free used above.
void InitWriterType() {
    WriterType.tp_dealloc = reinterpret_cast<destructor>(WriterDealloc);
    // The collector flag requires the traverse slot set below. Without the base-type flag, Python
    // code cannot subclass Writer.
    WriterType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    WriterType.tp_traverse = reinterpret_cast<traverseproc>(WriterTraverse);
    WriterType.tp_clear = reinterpret_cast<inquiry>(WriterClear);
    WriterType.tp_doc = "Writer(fp, *, indent=None, separators=None, sort_keys=False, ensure_ascii=False, "
                        "allow_nan=True, skipkeys=False, default=None): a JSON document written value by value.";
    WriterType.tp_methods = writerMethods;
    WriterType.tp_getset = writerGetSet;
    WriterType.tp_init = reinterpret_cast<initproc>(WriterInit);
    WriterType.tp_new = WriterNew;
}

} // namespace ktpy
