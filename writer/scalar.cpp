/* Scalar values: integers in the document's base, doubles, booleans, null,
 * and number texts that the host supplies. */
#include <cmath>
#include <cstring>

#include "decimal.h"
#include "emit.h"
#include "fast.h"
#include "internal.h"
#include "ktexport.h"

namespace ktemit {
namespace {

/* A number writer: format(out) writes the value's text (at most
 * kNumberTextSize bytes) and returns its length. With room for all of it
 * the text is formatted straight into the buffer (by the fused path when
 * the key allows); otherwise into a scratch that WriteFormatted writes as
 * one piece. */
template <typename Format>
[[gnu::noinline]] int32_t WriteNumberFull(const char *key, KTWDocument *doc, Format format)
{
    if (!BeginPrefix(doc, key)) return 0;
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

/* The full path lives apart, so that the fused one saves no registers for
 * it. */
template <typename Format>
[[gnu::always_inline]] inline int32_t WriteNumber(const char *key, KTWDocument *doc, Format format)
{
    if (!IsWorking(doc)) return 0;
    uint32_t length = 0;
    if (FastValue(doc, key, kNumberTextSize, [&](char *out) { return out + (length = format(out)); }))
        return length != 0 ? 1 : 0;
    return WriteNumberFull(key, doc, format);
}

[[gnu::noinline]] int32_t WriteBooleanFull(const char *key, int32_t value, KTWDocument *doc)
{
    if (!BeginPrefix(doc, key)) return 0;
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

[[gnu::noinline]] int32_t WriteNullFull(const char *key, KTWDocument *doc)
{
    if (!BeginPrefix(doc, key)) return 0;
    uint32_t keyLength = KeyLength(key);
    return Emit(doc, PrefixMost(doc, key, keyLength) + 4, [&](auto &out) {
        WriteValuePrefix(out, doc, nullptr, 0, PrefixForm::Value);
        if (key == nullptr) return out.Bytes("null", 4) ? 1 : 0;
        // The colon travels with the word: ":null" is one piece.
        out.String(key, keyLength, 1);
        return out.Bytes(":null", 5) ? 1 : 0;
    });
}

/* Every base but octal and hexadecimal writes decimal. */
inline bool IsDecimal(int32_t base)
{
    return base != 8 && base != 16;
}

} // namespace
} // namespace ktemit

using namespace ktemit;

extern "C" {

KT_EXPORT int32_t KTWInt32(const char *key, int32_t value, KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    int32_t base = doc->base;
    return WriteNumber(key, doc, [&](char *out) {
        return IsDecimal(base) ? FormatDecimalSigned(out, value) : FormatSigned(out, value, 32, base);
    });
}

KT_EXPORT int32_t KTWUInt32(const char *key, uint32_t value, KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    int32_t base = doc->base;
    return WriteNumber(key, doc, [&](char *out) {
        return IsDecimal(base) ? FormatDecimal(out, value) : FormatUnsigned(out, value, 32, base);
    });
}

KT_EXPORT int32_t KTWInt64(const char *key, int64_t value, KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    int32_t base = doc->base;
    return WriteNumber(key, doc, [&](char *out) {
        return IsDecimal(base) ? FormatDecimalSigned(out, value) : FormatSigned(out, value, 64, base);
    });
}

KT_EXPORT int32_t KTWUInt64(const char *key, uint64_t value, KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    int32_t base = doc->base;
    return WriteNumber(key, doc, [&](char *out) {
        return IsDecimal(base) ? FormatDecimal(out, value) : FormatUnsigned(out, value, 64, base);
    });
}

KT_EXPORT int32_t KTWDouble(const char *key, double value, KTWDocument *doc)
{
    // JSON has no text for infinities and not-a-number values.
    if (!std::isfinite(value)) return 0;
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
    if (text == nullptr || length == 0 || !IsWorking(doc)) return 0;
    if (FastValue(doc, key, length, [&](char *out) {
            std::memcpy(out, text, length);
            return out + length;
        }))
        return 1;
    return WriteFormatted(key, text, length, doc);
}

KT_EXPORT int32_t KTWBoolean(const char *key, int32_t value, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    if (FastValue(doc, key, 5, [&](char *out) {
            // Five bytes either way: "true" with its NUL, which is written over.
            std::memcpy(out, value != 0 ? "true" : "false", 5);
            return out + (value != 0 ? 4 : 5);
        }))
        return 1;
    return WriteBooleanFull(key, value, doc);
}

KT_EXPORT int32_t KTWNull(const char *key, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    if (FastValue(doc, key, 4, [](char *out) {
            std::memcpy(out, "null", 4);
            return out + 4;
        }))
        return 1;
    return WriteNullFull(key, doc);
}

} // extern "C"
