// Shared pieces of the benchmark driver: the documents, the options, the
// clock and the median.
#ifndef BENCH_COMMON_H
#define BENCH_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

struct Document {
    std::string name;
    std::string path;
    bool longString = false;  // the single-string document
};

struct Options {
    std::string docs;      // folder of the generated documents
    std::string corpus;    // folder of the three corpus files
    std::string ktjson;    // the ktjson tool, when built
    std::string self;      // this program, for the child runs
    int reps = 5;
    int toolReps = 3;
    bool quick = false;
    std::vector<std::string> sections;   // memory tools read write
    std::vector<std::string> only;       // contender names, empty: all
};

bool Wanted(const Options &options, const std::string &contender);
std::vector<Document> TimedDocuments(const Options &options);

double Now();
double Median(std::vector<double> values);
uint64_t FileSize(const std::string &path);

// Children of this process, timed and measured (peak RSS through wait4).
struct ChildResult {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;        // exit status, -1 when it did not exit normally
    bool timedOut = false;
};
ChildResult RunChild(const std::vector<std::string> &argv, const std::string &stdinPath,
                     double timeoutSeconds);

void RunMemorySection(const Options &options);
void RunToolSection(const Options &options);
void RunReadSection(const Options &options);
void RunBlockSection(const Options &options);
void RunWriteSection(const Options &options);
int GenerateDocuments(const std::string &corpus, const std::string &out, bool quick);
int RunOneWrite(const std::string &writer, const std::string &mode, const std::string &path, int times);
int RunOneWalk(const std::string &contender, const std::string &path, int times);

#endif
