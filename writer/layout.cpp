/* Where separators, line breaks, tabs and keys go; containers, strings and
 * raw values. The writer keeps no stack: four layout fields of the record
 * decide everything, and structure is the host's business. */
#include <cstring>

#include "emit.h"
#include "fast.h"
#include "internal.h"
#include "ktexport.h"

namespace ktemit {
namespace {

/* The fused open: false when the full path must run. */
inline bool FastOpen(const char *key, char bracket, KTWDocument *doc)
{
    if (doc->openString != 0) return false;
    uint32_t tabs = FastTabs(doc);
    char *out = FastRoom(doc, tabs, 1);
    if (out == nullptr || (out = FastComma(out, doc)) == nullptr) return false;
    if (doc->pretty != 0) {
        if (doc->atStart == 0) *out++ = '\n';
        out = FastPutTabs(out, tabs);
    }
    if (key != nullptr && (out = FastPutKey(out, key)) == nullptr) return false;
    *out++ = bracket;
    if (doc->pretty != 0) doc->atStart = 0;
    OpenLevel(doc);
    doc->first = 1;
    FastCommit(doc, out);
    return true;
}

/* The full paths live apart from the fused ones, so that the common call
 * saves no registers for them. */
[[gnu::noinline]] int32_t OpenContainerFull(const char *key, char bracket, KTWDocument *doc)
{
    if (!BeginPrefix(doc, key)) return 0;
    uint32_t keyLength = KeyLength(key);
    return Emit(doc, PrefixMost(doc, key, keyLength) + 1, [&](auto &out) {
        WriteValuePrefix(out, doc, key, keyLength, PrefixForm::Container);
        doc->first = 1;
        return out.Bytes(&bracket, 1) ? 1 : 0;
    });
}

inline int32_t OpenContainer(const char *key, char bracket, KTWDocument *doc)
{
    // Must come first, since FastOpen reads the record without a null check.
    if (!IsWorking(doc)) return 0;
    if (FastOpen(key, bracket, doc)) return 1;
    return OpenContainerFull(key, bracket, doc);
}

/* A close after its depth has been lowered. */
[[gnu::noinline]] int32_t CloseContainerFull(char bracket, KTWDocument *doc)
{
    if (!ReleaseHeld(doc)) return 0;
    return Emit(doc, PrefixMost(doc, nullptr, 0), [&](auto &out) {
        if (doc->pretty != 0) {
            out.Byte('\n');
            out.Tabs(doc->depth);
        }
        doc->first = 0;
        return out.Bytes(&bracket, 1) ? 1 : 0;
    });
}

inline int32_t CloseContainer(char bracket, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    // A close never takes up a pending key; one is only pending while
    // first is set.
    if (doc->first != 0 && !PendingKeyAllows(doc, false)) return 0;
    if (doc->depth > 0) doc->depth -= 1;
    uint32_t tabs = FastTabs(doc);
    char *out = doc->openString == 0 ? FastRoom(doc, tabs, 1) : nullptr;
    if (out == nullptr) return CloseContainerFull(bracket, doc);
    if (doc->pretty != 0) {
        *out++ = '\n';
        out = FastPutTabs(out, tabs);
    }
    *out++ = bracket;
    doc->first = 0;
    FastCommit(doc, out);
    return 1;
}

[[gnu::noinline]] int32_t WriteStringFull(const char *key, const char *text, uint32_t length,
                                          int32_t last, KTWDocument *doc)
{
    bool prefix = doc->openString == 0;
    if (prefix && !BeginPrefix(doc, key)) return 0;
    uint32_t keyLength = prefix ? KeyLength(key) : 0;
    uint64_t most = (prefix ? PrefixMost(doc, key, keyLength) : 0) + StringMost(length);
    return Emit(doc, most, [&](auto &out) {
        if (prefix) WriteValuePrefix(out, doc, key, keyLength, PrefixForm::Value);
        // 0 when the document failed while the prefix was written.
        return out.String(text, length, last);
    });
}

} // namespace

int32_t WriteFormatted(const char *key, const char *text, uint32_t length, KTWDocument *doc)
{
    if (!IsWorking(doc) || !BeginPrefix(doc, key)) return 0;
    uint32_t keyLength = KeyLength(key);
    return Emit(doc, PrefixMost(doc, key, keyLength) + length, [&](auto &out) {
        WriteValuePrefix(out, doc, key, keyLength, PrefixForm::Value);
        if (length == 0) return 0;
        return out.Bytes(text, length) ? 1 : 0;
    });
}

} // namespace ktemit

