// The reader fuzz target's equivalence walks: the same walk over a document
// delivered whole and in pieces, the log the reading rules give for it,
// worked out from an independent decoding, and what the reader tells of
// the walk at its end (verdict, first fault and its offset, bytes consumed,
// top-level values).
#ifndef KTJSON_FUZZ_READER_EQUIVALENCE_H
#define KTJSON_FUZZ_READER_EQUIVALENCE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "json_reference.h"
#include "ktpull.h"
#include "reader_source.h"

namespace fuzz {

// Bytes as the logs print them: printable ASCII as it is, a backslash
// doubled, every other byte (NUL, controls, UTF-8) as \xHH, so a log holds
// no NUL and a report shows it whole.
inline void appendVisible(std::string &log, const char *bytes, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)bytes[i];
        if (c == '\\') {
            log += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            log += char(c);
        } else {
            log += "\\x";
            log += digits[c >> 4];
            log += digits[c & 15];
        }
    }
}

inline void appendVisible(std::string &log, const std::string &bytes)
{
    appendVisible(log, bytes.data(), bytes.size());
}

// For standard JSON, how the source cuts the document must not change what
// is read: the entries, keys (whole, NULs included), values (strings
// concatenated over their pieces), balance and what the reader tells at
// the end of a walk over the whole document and over the same document in
// pieces are the same. The walk's choices depend only on the entries seen,
// and every reader used consumes its value whole.
struct WalkResult {
    std::string log;
    int32_t balance = 0;
    uint32_t depth = 0;
    int32_t verdict = -1;
    int32_t fault = -1;
    uint64_t faultOffset = 0;
    uint64_t consumed = 0;
    uint64_t values = 0;
    size_t delivered = 0;  // bytes the source delivered by the end of the walk
};

inline std::string describe(const WalkResult &r)
{
    char head[200];
    std::snprintf(head, sizeof head,
                  "verdict %d, fault %d at %llu, consumed %llu of %zu delivered, %llu values, "
                  "balance %d, depth %u: ",
                  r.verdict, r.fault, (unsigned long long)r.faultOffset,
                  (unsigned long long)r.consumed, r.delivered, (unsigned long long)r.values,
                  r.balance, r.depth);
    return head + r.log;
}

// What the reader tells at the end, alike whole and cut.
// A walk stopped for want of depth ends at the same fault, but how far
// into the value it had read when it stopped depends on the cut. One
// stopped for want of room stops at the same byte; in an area so small
// that what is buffered decides, the value it stopped in (and so the
// kind of room, the depth, balance and the last log item) may differ.
inline bool sameEnding(const WalkResult &a, const WalkResult &b)
{
    if (a.verdict == KTR_NO_ROOM)
        return b.verdict == KTR_NO_ROOM && a.faultOffset == b.faultOffset && a.values == b.values;
    bool stopped = a.verdict == KTR_TOO_DEEP;
    return a.verdict == b.verdict && a.fault == b.fault && a.faultOffset == b.faultOffset &&
           (stopped || a.consumed == b.consumed) && a.values == b.values && a.balance == b.balance &&
           a.depth == b.depth;
}

// The logs of two walks alike; for walks stopped for want of room, alike
// up to the last value begun in the shorter one.
inline bool sameLog(const WalkResult &a, const WalkResult &b)
{
    if (a.verdict != KTR_NO_ROOM || b.verdict != KTR_NO_ROOM)
        return a.log == b.log;
    const std::string &shorter = a.log.size() < b.log.size() ? a.log : b.log;
    const std::string &longer = a.log.size() < b.log.size() ? b.log : a.log;
    size_t last = shorter.rfind('<');
    size_t keep = last == std::string::npos ? 0 : last;
    return longer.compare(0, keep, shorter, 0, keep) == 0;
}

