// ktjson_cxx_bench: the same full walk through the C API and through the
// checked C++ layer (ktjson.hpp), interleaved, medians of REPS runs.
//
//   ktjson_cxx_bench [--reps N] [--big MB] [--stack] CORPUS_DIR
//
// The layer's walk is the idiomatic one (range-for over members() and
// elements(), recursion); --stack walks with next(container) and an
// explicit stack, the shape of the C walk.
//
// Every walk reads the file with fread in the reader's own block, reads
// every value (numbers as doubles, strings whole in pieces, keys measured)
// and sums the same totals, which must agree. Two pairs: the reader's
// dialect (C walk against the layer with strict = false) and strict JSON
// (C walk over the validator against the layer's default). Times are the
// thread's CPU time; MB/s are medians.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ktjson.hpp"
#include "ktvalid.h"

namespace {

struct Totals {
    double sum = 0;
    std::uint64_t values = 0, bytes = 0;
    bool ok = true;
    bool operator==(const Totals &o) const { return sum == o.sum && values == o.values && bytes == o.bytes && ok == o.ok; }
};

constexpr std::uint32_t kDepth = 1024;
constexpr std::uint32_t kMaxKey = 1u << 20;

Totals WalkC(const std::string &path, bool strict)
{
    Totals t;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    KTRValidator *validator = strict ? KTROpenValidator(KTRFileCallback, file, kDepth + 2, 0) : nullptr;
    KTRDocument *doc = strict ? _KTROpenDocument(KTRValidatorRead, validator, nullptr, 0, kDepth + 2)
                              : _KTROpenDocument(KTRFileCallback, file, nullptr, 0, kDepth + 2);
    std::vector<char *> open;
    for (;;) {
        char *container = open.empty() ? nullptr : open.back();
        char *entry = KTRNext(container, kMaxKey, doc);
        if (!entry) {
            if (open.empty())
                break;
            open.pop_back();
            continue;
        }
        ++t.values;
        if (container && container[0] == 'O')
            t.bytes += std::strlen(entry + 1);
        switch (entry[0]) {
        case 'A':
        case 'O': open.push_back(entry); break;
        case 'S': {
            std::int32_t complete = 0;
            do {
                std::uint32_t length = 0;
                if (!KTRStringEx(&complete, &length, doc))
                    break;
                t.bytes += length;
            } while (!complete);
            break;
        }
        case 'N': {
            double d = KTRDouble(doc);
            t.sum += KTRNegative(doc) ? -d : d;
            break;
        }
        case 'T': case 'F': case '0': t.sum += KTRBoolean(doc); break;
        default: t.ok = false; break;
        }
    }
    if (doc->balance != 0 || (validator && KTRValidatorStatus(validator) != KTR_VALID_DONE))
        t.ok = false;
    KTRCloseDocument(doc);
    if (validator)
        KTRCloseValidator(validator);
    std::fclose(file);
    return t;
}

void WalkValue(ktjson::Reader &reader, const ktjson::Entry &entry, Totals &t)
{
    ++t.values;
    switch (entry.type()) {
    case 'A':
        for (ktjson::Entry element : reader.elements(entry))
            WalkValue(reader, element, t);
        break;
    case 'O':
        for (ktjson::Entry member : reader.members(entry)) {
            t.bytes += member.key().size();
            WalkValue(reader, member, t);
        }
        break;
    case 'S': reader.string(entry, [&](std::string_view piece, bool) { t.bytes += piece.size(); }); break;
    case 'N': t.sum += reader.number(entry); break;
    case 'T': case 'F': t.sum += reader.boolean(entry); break;
    case '0': reader.null(entry); t.sum += 1; break;
    }
}

// The same walk in the shape of the C walk: an explicit stack of open
// containers and next(container).
void WalkStack(ktjson::Reader &reader, Totals &t)
{
    std::vector<ktjson::Entry> open;
    for (;;) {
        ktjson::Entry entry = open.empty() ? reader.next() : reader.next(open.back());
        if (!entry) {
            if (open.empty())
                break;
            open.pop_back();
            continue;
        }
        ++t.values;
        if (!open.empty() && open.back().isObject())
            t.bytes += entry.key().size();
        switch (entry.type()) {
        case 'A': case 'O': open.push_back(entry); break;
        case 'S': reader.string(entry, [&](std::string_view piece, bool) { t.bytes += piece.size(); }); break;
        case 'N': t.sum += reader.number(entry); break;
        case 'T': case 'F': t.sum += reader.boolean(entry); break;
        case '0': reader.null(entry); t.sum += 1; break;
        }
    }
}

bool gStack = false;

Totals WalkCxx(const std::string &path, bool strict)
{
    Totals t;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    {
        ktjson::FileSource source(file);
        ktjson::ReaderOptions options;
        options.maxDepth = kDepth;
        options.maxKeyLength = kMaxKey;
        options.strict = strict;
        ktjson::Reader reader(source, options);
        try {
            if (gStack)
                WalkStack(reader, t);
            else
                while (ktjson::Entry value = reader.next())
                    WalkValue(reader, value, t);
        } catch (const ktjson::Error &error) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
            t.ok = false;
        }
    }
    std::fclose(file);
    return t;
}

