// The reader fuzz target's equivalence walks over standard JSON: the same
// walk over the document delivered whole and in pieces, and the log the
// reading rules give for it, worked out from an independent decoding.
#ifndef KTJSON_FUZZ_READER_EQUIVALENCE_H
#define KTJSON_FUZZ_READER_EQUIVALENCE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "json_reference.h"
#include "ktpull.h"
#include "reader_source.h"

namespace fuzz {

// For standard JSON, how the source cuts the document must not change what
// is read: the entries, keys, values (strings concatenated over their
// pieces) and balance of a walk over the whole document and over the same
// document in pieces are the same. The walk's choices depend only on the
// entries seen, and every reader used consumes its value whole.
struct WalkResult {
    std::string log;
    int32_t balance = 0;
};

inline WalkResult equivalenceWalk(const std::string &text, void *memory, uint32_t size, uint32_t maxDepth,
                           uint32_t maxKeyLength, Chunking chunking, uint64_t seed)
{
    Source source;
    source.text = &text;
    source.chunking = chunking;
    source.random = fuzz::Random(seed ^ 0xC0FFEE);
    WalkResult result;
    KTRDocument *doc = _KTROpenDocument(readChunk, &source, memory, size, maxDepth);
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
        log += '<';
        log += entry;  // type code and key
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
                    FUZZ_CHECK(piece != nullptr, "no piece");
                    log.append(piece, length);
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
    KTRCloseDocument(doc);
    return result;
}

// The log equivalenceWalk must produce, from the reference tree: the same
// choices in the same order, the values as the reading rules give them.
inline std::string referenceWalk(const fuzz::RefNode &top, uint64_t seed)
{
    struct Open {
        const fuzz::RefNode *node;
        size_t next;
    };
    fuzz::RefNode root;
    root.children.push_back(top);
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
        log += entry.key;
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
            if (random.below(5) != 0)
                log += entry.text + '"';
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

} // namespace fuzz

#endif
