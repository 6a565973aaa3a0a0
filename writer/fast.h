/* Private to ktemit: the fused path of the common call. A working,
 * buffered document whose free room holds the most the call can write gets
 * its prefix (comma, line break, tabs, key) and value stored straight into
 * the buffer behind one room check: no sink could tell these bytes from
 * the pieces they stand for, since a buffer that has room does not drain.
 *
 * The key's length is found while it is copied, so the room check counts
 * a window of kKeyWindow key bytes instead. A key that is longer, or has a
 * byte that needs escaping, sends the call to the full path; nothing of
 * the record has changed by then (the bytes stored behind the buffered ones
 * are not part of the text and are written over). */
#ifndef KTEMIT_FAST_H
#define KTEMIT_FAST_H

#include <cstdint>
#include <cstring>

#include "internal.h"

namespace ktemit {

constexpr uint32_t kKeyWindow = 64;
/* Word stores (tabs, digits) may reach this far beyond what they keep. */
constexpr uint32_t kFastSlack = 16;

/* Bytes that a key copies unchanged: 0x20 to 0x7f but quote and backslash
 * (NUL, which ends the key, is not among them). */
struct PlainKeyTable {
    bool plain[256];
    constexpr PlainKeyTable() : plain()
    {
        for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
    }
};
inline constexpr PlainKeyTable kPlainKey{};

/* Keys are judged and copied 16 bytes at a time where a block of 16 cannot
 * cross a page end (4096 bytes, the smallest page of the targets with
 * SSE2): a block starts at a byte of the key, so the bytes it reads behind
 * the key's NUL lie on that byte's page. AddressSanitizer counts them as
 * read past the object, so its builds take the byte loop only; valgrind's
 * memcheck, which knows heap blocks to the byte, reports a block that
 * reaches past the end of one. */
#if defined(KTJSON_SSE2) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define KTEMIT_KEY_BLOCKS 1
#endif
#else
#define KTEMIT_KEY_BLOCKS 1
#endif
#endif
#if defined(KTEMIT_KEY_BLOCKS)
constexpr uintptr_t kPageSize = 4096;
#endif

/* Tab count of the indentation: the depth when the document is pretty and
 * the depth positive. */
inline uint32_t FastTabs(const KTWDocument *doc)
{
    return doc->pretty != 0 && doc->depth > 0 ? static_cast<uint32_t>(doc->depth) : 0;
}

/* Where a call may store up to most bytes after a prefix of tabs tabs (and
 * a key when it has one), or nullptr when the full path must run. */
inline char *FastRoom(KTWDocument *doc, uint32_t tabs, uint64_t most)
{
    if (!kFastPaths || doc->writeCallback == nullptr || doc->bufferSize == 0) return nullptr;
    // Comma, line break, quotes and colon of a key, and the store slack.
    uint64_t need = uint64_t{tabs} + most + (5 + kKeyWindow + kFastSlack);
    if (need > doc->bufferSize - doc->buffered) return nullptr;
    return doc->buffer + doc->buffered;
}

inline char *FastPutTabs(char *out, uint32_t count)
{
    if (count <= 32) {
        constexpr uint64_t kTabs = 0x0909090909090909u;
        for (uint32_t i = 0; i < count; i += 8) std::memcpy(out + i, &kTabs, 8);
    } else {
        std::memset(out, '\t', count);
    }
    return out + count;
}

/* The key in quotes and its colon; nullptr when it is too long or needs
 * escaping. The key's end is found while it is copied, a block of 16 or
 * four bytes to a window check. */
[[gnu::always_inline]] inline char *FastPutKey(char *out, const char *key)
{
    const unsigned char *k = reinterpret_cast<const unsigned char *>(key);
    *out++ = '"';
    uint32_t i = 0;
    bool judged = false;
#if defined(KTEMIT_KEY_BLOCKS)
    // Blocks while they cannot cross a page end, stored whole like the
    // bytes below; the byte loop takes over where one could.
    while (i < kKeyWindow && (reinterpret_cast<uintptr_t>(k + i) & (kPageSize - 1)) <= kPageSize - 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(k + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
        if (uint32_t mask = static_cast<uint32_t>(SpecialMask(bytes))) {
            i += static_cast<uint32_t>(__builtin_ctz(mask));
            judged = true;
            break;
        }
        i += 16;
    }
#endif
    while (!judged) {
        if (i == kKeyWindow) return nullptr;
        unsigned char c;
        // Each byte is stored before it is judged: a NUL or a byte that
        // needs escaping is written over or abandoned with the call.
        c = k[i], out[i] = static_cast<char>(c);
        if (!kPlainKey.plain[c]) break;
        c = k[i + 1], out[i + 1] = static_cast<char>(c);
        if (!kPlainKey.plain[c]) { i += 1; break; }
        c = k[i + 2], out[i + 2] = static_cast<char>(c);
        if (!kPlainKey.plain[c]) { i += 2; break; }
        c = k[i + 3], out[i + 3] = static_cast<char>(c);
        if (!kPlainKey.plain[c]) { i += 3; break; }
        i += 4;
    }
    if (k[i] != 0) return nullptr;
    out += i;
    out[0] = '"';
    out[1] = ':';
    return out + 2;
}

/* The comma of a fused prefix when one is due; nullptr while a key is
 * pending, which only the full path takes up. A key is only pending while
 * first is set, so a call after a comma pays nothing for it, and the first
 * value of a container one load. */
[[gnu::always_inline]] inline char *FastComma(char *out, const KTWDocument *doc)
{
    if (__builtin_expect(doc->first == 0, 1)) {
        *out = ',';
        return out + 1;
    }
    return KeyPending(doc) ? nullptr : out;
}

/* The prefix of a value (not a container): comma, line break and tabs when
 * pretty, the key. Stores from out; nullptr when the key or a pending one
 * needs the full path. The record is not touched. */
[[gnu::always_inline]] inline char *FastValuePrefix(char *out, const KTWDocument *doc,
                                                    uint32_t tabs, const char *key)
{
    if ((out = FastComma(out, doc)) == nullptr) return nullptr;
    if (doc->pretty != 0) {
        *out++ = '\n';
        out = FastPutTabs(out, tabs);
    }
    if (key != nullptr) out = FastPutKey(out, key);
    return out;
}

/* The end of a fused call: the stored bytes join the buffered ones. */
inline void FastCommit(KTWDocument *doc, char *end)
{
    doc->buffered = static_cast<uint32_t>(end - doc->buffer);
    *end = '\0';
}

/* The fused value call: put(out) stores the value from out and returns
 * its end, at most most bytes on. false when the full path must run, as it
 * must while a string is open (bytes it holds back come first, and a key
 * then continues the string) or a key is pending. */
template <typename Put>
[[gnu::always_inline]] inline bool FastValue(KTWDocument *doc, const char *key, uint64_t most,
                                             Put put)
{
    if (doc->openString != 0) return false;
    uint32_t tabs = FastTabs(doc);
    char *room = FastRoom(doc, tabs, most);
    if (room == nullptr) return false;
    char *out = FastValuePrefix(room, doc, tabs, key);
    if (out == nullptr) return false;
    doc->first = 0;
    FastCommit(doc, put(out));
    return true;
}

} // namespace ktemit

#endif
