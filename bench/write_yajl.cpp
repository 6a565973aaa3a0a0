// yajl_gen into its own buffer, emptied whenever it holds 64 KiB.
#include "events.h"

#include <yajl/yajl_gen.h>

namespace {

// yajl takes text as unsigned char; only the pointer type changes, nothing is copied.
const unsigned char *Bytes(const char *text) { return reinterpret_cast<const unsigned char *>(text); }

}  // namespace

uint64_t WriteYajl(const EventLog &log, WriteOptions options) {
    // A null argument selects yajl's default allocation functions.
    yajl_gen g = yajl_gen_alloc(nullptr);
    if (options.pretty) {
        yajl_gen_config(g, yajl_gen_beautify, 1);
        yajl_gen_config(g, yajl_gen_indent_string, "\t");
    }
    uint64_t bytes = 0;
    const unsigned char *pending;
    size_t length;
    for (const Event &e : log.events) {
        // yajl has no separate call for keys: inside a map it takes every other value as a key, so
        // the key string must directly precede its value.
        if (e.key != kNoKey) yajl_gen_string(g, Bytes(log.Key(e)), e.keyLength);
        switch (e.type) {
        case EventType::OpenArray: yajl_gen_array_open(g); break;
        case EventType::OpenObject: yajl_gen_map_open(g); break;
        case EventType::CloseArray: yajl_gen_array_close(g); break;
        case EventType::CloseObject: yajl_gen_map_close(g); break;
        case EventType::String: yajl_gen_string(g, Bytes(log.Text(e)), e.length); break;
        case EventType::True: yajl_gen_bool(g, 1); break;
        case EventType::False: yajl_gen_bool(g, 0); break;
        case EventType::Null: yajl_gen_null(g); break;
        case EventType::Int:
        case EventType::UInt:
        case EventType::Double:
            // yajl_gen_integer takes a signed 64-bit value, so a UInt such as 9223372036854775808
            // goes out as text even without numberText. Smaller UInt values share the integer
            // branch and are read through e.i.
            if (options.numberText || (e.type == EventType::UInt && e.u > uint64_t(INT64_MAX)))
                yajl_gen_number(g, log.Text(e), e.length);
            else if (e.type == EventType::Double)
                yajl_gen_double(g, e.d);
            else
                yajl_gen_integer(g, e.i);
            break;
        }
        // This only looks at the buffer; yajl_gen_clear empties it while keeping the nesting
        // state.
        yajl_gen_get_buf(g, &pending, &length);
        if (length >= 64 * 1024) {
            bytes += length;
            yajl_gen_clear(g);
        }
    }
    // Counts the rest, before yajl_gen_free releases the buffer.
    yajl_gen_get_buf(g, &pending, &length);
    bytes += length;
    yajl_gen_free(g);
    return bytes;
}
