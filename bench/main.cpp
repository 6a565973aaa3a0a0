// ktjson_bench: ktpull and ktemit beside peer JSON libraries in one run.
//
//   ktjson_bench generate CORPUS OUT [--quick]   write big.json, string.json, small.json into OUT
//   ktjson_bench run --corpus DIR --docs DIR [--ktjson PATH] [--reps N] [--tool-reps N]
//                    [--sections memory,tools,read,blocks,write] [--only ktpull,boost,...] [--quick]
//   ktjson_bench walk READER FILE [TIMES]         one full walk (the memory runs use it),
//                                                 or several, for a profiler
//   ktjson_bench emit WRITER MODE FILE [TIMES]    one writer (ktemit, rapidjson, yajl) replaying a
//                                                 document's events, MODE compact, pretty or text
//
// The report is Markdown on standard output; progress goes to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include "common.h"
#include "walk.h"

namespace {

std::vector<std::string> SplitList(const std::string &text) {
    std::vector<std::string> items;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

std::string SelfPath(const char *argv0) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0;
    path[n] = '\0';
    return path;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ktjson_bench generate CORPUS OUT [--quick]\n"
                 "       ktjson_bench run --corpus DIR --docs DIR [--ktjson PATH] [--reps N]\n"
                 "                        [--tool-reps N] [--sections LIST] [--only LIST] [--block BYTES]\n"
                 "                        [--quick]\n"
                 "       ktjson_bench walk READER FILE [TIMES]\n"
                 "       ktjson_bench emit WRITER compact|pretty|text FILE [TIMES]\n");
    return 2;
}

bool Has(const std::vector<std::string> &list, const char *item) {
    for (const std::string &s : list)
        if (s == item) return true;
    return false;
}

}  // namespace

bool Wanted(const Options &options, const std::string &contender) {
    if (options.only.empty()) return true;
    for (const std::string &o : options.only)
        if (contender == o || contender.rfind(o + "-", 0) == 0) return true;
    return contender == "memchr";
}

std::vector<Document> TimedDocuments(const Options &options) {
    return {
        {"twitter.json", options.corpus + "/twitter.json", false},
        {"citm_catalog.json", options.corpus + "/citm_catalog.json", false},
        {"canada.json", options.corpus + "/canada.json", false},
        {"big.json", options.docs + "/big.json", false},
        {"string.json", options.docs + "/string.json", true},
    };
}

int main(int argc, char **argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "walk")
        return argc == 4 || argc == 5 ? RunOneWalk(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 1) : Usage();
    if (command == "emit")
        return argc == 5 || argc == 6 ? RunOneWrite(argv[2], argv[3], argv[4], argc == 6 ? std::atoi(argv[5]) : 1)
                                      : Usage();
    if (command == "generate") {
        if (argc < 4) return Usage();
        return GenerateDocuments(argv[2], argv[3], argc > 4 && !std::strcmp(argv[4], "--quick"));
    }
    if (command != "run") return Usage();

    Options options;
    options.self = SelfPath(argv[0]);
    options.sections = {"memory", "tools", "read", "blocks", "write"};
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--corpus") options.corpus = value();
        else if (a == "--docs") options.docs = value();
        else if (a == "--ktjson") options.ktjson = value();
        else if (a == "--reps") options.reps = std::atoi(value().c_str());
        else if (a == "--tool-reps") options.toolReps = std::atoi(value().c_str());
        else if (a == "--sections") options.sections = SplitList(value());
        else if (a == "--only") options.only = SplitList(value());
        else if (a == "--block") gKtpullBlock = uint32_t(std::atol(value().c_str()));
        else if (a == "--quick") options.quick = true;
        else return Usage();
    }
    if (options.corpus.empty() || options.docs.empty() || options.reps < 1) return Usage();
    if (options.quick && options.reps == 5) options.reps = 3;
    if (options.quick && options.toolReps == 3) options.toolReps = 1;

    // Child-process sections first, while this process is still small.
    if (Has(options.sections, "memory")) RunMemorySection(options);
    if (Has(options.sections, "tools")) RunToolSection(options);
    if (Has(options.sections, "read")) RunReadSection(options);
    if (Has(options.sections, "blocks")) RunBlockSection(options);
    if (Has(options.sections, "write")) RunWriteSection(options);
    return 0;
}
