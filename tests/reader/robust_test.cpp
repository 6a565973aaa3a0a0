// Randomized, bounded and seeded: hostile documents read through records
// of every size the open accepts, with every kind of read size; and the
// equivalence of whole and byte-by-byte delivery for well-formed JSON.
#include <gtest/gtest.h>

#include <random>

#include "reader_support.h"

using namespace readertest;

namespace {

// Builds random test text as strings. WellFormed nests Number, StringBody and Space into valid
// JSON; Hostile strings such pieces together with damaged ones. Both draw on the one engine, so
// adding or removing a single draw changes every document generated after it.
class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    // Gives 0 to n - 1, and 0 without a draw when n is 0, so an empty range never divides by zero.
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(random_() % n) : 0; }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

    // Standard JSON: what the equivalence property is about.
    std::string WellFormed(int depth) {
        // Kinds 0 to 3 are scalars. Past depth 5 only those are left, which ends the recursion:
        // containers nest at most six deep.
        uint32_t kind = Below(depth > 5 ? 4 : 7);
        switch (kind) {
        case 0: return Number();
        // The limit counts pieces, not bytes, and a piece can be a 12-byte surrogate pair, so one
        // string in four here may grow to 3600 bytes.
        case 1: return "\"" + StringBody(Below(4) == 0 ? 300 : 12) + "\"";
        case 2: return Chance(50) ? "true" : Chance(50) ? "false" : "null";
        case 3: return "\"" + StringBody(3) + "\"";
        case 4:
        case 5: {
            std::string out = "[";
            uint32_t n = Below(5);
            for (uint32_t i = 0; i < n; ++i) out += (i ? "," : "") + Space() + WellFormed(depth + 1) + Space();
            return out + "]";
        }
        default: {
            std::string out = "{";
            uint32_t n = Below(5);
            for (uint32_t i = 0; i < n; ++i)
                out += (i ? "," : "") + Space() + "\"" + StringBody(6) + "\"" + Space() + ":" +
                       Space() + WellFormed(depth + 1);
            return out + "}";
        }
        }
    }

    // Anything: JSON-like pieces, broken escapes, junk bytes, NULs, deep
    // nesting, long keys and strings, comments, cut anywhere.
    std::string Hostile() {
        std::string out;
        uint32_t parts = 1 + Below(30);
        // Parts are joined with no separator, so an unfinished string, escape or comment swallows
        // whatever the next part adds.
        for (uint32_t i = 0; i < parts; ++i) {
            switch (Below(14)) {
            case 0: out += WellFormed(0); break;
            case 1: out += std::string(Below(40), '['); break;
            case 2: out += std::string(Below(40), '{') ; break;
            case 3: out += "\"" + StringBody(Below(200)) + (Chance(70) ? "\"" : ""); break;
            case 4: out += BrokenEscape(); break;
            case 5: out += std::string(1, static_cast<char>(Below(256))); break;
            // Built with an explicit length, because appending the literal "\0" would add nothing.
            case 6: out += std::string(1, '\0'); break;
            // StringBody writes a newline as a backslash and an 'n', so only the final "\n" can
            // end the comment; without it the comment runs on into the next part.
            case 7: out += "# " + StringBody(Below(30)) + (Chance(60) ? "\n" : ""); break;
            case 8: out += Number() + std::string(Below(3), static_cast<char>("eE+-.x0a"[Below(8)])); break;
            // A key of up to 399 bytes, often longer than the whole area that the record test
            // hands to the reader.
            case 9: out += "\"" + std::string(Below(400), 'k') + "\":"; break;
            case 10: out += ",:]}"[Below(4)]; break;
            case 11: out += Space(); break;
            case 12: out += Chance(50) ? "tru3" : "nul"; break;
            // Keeps the first 1 to 20 bytes, which can end inside a literal, a string or an open
            // container.
            default: out += WellFormed(0).substr(0, 1 + Below(20)); break;
            }
        }
        return out;
    }

    std::string Number() {
        // The fixed forms sit at or past the limits of the number types: 4294967296 is one more
        // than a uint32_t holds, 18446744073709551616 one more than a uint64_t.
        static const char *const forms[] = {"0", "7", "-12", "3.25", "-0.5e3", "1E+2", "6.02e23",
                                            "123456789012345678901234567890", "-0", "0.1",
                                            "2.2250738585072014e-308", "1e-7", "4294967296",
                                            "-2147483648", "18446744073709551616"};
        if (Chance(50)) return forms[Below(sizeof forms / sizeof forms[0])];
        std::string out = Chance(30) ? "-" : "";
        // to_string gives no leading zeros, so the integer part stays valid JSON; a full result
        // may read "-407.25e-7".
        out += std::to_string(Below(100000));
        if (Chance(40)) out += "." + std::to_string(Below(1000));
        if (Chance(30)) out += "e" + std::string(Chance(50) ? "-" : "") + std::to_string(Below(30));
        return out;
    }

    std::string StringBody(uint32_t maxLength) {
        std::string out;
        // The + 1 makes maxLength itself possible, and 0 gives an empty body. The caller adds the
        // quotes.
        uint32_t n = Below(maxLength + 1);
        for (uint32_t i = 0; i < n; ++i) {
            switch (Below(12)) {
            case 0: out += "\\n"; break;
            case 1: out += "\\\""; break;
            case 2: out += "\\\\"; break;
            case 3: out += Unicode(Below(0x80)); break;
            // 0x80 to 0x7FF, the code points that take two bytes in UTF-8.
            case 4: out += Unicode(0x80 + Below(0x780)); break;
            case 5: {
                uint32_t v = 0x800 + Below(0xF800);
                // v covers 0x800 to 0xFFFF. A lone surrogate would not be well formed, so 0xD800
                // to 0xDFFF moves up to 0xE000 to 0xE7FF.
                out += Unicode(v >= 0xD800 && v < 0xE000 ? v + 0x800 : v);
                break;
            }
            case 6: {
                // p is the code point less 0x10000, split into two halves of ten bits. For
                // U+1F600, p is 0xF600: the high half is 0xD800 + 0x3D = 0xD83D, the low half
                // 0xDC00 + 0x200 = 0xDE00.
                uint32_t p = Below(0x100000);
                out += Unicode(0xD800 + (p >> 10)) + Unicode(0xDC00 + (p & 0x3FF));
                break;
            }
            // A raw two-byte UTF-8 character, which small reads can split down the middle.
            case 7: out += "\xC3\xA9"; break;
            case 8: out += std::string("\\") + "t/bfr"[Below(5)]; break;
            default: out += static_cast<char>('a' + Below(26)); break;
            }
        }
        return out;
    }

    std::string Unicode(uint32_t v) {
        // Six characters and the terminating NUL fit as long as v is at most 0xFFFF, which holds
        // for every caller here.
        char text[8];
        snprintf(text, sizeof text, Chance(50) ? "\\u%04x" : "\\u%04X", v);
        return text;
    }

    std::string BrokenEscape() {
        // Each form opens a string, and most stop inside an escape, so the next part of Hostile
        // supplies the bytes where hex digits or a low surrogate are due.
        static const char *const forms[] = {"\"\\", "\"\\u", "\"\\u00", "\"\\uD83D", "\"\\uD83D\\",
                                            "\"\\uD83D\\u", "\"\\uD83D\\uDE", "\"\\x", "\"\\x4",
                                            "\"\\uDE00\"", "\"\\uZZZZ\"", "\"\\xg1\""};
        return forms[Below(sizeof forms / sizeof forms[0])];
    }

    std::string Space() {
        static const char *const forms[] = {"", "", "", " ", "\n  ", "\t", " \r\n"};
        return forms[Below(sizeof forms / sizeof forms[0])];
    }

    std::mt19937 &engine() { return random_; }

