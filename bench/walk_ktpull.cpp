// ktpull: the pull reader over the file through the library's own FILE
// callback, one block per document.
#include "walk.h"

#include <cstdio>
#include <cstring>

#include "ktpull.h"

// 0: the library's default block (3 KiB).
uint32_t gKtpullBlock = 0;

namespace {

constexpr uint32_t kMaxDepth = 1024;
constexpr uint32_t kMaxKey = 1u << 20;

struct OpenFile {
    FILE *file;
    KTRDocument *doc;
    explicit OpenFile(const Input &input)
        : file(std::fopen(input.path.c_str(), "rb")), doc(nullptr) {
        if (file)
            doc = _KTROpenDocument(KTRFileCallback, file, nullptr, gKtpullBlock, kMaxDepth);
    }
    ~OpenFile() {
        if (doc) KTRCloseDocument(doc);
        if (file) std::fclose(file);
    }
};

void ReadString(KTRDocument *doc, WalkStats &s) {
    int32_t complete = 0;
    uint32_t length = 0;
    uint64_t total = 0;
    do {
        length = 0;
        if (!KTRStringEx(&complete, &length, doc)) break;
        total += length;
    } while (!complete);
    s.stringBytes += total;
}

}  // namespace

WalkStats WalkKtpull(const Input &input) {
    WalkStats s;
    OpenFile f(input);
    if (!f.doc) {
        s.ok = false;
        return s;
    }
    KTRDocument *doc = f.doc;
    // The open containers, innermost last; an explicit stack so that the
    // walk itself is not what limits the depth.
    std::vector<char *> containers;
    for (;;) {
        char *container = containers.empty() ? nullptr : containers.back();
        char *entry = KTRNext(container, kMaxKey, doc);
        if (!entry) {
            if (containers.empty()) break;
            containers.pop_back();
            continue;
        }
        // A container's entry stays in place while it is open.
        if (container && container[0] == 'O') {
            s.keys++;
            s.keyBytes += std::strlen(entry + 1);
        }
        switch (entry[0]) {
        case 'A':
        case 'O':
            s.containers++;
            containers.push_back(entry);
            break;
        case 'S':
            s.strings++;
            ReadString(doc, s);
            break;
        case 'N': {
            double d = KTRDouble(doc);
            s.numberSum += KTRNegative(doc) ? -d : d;
            s.numbers++;
            break;
        }
        case 'T': s.trues++; KTRBoolean(doc); break;
        case 'F': s.falses++; KTRBoolean(doc); break;
        case '0': s.nulls++; KTRBoolean(doc); break;
        default: s.ok = false; break;
        }
    }
    if (doc->balance != 0) s.ok = false;
    return s;
}

// Counts the top-level members (and their keys) and leaves everything
// else to KTRNext to skip.
WalkStats SkipKtpull(const Input &input) {
    WalkStats s;
    OpenFile f(input);
    if (!f.doc) {
        s.ok = false;
        return s;
    }
    KTRDocument *doc = f.doc;
    while (char *top = KTRNext(nullptr, kMaxKey, doc)) {
        if (top[0] != 'A' && top[0] != 'O') continue;
        bool object = top[0] == 'O';
        while (char *member = KTRNext(top, kMaxKey, doc)) {
            s.containers++;
            if (object) {
                s.keys++;
                s.keyBytes += std::strlen(member + 1);
            }
        }
    }
    if (doc->balance != 0) s.ok = false;
    return s;
}