using namespace ktemit;

extern "C" {

KT_EXPORT int32_t KTWOpenArray(const char *key, KTWDocument *doc)
{
    return OpenContainer(key, '[', doc);
}

KT_EXPORT int32_t KTWOpenObject(const char *key, KTWDocument *doc)
{
    return OpenContainer(key, '{', doc);
}

// Neither close checks which bracket was opened; both only lower the shared depth.
KT_EXPORT int32_t KTWCloseArray(KTWDocument *doc)
{
    return CloseContainer(']', doc);
}

KT_EXPORT int32_t KTWCloseObject(KTWDocument *doc)
{
    return CloseContainer('}', doc);
}

KT_EXPORT int32_t KTWStringN(const char *key, const char *text, uint32_t length, int32_t last,
                             KTWDocument *doc)
{
    if (!IsWorking(doc) || text == nullptr) return 0;
    if (StrictText(doc) &&
        !StrictAccepts(doc->openString != 0 ? HeldBytes(doc) : nullptr, text, length, last)) {
        FailText(doc);
        return 0;
    }
    // A continuation piece carries no prefix; its key is ignored.
    if (doc->openString == 0) {
        if (FastValue(doc, key, StringMost(length),
                      [&](char *out) { return StoreString(out, doc, text, length, last); }))
            return 1;
    } else if (char *out = FastRoom(doc, 0, StringMost(length))) {
        FastCommit(doc, StoreString(out, doc, text, length, last));
        return 1;
    }
    return WriteStringFull(key, text, length, last, doc);
}

KT_EXPORT int32_t KTWString(const char *key, const char *text, int32_t last, KTWDocument *doc)
{
    // With last non-zero this still closes an open string, or writes an empty one if none is open.
    if (text == nullptr) return KTWStringN(key, "", 0, last, doc);
    return KTWStringN(key, text, static_cast<uint32_t>(std::strlen(text)), last, doc);
}

KT_EXPORT int32_t KTWKeyN(const char *key, uint32_t length, KTWDocument *doc)
{
    if (key == nullptr) {
        if (length != 0) return 0;
        key = "";
    }
    if (!BeginCall(doc) || !PendingKeyAllows(doc, false) || !KeyAllowed(doc, key, length))
        return 0;
    return Emit(doc, PrefixMost(doc, key, length), [&](auto &out) {
        // A member's layout is a value's: the key has no other.
        WriteLayout(out, doc, PrefixForm::Value);
        int32_t taken = WriteKey(out, key, length) ? 1 : 0;
        doc->first = 1; // no comma between the colon and the value
        SetKeyPending(doc, true);
        return taken;
    });
}

KT_EXPORT int32_t KTWRawValue(const char *key, const char *text, int32_t last, KTWDocument *doc)
{
    if (text == nullptr || !BeginCall(doc)) return 0;
    bool prefix = doc->openString == 0;
    if (prefix && !PendingKeyAllows(doc, key == nullptr)) return 0;
    uint32_t keyLength = prefix ? KeyLength(key) : 0;
    if (prefix && !KeyAllowed(doc, key, keyLength)) return 0;
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    uint64_t most = (prefix ? PrefixMost(doc, key, keyLength) : 0) + length;
    return Emit(doc, most, [&](auto &out) {
        if (prefix) WriteValuePrefix(out, doc, key, keyLength, PrefixForm::Raw);
        doc->openString = last == 0 ? 1 : 0;
        return out.Bytes(text, length) ? 1 : 0;
    });
}

} // extern "C"
