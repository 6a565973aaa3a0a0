// Full walk and skip walk: every contender over every document, runs
// interleaved, medians compared within this run.
#include <cstdio>
#include <iterator>
#include <map>

#include <simdjson.h>

#include "common.h"
#include "walk.h"

namespace {

// Times the read contenders on each document and prints two Markdown tables, then a third for
// ktpull's block sizes. RunReadSection loads a document, gives each wanted contender a Timed
// entry, runs it once untimed so that CheckAgreement can compare totals, then times them all in
// rotating order and stores one median per contender name in a Row. The tables look medians up by
// that name, so a contender that was left out shows as a dash. RunBlockSection times WalkKtpull
// alone and steers it through the global gKtpullBlock, which it puts back at the end.
struct Timed {
    const Contender *contender;
    std::vector<double> seconds;
    WalkStats stats;
};

// A megabyte is 10^6 bytes here: 50,000,000 bytes in 0.1 s print as 500. A time of zero or less,
// which includes the 0 that Get returns for a contender that did not run, gives a dash instead of
// a division by zero.
std::string Speed(double bytes, double seconds) {
    char text[32];
    if (seconds <= 0) return "-";
    std::snprintf(text, sizeof text, "%.0f", bytes / 1e6 / seconds);
    return text;
}

// 0.10 s against 0.25 s prints 2.50x. A result below 1 means that the first argument was in fact
// the slower one. If either time is missing the cell is a dash.
std::string Ratio(double fasterSeconds, double slowerSeconds) {
    char text[32];
    if (fasterSeconds <= 0 || slowerSeconds <= 0) return "-";
    std::snprintf(text, sizeof text, "%.2fx", slowerSeconds / fasterSeconds);
    return text;
}

struct Row {
    std::string document;
    double bytes;
    std::map<std::string, double> median;
};

// Uses find because the row is const and a lookup must not add an entry. Speed and Ratio rely on
// the 0 for an absent name to print their dash.
double Get(const Row &row, const char *name) {
    auto it = row.median.find(name);
    return it == row.median.end() ? 0 : it->second;
}

// Every reader's totals against the reference reader's.
void CheckAgreement(const std::string &document, const std::vector<Timed> &timed,
                    const char *reference, bool skip) {
    // Stays null when the reference contender was filtered out. Nothing can be checked then, so
    // the totals are only printed to stderr.
    const Timed *ref = nullptr;
    for (const Timed &t : timed)
        if (t.contender->name == std::string(reference)) ref = &t;
    for (const Timed &t : timed) {
        // Skip walks count top-level members only, so their totals cannot be held against those of
        // a full walk. The function pointer tells the two kinds apart, and each call checks one
        // kind. The memchr scan counts nothing and is left out of both.
        bool isSkip = t.contender->walk == SkipKtpull || t.contender->walk == SkipSimdjson;
        if (t.contender->walk == ScanMemchr || isSkip != skip) continue;
        if (!ref) {
            std::fprintf(stderr, "  %s %s: %s\n", document.c_str(), t.contender->name,
                         DescribeStats(t.stats).c_str());
            continue;
        }
        if (!SameStats(t.stats, ref->stats))
            std::printf("MISMATCH on %s: %s gives %s; %s gives %s\n\n", document.c_str(),
                        t.contender->name, DescribeStats(t.stats).c_str(), reference,
                        DescribeStats(ref->stats).c_str());
    }
}

}  // namespace

