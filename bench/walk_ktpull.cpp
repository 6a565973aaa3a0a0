// ktpull: the pull reader over the file through a read callback that calls
// read(2) for what the reader asks (no read-ahead), one block per document.
#include "walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ktpull.h"

// 0: the library's default block (3 KiB).
uint32_t gKtpullBlock = 0;

namespace {

constexpr uint32_t kMaxDepth = 1024;
constexpr uint32_t kMaxKey = 1u << 20;

// One read(2) per call, for as much as the reader has room for.
int32_t ReadFile(void *destination, uint32_t capacity, uint32_t, void *context) {
    int fd = *static_cast<int *>(context);
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    for (;;) {
        ssize_t n = read(fd, destination, capacity);
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno != EINTR) return -1;
    }
}

struct OpenFile {
    int fd;
    KTRDocument *doc;
    explicit OpenFile(const Input &input) : fd(open(input.path.c_str(), O_RDONLY)), doc(nullptr) {
        if (fd >= 0) doc = _KTROpenDocument(ReadFile, &fd, nullptr, gKtpullBlock, kMaxDepth);
    }
    ~OpenFile() {
        if (doc) KTRCloseDocument(doc);
        if (fd >= 0) close(fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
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
