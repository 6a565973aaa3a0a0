// Sections measured in child processes: the peak RSS of each streaming
// reader's full walk, and the command-line tools, wall time and peak RSS.
#include <cstdio>
#include <map>

#include "common.h"
#include "walk.h"

namespace {

// Measures work done in separate processes and prints it as Markdown tables. The memory section
// starts this same program with its walk command, once per reader and document, and that command
// ends up in RunOneWalk, whose exit status tells whether the walk succeeded. The tool section runs
// external pretty-printers several times and reports medians and ratios. Both go through RunChild,
// which discards the children's output, so only the exit status, time and peak memory come back.
std::string MiB(long kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(kib) / 1024);
    return text;
}

// The sign is printed even for growth: 3072 KiB against a base of 2048 KiB gives +1.00.
std::string Delta(long kib, long baseKiB) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f", double(kib - baseKiB) / 1024);
    return text;
}

}  // namespace

// The driver itself must still be small here (see RunChild).
void RunMemorySection(const Options &options) {
    Document small{"small.json", options.docs + "/small.json", false};
    Document big{"big.json", options.docs + "/big.json", false};
    Document string{"string.json", options.docs + "/string.json", true};
    std::printf("### Peak RSS of the full walk (child process per run, MiB; delta vs the 1 KB document)\n\n");
    std::printf("| reader | small.json (%llu B) | big.json | string.json | delta big | delta string |\n",
                (unsigned long long)FileSize(small.path));
    std::printf("|---|--:|--:|--:|--:|--:|\n");
    std::fflush(stdout);
    for (const Contender &c : FullWalkContenders()) {
        if (!c.streaming || !Wanted(options, c.name)) continue;
        std::fprintf(stderr, "memory: %s\n", c.name);
        // Holds peak KiB, or -1 for a run that was skipped and -2 for one that failed; cell and
        // delta below rely on these codes.
        long rss[3] = {0, 0, 0};
        std::string note;
        const Document *docs[3] = {&small, &big, &string};
        for (int i = 0; i < 3; i++) {
            if (docs[i]->longString && c.quadraticInLongStrings) {
                rss[i] = -1;
                continue;
            }
            // A fresh process for each document keeps one peak from hiding another. The run is
            // stopped after 600 seconds, which leaves status -1 and so counts as failed.
            ChildResult r = RunChild({options.self, "walk", c.name, docs[i]->path}, "", 600);
            rss[i] = r.status == 0 ? r.maxRssKiB : -2;
        }
        auto cell = [&](int i) {
            return rss[i] == -1 ? std::string("skipped") : rss[i] == -2 ? std::string("failed") : MiB(rss[i]);
        };
        // The small document's run is the base, so what the reader needs for any input cancels
        // out. Without both figures there is no delta.
        auto delta = [&](int i) {
            return rss[i] < 0 || rss[0] < 0 ? std::string("-") : Delta(rss[i], rss[0]);
        };
        std::printf("| %s | %s | %s | %s | %s | %s |\n", c.name, cell(0).c_str(), cell(1).c_str(),
                    cell(2).c_str(), delta(1).c_str(), delta(2).c_str());
        std::fflush(stdout);
    }
    std::printf("\n");
}