void RunReadSection(const Options &options) {
    std::vector<Row> rows;
    for (const Document &doc : TimedDocuments(options)) {
        simdjson::padded_string text;
        if (simdjson::padded_string::load(doc.path).get(text)) {
            std::fprintf(stderr, "cannot load %s\n", doc.path.c_str());
            continue;
        }
        // Input only borrows the text, which lives until the end of this iteration. The in-memory
        // walks use the pointer, while the streaming ones open the path and read the file again.
        Input input{doc.path, text.data(), text.size()};
        std::vector<Timed> timed;
        // Full and skip walks share one list, so their times come from the same rounds and can be
        // compared in the second table. Timed keeps pointers to the elements of these two vectors,
        // which must therefore stay unchanged while it is in use.
        for (const auto *list : {&FullWalkContenders(), &SkipWalkContenders()})
            for (const Contender &c : *list)
                if (Wanted(options, c.name) && !(doc.longString && c.quadraticInLongStrings))
                    timed.push_back({&c, {}, {}});
        std::fprintf(stderr, "read: %s\n", doc.name.c_str());
        for (Timed &t : timed) t.stats = t.contender->walk(input);  // warm-up and check
        CheckAgreement(doc.name, timed, "boost", false);
        CheckAgreement(doc.name, timed, "simdjson-skip", true);
        // Interleaved: each round runs every contender once, starting with
        // a different one each time.
        for (int rep = 0; rep < options.reps; rep++)
            for (size_t k = 0; k < timed.size(); k++) {
                // With three contenders the rounds run 0 1 2, then 1 2 0, then 2 0 1, so the place
                // within a round is shared out evenly. An empty list never reaches the modulo,
                // because the inner loop does not run.
                Timed &t = timed[(k + rep) % timed.size()];
                double start = Now();
                t.contender->walk(input);
                t.seconds.push_back(Now() - start);
            }
        Row row{doc.name, double(text.size()), {}};
        for (Timed &t : timed) row.median[t.contender->name] = Median(t.seconds);
        rows.push_back(row);
    }

    std::printf("### Full walk: MB/s (median of %d interleaved runs) and ktpull's speed ratio\n\n",
                options.reps);
    if (gKtpullBlock == 0)
        std::printf("ktpull's block: the library's default (3072 bytes).\n\n");
    else
        std::printf("ktpull's block: %u bytes (`--block`).\n\n", gKtpullBlock);
    std::printf("| document | MB | ktpull | Boost.JSON | Boost no UTF-8 check | RapidJSON | yajl | "
                "simdjson | vs Boost | vs Boost no check | vs RapidJSON | vs yajl | vs simdjson |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const Row &r : rows) {
        double kt = Get(r, "ktpull");
        std::printf("| %s | %.1f | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    r.document.c_str(), r.bytes / 1e6, Speed(r.bytes, kt).c_str(),
                    Speed(r.bytes, Get(r, "boost")).c_str(), Speed(r.bytes, Get(r, "boost-noutf8")).c_str(),
                    Speed(r.bytes, Get(r, "rapidjson")).c_str(), Speed(r.bytes, Get(r, "yajl")).c_str(),
                    Speed(r.bytes, Get(r, "simdjson")).c_str(), Ratio(kt, Get(r, "boost")).c_str(),
                    Ratio(kt, Get(r, "boost-noutf8")).c_str(),
                    Ratio(kt, Get(r, "rapidjson")).c_str(), Ratio(kt, Get(r, "yajl")).c_str(),
                    Ratio(kt, Get(r, "simdjson")).c_str());
    }
    std::printf("\n### Skip walk (top-level members only): MB/s and ratio to Boost.JSON's full parse\n\n");
    std::printf("| document | ktpull skip | Boost.JSON full | Boost no check | skip vs Boost | "
                "skip vs Boost no check | simdjson skip | memchr |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const Row &r : rows) {
        // The Boost medians from the first table serve again as the baseline here; no further runs
        // are made for this table.
        double kt = Get(r, "ktpull-skip");
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.document.c_str(),
                    Speed(r.bytes, kt).c_str(), Speed(r.bytes, Get(r, "boost")).c_str(),
                    Speed(r.bytes, Get(r, "boost-noutf8")).c_str(), Ratio(kt, Get(r, "boost")).c_str(),
                    Ratio(kt, Get(r, "boost-noutf8")).c_str(), Speed(r.bytes, Get(r, "simdjson-skip")).c_str(),
                    Speed(r.bytes, Get(r, "memchr")).c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The full walk at several record sizes, interleaved in one run: the cost of
// reading should not grow with the record.
void RunBlockSection(const Options &options) {
    // The order must match the table header and the median indexes below, where 2 is 64 KiB and 3
    // is 1 MiB.
    const uint32_t blocks[] = {0, 16 * 1024, 64 * 1024, 1024 * 1024};
    uint32_t saved = gKtpullBlock;
    std::printf("### ktpull's full walk by record size: MB/s (median of %d interleaved runs)\n\n",
                options.reps);
    std::printf("| document | default (3 KiB) | 16 KiB | 64 KiB | 1 MiB | 1 MiB vs 64 KiB time |\n");
    std::printf("|---|--:|--:|--:|--:|--:|\n");
    for (const Document &doc : TimedDocuments(options)) {
        if (doc.longString) continue;
        // The text stays null because WalkKtpull reads the file by its path. The size is needed
        // only to work out MB/s.
        Input input{doc.path, nullptr, FileSize(doc.path)};
        std::fprintf(stderr, "blocks: %s\n", doc.name.c_str());
        std::vector<std::vector<double>> seconds(std::size(blocks));
        for (int rep = 0; rep < options.reps; rep++)
            for (size_t k = 0; k < std::size(blocks); k++) {
                size_t b = (k + rep) % std::size(blocks);
                // WalkKtpull passes this global on when it opens the document, so it has to be set
                // before each run. It is set ahead of the clock.
                gKtpullBlock = blocks[b];
                double start = Now();
                WalkKtpull(input);
                seconds[b].push_back(Now() - start);
            }
        std::vector<double> median;
        for (auto &s : seconds) median.push_back(Median(s));
        // The last column is a ratio of times, not of speeds: 0.050 s at 1 MiB against 0.040 s at
        // 64 KiB prints 1.25x, so a value above 1 means the larger block was slower.
        std::printf("| %s | %s | %s | %s | %s | %.2fx |\n", doc.name.c_str(),
                    Speed(double(input.size), median[0]).c_str(), Speed(double(input.size), median[1]).c_str(),
                    Speed(double(input.size), median[2]).c_str(), Speed(double(input.size), median[3]).c_str(),
                    median[3] / median[2]);
    }
    std::printf("\n");
    std::fflush(stdout);
    // Later ktpull walks must see the block size that was chosen before this section ran.
    gKtpullBlock = saved;
}
