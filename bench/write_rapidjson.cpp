// RapidJSON's Writer and PrettyWriter (tab indentation, like the others)
// into a StringBuffer that is emptied whenever it holds 64 KiB.
#include "events.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// A template because RapidJSON's writer methods are not virtual: calling a PrettyWriter through a
// Writer reference would lose the indentation.
template <typename W>
uint64_t Replay(const EventLog &log, WriteOptions options, rapidjson::StringBuffer &buffer, W &w) {
    uint64_t bytes = 0;
    for (const Event &e : log.events) {
        // RapidJSON takes the key as an event of its own, which must come just before its value.
        if (e.key != kNoKey) w.Key(log.Key(e), e.keyLength);
        switch (e.type) {
        case EventType::OpenArray: w.StartArray(); break;
        case EventType::OpenObject: w.StartObject(); break;
        case EventType::CloseArray: w.EndArray(); break;
        case EventType::CloseObject: w.EndObject(); break;
        case EventType::String: w.String(log.Text(e), e.length); break;
        case EventType::True: w.Bool(true); break;
        case EventType::False: w.Bool(false); break;
        case EventType::Null: w.Null(); break;
        case EventType::Int:
        case EventType::UInt:
        case EventType::Double:
            // RawValue copies the text unchanged but still writes the separators due before a
            // value.
            if (options.numberText)
                w.RawValue(log.Text(e), e.length, rapidjson::kNumberType);
            else if (e.type == EventType::Int)
                w.Int64(e.i);
            else if (e.type == EventType::UInt)
                w.Uint64(e.u);
            else
                w.Double(e.d);
            break;
        }
        // Checked after each event, so the buffer can pass 64 KiB by one event's output. Clearing
        // it is harmless to the nesting, which the writer itself tracks.
        if (buffer.GetSize() >= 64 * 1024) {
            bytes += buffer.GetSize();
            buffer.Clear();
        }
    }
    // Adds what was written since the last clearing.
    return bytes + buffer.GetSize();
}

}  // namespace

uint64_t WriteRapidjson(const EventLog &log, WriteOptions options) {
    // Twice the emptying threshold, so only an event with very long output makes the buffer grow.
    rapidjson::StringBuffer buffer(nullptr, 128 * 1024);
    if (options.pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
        // Replaces PrettyWriter's default of four spaces.
        w.SetIndent('\t', 1);
        return Replay(log, options, buffer, w);
    }
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    return Replay(log, options, buffer, w);
}
