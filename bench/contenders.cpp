// The readers that take part, and how their results are compared.
#include "walk.h"

#include <cmath>
#include <cstdio>

// Names the readers that can take part and checks that their walks saw the same document. Two
// tables, built on first use and kept for the life of the program, pair each name with a walk
// function and two flags; callers loop over a table or look a name up through FindContender. Two
// results match when both walks succeeded, each count is equal and the number sums nearly agree,
// and DescribeStats prints the totals of one walk.
bool SameStats(const WalkStats &a, const WalkStats &b) {
    // The tolerance is relative to the larger magnitude, so sums near 1e6 may differ by about
    // 0.001. Two zero sums still match, as 0 <= 0 holds.
    double scale = std::fmax(std::fabs(a.numberSum), std::fabs(b.numberSum));
    bool sumClose = std::fabs(a.numberSum - b.numberSum) <= 1e-9 * scale;
    return a.ok && b.ok && sumClose && a.numbers == b.numbers && a.strings == b.strings &&
           a.stringBytes == b.stringBytes && a.keys == b.keys && a.keyBytes == b.keyBytes &&
           a.trues == b.trues && a.falses == b.falses && a.nulls == b.nulls &&
           a.containers == b.containers;
}

std::string DescribeStats(const WalkStats &s) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s sum=%.17g numbers=%llu strings=%llu/%lluB keys=%llu/%lluB "
                  "true=%llu false=%llu null=%llu containers=%llu",
                  s.ok ? "ok" : "FAILED", s.numberSum, (unsigned long long)s.numbers,
                  (unsigned long long)s.strings, (unsigned long long)s.stringBytes,
                  (unsigned long long)s.keys, (unsigned long long)s.keyBytes,
                  (unsigned long long)s.trues, (unsigned long long)s.falses,
                  (unsigned long long)s.nulls, (unsigned long long)s.containers);
    return text;
}

const std::vector<Contender> &FullWalkContenders() {
    static const std::vector<Contender> list = {
        {"ktpull", WalkKtpull, true, false},
        {"boost", WalkBoost, true, false},
        {"boost-noutf8", WalkBoostNoUtf8, true, false},
        {"rapidjson", WalkRapidjson, true, false},
        {"yajl", WalkYajl, true, true},
        {"simdjson", WalkSimdjson, false, false},
    };
    return list;
}

const std::vector<Contender> &SkipWalkContenders() {
    static const std::vector<Contender> list = {
        {"ktpull-skip", SkipKtpull, true, false},
        {"simdjson-skip", SkipSimdjson, false, false},
        {"memchr", ScanMemchr, false, false},
    };
    return list;
}

const Contender *FindContender(const std::string &name) {
    // Full-walk names are tried before the skip ones. The match is exact, and the pointer returned
    // stays valid because the tables are static.
    for (const auto *list : {&FullWalkContenders(), &SkipWalkContenders()})
        for (const Contender &c : *list)
            if (name == c.name) return &c;
    return nullptr;
}
