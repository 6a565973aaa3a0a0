// basic_parse and parse: the document as a stream of (event, value) or
// (prefix, event, value) tuples, with the event names and prefixes ijson uses.
#include <vector>

#include "common.h"

namespace ktpy {

namespace {

struct Frame {
    char *handle;
    bool object;
    PyObject *prefix;      // this container's prefix (owned; parse only)
    PyObject *itemPrefix;  // arrays: the prefix of every element (owned)
    PyObject *lastKey;     // objects: the last member key and its prefix (owned)
    PyObject *keyPrefix;
};

struct Events {
    PyObject_HEAD
    Reader reader;
    bool open;
    bool withPrefix;
    bool done;
    std::vector<Frame> *stack;
    char *pending;          // a member's value entry, after its map_key event
    PyObject *pendingPrefix;// the prefix of that value (owned)
    PyObject *last;         // the last tuple handed out (owned), reused once the caller let go
    // The element prefix last made for an array at each depth, by the
    // array's prefix: arrays at one place share it.
    std::vector<std::pair<PyObject *, PyObject *>> *itemPrefixes;
};

void ClearFrame(Frame &f) {
    Py_XDECREF(f.prefix);
    Py_XDECREF(f.itemPrefix);
    Py_XDECREF(f.lastKey);
    Py_XDECREF(f.keyPrefix);
}

void Stop(Events *self) {
    if (self->open) {
        ReaderClose(&self->reader);
        self->open = false;
    }
    if (self->stack) {
        for (Frame &f : *self->stack) ClearFrame(f);
        self->stack->clear();
    }
    Py_CLEAR(self->pendingPrefix);
    Py_CLEAR(self->last);
    if (self->itemPrefixes) {
        for (auto &pair : *self->itemPrefixes) {
            Py_XDECREF(pair.first);
            Py_XDECREF(pair.second);
        }
        self->itemPrefixes->clear();
    }
    self->done = true;
}

void EventsDealloc(Events *self) {
    Stop(self);
    delete self->stack;
    delete self->itemPrefixes;
    Py_TYPE(self)->tp_free(reinterpret_cast<PyObject *>(self));
}

// The prefix of a child: the component alone under the top-level value,
// else the container's prefix, a dot and the component (also after an empty
// prefix, as ijson makes them).
PyObject *Join(PyObject *prefix, PyObject *component, bool top) {
    if (top) {
        Py_INCREF(component);
        return component;
    }
    Py_ssize_t a = PyUnicode_GET_LENGTH(prefix), b = PyUnicode_GET_LENGTH(component);
    Py_UCS4 maxChar = PyUnicode_MAX_CHAR_VALUE(prefix);
    Py_UCS4 other = PyUnicode_MAX_CHAR_VALUE(component);
    if (other > maxChar) maxChar = other;
    PyObject *out = PyUnicode_New(a + 1 + b, maxChar);
    if (!out) return nullptr;
    if (PyUnicode_CopyCharacters(out, 0, prefix, 0, a) < 0 ||
        PyUnicode_WriteChar(out, a, '.') < 0 ||
        PyUnicode_CopyCharacters(out, a + 1, component, 0, b) < 0) {
        Py_DECREF(out);
        return nullptr;
    }
    return out;
}

PyObject *Tuple(Events *self, PyObject *prefix, PyObject *event, PyObject *value) {
    // value is a new reference, stolen; prefix and event are borrowed.
    PyObject *t = self->last;
    if (t && Py_REFCNT(t) == 1) {
        // The caller kept nothing of the last tuple (it unpacked it): refill
        // it. Its items are never containers, so it needs no GC tracking.
        Py_ssize_t n = PyTuple_GET_SIZE(t);
        for (Py_ssize_t i = 0; i < n; ++i) Py_DECREF(PyTuple_GET_ITEM(t, i));
    } else {
        t = PyTuple_New(self->withPrefix ? 3 : 2);
        if (!t) {
            Py_DECREF(value);
            return nullptr;
        }
        Py_XSETREF(self->last, t);
    }
    Py_INCREF(t);
    Py_ssize_t i = 0;
    if (self->withPrefix) {
        Py_INCREF(prefix);
        PyTuple_SET_ITEM(t, i++, prefix);
    }
    Py_INCREF(event);
    PyTuple_SET_ITEM(t, i++, event);
    PyTuple_SET_ITEM(t, i, value);
    return t;
}

PyObject *Fail(Events *self) {
    Stop(self);
    return nullptr;
}

// The event that begins the value at entry, whose prefix is prefix (borrowed).
PyObject *ValueEvent(Events *self, char *entry, PyObject *prefix) {
    char code = entry[0];
    if (code == 'A' || code == 'O') {
        Frame f = {entry, code == 'O', nullptr, nullptr, nullptr, nullptr};
        if (self->withPrefix) {
            Py_INCREF(prefix);
            f.prefix = prefix;
            if (code == 'A') {
                size_t depth = self->stack->size();
                auto &cache = *self->itemPrefixes;
                if (cache.size() <= depth) cache.resize(depth + 1, {nullptr, nullptr});
                if (cache[depth].first != prefix) {
                    PyObject *joined = Join(prefix, names.item, depth == 0);
                    if (!joined) {
                        ClearFrame(f);
                        return Fail(self);
                    }
                    Py_INCREF(prefix);
                    Py_XSETREF(cache[depth].first, prefix);
                    Py_XSETREF(cache[depth].second, joined);
                }
                f.itemPrefix = cache[depth].second;
                Py_INCREF(f.itemPrefix);
            }
        }
        self->stack->push_back(f);
        Py_INCREF(Py_None);
        return Tuple(self, prefix, code == 'A' ? names.start_array : names.start_map, Py_None);
    }
    PyObject *value = ReaderScalar(&self->reader, entry);
    if (!value) return Fail(self);
    PyObject *event;
    switch (code) {
    case 'S': event = names.string; break;
    case 'N': event = names.number; break;
    case '0': event = names.null; break;
    default: event = names.boolean; break;
    }
    return Tuple(self, prefix, event, value);
}

PyObject *EventsNext(Events *self) {
    if (self->done) return nullptr;
    ReaderUse use(&self->reader);
    if (!use.ok()) return nullptr;
    if (self->pending) {
        char *entry = self->pending;
        self->pending = nullptr;
        PyObject *prefix = self->pendingPrefix;
        self->pendingPrefix = nullptr;
        PyObject *event = ValueEvent(self, entry, prefix ? prefix : names.empty);
        Py_XDECREF(prefix);
        return event;
    }
    std::vector<Frame> &stack = *self->stack;
    Frame *frame = stack.empty() ? nullptr : &stack.back();
    bool error;
    char *entry = ReaderNext(&self->reader, frame ? frame->handle : nullptr, &error);
    if (error) return Fail(self);
    if (!entry) {
        if (!frame) {
            Stop(self);
            return nullptr;
        }
        PyObject *prefix = frame->prefix ? frame->prefix : names.empty;
        Py_INCREF(prefix);
        PyObject *event = frame->object ? names.end_map : names.end_array;
        ClearFrame(*frame);
        stack.pop_back();
        Py_INCREF(Py_None);
        PyObject *t = Tuple(self, prefix, event, Py_None);
        Py_DECREF(prefix);
        return t;
    }
    if (!frame) return ValueEvent(self, entry, names.empty);
    if (!frame->object) return ValueEvent(self, entry, frame->itemPrefix);
    PyObject *key = ReaderKey(&self->reader, entry);
    if (!key) return Fail(self);
    if (self->withPrefix) {
        // Keys repeat: the prefix of the last key of this object is kept.
        if (!frame->lastKey || (frame->lastKey != key &&
                                PyUnicode_Compare(frame->lastKey, key) != 0)) {
            PyObject *joined = Join(frame->prefix, key, stack.size() == 1);
            if (!joined) {
                Py_DECREF(key);
                return Fail(self);
            }
            Py_XSETREF(frame->keyPrefix, joined);
            Py_INCREF(key);
            Py_XSETREF(frame->lastKey, key);
        }
        Py_INCREF(frame->keyPrefix);
        self->pendingPrefix = frame->keyPrefix;
    }
    self->pending = entry;
    return Tuple(self, frame->prefix, names.map_key, key);
}

} // namespace

PyTypeObject EventsType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "ktjson._ktjson.Events",      /* tp_name */
    sizeof(Events),               /* tp_basicsize */
};

PyObject *MakeEvents(PyObject *source, bool withPrefix, const ReaderOptions &options) {
    Events *self = PyObject_New(Events, &EventsType);
    if (!self) return nullptr;
    self->open = false;
    self->done = true;
    self->withPrefix = withPrefix;
    self->pending = nullptr;
    self->pendingPrefix = nullptr;
    self->last = nullptr;
    self->stack = new std::vector<Frame>();
    self->itemPrefixes = new std::vector<std::pair<PyObject *, PyObject *>>();
    if (!ReaderOpen(&self->reader, source, options)) {
        Py_DECREF(self);
        return nullptr;
    }
    self->open = true;
    self->done = false;
    return reinterpret_cast<PyObject *>(self);
}

void InitEventsType() {
    InitIteratorType(&EventsType, reinterpret_cast<destructor>(EventsDealloc),
                     "Iterator over a document's parsing events.", reinterpret_cast<iternextfunc>(EventsNext));
}

} // namespace ktpy
