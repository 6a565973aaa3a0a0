/* Where separators, line breaks, tabs and keys go; containers, strings and
 * raw values. The writer keeps no stack: four layout fields of the record
 * decide everything, and structure is the host's business. */
#include <climits>
#include <cstring>

#include "internal.h"
#include "ktexport.h"

namespace ktemit {
namespace {

/* One tab per level, each its own piece; a buffered document with room for
 * all of them gets them in one copy, which the sink cannot tell apart. */
void WriteTabs(KTWDocument *doc, int32_t count)
{
    if (count <= 0) return;
    uint32_t tabs = static_cast<uint32_t>(count);
    if (doc->bufferSize != 0 && doc->writeCallback != nullptr &&
        tabs <= doc->bufferSize - doc->buffered) {
        std::memset(doc->buffer + doc->buffered, '\t', tabs);
        doc->buffered += tabs;
        doc->buffer[doc->buffered] = '\0';
        return;
    }
    for (uint32_t i = 0; i < tabs; ++i) WriteByte(doc, '\t');
}

void WriteKey(KTWDocument *doc, const char *key)
{
    if (key == nullptr) return;
    WriteEscaped(key, static_cast<uint32_t>(std::strlen(key)), 1, doc);
    WriteByte(doc, ':');
}

int32_t OpenContainer(const char *key, char bracket, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    WriteValuePrefix(doc, key, PrefixForm::Container);
    doc->first = 1;
    return WriteByte(doc, bracket) == 1 ? 1 : 0;
}

int32_t CloseContainer(char bracket, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    if (doc->depth > 0) doc->depth -= 1;
    if (doc->pretty != 0) {
        WriteByte(doc, '\n');
        WriteTabs(doc, doc->depth);
    }
    doc->first = 0;
    return WriteByte(doc, bracket) == 1 ? 1 : 0;
}

} // namespace

void WriteValueSeparator(KTWDocument *doc)
{
    if (doc->first == 0) WriteByte(doc, ',');
    if (doc->pretty != 0) {
        WriteByte(doc, '\n');
        WriteTabs(doc, doc->depth);
    }
    doc->first = 0;
}

void WriteValuePrefix(KTWDocument *doc, const char *key, PrefixForm form)
{
    switch (form) {
    case PrefixForm::Value:
        WriteValueSeparator(doc);
        break;
    case PrefixForm::Container:
        if (doc->first == 0) WriteByte(doc, ',');
        if (doc->pretty != 0) {
            if (doc->atStart == 0) WriteByte(doc, '\n');
            doc->atStart = 0;
            WriteTabs(doc, doc->depth);
        }
        // Saturates rather than overflowing at a depth no document reaches.
        if (doc->depth < INT32_MAX) doc->depth += 1;
        break;
    case PrefixForm::Raw:
        if (doc->first == 0) WriteByte(doc, ',');
        if (doc->pretty != 0) WriteByte(doc, '\n');
        doc->first = 0;
        break;
    }
    WriteKey(doc, key);
}

int32_t WriteFormatted(const char *key, const char *text, uint32_t length, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    WriteValuePrefix(doc, key, PrefixForm::Value);
    if (length == 0) return 0;
    return WriteBytes(doc, text, length) == length ? 1 : 0;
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
    // A continuation piece carries no prefix; its key is ignored.
    if (doc->openString == 0) WriteValuePrefix(doc, key, PrefixForm::Value);
    return WriteEscaped(text, length, last, doc);
}

KT_EXPORT int32_t KTWString(const char *key, const char *text, int32_t last, KTWDocument *doc)
{
    if (text == nullptr) return KTWStringN(key, "", 0, last, doc);
    return KTWStringN(key, text, static_cast<uint32_t>(std::strlen(text)), last, doc);
}

KT_EXPORT int32_t KTWRawValue(const char *key, const char *text, int32_t last, KTWDocument *doc)
{
    if (!IsWorking(doc) || text == nullptr) return 0;
    if (doc->openString == 0) WriteValuePrefix(doc, key, PrefixForm::Raw);
    doc->openString = last == 0 ? 1 : 0;
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    return WriteBytes(doc, text, length) == length ? 1 : 0;
}

} // extern "C"
