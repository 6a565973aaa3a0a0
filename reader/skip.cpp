// Skipping what lies inside a container the host is not walking, as a
// tight loop over the buffered input.
//
// KTRNext consumes such content one entry at a time: push, classify, read
// or skip the value, pop. The loop below does exactly the same pushes,
// pops, counts and byte writes for the common well-formed tokens, but
// keeps the record's fields in locals. Whenever a step would need more
// input (a refill is observable), or meets anything unusual, it stores
// the fields back at a point where KTRNext's own loop can carry on
// unchanged, and returns.
#include "internal.h"

namespace ktpull {

namespace {

// The closing quotation mark of a string whose body starts at p, looking
// across escapes; NULL when the buffered input ends first.
char *ClosingQuote(char *p, char *end) {
    for (;;) {
        p = FindStringStop(p, end);
        if (p >= end || *p == '\0') return nullptr;
        if (*p == '"') return p;
        // A backslash: the byte after it is taken whatever it is.
        if (p + 1 >= end || p[1] == '\0') return nullptr;
        p += 2;
    }
}

// Past the bytes a string's reader drops after its closing quote.
char *StringTailEnd(char *p, char *end) {
    while (p < end && !EndsStringTail(*p)) ++p;
    return p;
}

// Whether white space skipping from p stops on a buffered byte, and where.
bool SpaceEndsInBuffer(char *p, char *end, char **stop) {
    p = SkipSpaceRun(p, end);
    *stop = p;
    return p < end && *p != '\0';
}

bool IsLiteralStart(char c) {
    switch (c) {
    case 'T': case 't': case 'F': case 'f': case 'N': case 'n':
        return true;
    default:
        return false;
    }
}

char LiteralCode(char c) { return (c | 0x20) == 't' ? 'T' : (c | 0x20) == 'f' ? 'F' : '0'; }

} // namespace

void SkipNested(char *walked, KTRDocument *doc) {
    if (doc->savedChar || doc->keyEnd) return;
    char *top = doc->top;
    if (top <= walked || (top[0] != 'A' && top[0] != 'O')) return;

    char *area = doc->area;
    char *cur = doc->cursor;
    char *end = doc->end;
    uint32_t depth = doc->depth;
    int32_t balance = doc->balance;
    int32_t negative = doc->negative;
    const uint32_t maxDepth = doc->maxDepth;
    char *entry = nullptr;  // a pushed scalar's entry, while it is on top

    for (;;) {
        // The container at top: white space, then a comma and a child, or
        // the byte that ends it.
        if (!SpaceEndsInBuffer(cur, end, &cur)) break;
        if (*cur != ',') {
            if (*cur != ']' && *cur != '}') balance += 1;
            cur += 1;
            char *p = top - 2;
            while (p > area && p[-1] != '\0') --p;
            top = p;
            depth -= 1;
            balance -= 1;
            if (top <= walked) break;
            continue;
        }

        // A child: take it only when everything up to its first byte is
        // buffered, so that nothing has happened yet when it is refused.
        if (depth + 1 >= maxDepth) break;
        char *value;
        if (!SpaceEndsInBuffer(cur + 1, end, &value) || *value == '#') break;
        char *child = EntryEnd(top, doc);
        char *keyQuote = nullptr;
        if (top[0] == 'O') {
            // A member: its key is skipped, then the colon and the value.
            if (*value != '"') break;
            keyQuote = ClosingQuote(value + 1, end);
            if (!keyQuote) break;
            char *colon = StringTailEnd(keyQuote + 1, end);
            if (colon >= end || *colon != ':') break;
            if (!SpaceEndsInBuffer(colon + 1, end, &value) || *value == '#') break;
            // The key's entry comes and goes; its closing quote becomes
            // the NUL its skip leaves there.
            child[0] = 'S';
            child[1] = '\0';
            *keyQuote = '\0';
        }

        depth += 1;
        balance += 1;
        negative = 0;
        child[1] = '\0';
        cur = value;
        char c = *value;
        if (c == '[' || c == '{') {
            child[0] = c == '[' ? 'A' : 'O';
            *cur = ',';
            top = child;
            continue;
        }
        if (c == '"') {
            child[0] = 'S';
            entry = child;
            cur += 1;
            char *body;
            if (!SpaceEndsInBuffer(cur, end, &body)) break;
            cur = body;
            char *quote = ClosingQuote(body, end);
            if (!quote) break;
            *quote = '\0';
            cur = StringTailEnd(quote + 1, end);
        } else if (c == '-' || c == '+' || IsDigit(static_cast<unsigned char>(c))) {
            child[0] = 'N';
            entry = child;
            if (c == '-') {
                negative = 1;
                cur += 1;
                if (!SpaceEndsInBuffer(cur, end, &cur)) break;
            }
            // The number's extent; a buffered byte that cannot continue it
            // must follow, and the white space after it must be buffered
            // (else a refill is due).
            const char *stop = DoubleExtent(cur, end);
            unsigned char after = static_cast<unsigned char>(*stop);
            if (stop == cur || after == '\0' || IsAlnum(after) || after == '.' || after == '+' ||
                after == '-' || after == '_' || after == '(' || after == ')')
                break;
            char *next;
            if (!SpaceEndsInBuffer(const_cast<char *>(stop), end, &next)) break;
            cur = next;
        } else if (IsLiteralStart(c)) {
            child[0] = LiteralCode(c);
            entry = child;
            char *p = cur;
            while (p < end && IsAlnum(static_cast<unsigned char>(*p))) ++p;
            if (p >= end || *p == '\0') break;
            char *next;
            if (!SpaceEndsInBuffer(p, end, &next)) break;
            cur = next;
        } else {
            child[0] = '?';
            // A member value that cannot be read finishes the document;
            // KTRNext does that.
            if (keyQuote) {
                entry = child;
                break;
            }
            // Nothing can begin here ("[]", "[1,]", or a stray byte): the
            // probe entry is popped and the container goes on or ends at
            // this byte.
            depth -= 1;
            balance -= 1;
            continue;
        }
        // The scalar has been consumed: its entry is popped.
        entry = nullptr;
        depth -= 1;
        balance -= 1;
    }

    doc->top = entry ? entry : top;
    doc->cursor = cur;
    doc->depth = depth;
    doc->balance = balance;
    doc->negative = negative;
}

} // namespace ktpull