private:
    std::mt19937 random_;
};

// A source whose reads are cut at random sizes, sometimes ending with -1.
struct RandomSource {
    std::string text;
    // Separate from the Generator's engine, so the number of reads does not shift the documents
    // generated later.
    std::mt19937 random;
    // 0 leaves reads uncut; otherwise each read gives at most this many bytes.
    uint32_t maxChunk;
    uint32_t delivered = 0;
    uint32_t calls = 0;
    bool ended = false;
    // Only recorded here, since Read has no way to fail the test; the test checks it after closing
    // the document.
    bool misused = false;

    static int32_t Read(void *destination, uint32_t capacity, uint32_t position, void *self) {
        RandomSource *s = static_cast<RandomSource *>(self);
        s->calls += 1;
        // The reader must ask for consecutive positions, always with room for a byte, and never
        // again once the end was reported.
        if (position != s->delivered || capacity == 0 || s->ended) s->misused = true;
        uint32_t left = static_cast<uint32_t>(s->text.size()) - s->delivered;
        uint32_t n = std::min(left, capacity);
        // Cuts to between 1 and maxChunk bytes, so a read returns no bytes only when none are left
        // or there was no room.
        if (s->maxChunk) n = std::min(n, 1 + static_cast<uint32_t>(s->random() % s->maxChunk));
        if (n == 0) {
            s->ended = true;
            // The end is reported as 0 or -1 at random, and the reader has to cope with either.
            return s->random() % 2 ? 0 : -1;
        }
        memcpy(destination, s->text.data() + s->delivered, n);
        s->delivered += n;
        return static_cast<int32_t>(n);
    }
};

