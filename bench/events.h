// A document's event stream, recorded once into memory and replayed into
// each writer, so that every writer is timed on exactly the same calls.
#ifndef BENCH_EVENTS_H
#define BENCH_EVENTS_H

#include <cstdint>
#include <string>
#include <vector>

enum class EventType : uint8_t {
    OpenArray, OpenObject, CloseArray, CloseObject,
    String, Int, UInt, Double, True, False, Null
};

struct Event {
    EventType type;
    uint32_t keyLength;   // key: arena offset of a NUL-terminated key, kNoKey for none
    uint32_t length;      // bytes of the string, or of the number's text
    uint64_t key;
    uint64_t text;        // arena offset of the string or the number's text (NUL-terminated)
    union {
        int64_t i;
        uint64_t u;
        double d;
    };
};

constexpr uint64_t kNoKey = ~uint64_t(0);

struct EventLog {
    std::vector<Event> events;
    std::string arena;
    size_t sourceBytes = 0;
    const char *Key(const Event &e) const { return e.key == kNoKey ? nullptr : arena.data() + e.key; }
    const char *Text(const Event &e) const { return arena.data() + e.text; }
};

// Records the events of a NUL-terminated document. false when it is not
// well-formed JSON.
bool RecordEvents(const char *text, size_t size, EventLog &log);

struct WriteOptions {
    bool pretty;
    bool numberText;  // numbers as their source text instead of values
};

// Replays the log into a writer that buffers 64 KiB and discards what it
// drains; returns the number of bytes produced.
using WriteFunction = uint64_t (*)(const EventLog &log, WriteOptions options);

uint64_t WriteKtemit(const EventLog &log, WriteOptions options);
uint64_t WriteRapidjson(const EventLog &log, WriteOptions options);
uint64_t WriteYajl(const EventLog &log, WriteOptions options);

#endif
