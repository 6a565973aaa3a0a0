// Writers: each document's events recorded once, then replayed into every
// writer, interleaved; compared by time for the same events.
#include <cstdio>

#include <simdjson.h>

#include "common.h"
#include "events.h"

namespace {

// Times three JSON writers on the same recorded events and prints a Markdown table with a row per
// document and mode. RunWriteSection records a document's events before any clock starts, builds
// nine Writer entries in a fixed order, runs the wanted ones through pointers into that vector,
// and reads the results back by position. RunOneWrite instead repeats a single writer in a single
// mode and prints the mean time.
struct Writer {
    const char *name;
    const char *contender;   // for --only
    WriteFunction write;
    WriteOptions options;
    std::vector<double> seconds;
    uint64_t bytes = 0;
};

// The rate is based on the bytes written, not on the size of the source document: 20,000,000 bytes
// in 0.05 s print as 50.0 ms, 400 MB/s. Writers may produce different lengths for the same events,
// so compare them by time, as Ratio does.
std::string Cell(const Writer &w) {
    char text[64];
    double t = Median(w.seconds);
    if (t <= 0) return "-";
    std::snprintf(text, sizeof text, "%.1f ms, %.0f MB/s", t * 1e3, double(w.bytes) / 1e6 / t);
    return text;
}

// The peer's median is divided by ours: 40 ms against 60 ms prints 1.50x, and a value above 1
// means ours was faster.
std::string Ratio(const Writer &ours, const Writer &peer) {
    char text[32];
    double a = Median(ours.seconds), b = Median(peer.seconds);
    if (a <= 0 || b <= 0) return "-";
    std::snprintf(text, sizeof text, "%.2fx", b / a);
    return text;
}

}  // namespace

void RunWriteSection(const Options &options) {
    std::printf("### Writer: the same events replayed, buffered 64 KiB, discarding sink "
                "(median of %d interleaved runs; ratio = peer time / ktemit time)\n\n",
                options.reps);
    std::printf("| document | events | mode | ktemit | RapidJSON | yajl_gen | vs RapidJSON | vs yajl |\n");
    std::printf("|---|--:|---|---|---|---|--:|--:|\n");
    std::fflush(stdout);
    for (const Document &doc : TimedDocuments(options)) {
        simdjson::padded_string text;
        if (simdjson::padded_string::load(doc.path).get(text)) continue;
        EventLog log;
        if (!RecordEvents(text.data(), text.size(), log)) {
            std::printf("| %s | cannot record the events | | | | | | |\n", doc.name.c_str());
            continue;
        }
        std::fprintf(stderr, "write: %s (%zu events)\n", doc.name.c_str(), log.events.size());
        const char *modes[3] = {"compact", "pretty", "compact, numbers as text"};
        std::vector<Writer> writers;
        for (int m = 0; m < 3; m++) {
            // Mode 0 sets neither flag, mode 1 the first and mode 2 the second, in the order of
            // the names in modes.
            WriteOptions o{m == 1, m == 2};
            writers.push_back({"ktemit", "ktemit", WriteKtemit, o, {}, 0});
            writers.push_back({"RapidJSON", "rapidjson", WriteRapidjson, o, {}, 0});
            writers.push_back({"yajl_gen", "yajl", WriteYajl, o, {}, 0});
        }
        // These point into writers, so all nine entries must be in place first: a later push_back
        // could move the elements and leave the pointers dangling. Unwanted writers stay in the
        // vector, which keeps the positions used for printing valid.
        std::vector<Writer *> active;
        for (Writer &w : writers)
            if (Wanted(options, w.contender))
                active.push_back(&w);
        for (Writer *w : active) w->bytes = w->write(log, w->options);  // warm-up, output size
        for (int rep = 0; rep < options.reps; rep++)
            for (size_t k = 0; k < active.size(); k++) {
                Writer *w = active[(k + rep) % active.size()];
                double start = Now();
                w->write(log, w->options);
                w->seconds.push_back(Now() - start);
            }
        for (int m = 0; m < 3; m++) {
            // Entry 3 * m + i is writer i in mode m, so the pretty row (m = 1) reads entries 3, 4
            // and 5. This depends on the order of the push_back calls above.
            const Writer &kt = writers[3 * m], &rj = writers[3 * m + 1], &yj = writers[3 * m + 2];
            std::printf("| %s | %zu | %s | %s | %s | %s | %s | %s |\n", doc.name.c_str(),
                        log.events.size(), modes[m], Cell(kt).c_str(), Cell(rj).c_str(),
                        Cell(yj).c_str(), Ratio(kt, rj).c_str(), Ratio(kt, yj).c_str());
        }
        std::fflush(stdout);
    }
    std::printf("\n");
}

// One writer replaying one document's events several times, for a profiler.
int RunOneWrite(const std::string &writer, const std::string &mode, const std::string &path, int times) {
    WriteFunction write = writer == "ktemit" ? WriteKtemit
                          : writer == "rapidjson" ? WriteRapidjson
                          : writer == "yajl" ? WriteYajl
                                             : nullptr;
    // Bad arguments return 2, while a document that cannot be loaded or recorded returns 1, so a
    // caller can tell them apart.
    if (!write || (mode != "compact" && mode != "pretty" && mode != "text")) {
        std::fprintf(stderr, "writer: ktemit, rapidjson or yajl; mode: compact, pretty or text\n");
        return 2;
    }
    simdjson::padded_string text;
    EventLog log;
    if (simdjson::padded_string::load(path).get(text) || !RecordEvents(text.data(), text.size(), log)) {
        std::fprintf(stderr, "cannot record the events of %s\n", path.c_str());
        return 1;
    }
    WriteOptions options{mode == "pretty", mode == "text"};
    uint64_t bytes = 0;
    double start = Now();
    // There is no warm-up here, so the first pass counts in the mean: 10 passes in 0.25 s print as
    // 25.000 ms each. The byte count is that of the last pass.
    for (int i = 0; i < times; i++) bytes = write(log, options);
    std::printf("%s %s: %llu bytes, %.3f ms each\n", writer.c_str(), mode.c_str(),
                (unsigned long long)bytes, (Now() - start) * 1e3 / times);
    return 0;
}
