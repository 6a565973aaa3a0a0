// The shared dialect vectors (tests/data/dialect_vectors.json) through the
// tool: `compact` over each input, from a file and through a pipe in small
// writes, prints the compact values one per line, or stops at the fault with
// its byte. The C++ layer's and the Python package's tests read the same
// table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ktjson/reader.hpp"
#include "dialect_vectors.hpp"
#include "run_tool.hpp"

namespace {

// The arguments that read the reader's dialect and write every top-level
// value compact, one per line.
const std::vector<std::string> kDialectCompact = {"compact", "--lenient"};

using dialectvectors::Vector;
using dialectvectors::loadVectors;

// What is wrong with the tool's run by the case; empty when nothing is.
std::string mismatch(const Vector &v, const ToolResult &r)
{
    std::string ran = "status " + std::to_string(r.status) + ", stdout \"" + r.out + "\", stderr \"" + r.err + "\"";
    if (v.hasJson) {
        // Every value on its own line.
        if (r.status != 0 || r.out != (v.json.empty() ? "" : v.json + "\n") || !r.err.empty())
            return ran + "; expected status 0 and \"" + v.json + "\" line by line";
    } else {
        int status = v.fault == "no_room" ? 2 : 1;
        std::string at = "(byte " + std::to_string(v.offset) + ")";
        if (r.status != status || r.err.find(at) == std::string::npos)
            return ran + "; expected status " + std::to_string(status) + " and " + v.fault + " " + at;
    }
    return "";
}

TEST(toolsDialectVectors, CompactGivesTheTablesValuesOrStopsAtItsFault)
{
    std::vector<Vector> vectors = loadVectors();
    ASSERT_GE(vectors.size(), 40u);
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.rule);
        std::vector<std::string> args;
        if (v.maxDepth != 0)
            args = {"--max-depth", std::to_string(v.maxDepth)};
        args.insert(args.end(), kDialectCompact.begin(), kDialectCompact.end());
        auto known = v.known.find("tool");
        if (known != v.known.end()) {
            std::string wrong = mismatch(v, runTool(args, v.input));
            std::printf("[ known    ] %s: %s (%s)\n", v.rule.c_str(), known->second.c_str(),
                        wrong.empty() ? "now as the table has it: the entry can go" : ("here " + wrong).c_str());
            continue;
        }
        EXPECT_EQ(mismatch(v, runTool(args, v.input)), "") << "from a file";
        for (std::size_t piece : {1, 3})
            EXPECT_EQ(mismatch(v, runToolOnPipeInPieces(args, v.input, piece)), "")
                << "through a pipe in writes of " << piece;
    }
}

} // namespace
