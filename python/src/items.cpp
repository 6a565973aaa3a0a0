// items and kvitems: the values (or the members of the objects) found at a
// prefix, built as Python objects; everything off the prefix's path is
// skipped by the reader undecoded.
#include <string.h>

#include <vector>

#include "common.h"

namespace ktpy {

namespace {

// A container on the prefix's path: its own prefix is the first length bytes
// of the target.
struct Frame {
    char *handle;
    bool object;
    size_t length;
    bool members;   // kvitems: an object at the prefix whose members are yielded
};

struct Items {
    PyObject_HEAD
    Reader reader;
    bool open;
    bool done;
    bool pairs;               // kvitems
    char *target;             // the prefix in UTF-8 (owned)
    size_t targetLength;
    std::vector<Frame> *stack;
};

void Stop(Items *self) {
    if (self->open) {
        ReaderClose(&self->reader);
        self->open = false;
    }
    if (self->stack) self->stack->clear();
    self->done = true;
}

void ItemsDealloc(Items *self) {
    PyObject_GC_UnTrack(self);
    Stop(self);
    delete self->stack;
    PyMem_Free(self->target);
    Py_TYPE(self)->tp_free(reinterpret_cast<PyObject *>(self));
}

// Where a child with the path component (key or "item") lies against the
// target: -1 off the path, otherwise the length of the child's prefix. The
// prefixes join with '.' except under the top-level value, exactly as
// parse's prefixes are made (so a key holding a dot matches as ijson does).
long Place(const Items *self, size_t parent, const char *component, size_t n, bool top) {
    size_t at = parent;
    if (!top) {
        if (at >= self->targetLength || self->target[at] != '.') return -1;
        ++at;
    }
    if (at + n > self->targetLength || memcmp(self->target + at, component, n) != 0) return -1;
    return static_cast<long>(at + n);
}

PyObject *ItemsNext(Items *self) {
    if (self->done) return nullptr;
    ReaderUse use(&self->reader);
    if (!use.ok()) return nullptr;
    std::vector<Frame> &stack = *self->stack;
    Reader *r = &self->reader;
    for (;;) {
        Frame *frame = stack.empty() ? nullptr : &stack.back();
        bool error;
        char *entry = ReaderNext(r, frame ? frame->handle : nullptr, &error);
        if (error) {
            Stop(self);
            return nullptr;
        }
        if (!entry) {
            if (!frame) {
                Stop(self);
                return nullptr;
            }
            stack.pop_back();
            continue;
        }
        char code = entry[0];
        long place;
        PyObject *key = nullptr;
        if (!frame) {
            place = 0;   // the top-level value's prefix is ""
        } else if (frame->object) {
            const char *k = entry + 1;
            size_t n = KTRKeyLength(entry, r->doc);   // NUL bytes included
            if (frame->members) {
                key = ReaderKey(r, entry);
                if (!key) {
                    Stop(self);
                    return nullptr;
                }
                PyObject *value = ReaderBuild(r, entry);
                if (!value) {
                    Py_DECREF(key);
                    Stop(self);
                    return nullptr;
                }
                PyObject *pair = PyTuple_New(2);
                if (!pair) {
                    Py_DECREF(key);
                    Py_DECREF(value);
                    Stop(self);
                    return nullptr;
                }
                PyTuple_SET_ITEM(pair, 0, key);
                PyTuple_SET_ITEM(pair, 1, value);
                return pair;
            }
            if (n > r->maxKey) {
                // A key too long to keep cannot be compared: refuse it.
                if (!ReaderKey(r, entry)) {
                    Stop(self);
                    return nullptr;
                }
            }
            place = Place(self, frame->length, k, n, stack.size() == 1);
        } else {
            place = Place(self, frame->length, "item", 4, stack.size() == 1);
        }
        if (place < 0) continue;   // off the path: the next call skips it
        size_t length = static_cast<size_t>(place);
        if (length == self->targetLength) {
            if (self->pairs) {
                if (code == 'O') stack.push_back({entry, true, length, true});
                continue;
            }
            PyObject *value = ReaderBuild(r, entry);
            if (!value) Stop(self);
            return value;
        }
        if (code == 'A' || code == 'O') stack.push_back({entry, code == 'O', length, false});
        // a scalar on the path but short of the target: skipped
    }
}

} // namespace

int ItemsTraverse(Items *self, visitproc visit, void *arg) {
    return self->open ? ReaderTraverse(&self->reader, visit, arg) : 0;
}

int ItemsClear(Items *self) {
    Stop(self);
    return 0;
}

PyTypeObject ItemsType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "ktjson._ktjson.Items",
    sizeof(Items),
};

PyObject *MakeItems(PyObject *source, PyObject *prefix, bool pairs, const ReaderOptions &options) {
    // The prefix in the bytes the reader gives keys in: UTF-8, with a lone
    // surrogate as the reader decodes an escaped one, so the prefix parse
    // makes for such a key finds it.
    PyObject *bytes = PyUnicode_AsEncodedString(prefix, "utf-8", "surrogatepass");
    if (!bytes) return nullptr;
    const char *text = PyBytes_AS_STRING(bytes);
    Py_ssize_t n = PyBytes_GET_SIZE(bytes);
    Items *self = PyObject_GC_New(Items, &ItemsType);
    if (!self) {
        Py_DECREF(bytes);
        return nullptr;
    }
    self->open = false;
    self->done = true;
    self->pairs = pairs;
    self->stack = new std::vector<Frame>();
    self->target = static_cast<char *>(PyMem_Malloc(n + 1));
    self->targetLength = n;
    if (!self->target) {
        Py_DECREF(bytes);
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    memcpy(self->target, text, n + 1);
    Py_DECREF(bytes);
    if (!ReaderOpen(&self->reader, source, options)) {
        Py_DECREF(self);
        return nullptr;
    }
    self->open = true;
    self->done = false;
    PyObject_GC_Track(self);
    return reinterpret_cast<PyObject *>(self);
}

void InitItemsType() {
    InitIteratorType(&ItemsType, reinterpret_cast<destructor>(ItemsDealloc),
                     "Iterator over the values at a prefix.", reinterpret_cast<iternextfunc>(ItemsNext),
                     reinterpret_cast<traverseproc>(ItemsTraverse), reinterpret_cast<inquiry>(ItemsClear));
}

} // namespace ktpy
