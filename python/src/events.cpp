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
    struct MemberPrefixes *members;  // objects: the member prefixes of this place (or NULL)
};

// The member prefixes made under one object prefix, by key: objects at the
// same place (the records of an array) share them, so a key seen before costs
// no new string. Keys come from the reader's key cache, so the same key is
// the same object. Each depth keeps the tables of its last few places; the
// tables are few in all, so memory stays bounded whatever the document.
// A slot for an object's address in a table of n (a power of two) slots.
inline unsigned PointerSlot(const void *p, unsigned n) {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    return static_cast<unsigned>(h >> 40) & (n - 1);
}

struct MemberPrefixes {
    static const unsigned kSlots = 64;
    static const unsigned kPerDepth = 8;
    static const size_t kMost = 512;
    PyObject *parent = nullptr;          // owned
    uint64_t used = 0;                   // when a frame last took it
    PyObject *key[kSlots] = {};          // owned
    PyObject *prefix[kSlots] = {};       // owned
    void Clear() {
        Py_CLEAR(parent);
        for (unsigned i = 0; i < kSlots; ++i) {
            Py_CLEAR(key[i]);
            Py_CLEAR(prefix[i]);
        }
    }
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
    std::vector<MemberPrefixes *> *memberTables;           // all of them (owned)
    std::vector<std::vector<MemberPrefixes *>> *memberByDepth;
    uint64_t clock;
};

void ClearFrame(Frame &f) {
    Py_XDECREF(f.prefix);
    Py_XDECREF(f.itemPrefix);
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
    if (self->memberTables) {
        for (MemberPrefixes *m : *self->memberTables) {
            m->Clear();
            delete m;
        }
        self->memberTables->clear();
        self->memberByDepth->clear();
    }
    self->done = true;
}

void EventsDealloc(Events *self) {
    PyObject_GC_UnTrack(self);
    Stop(self);
    delete self->stack;
    delete self->itemPrefixes;
    delete self->memberTables;
    delete self->memberByDepth;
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

// The member-prefix table for an object at prefix, opened at the current
// depth: the one this place had, else a new or the least recently taken one
// of this depth. NULL when every table is taken (prefixes are then made each time).
MemberPrefixes *MembersFor(Events *self, PyObject *prefix) {
    size_t depth = self->stack->size();
    auto &byDepth = *self->memberByDepth;
    if (byDepth.size() <= depth) byDepth.resize(depth + 1);
    std::vector<MemberPrefixes *> &here = byDepth[depth];
    MemberPrefixes *oldest = nullptr;
    for (MemberPrefixes *m : here) {
        if (m->parent == prefix) {
            m->used = ++self->clock;
            return m;
        }
        if (!oldest || m->used < oldest->used) oldest = m;
    }
    MemberPrefixes *m;
    if (here.size() < MemberPrefixes::kPerDepth && self->memberTables->size() < MemberPrefixes::kMost) {
        m = new MemberPrefixes();
        self->memberTables->push_back(m);
        here.push_back(m);
    } else if (oldest) {
        m = oldest;   // no open frame at this depth uses it: the object being opened is the only one
        m->Clear();
    } else {
        return nullptr;
    }
    Py_INCREF(prefix);
    m->parent = prefix;
    m->used = ++self->clock;
    return m;
}

PyObject *Fail(Events *self) {
    Stop(self);
    return nullptr;
}

// The event that begins the value at entry, whose prefix is prefix (borrowed).
PyObject *ValueEvent(Events *self, char *entry, PyObject *prefix) {
    char code = entry[0];
    if (code == 'A' || code == 'O') {
        Frame f = {entry, code == 'O', nullptr, nullptr, nullptr};
        if (self->withPrefix) {
            Py_INCREF(prefix);
            f.prefix = prefix;
            if (code == 'O') f.members = MembersFor(self, prefix);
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
        bool top = stack.size() == 1;
        MemberPrefixes *table = frame->members;
        unsigned slot = PointerSlot(key, MemberPrefixes::kSlots);
        if (!table || table->key[slot] != key) {
            PyObject *joined = Join(frame->prefix, key, top);
            if (!joined) {
                Py_DECREF(key);
                return Fail(self);
            }
            if (table) {
                Py_INCREF(key);
                Py_XSETREF(table->key[slot], key);
                Py_XSETREF(table->prefix[slot], joined);
            } else {
                self->pendingPrefix = joined;
            }
        }
        if (table) {
            Py_INCREF(table->prefix[slot]);
            self->pendingPrefix = table->prefix[slot];
        }
    }
    self->pending = entry;
    return Tuple(self, frame->prefix, names.map_key, key);
}

} // namespace

// A source that refers back to its iterator makes a cycle the collector ends.
int EventsTraverse(Events *self, visitproc visit, void *arg) {
    return self->open ? ReaderTraverse(&self->reader, visit, arg) : 0;
}

int EventsClear(Events *self) {
    Stop(self);
    return 0;
}

PyTypeObject EventsType = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "ktjson._ktjson.Events",      /* tp_name */
    sizeof(Events),               /* tp_basicsize */
};

PyObject *MakeEvents(PyObject *source, bool withPrefix, const ReaderOptions &options) {
    Events *self = PyObject_GC_New(Events, &EventsType);
    if (!self) return nullptr;
    self->open = false;
    self->done = true;
    self->withPrefix = withPrefix;
    self->pending = nullptr;
    self->pendingPrefix = nullptr;
    self->last = nullptr;
    self->stack = new std::vector<Frame>();
    self->itemPrefixes = new std::vector<std::pair<PyObject *, PyObject *>>();
    self->memberTables = new std::vector<MemberPrefixes *>();
    self->memberByDepth = new std::vector<std::vector<MemberPrefixes *>>();
    self->clock = 0;
    if (!ReaderOpen(&self->reader, source, options)) {
        Py_DECREF(self);
        return nullptr;
    }
    self->open = true;
    self->done = false;
    PyObject_GC_Track(self);
    return reinterpret_cast<PyObject *>(self);
}

void InitEventsType() {
    InitIteratorType(&EventsType, reinterpret_cast<destructor>(EventsDealloc),
                     "Iterator over a document's parsing events.", reinterpret_cast<iternextfunc>(EventsNext),
                     reinterpret_cast<traverseproc>(EventsTraverse), reinterpret_cast<inquiry>(EventsClear));
}

} // namespace ktpy
