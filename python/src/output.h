// The encoder's output: a growable byte buffer that the writer document
// (unbuffered, compact) writes into, flushed to a file object when one is
// given. Layout white space and separators go straight into it between the
// writer's calls, so both stay in order.
#ifndef KTJSON_PY_OUTPUT_H
#define KTJSON_PY_OUTPUT_H

#include <vector>

#include "common.h"

namespace ktpy {

struct Output {
    char *data = nullptr;
    size_t size = 0, capacity = 0;
    PyObject *file = nullptr;   // borrowed; NULL for dumps
    bool text = false;          // the file takes str
    bool failed = false;        // out of memory
    ~Output() { free(data); }
    bool Reserve(size_t more);
    void Put(const char *p, size_t n) {
        if (size + n > capacity && !Reserve(n)) return;
        memcpy(data + size, p, n);
        size += n;
    }
    // Writes what is complete to the file; all of it when final.
    bool Flush(bool final);
    PyObject *ToStr();
};

int32_t OutputWrite(const void *data, uint32_t length, void *userData);

// Encodes Python values into a writer document and its Output.
class Encoder {
public:
    Encoder(const EncodeOptions &options, Output *out);
    ~Encoder();
    bool ok() const { return doc_ != nullptr; }
    // Writes obj (with its whole content) as the next value.
    bool Value(PyObject *obj);
    // Pieces for the streaming writer.
    bool OpenContainer(bool object);
    bool CloseContainer(bool object, bool empty);
    bool Separator(bool first, int depth);   // before an element or member
    bool Key(PyObject *key);                 // a member's key and the key separator
    bool StringPiece(PyObject *s, bool last) { return String(s, last); }
    int depth = 0;                           // open containers (layout)
private:
    bool Scalar(PyObject *obj, bool *handled);
    bool String(PyObject *s, bool last = true);
    bool Float(double v);
    bool Fits();
    bool KeyText(PyObject *key, bool *skip);
    bool EnterDefault(PyObject *obj, PyObject **chain);
    void LeaveDefault(PyObject **chain);
    const EncodeOptions &options_;
    Output *out_;
    KTWDocument *doc_;
    std::vector<char> scratch_;
    PyObject *markers_ = nullptr;
    PyObject *defaulted_ = nullptr;
};

} // namespace ktpy

#endif
