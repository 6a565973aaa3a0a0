// What every reader in the benchmark computes over a document, and the
// table of contenders. Each walk reads the document through its own
// library and touches every value the same way, so that the totals agree
// and nobody is measured doing less.
#ifndef BENCH_WALK_H
#define BENCH_WALK_H

#include <cstdint>
#include <string>
#include <vector>

struct WalkStats {
    double numberSum = 0;      // every number as a double, signed, in document order
    uint64_t numbers = 0;
    uint64_t strings = 0;      // string values, keys excluded
    uint64_t stringBytes = 0;  // decoded bytes of string values
    uint64_t keys = 0;
    uint64_t keyBytes = 0;     // decoded bytes of object keys
    uint64_t trues = 0, falses = 0, nulls = 0;
    uint64_t containers = 0;   // arrays and objects
    bool ok = true;            // the library accepted the document
};

// Same counts, and sums equal within a relative 1e-9 (some peers convert
// numbers with a fast, not correctly rounded, algorithm).
bool SameStats(const WalkStats &a, const WalkStats &b);
std::string DescribeStats(const WalkStats &s);

// The input as the contenders take it: a file on disk for the streaming
// readers (read in 64 KiB pieces), the whole text in memory for the
// in-memory reference.
struct Input {
    std::string path;
    const char *text = nullptr;   // the whole file, padded for simdjson
    size_t size = 0;
};

// Full walk: every value read. Skip walk: only the top-level members
// counted (keys and count), everything below them left unread.
using WalkFunction = WalkStats (*)(const Input &input);

struct Contender {
    const char *name;
    WalkFunction walk;
    bool streaming;       // reads the file in pieces (memory test applies)
    bool quadraticInLongStrings;  // left out on the single-string document
};

const std::vector<Contender> &FullWalkContenders();
const std::vector<Contender> &SkipWalkContenders();
const Contender *FindContender(const std::string &name);

// Size of the reader block the ktpull walks use (header included).
extern uint32_t gKtpullBlock;

WalkStats WalkKtpull(const Input &input);
WalkStats SkipKtpull(const Input &input);
WalkStats WalkBoost(const Input &input);
WalkStats WalkBoostNoUtf8(const Input &input);
WalkStats WalkRapidjson(const Input &input);
WalkStats WalkYajl(const Input &input);
WalkStats WalkSimdjson(const Input &input);
WalkStats SkipSimdjson(const Input &input);
WalkStats ScanMemchr(const Input &input);

constexpr size_t kChunk = 64 * 1024;

#endif
