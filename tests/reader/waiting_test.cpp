// Sources that are pipes: a value function never asks the source for more
// once its value's bytes are buffered, and a container whose closing
// bracket is buffered ends without asking either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_support.h"

using namespace readertest;

namespace {

bool ContinuesNumber(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ||
           c == '_' || c == '(' || c == ')';
}

// For each scalar value of a simple document (no escapes, no comments), in
// text order: how many bytes must have been delivered for the value to be
// complete. A number or literal is complete once the byte after its run is
// buffered, a string once its closing quote is. Keys are not values.
std::vector<size_t> CompleteAt(const std::string &text) {
    std::vector<size_t> out;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"') {
            size_t quote = text.find('"', i + 1);
            size_t after = text.find_first_not_of(" \t\r\n", quote + 1);
            if (after == std::string::npos || text[after] != ':') out.push_back(quote + 1);
            i = quote + 1;
        } else if (c == '-' || c == '+' || isalnum(static_cast<unsigned char>(c))) {
            size_t j = i + 1;
            while (j < text.size() && ContinuesNumber(text[j])) ++j;
            out.push_back(j + 1);
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

// Delivers the text in the pieces given and notes every call that comes
// while a value function runs, with the bytes delivered by then.
struct Pipe {
    explicit Pipe(std::string t) : text(std::move(t)) {}

    std::string text;
    std::vector<size_t> pieces;
    size_t next = 0;
    size_t delivered = 0;
    bool inValueFunction = false;
    std::vector<size_t> callsInValueFunction;
    size_t calls = 0;

    static int32_t Read(void *destination, uint32_t capacity, uint32_t, void *self) {
        Pipe *p = static_cast<Pipe *>(self);
        p->calls += 1;
        if (p->inValueFunction) p->callsInValueFunction.push_back(p->delivered);
        size_t n = p->next < p->pieces.size() ? p->pieces[p->next++] : p->text.size();
        n = std::min({n, p->text.size() - p->delivered, static_cast<size_t>(capacity)});
        memcpy(destination, p->text.data() + p->delivered, n);
        p->delivered += n;
        return static_cast<int32_t>(n);
    }
};

// Walks everything, taking each scalar with the value function op chooses,
// and checks that no value function called the source once its value was
// complete. Returns the walk's trace.
std::string WalkChecking(Pipe &pipe, uint32_t record, int op) {
    std::unique_ptr<Block> block(record ? new Block(record) : nullptr);
    KTRDocument *doc = _KTROpenDocument(Pipe::Read, &pipe, block ? block->memory() : nullptr,
                                        record, 8);
    std::vector<size_t> completeAt = CompleteAt(pipe.text);
    size_t value = 0;
    std::vector<std::string> trace;
    std::vector<char *> open{nullptr};
    while (!open.empty()) {
        char *entry = KTRNext(open.back(), 64, doc);
        trace.push_back(Entry(entry));
        if (!entry) {
            open.pop_back();
            continue;
        }
        char code = entry[0];
        if (code == 'A' || code == 'O') {
            open.push_back(entry);
            continue;
        }
        if (code == '?') continue;
        pipe.inValueFunction = true;
        pipe.callsInValueFunction.clear();
        char text[32];
        if (code == 'S') {
            snprintf(text, sizeof text, "%s", ReadString(doc).c_str());
        } else if (code != 'N') {
            snprintf(text, sizeof text, "%d", KTRBoolean(doc));
        } else {
            switch ((op + value) % 5) {
            case 0: snprintf(text, sizeof text, "%d", KTRInt32(doc)); break;
            case 1: snprintf(text, sizeof text, "%llu", (unsigned long long)KTRUInt64(doc)); break;
            case 2: snprintf(text, sizeof text, "%g", KTRDouble(doc)); break;
            case 3: {
                uint64_t integer = 0;
                snprintf(text, sizeof text, "%d,%llu", KTRIntOrDouble(doc, &integer, nullptr),
                         (unsigned long long)integer);
                break;
            }
            default: KTRNumberText(text, sizeof text, doc); break;
            }
        }
        pipe.inValueFunction = false;
        trace.back() += std::string("=") + text;
        if (value < completeAt.size()) {
            for (size_t delivered : pipe.callsInValueFunction)
                EXPECT_LT(delivered, completeAt[value])
                    << "value " << value << " complete after " << completeAt[value] << " bytes";
        }
        ++value;
    }
    trace.push_back("b" + std::to_string(doc->balance));
    KTRCloseDocument(doc);
    return Join(trace);
}

const char *const kDocuments[] = {
    "{\"id\":7}",
    "[1,2]\n",
    "{\"a\":[1.5,-2e3],\"b\":0x1A}",
    "[1 , 2 ]",
    "[true, false ,null]",
    "[\"ab\", \"cd\" ]",
    "{\"x\":{\"y\":[08,1e2]}}",
    "[-inf,-nan,1.,+5]",
    "7 8",
};

TEST(ReaderWaiting, NoValueFunctionWaitsOnceItsValueIsBuffered) {
    for (const char *document : kDocuments) {
        std::string text = document;
        for (uint32_t record : {0u, RecordFor(64)}) {
            for (int op = 0; op < 5; ++op) {
                Pipe whole(text);
                std::string expected = WalkChecking(whole, record, op);
                // Cut once at every position, and one byte per call.
                for (size_t cut = 0; cut <= text.size(); ++cut) {
                    SCOPED_TRACE(text + " cut " + std::to_string(cut) + " op " +
                                 std::to_string(op) + " record " + std::to_string(record));
                    Pipe pipe(text);
                    if (cut) pipe.pieces = {cut};
                    else pipe.pieces.assign(text.size(), 1);
                    EXPECT_EQ(WalkChecking(pipe, record, op), expected);
                }
            }
        }
    }
}

// A host that reads one request from a connection gets all of it, and
// closes every container, before the source is asked again.
TEST(ReaderWaiting, ClosedContainersEndWithoutAskingForMore) {
    struct Case {
        const char *document;
        bool readValues;
        int walkLevels;
        const char *expected;
    } cases[] = {
        {"{\"id\":7}", true, 9, "O Nid=7 NULL"},
        {"{\"a\":[1,2]}", false, 9, "O Aa N N NULL NULL"},
        {"{\"a\":[1,2]}", true, 9, "O Aa N=1 N=2 NULL NULL"},
        {"[[1.5],{\"k\":true} ,\"s\"]", false, 9, "A A N NULL O Tk NULL S NULL"},
        {"[[1.5],{\"k\":true} ,\"s\"]", true, 9, "A A N=1.5 NULL O Tk=1 NULL S=s NULL"},
        {"[1,[2,[3]],{\"a\":[4]}]", false, 1, "A N A O NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        Pipe pipe(c.document);
        KTRDocument *doc = _KTROpenDocument(Pipe::Read, &pipe, nullptr, 0, 8);
        ASSERT_EQ(pipe.calls, 1u);
        WalkPolicy policy;
        policy.readValues = c.readValues;
        policy.walkLevels = c.walkLevels;
        policy.childLimit = {1};  // the next top-level value is not asked for
        EXPECT_EQ(Walk(doc, policy), c.expected);
        EXPECT_EQ(pipe.calls, 1u) << "the source was asked before the next top-level value";
        EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
        EXPECT_EQ(doc->balance, 0);
        KTRCloseDocument(doc);
    }
}

} // namespace