inline WalkResult equivalenceWalk(const std::string &text, void *memory, uint32_t size,
                                  uint32_t maxDepth, uint32_t maxKeyLength, Chunking chunking,
                                  uint64_t seed, uint32_t flags = 0)
{
    Source source;
    source.text = &text;
    source.chunking = chunking;
    source.random = fuzz::Random(seed ^ 0xC0FFEE);
    WalkResult result;
    KTRDocument *doc = _KTROpenDocumentEx(readChunk, &source, memory, size, maxDepth, flags);
    FUZZ_CHECK(doc != nullptr, "open refused in the equivalence walk");
    source.areaStart = doc->area;
    source.areaSize = doc->areaSize;
    fuzz::Random random(seed);
    size_t calls = 0;
    const size_t callLimit = 8 * text.size() + 256;
    std::string &log = result.log;
    std::vector<char *> open;
    for (;;) {
        FUZZ_CHECK(++calls <= callLimit, "no progress in the equivalence walk");
        char *container = open.empty() ? nullptr : open.back();
        char *entry = KTRNext(container, maxKeyLength, doc);
        if (entry == nullptr) {
            log += ")";
            if (open.empty())
                break;
            open.pop_back();
            continue;
        }
        uint32_t keyLength = KTRKeyLength(entry, doc);
        FUZZ_CHECK(keyLength >= std::strlen(entry + 1) && keyLength <= maxKeyLength &&
                       entry[1 + keyLength] == '\0',
                   "a key of %u bytes (%zu as a C string, limit %u)", keyLength,
                   std::strlen(entry + 1), maxKeyLength);
        log += '<';
        log += entry[0];
        appendVisible(log, entry + 1, keyLength);
        log += '>';
        switch (entry[0]) {
        case 'A':
        case 'O': {
            uint32_t choice = random.below(10);
            if (choice < 7) {
                open.push_back(entry);
            } else if (choice == 9 && !open.empty()) {
                open.pop_back();
                log += "^";
            }
            break;
        }
        case 'S':
            if (random.below(5) != 0) {
                for (;;) {
                    FUZZ_CHECK(++calls <= callLimit, "no progress reading a string");
                    int32_t complete = 1;
                    uint32_t length = 0;
                    char *piece = KTRStringEx(&complete, &length, doc);
                    if (piece == nullptr) {
                        // The walk stopped inside the string: no room.
                        log += "!";
                        break;
                    }
                    appendVisible(log, piece, length);
                    if (complete)
                        break;
                }
                log += '"';
            }
            break;
        case 'N': {
            uint32_t choice = random.below(5);
            log += KTRNegative(doc) ? "-" : "+";
            if (choice < 2) {
                double value = KTRDouble(doc);
                char bits[32];
                std::snprintf(bits, sizeof bits, "%a", value);
                log += bits;
            } else if (choice < 4) {
                char buffer[40];
                uint32_t bufferSize = 1 + random.below(sizeof buffer);
                uint32_t full = KTRNumberText(buffer, bufferSize, doc);
                log += std::to_string(full) + ":" + buffer;
            }
            break;
        }
        case 'T':
        case 'F':
        case '0':
            if (random.below(4) != 0)
                log += KTRBoolean(doc) ? "1" : "0";
            break;
        default: break;
        }
    }
    result.balance = doc->balance;
    result.depth = doc->depth;
    result.verdict = KTRVerdict(doc);
    result.fault = KTRFault(doc);
    result.faultOffset = KTRFaultOffset(doc);
    result.consumed = KTRConsumed(doc);
    result.values = KTRValues(doc);
    result.delivered = source.delivered;
    KTRCloseDocument(doc);
    return result;
}

// The log equivalenceWalk must produce, from the reference trees of the
// top-level values: the same choices in the same order, the values as the
// reading rules give them.
inline std::string referenceWalk(const std::vector<fuzz::RefNode> &tops, uint64_t seed)
{
    struct Open {
        const fuzz::RefNode *node;
        size_t next;
    };
    fuzz::RefNode root;
    root.children = tops;
    Open topLevel{&root, 0};
    std::vector<Open> open;
    fuzz::Random random(seed);
    std::string log;
    for (;;) {
        Open &walked = open.empty() ? topLevel : open.back();
        if (walked.next >= walked.node->children.size()) {
            log += ")";
            if (open.empty())
                break;
            open.pop_back();
            continue;
        }
        const fuzz::RefNode &entry = walked.node->children[walked.next++];
        log += '<';
        log += entry.type;
        appendVisible(log, entry.key);
        log += '>';
        switch (entry.type) {
        case 'A':
        case 'O': {
            uint32_t choice = random.below(10);
            if (choice < 7) {
                open.push_back(Open{&entry, 0});
            } else if (choice == 9 && !open.empty()) {
                open.pop_back();
                log += "^";
            }
            break;
        }
        case 'S':
            if (random.below(5) != 0) {
                appendVisible(log, entry.text);
                log += '"';
            }
            break;
        case 'N': {
            uint32_t choice = random.below(5);
            log += entry.negative ? "-" : "+";
            if (choice < 2) {
                char bits[32];
                std::snprintf(bits, sizeof bits, "%a", std::strtod(entry.text.c_str(), nullptr));
                log += bits;
            } else if (choice < 4) {
                uint32_t bufferSize = 1 + random.below(40);
                log += std::to_string(entry.text.size()) + ":" +
                       entry.text.substr(0, bufferSize - 1);
            }
            break;
        }
        default:
            if (random.below(4) != 0)
                log += entry.type == 'F' ? "0" : "1";
            break;
        }
    }
    return log;
}

inline std::string referenceWalk(const fuzz::RefNode &top, uint64_t seed)
{
    return referenceWalk(std::vector<fuzz::RefNode>{top}, seed);
}

} // namespace fuzz

#endif