void RunToolSection(const Options &options) {
    struct Tool {
        std::string name;
        std::vector<std::string> argv;  // the document's path is appended unless it reads stdin
        bool readsStdin;
    };
    std::vector<Tool> tools;
    // Without a ktjson path the tool is left out, and its column and both ratio columns show a
    // dash.
    if (!options.ktjson.empty()) tools.push_back({"ktjson pretty", {options.ktjson, "pretty"}, false});
    tools.push_back({"json_reformat", {"json_reformat"}, true});
    tools.push_back({"jq .", {"jq", "."}, false});

    std::printf("### Tools: pretty-printing to /dev/null, wall seconds (median of %d) and peak RSS MiB\n\n",
                options.toolReps);
    std::printf("| document | ktjson pretty | json_reformat | jq . | vs json_reformat | vs jq |\n");
    std::printf("|---|--:|--:|--:|--:|--:|\n");
    std::fflush(stdout);
    for (const char *name : {"big.json", "string.json"}) {
        std::string path = options.docs + "/" + name;
        bool longString = std::string(name) == "string.json";
        std::map<std::string, std::vector<double>> seconds;
        std::map<std::string, long> rss;
        std::map<std::string, std::string> trouble;
        for (int rep = 0; rep < options.toolReps; rep++)
            for (size_t k = 0; k < tools.size(); k++) {
                // The starting tool moves on by one each round, so with three tools the orders are
                // 0 1 2, then 1 2 0, then 2 0 1, and no tool keeps a fixed place.
                const Tool &tool = tools[(k + rep) % tools.size()];
                // A tool that timed out or failed is not run again on this document, which saves
                // waiting for the limit in each round.
                if (trouble.count(tool.name)) continue;
                std::vector<std::string> argv = tool.argv;
                if (!tool.readsStdin) argv.push_back(path);
                // yajl's reformatter is quadratic in the length of a string.
                double limit = longString && tool.name == "json_reformat" ? (options.quick ? 10 : 30) : 300;
                std::fprintf(stderr, "tools: %s %s\n", tool.name.c_str(), name);
                ChildResult r = RunChild(argv, tool.readsStdin ? path : "", limit);
                char text[64];
                if (r.timedOut) {
                    // The leading '>' matters: ratio looks for it to tell a timeout from a failed
                    // exit.
                    std::snprintf(text, sizeof text, "> %.0f s (stopped)", limit);
                    trouble[tool.name] = text;
                } else if (r.status != 0) {
                    std::snprintf(text, sizeof text, "exit %d", r.status);
                    trouble[tool.name] = text;
                } else {
                    seconds[tool.name].push_back(r.seconds);
                    // Time is a median over the rounds, but memory is the highest peak seen. A
                    // missing map entry starts at 0.
                    rss[tool.name] = std::max(rss[tool.name], r.maxRssKiB);
                }
            }
        auto cell = [&](const std::string &tool) {
            // Trouble takes precedence over times from earlier rounds.
            if (trouble.count(tool)) return trouble[tool];
            if (!seconds.count(tool)) return std::string("-");
            char text[64];
            std::snprintf(text, sizeof text, "%.2f s, %s MiB", Median(seconds[tool]), MiB(rss[tool]).c_str());
            return std::string(text);
        };
        // Gives the peer's median time over ktjson's, so values above 1 mean ktjson was faster. A
        // stopped peer has only a lower bound: json_reformat cut off at 30 s against a 2 s median
        // gives "> 15.0x". The limits are repeated here and must change together with those in the
        // loop above.
        auto ratio = [&](const std::string &peer) {
            if (!seconds.count("ktjson pretty") || trouble.count("ktjson pretty")) return std::string("-");
            double kt = Median(seconds["ktjson pretty"]);
            char text[64];
            if (trouble.count(peer) && trouble[peer][0] == '>')
                std::snprintf(text, sizeof text, "> %.1fx", (longString ? (options.quick ? 10 : 30) : 300) / kt);
            else if (seconds.count(peer))
                std::snprintf(text, sizeof text, "%.2fx", Median(seconds[peer]) / kt);
            else
                return std::string("-");
            return std::string(text);
        };
        std::printf("| %s (%.0f MB) | %s | %s | %s | %s | %s |\n", name, double(FileSize(path)) / 1e6,
                    cell("ktjson pretty").c_str(), cell("json_reformat").c_str(), cell("jq .").c_str(),
                    ratio("json_reformat").c_str(), ratio("jq .").c_str());
        std::fflush(stdout);
    }
    std::printf("\n");
}

// Runs in the child started by RunMemorySection, or by hand. It returns 0 for a successful walk, 1
// for a failed one, and 2 when the reader is unknown or does not stream.
int RunOneWalk(const std::string &contender, const std::string &path, int times) {
    const Contender *c = FindContender(contender);
    if (!c) {
        std::fprintf(stderr, "unknown reader %s\n", contender.c_str());
        return 2;
    }
    // Only the path is filled in, so the document is not loaded here and does not add to the
    // measured peak.
    Input input{path, nullptr, 0};
    if (!c->streaming) {
        std::fprintf(stderr, "%s reads from memory; walk runs only the streaming readers\n", contender.c_str());
        return 2;
    }
    WalkStats s;
    // Each walk overwrites the totals, so the printed line and the exit status reflect the last
    // one.
    for (int i = 0; i < times; i++) s = c->walk(input);
    std::printf("%s %s\n", contender.c_str(), DescribeStats(s).c_str());
    return s.ok ? 0 : 1;
}
