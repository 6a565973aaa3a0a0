// A document model for writer-to-reader round trips: a tree of values that
// is written through ktemit (compact or pretty, buffered or not, through a
// sink that may take partial amounts) and read back through ktpull (any
// record size that holds the keys, any chunking), comparing every value,
// key and the structure. Every call of the write callback (its bytes, in
// order) is also compared with what the layout, escaping, number and
// buffering rules give. Shared by the unit test and the fuzz target, which
// differ only in where the choices come from.
#ifndef KTJSON_ROUNDTRIP_MODEL_H
#define KTJSON_ROUNDTRIP_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace roundtrip {

// Where the generator's choices come from: a seeded generator in the unit
// test, the fuzzer's input bytes in the fuzz target (0 once exhausted, which
// always leads to small leaves and closes containers).
class Chooser {
public:
    virtual ~Chooser() = default;
    virtual uint32_t below(uint32_t bound) = 0;  // [0, bound), 0 for bound 0
    virtual uint64_t bits64() = 0;
    bool chance(uint32_t percent) { return below(100) < percent; }
};

enum class Kind {
    Null,
    Boolean,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Double,          // KTWDouble, "%e"
    Shortest,        // KTWDoubleShortest
    Number,          // KTWNumber with a JSON number text
    Raw,             // KTWRawValue pieces forming a JSON number text
    String,          // KTWString / KTWStringN pieces
    Array,
    Object,
};

struct Value {
    Kind kind = Kind::Null;
    std::string key;                  // members of objects only (never holds NUL)
    std::vector<std::string> pieces;  // String, Raw and Number texts
    int64_t integer = 0;              // Int32, Int64
    uint64_t unsignedInteger = 0;     // UInt32, UInt64
    double real = 0;                  // Double, Shortest
    bool boolean = false;
    std::vector<Value> children;      // Array, Object
};

struct Document {
    std::vector<Value> topLevel;
};

struct Limits {
    uint32_t maxNesting = 8;      // containers inside containers
    uint32_t maxNodes = 200;
    uint32_t maxChildren = 6;
    uint32_t maxPieceLength = 40;
    uint32_t maxKeyBytes = 24;
    uint32_t maxTopLevel = 3;
    uint32_t containerPercent = 15;  // of the values where a container may stand
};

Document generate(Chooser &choose, const Limits &limits);

struct WriteSettings {
    bool pretty = false;
    uint32_t recordSize = 0;  // 0: unbuffered
    bool partialSink = false; // drains and unbuffered writes take part, direct writes may take nothing
    uint64_t seed = 0;
};

struct ReadSettings {
    bool hostMemory = false;
    uint32_t areaSize = 0;      // the record holds this many area bytes
    uint32_t maxDepth = 0;
    uint32_t maxKeyLength = 0;
    uint32_t chunking = 0;      // see readBack
    uint64_t seed = 0;          // chunk sizes and which values are read or skipped
};

// The deepest level a walk reaches (top-level values are level 1).
uint32_t levels(const Document &doc);
// The smallest area with which every key's first piece is whole.
uint32_t minimumArea(const Document &doc, uint32_t maxDepth, uint32_t maxKeyLength);

// Both return an empty string on success, else a description of the first
// difference.
std::string write(const Document &doc, const WriteSettings &settings, std::string *text);
std::string readBack(const Document &doc, const std::string &text, const ReadSettings &settings);

// Chooses write and read settings for doc (read settings valid for it).
void chooseSettings(Chooser &choose, const Document &doc, WriteSettings *write,
                    ReadSettings *read);

std::string describe(const WriteSettings &write, const ReadSettings &read);

} // namespace roundtrip

#endif
