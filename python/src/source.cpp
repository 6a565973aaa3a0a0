// The input side: hands the reader bytes from a buffer, a binary file or an
// iterable of chunks. A Python exception raised while reading is kept and
// reported as the end of the input; the caller raises it after the reader
// call returns.
#include <string.h>

#include "common.h"

namespace ktpy {

namespace {

// Takes a chunk (bytes-like, or str as UTF-8) as the current window.
bool TakeChunk(Source *s, PyObject *chunk) {
    Py_XDECREF(s->chunk);
    s->chunk = nullptr;
    s->data = nullptr;
    s->size = s->pos = 0;
    if (PyBytes_Check(chunk)) {
        s->chunk = chunk;
        s->data = PyBytes_AS_STRING(chunk);
        s->size = PyBytes_GET_SIZE(chunk);
        return true;
    }
    if (PyUnicode_Check(chunk)) {
        Py_ssize_t n;
        const char *text = PyUnicode_AsUTF8AndSize(chunk, &n);
        if (!text) {
            Py_DECREF(chunk);
            return false;
        }
        s->chunk = chunk;
        s->data = text;
        s->size = n;
        return true;
    }
    // Any other bytes-like object: copied once into a bytes object.
    PyObject *bytes = PyBytes_FromObject(chunk);
    Py_DECREF(chunk);
    if (!bytes) {
        PyErr_Format(PyExc_TypeError, "ktjson: input chunks must be bytes-like or str");
        return false;
    }
    s->chunk = bytes;
    s->data = PyBytes_AS_STRING(bytes);
    s->size = PyBytes_GET_SIZE(bytes);
    return true;
}

void NoData() {
    PyErr_SetString(PyExc_BlockingIOError,
                    "ktjson: the stream has no data now (non-blocking); read from a blocking one");
}

// Fetches the next window; false at the end of the input or on an error
// (then s->failed is set).
bool NextWindow(Source *s) {
    for (;;) {
        PyObject *chunk = nullptr;
        switch (s->kind) {
        case Source::kBuffer:
            return false;
        case Source::kReadInto: {
            PyObject *n = PyObject_CallMethodOneArg(s->object, names.readinto, s->scratchView);
            if (!n) goto fail;
            if (n == Py_None) {
                // A non-blocking stream with no data now: not the end of the
                // input, and the reader cannot wait for more.
                Py_DECREF(n);
                NoData();
                goto fail;
            }
            Py_ssize_t got = PyLong_AsSsize_t(n);
            Py_DECREF(n);
            if (got == -1 && PyErr_Occurred()) goto fail;
            if (got < 0 || got > s->chunkSize) {
                // As io refuses a raw stream's count outside the buffer.
                PyErr_Format(PyExc_OSError,
                             "readinto() returned invalid length %zd (should have been between 0 and %zd)",
                             got, s->chunkSize);
                goto fail;
            }
            if (got == 0) return false;
            s->data = PyByteArray_AS_STRING(s->scratch);
            s->size = got;
            s->pos = 0;
            return true;
        }
        case Source::kRead: {
            PyObject *size = PyLong_FromSsize_t(s->chunkSize);
            if (!size) goto fail;
            chunk = PyObject_CallMethodOneArg(s->object, names.read, size);
            Py_DECREF(size);
            if (!chunk) goto fail;
            if (chunk == Py_None) {
                Py_DECREF(chunk);
                NoData();
                goto fail;
            }
            break;
        }
        case Source::kChunks:
            chunk = PyIter_Next(s->object);
            if (!chunk) {
                if (PyErr_Occurred()) goto fail;
                return false;
            }
            break;
        }
        if (!TakeChunk(s, chunk)) goto fail;
        if (s->size > 0) return true;
        if (s->kind == Source::kRead) return false;   // read() gave b"": the end
        // an empty chunk from an iterable: ask for the next one
    }
fail:
    s->failed = true;
    PyErr_Fetch(&s->errType, &s->errValue, &s->errTrace);
    return false;
}

} // namespace

bool SourceOpen(Source *s, PyObject *obj, Py_ssize_t chunkSize) {
    memset(s, 0, sizeof *s);
    s->chunkSize = chunkSize;
    if (PyUnicode_Check(obj)) {
        Py_ssize_t n;
        const char *text = PyUnicode_AsUTF8AndSize(obj, &n);
        if (!text) return false;
        Py_INCREF(obj);
        s->kind = Source::kBuffer;   // the str's UTF-8 form is the whole input
        s->chunk = obj;
        s->data = text;
        s->size = n;
        return true;
    }
    if (PyObject_CheckBuffer(obj)) {
        if (PyObject_GetBuffer(obj, &s->view, PyBUF_SIMPLE) < 0) return false;
        s->haveView = true;
        s->kind = Source::kBuffer;
        s->data = static_cast<const char *>(s->view.buf);
        s->size = s->view.len;
        return true;
    }
    if (PyObject_HasAttr(obj, names.readinto)) {
        s->kind = Source::kReadInto;
        s->scratch = PyByteArray_FromStringAndSize(nullptr, chunkSize);
        if (!s->scratch) return false;
        s->scratchView = PyMemoryView_FromObject(s->scratch);
        if (!s->scratchView) return false;
        Py_INCREF(obj);
        s->object = obj;
        return true;
    }
    if (PyObject_HasAttr(obj, names.read)) {
        s->kind = Source::kRead;
        Py_INCREF(obj);
        s->object = obj;
        return true;
    }
    PyObject *it = PyObject_GetIter(obj);
    if (!it) {
        PyErr_Format(PyExc_TypeError,
                     "ktjson: the source must be bytes-like, str, a file object or an "
                     "iterable of chunks, not %.100s", Py_TYPE(obj)->tp_name);
        return false;
    }
    s->kind = Source::kChunks;
    s->object = it;
    return true;
}

void SourceClose(Source *s) {
    if (s->haveView) PyBuffer_Release(&s->view);
    s->haveView = false;
    Py_CLEAR(s->object);
    Py_CLEAR(s->chunk);
    Py_CLEAR(s->scratchView);
    Py_CLEAR(s->scratch);
    Py_CLEAR(s->errType);
    Py_CLEAR(s->errValue);
    Py_CLEAR(s->errTrace);
    s->ended = true;
}

int32_t SourceRead(void *destination, uint32_t capacity, uint32_t, void *userData) {
    Source *s = static_cast<Source *>(userData);
    if (capacity == 0) return 0;
    while (s->pos >= s->size) {
        if (s->ended || !NextWindow(s)) {
            s->ended = true;
            return s->failed ? -1 : 0;
        }
    }
    if (!s->started) {
        s->started = true;
        // A UTF-8 byte-order mark at the very start is not part of the text.
        if (s->size - s->pos >= 3 && memcmp(s->data + s->pos, "\xEF\xBB\xBF", 3) == 0) {
            s->pos += 3;
            s->skipped = 3;
            if (s->pos >= s->size) return SourceRead(destination, capacity, 0, userData);
        }
    }
    Py_ssize_t n = s->size - s->pos;
    if (n > static_cast<Py_ssize_t>(capacity)) n = capacity;
    if (n > INT32_MAX) n = INT32_MAX;
    memcpy(destination, s->data + s->pos, n);
    s->pos += n;
    s->delivered += n;
    return static_cast<int32_t>(n);
}

} // namespace ktpy
