// Records a document's events through RapidJSON's SAX reader, numbers
// taken as text and converted here with the C library (correctly rounded).
#include "events.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <rapidjson/reader.h>

namespace {

// Turns parser callbacks into a flat list of events, with keys, strings and number texts kept in
// one arena. A key arrives before its value, so Key parks it and the next Add attaches it to that
// value's event. Every handler returns true, so only a parse error ends the recording early.
struct Recorder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Recorder> {
    EventLog &log;
    uint64_t pendingKey = kNoKey;
    uint32_t pendingKeyLength = 0;

    explicit Recorder(EventLog &l) : log(l) {}

    // Returns an offset, not a pointer, since the arena may move as it grows. The added NUL lets
    // the text be read as a C string.
    uint64_t Store(const char *text, size_t length) {
        uint64_t at = log.arena.size();
        log.arena.append(text, length);
        log.arena.push_back('\0');
        return at;
    }
    Event &Add(EventType type) {
        Event e{};
        e.type = type;
        e.key = pendingKey;
        e.keyLength = pendingKeyLength;
        // Cleared at once, so array elements and closing events that follow carry no key.
        pendingKey = kNoKey;
        pendingKeyLength = 0;
        log.events.push_back(e);
        return log.events.back();
    }
    bool Null() { Add(EventType::Null); return true; }
    bool Bool(bool b) { Add(b ? EventType::True : EventType::False); return true; }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool) {
        uint64_t at = Store(text, length);
        const char *stored = log.arena.data() + at;
        bool fraction = std::strpbrk(stored, ".eE") != nullptr;
        Event e{};
        // The strto functions set errno on overflow but do not reset it on success, so it must be
        // zero beforehand.
        errno = 0;
        if (!fraction && stored[0] == '-') {
            e.type = EventType::Int;
            e.i = std::strtoll(stored, nullptr, 10);
        } else if (!fraction) {
            e.type = EventType::UInt;
            e.u = std::strtoull(stored, nullptr, 10);
        }
        // Integers too large for 64 bits fall back to double: 18446744073709551615 stays a UInt,
        // while 18446744073709551616 becomes a Double.
        if (fraction || errno == ERANGE) {
            e.type = EventType::Double;
            e.d = std::strtod(stored, nullptr);
        }
        Event &added = Add(e.type);
        // i, u and d share storage, so copying u carries over whichever of them was set.
        added.u = e.u;
        added.text = at;
        added.length = length;
        return true;
    }
    bool String(const char *text, rapidjson::SizeType length, bool) {
        uint64_t at = Store(text, length);
        Event &e = Add(EventType::String);
        e.text = at;
        e.length = length;
        return true;
    }
    bool Key(const char *text, rapidjson::SizeType length, bool) {
        pendingKey = Store(text, length);
        pendingKeyLength = length;
        return true;
    }
    bool StartObject() { Add(EventType::OpenObject); return true; }
    bool EndObject(rapidjson::SizeType) { Add(EventType::CloseObject); return true; }
    bool StartArray() { Add(EventType::OpenArray); return true; }
    bool EndArray(rapidjson::SizeType) { Add(EventType::CloseArray); return true; }
};

}  // namespace

// Whatever the log held is dropped first. The parser runs to the terminating NUL, and size is only
// noted in the log. After a failed parse the log still holds the events up to the error.
bool RecordEvents(const char *text, size_t size, EventLog &log) {
    log = EventLog();
    log.sourceBytes = size;
    Recorder recorder(log);
    rapidjson::StringStream stream(text);
    rapidjson::Reader reader;
    return bool(reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, recorder));
}
