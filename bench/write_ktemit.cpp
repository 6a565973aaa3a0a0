// ktemit: a buffered document (64 KiB) draining into a sink that discards.
#include "events.h"

#include "ktemit.h"

namespace {

// Adds each block's length to the uint64_t behind userData and drops the data. Returning the full
// length reports the block as wholly taken.
int32_t Discard(const void *, uint32_t length, void *userData) {
    *static_cast<uint64_t *>(userData) += length;
    return int32_t(length);
}

constexpr uint32_t kHeader = 52;
constexpr uint32_t kBuffer = 64 * 1024;

}  // namespace

uint64_t WriteKtemit(const EventLog &log, WriteOptions options) {
    uint64_t bytes = 0;
    // The document keeps the address of bytes for Discard, so bytes must live until the document
    // is closed.
    KTWDocument *doc = _KTWOpenDocument(options.pretty, Discard, &bytes, kBuffer + kHeader);
    if (!doc) return 0;
    for (const Event &e : log.events) {
        const char *key = log.Key(e);
        switch (e.type) {
        case EventType::OpenArray: KTWOpenArray(key, doc); break;
        case EventType::OpenObject: KTWOpenObject(key, doc); break;
        case EventType::CloseArray: KTWCloseArray(doc); break;
        case EventType::CloseObject: KTWCloseObject(doc); break;
        // The 1 marks the string as complete, since the log holds each text in one piece.
        case EventType::String: KTWStringN(key, log.Text(e), e.length, 1, doc); break;
        case EventType::True: KTWBoolean(key, 1, doc); break;
        case EventType::False: KTWBoolean(key, 0, doc); break;
        case EventType::Null: KTWNull(key, doc); break;
        case EventType::Int:
        case EventType::UInt:
        case EventType::Double:
            // With numberText the three number types all go out as logged text; otherwise the type
            // picks the matching field.
            if (options.numberText)
                KTWNumber(key, log.Text(e), e.length, doc);
            else if (e.type == EventType::Int)
                KTWInt64(key, e.i, doc);
            else if (e.type == EventType::UInt)
                KTWUInt64(key, e.u, doc);
            else
                KTWDoubleShortest(key, e.d, doc);
            break;
        }
    }
    // Closing can still push buffered output through Discard, so bytes is final only afterwards. A
    // failed close gives 0, like a failed open.
    if (!KTWCloseDocument(doc)) return 0;
    return bytes;
}