void CheckRecord(const KTRDocument *doc, const char *blockEnd) {
    ASSERT_GE(doc->end, doc->area);
    // Strictly below, because the NUL checked next is stored at end itself and must lie inside the
    // block.
    ASSERT_LT(doc->end, blockEnd);
    ASSERT_EQ(*doc->end, '\0');
    ASSERT_LE(doc->cursor, doc->end + 1);
    ASSERT_GE(doc->cursor, doc->area);
    // top is null once the base entry is popped; until then the entries lie below the cursor, so
    // that pushing one does not overwrite unread input.
    if (doc->top) {
        ASSERT_GE(doc->top, doc->area);
        ASSERT_LT(doc->top, doc->cursor);
        ASSERT_LT(doc->depth, doc->maxDepth);
    }
}

// Walks with random choices: reads some values with a random function,
// abandons strings after some pieces and containers after some children.
void RandomWalk(KTRDocument *doc, Generator &g, size_t inputLength, const char *blockEnd) {
    std::vector<char *> open;  // containers being walked; empty: the top level
    // Bounds the steps so that a reader stuck in place fails instead of hanging: 100 bytes allow 8
    // * 164 = 1312. The 64 leaves room for very short input.
    size_t budget = 8 * (inputLength + 64);
    for (size_t step = 0;; ++step) {
        ASSERT_LT(step, budget) << "no progress";
        // Drops one or more of the innermost containers, possibly all, so the next call names an
        // outer one while its descendants are still unread.
        if (!open.empty() && g.Chance(3)) open.resize(g.Below(static_cast<uint32_t>(open.size())));
        char *container = open.empty() ? nullptr : open.back();
        char *entry = KTRNext(container, g.Chance(20) ? g.Below(5) : 64, doc);
        CheckRecord(doc, blockEnd);
        // A failed ASSERT in CheckRecord returns from CheckRecord only, so the walk has to stop
        // itself.
        if (::testing::Test::HasFatalFailure()) return;
        if (!entry) {
            if (open.empty()) break;
            open.pop_back();
            continue;
        }
        ASSERT_GE(entry, doc->area);
        ASSERT_LT(entry, blockEnd);
        switch (entry[0]) {
        case 'A':
        case 'O':
            // When the container is not pushed, the next call asks for its sibling, and the reader
            // must pass over the contents.
            if (g.Chance(85)) open.push_back(entry);
            break;
        case 'S':
            if (g.Chance(70)) {
                // Either gives up after 0 to 2 pieces or reads on to the end, with the budget
                // catching a string that never completes.
                uint32_t pieces = g.Chance(20) ? g.Below(3) : 1000000;
                for (uint32_t i = 0; i < pieces; ++i) {
                    ASSERT_LT(i, budget) << "no progress in a string";
                    int32_t complete = 1;
                    uint32_t length = 0;
                    char *piece = KTRStringEx(&complete, &length, doc);
                    CheckRecord(doc, blockEnd);
                    if (::testing::Test::HasFatalFailure()) return;
                    if (!piece) break;
                    ASSERT_GE(piece, doc->area);
                    ASSERT_LE(piece + length, blockEnd);
                    if (complete) break;
                }
            }
            break;
        default:
            // The function is picked without regard to the entry's type, so a number reader may
            // meet a boolean or an unrecognized value. Unread entries are left for the next
            // KTRNext.
            if (g.Chance(60)) {
                uint64_t integer;
                double value;
                char text[16];
                switch (g.Below(8)) {
                case 0: KTRInt32(doc); break;
                case 1: KTRUInt32(doc); break;
                case 2: KTRInt64(doc); break;
                case 3: KTRUInt64(doc); break;
                case 4: KTRDouble(doc); break;
                case 5: KTRIntOrDouble(doc, &integer, &value); break;
                case 6: KTRNumberText(text, g.Below(sizeof text), doc); break;
                default: KTRBoolean(doc); break;
                }
                CheckRecord(doc, blockEnd);
                if (::testing::Test::HasFatalFailure()) return;
            }
            break;
        }
    }
    // Once the top level has returned null it must keep doing so.
    EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
}

