/* Scalar values: integers in the document's base, doubles, booleans, null,
 * and number texts that the host supplies. */
#include <cmath>
#include <cstring>

#include "emit.h"
#include "internal.h"
#include "ktexport.h"

namespace ktemit {
namespace {

/* A number writer: format(out) writes the value's text (at most
 * kNumberTextSize bytes) and returns its length. With room for all of it
 * the text is formatted straight into the buffer; otherwise into a scratch
 * that WriteFormatted writes as one piece. */
template <typename Format>
int32_t WriteNumber(const char *key, KTWDocument *doc, Format format)
{
    if (!IsWorking(doc)) return 0;
    uint32_t keyLength = KeyLength(key);
    if (DirectOutput::Fits(doc, PrefixMost(doc, key, keyLength) + kNumberTextSize)) {
        DirectOutput out(doc);
        WriteValuePrefix(out, doc, key, keyLength, PrefixForm::Value);
        uint32_t length = format(out.Cursor());
        out.Advance(length);
        return length != 0 ? 1 : 0;
    }
    char text[kNumberTextSize];
    return WriteFormatted(key, text, format(text), doc);
}

} // namespace
} // namespace ktemit

using namespace ktemit;

extern "C" {

KT_EXPORT int32_t KTWInt32(const char *key, int32_t value, KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    int32_t base = doc->base;
    return WriteNumber(key, doc, [&](char *out) { return FormatSigned(out, value, 32, base); });
}

KT_EXPORT int32_t KTWUInt32(const char *key, uint32_t value, KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    int32_t base = doc->base;
    return WriteNumber(key, doc, [&](char *out) { return FormatUnsigned(out, value, 32, base); });
}

KT_EXPORT int32_t KTWInt64(const char *key, int64_t value, KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    int32_t base = doc->base;
    return WriteNumber(key, doc, [&](char *out) { return FormatSigned(out, value, 64, base); });
}

KT_EXPORT int32_t KTWUInt64(const char *key, uint64_t value, KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    int32_t base = doc->base;
    return WriteNumber(key, doc, [&](char *out) { return FormatUnsigned(out, value, 64, base); });
}

KT_EXPORT int32_t KTWDouble(const char *key, double value, KTWDocument *doc)
{
    return WriteNumber(key, doc, [&](char *out) { return FormatExponent(out, value); });
}

KT_EXPORT int32_t KTWDoubleShortest(const char *key, double value, KTWDocument *doc)
{
    // JSON has no text for infinities and not-a-number values.
    if (!std::isfinite(value)) return 0;
    return WriteNumber(key, doc, [&](char *out) { return FormatShortest(out, value); });
}

KT_EXPORT int32_t KTWNumber(const char *key, const char *text, uint32_t length, KTWDocument *doc)
{
    if (text == nullptr || length == 0) return 0;
    return WriteFormatted(key, text, length, doc);
}

KT_EXPORT int32_t KTWBoolean(const char *key, int32_t value, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    uint32_t keyLength = KeyLength(key);
    return Emit(doc, PrefixMost(doc, key, keyLength) + 5, [&](auto &out) {
        WriteValuePrefix(out, doc, key, keyLength, PrefixForm::Value);
        if (value != 0)
            out.Bytes("true", 4);
        else
            out.Bytes("false", 5);
        return 1;
    });
}

KT_EXPORT int32_t KTWNull(const char *key, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    uint32_t keyLength = KeyLength(key);
    return Emit(doc, PrefixMost(doc, key, keyLength) + 4, [&](auto &out) {
        WriteValuePrefix(out, doc, nullptr, 0, PrefixForm::Value);
        if (key == nullptr) return out.Bytes("null", 4) ? 1 : 0;
        // The colon travels with the word: ":null" is one piece.
        out.String(key, keyLength, 1);
        return out.Bytes(":null", 5) ? 1 : 0;
    });
}

} // extern "C"
