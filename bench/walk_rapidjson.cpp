// RapidJSON's SAX Reader over FileReadStream with a 64 KiB buffer, default
// parse flags (its usual, fastest number conversion).
#include "walk.h"

#include <cstdio>
#include <memory>

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

namespace {

// Counts a document's values with RapidJSON's SAX reader. The reader pulls characters from a
// FileReadStream, which refills one buffer from the file, and calls this handler, which only adds
// to its WalkStats. A failed open or parse clears ok and keeps the counts reached so far.
struct Handler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
    WalkStats s;
    bool Number(double d) {
        s.numbers++;
        s.numberSum += d;
        return true;
    }
    bool Null() { s.nulls++; return true; }
    bool Bool(bool b) { (b ? s.trues : s.falses)++; return true; }
    // The reader picks one callback per number by sign and size: 5 arrives as Uint, -5 as Int and
    // 5000000000 as Uint64.
    bool Int(int i) { return Number(double(i)); }
    bool Uint(unsigned u) { return Number(double(u)); }
    bool Int64(int64_t i) { return Number(double(i)); }
    bool Uint64(uint64_t u) { return Number(double(u)); }
    bool Double(double d) { return Number(d); }
    // The string arrives whole and decoded, even if it spans several buffer refills. Using length
    // also counts strings with an embedded null character in full.
    bool String(const char *, rapidjson::SizeType length, bool) {
        s.strings++;
        s.stringBytes += length;
        return true;
    }
    bool Key(const char *, rapidjson::SizeType length, bool) {
        s.keys++;
        s.keyBytes += length;
        return true;
    }
    bool StartObject() { s.containers++; return true; }
    bool EndObject(rapidjson::SizeType) { return true; }
    bool StartArray() { s.containers++; return true; }
    bool EndArray(rapidjson::SizeType) { return true; }
};

}  // namespace

WalkStats WalkRapidjson(const Input &input) {
    Handler handler;
    FILE *file = std::fopen(input.path.c_str(), "rb");
    if (!file) {
        handler.s.ok = false;
        return handler.s;
    }
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    // The stream borrows both the file and the buffer, so they must outlive the Parse call.
    rapidjson::FileReadStream stream(file, buffer.get(), kChunk);
    rapidjson::Reader reader;
    rapidjson::ParseResult result = reader.Parse(stream, handler);
    std::fclose(file);
    if (!result) handler.s.ok = false;
    return handler.s;
}