TEST(ReaderRobust, HostileInputInEveryRecordSize) {
    Generator g(12345);
    const uint32_t header = static_cast<uint32_t>(KTR_HEADER_SIZE + KTR_STATE_SIZE);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::string text = g.Chance(20) ? g.WellFormed(0) : g.Hostile();
        if (g.Chance(20) && !text.empty()) text.resize(g.Below(static_cast<uint32_t>(text.size())));
        uint32_t maxDepth = 1 + g.Below(g.Chance(20) ? 60 : 12);
        // At least maxDepth + 4 bytes: a maxDepth of 1 can leave an area of just 5. The open must
        // accept all of these sizes, as the ASSERT_NE below demands.
        uint32_t area = maxDepth + 4 + g.Below(g.Chance(70) ? 40 : 400);
        uint32_t size = header + area;
        if (g.Chance(50)) size = (size + 7) / 8 * 8;  // the block then ends at a guard page
        uint32_t chunks[] = {0, 1, 2, 3, 7, 31};
        RandomSource source{text, std::mt19937(static_cast<uint32_t>(iteration)), chunks[g.Below(6)]};
        Block block(size);
        SCOPED_TRACE("iteration " + std::to_string(iteration) + " size " + std::to_string(size) +
                     " maxDepth " + std::to_string(maxDepth) + " text '" +
                     Printable(text.data(), std::min<size_t>(text.size(), 200)) + "'");
        KTRDocument *doc =
            _KTROpenDocument(RandomSource::Read, &source, block.memory(), size, maxDepth);
        ASSERT_NE(doc, nullptr);
        RandomWalk(doc, g, text.size(), static_cast<char *>(block.memory()) + size);
        EXPECT_EQ(KTRCloseDocument(doc), 1);
        EXPECT_FALSE(source.misused);
        // Every read but the last delivers at least one byte, so there are at most size() of
        // those, plus the one that reports the end; two are to spare.
        EXPECT_LE(source.calls, text.size() + 3);
        if (HasFailure()) break;
    }
}

// Walks everything, reading every value: strings whole over their pieces.
std::string FullWalk(KTRDocument *doc) {
    WalkPolicy policy = ReadingValues(64);
    std::string trace = Walk(doc, policy);
    // The balance goes into the trace, so two walks agree only if it matches too.
    return trace + " b" + std::to_string(doc->balance);
}

TEST(ReaderRobust, WholeAndByteByByteDeliveryAgree) {
    Generator g(777);
    for (int iteration = 0; iteration < 1500; ++iteration) {
        std::string text = g.WellFormed(0);
        if (g.Chance(30)) text += " , " + g.WellFormed(0);
        SCOPED_TRACE(text);
        // Chunk 0 delivers the text whole and gives the reference trace. A depth limit of 32 is
        // far above the six levels WellFormed can nest.
        Reader whole(text, {}, 0, 0, 32);
        std::string expected = FullWalk(whole.doc);
        // Comparing the space as well keeps a balance such as 10 from passing as 0.
        EXPECT_EQ(expected.substr(expected.size() - 3), " b0");
        for (uint32_t record : {0u, RecordFor(512)}) {
            Reader bytes(text, {}, 1, record, 32);
            EXPECT_EQ(FullWalk(bytes.doc), expected) << "record " << record;
        }
        uint32_t chunk = 2 + g.Below(30);
        Reader chunked(text, {}, chunk, RecordFor(512), 32);
        EXPECT_EQ(FullWalk(chunked.doc), expected) << "chunk " << chunk;
        if (HasFailure()) break;
    }
}

} // namespace
