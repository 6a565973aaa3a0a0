/*
 * Runs the validator over a text served from memory and gathers everything it reports into one
 * Outcome. Validate pulls through KTRValidatorRead, which fetches its input from ChunkRead; the
 * ChunkSource they share holds the read position and counts calls that come too late. Show makes
 * texts printable for failure messages.
 */
#include "validate_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace validate_test {

namespace {

struct ChunkSource {
    const std::string *text;
    size_t at = 0;
    uint32_t chunk = 0;
    bool ended = false;
    int callsAfterEnd = 0;
};

// Hands over the smallest of the capacity, the bytes left and the chunk size, where chunk 0 sets
// no limit. Text "abcde" with chunk 2 arrives as 2, 2, 1 and then 0 bytes.
int32_t ChunkRead(void *destination, uint32_t capacity, uint32_t, void *data)
{
    auto *s = static_cast<ChunkSource *>(data);
    if (s->ended)
        ++s->callsAfterEnd;
    size_t n = std::min<size_t>(capacity, s->text->size() - s->at);
    if (s->chunk)
        n = std::min<size_t>(n, s->chunk);
    if (n == 0) {
        s->ended = true;
        return 0;
    }
    std::memcpy(destination, s->text->data() + s->at, n);
    s->at += n;
    return (int32_t)n;
}

} // namespace

Outcome Validate(const std::string &text, uint32_t flags, uint32_t maxDepth, uint32_t chunk,
            uint32_t capacity)
{
    ChunkSource source{&text, 0, chunk};
    KTRValidator *v = KTROpenValidator(ChunkRead, &source, maxDepth, flags);
    Outcome out;
    if (!v) {
        out.status = -99;
        return out;
    }
    std::vector<char> buffer(capacity);
    uint64_t values = 0;
    // Keeps reading until three reads have given no bytes, so the reads after the first such one
    // show whether the validator goes back to its source.
    for (int zeros = 0; zeros < 3;) {
        int32_t got = KTRValidatorRead(buffer.data(), capacity, 0, v);
        if (got > 0)
            out.delivered.append(buffer.data(), (size_t)got);
        else
            ++zeros; // reads after the end or a fault must stay 0
        // The count of complete values never goes back, nor beyond the bytes.
        if (KTRValidatorValues(v) < values || KTRValidatorValueEnd(v) > text.size())
            out.status = -98;
        values = KTRValidatorValues(v);
        if (KTRValidatorStatus(v) == KTR_VALID_FAULT && !source.ended)
            source.ended = true; // from here on every source call counts
    }
    // A -98 set in the loop survives, since only 0 is replaced.
    if (out.status == 0)
        out.status = KTRValidatorStatus(v);
    out.message = KTRValidatorMessage(v);
    out.offset = KTRValidatorOffset(v);
    out.line = KTRValidatorLine(v);
    out.column = KTRValidatorColumn(v);
    out.values = KTRValidatorValues(v);
    out.valueEnd = KTRValidatorValueEnd(v);
    // After the end was reported once, no further call may reach the source.
    out.sourceCallsAfterStop = source.callsAfterEnd;
    KTRCloseValidator(v);
    return out;
}

std::string Show(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped too, as \x5C, so a literal one can't be mistaken for the start
        // of an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += (char)c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace validate_test
