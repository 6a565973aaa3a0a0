// The stack of value entries at the low end of the area, and the
// tokenizer that classifies a value by its first byte.
#include <string.h>

#include "internal.h"
#include "scan.h"

namespace ktpull {

void SkipWhitespaceRefilling(KTRDocument *doc) {
    while (RefillBuffer(doc) > 0) {
        char *p = SkipSpaceRun(doc->cursor, doc->end);
        doc->cursor = p;
        if (p < doc->end && *p != '\0') return;
    }
}

namespace {

// Skips white space and '#' comments up to where the value begins. A
// comment runs to a line feed; a NUL inside it is part of it.
void SkipToValue(KTRDocument *doc) {
    for (;;) {
        SkipWhitespace(doc);
        if (CursorByte(doc) != '#') return;
        for (;;) {
            char *newline = static_cast<char *>(
                memchr(doc->cursor, '\n', static_cast<size_t>(doc->end - doc->cursor)));
            if (newline) {
                doc->cursor = newline;
                break;
            }
            doc->cursor = doc->end;
            if (RefillBuffer(doc) <= 0) break;
        }
    }
}

} // namespace

int32_t PushValue(KTRDocument *doc) { return PushValueAt(EntryEnd(doc->top, doc), doc); }

int32_t PushValueAt(char *entry, KTRDocument *doc) {
    doc->top = entry;
    doc->depth += 1;
    doc->balance += 1;
    doc->negative = 0;
    if (doc->depth >= doc->maxDepth) return -1;

    // A waiting key's entry already stands here; otherwise a provisional
    // entry keeps the stack end defined while refills run.
    if (!doc->keyEnd) {
        entry[0] = '?';
        entry[1] = '\0';
    }

    SkipToValue(doc);

    char code;
    switch (CursorByte(doc)) {
    case '"':
        code = 'S';
        doc->cursor += 1;
        break;
    case '-':
        code = 'N';
        doc->cursor += 1;
        doc->negative = 1;
        break;
    case '+': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        code = 'N';
        break;
    case 'T': case 't':
        code = 'T';
        break;
    case 'F': case 'f':
        code = 'F';
        break;
    case 'N': case 'n':
        code = '0';
        break;
    case '[':
        code = 'A';
        *doc->cursor = ',';  // so the first child follows a comma like the rest
        break;
    case '{':
        code = 'O';
        *doc->cursor = ',';
        break;
    default:
        code = '?';
        break;
    }
    entry[0] = code;
    return 0;
}

} // namespace ktpull