// CPU time of the calling thread: the machine may be shared, and time spent
// waiting for a processor is nobody's walk.
double Now()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(Totals (*walk)(const std::string &, bool), const std::string &path, bool strict, Totals &out)
{
    double start = Now();
    out = walk(path, strict);
    return Now() - start;
}

std::uint64_t FileSize(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// An array of the corpus documents, repeated up to megabytes MB.
std::string MakeBig(const std::vector<std::string> &parts, std::uint64_t megabytes)
{
    std::string path = "/tmp/ktjson_cxx_bench_big.json";
    std::FILE *out = std::fopen(path.c_str(), "wb");
    std::vector<std::string> texts;
    for (const std::string &p : parts) {
        std::FILE *f = std::fopen(p.c_str(), "rb");
        std::string text;
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        texts.push_back(text);
    }
    std::uint64_t written = 1;
    std::fputc('[', out);
    for (std::size_t i = 0; written < megabytes * 1000000; ++i) {
        if (i)
            std::fputc(',', out), ++written;
        const std::string &t = texts[i % texts.size()];
        std::fwrite(t.data(), 1, t.size(), out);
        written += t.size();
    }
    std::fputs("]\n", out);
    std::fclose(out);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    int reps = 7;
    std::uint64_t big = 200;
    std::string corpus, only;
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc)
            reps = std::atoi(argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--stack")
            gStack = true;
        else if (a == "--strict")
            strict = true;
        else if (a == "--big" && i + 1 < argc)
            big = std::strtoull(argv[++i], nullptr, 10);
        else
            corpus = a;
    }
    if (!only.empty()) {
        // One walk, repeated, for a profiler: --only c|cxx FILE
        Totals t;
        for (int r = 0; r < reps; ++r)
            t = only == "c" ? WalkC(corpus, strict) : WalkCxx(corpus, strict);
        std::printf("%llu values\n", static_cast<unsigned long long>(t.values));
        return t.ok ? 0 : 1;
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "usage: ktjson_cxx_bench [--reps N] [--big MB] CORPUS_DIR\n");
        return 2;
    }
    std::vector<std::string> files = {corpus + "/twitter.json", corpus + "/citm_catalog.json",
                                      corpus + "/canada.json"};
    std::vector<std::string> docs = files;
    if (big != 0)
        docs.push_back(MakeBig(files, big));
    std::printf("| document | MB | C walk | C++ layer | C++ / C | C + validator | C++ strict (default) | C++ / C |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const std::string &path : docs) {
        double mb = FileSize(path) / 1e6;
        std::vector<double> times[4];
        Totals reference, got;
        WalkC(path, false); // warm the page cache
        for (int r = 0; r < reps; ++r) {
            times[0].push_back(Seconds(WalkC, path, false, reference));
            times[1].push_back(Seconds(WalkCxx, path, false, got));
            if (!(got == reference))
                std::fprintf(stderr, "%s: the C++ walk's totals differ\n", path.c_str());
            times[2].push_back(Seconds(WalkC, path, true, got));
            if (!(got == reference))
                std::fprintf(stderr, "%s: the validated C walk's totals differ\n", path.c_str());
            times[3].push_back(Seconds(WalkCxx, path, true, got));
            if (!(got == reference))
                std::fprintf(stderr, "%s: the strict C++ walk's totals differ\n", path.c_str());
        }
        double rate[4];
        for (int k = 0; k < 4; ++k) {
            std::sort(times[k].begin(), times[k].end());
            rate[k] = mb / times[k][times[k].size() / 2];
        }
        std::string name = path.substr(path.rfind('/') + 1);
        std::printf("| %s | %.1f | %.0f | %.0f | %.3f | %.0f | %.0f | %.3f |\n", name.c_str(), mb, rate[0], rate[1],
                    rate[1] / rate[0], rate[2], rate[3], rate[3] / rate[2]);
        std::fflush(stdout);
    }
    return 0;
}
