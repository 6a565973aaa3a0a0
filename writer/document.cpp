/* The writer's record: open, close, the FILE callback and WriteBytes, the
 * one routine through which all output reaches the host's sink. */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "ktbase.h"
#include "ktexport.h"

namespace ktemit {
namespace {

/* The most one call offers the sink: its count must fit the signed result.
 * A longer piece is offered in parts, as a partial take is. */
constexpr uint32_t kSinkMost = INT32_MAX;

/* Offers up to kSinkMost of length bytes; the sink's count held to its
 * contract: a negative count took nothing, and more than was offered took
 * exactly what was offered. Every call of the sink but the one for an
 * empty unbuffered piece passes here. */
uint32_t CallSink(KTWDocument *doc, const void *data, uint32_t length)
{
    uint32_t offered = length < kSinkMost ? length : kSinkMost;
    int32_t result = doc->writeCallback(data, offered, doc->userData);
    if (result <= 0) return 0;
    uint32_t took = static_cast<uint32_t>(result);
    return took < offered ? took : offered;
}

/* Offers the pending bytes to the sink until the room made is enough for
 * the need bytes still to come (or nothing is pending), then moves what is
 * left to the front. false when the sink refused: the document has failed. */
bool DrainForRoom(KTWDocument *doc, uint32_t need)
{
    uint32_t drained = 0;
    while (drained < doc->buffered && doc->bufferSize - doc->buffered + drained < need) {
        uint32_t took = CallSink(doc, doc->buffer + drained, doc->buffered - drained);
        if (took == 0) {
            doc->buffered -= drained;
            doc->writeCallback = nullptr;
            return false;
        }
        drained += took;
    }
    doc->buffered -= drained;
    if (drained != 0 && doc->buffered != 0)
        std::memmove(doc->buffer, doc->buffer + drained, doc->buffered);
    return true;
}

/* An unbuffered piece is offered until the sink has taken all of it; a
 * sink that takes nothing of a non-empty piece fails the document, as a
 * refused drain fails a buffered one. An empty piece is one call whose
 * result means nothing. */
uint32_t WriteUnbuffered(KTWDocument *doc, const char *bytes, uint32_t length)
{
    if (length == 0) {
        doc->writeCallback(bytes, 0, doc->userData);
        return 0;
    }
    uint32_t taken = 0;
    while (taken < length) {
        uint32_t took = CallSink(doc, bytes + taken, length - taken);
        if (took == 0) {
            doc->writeCallback = nullptr;
            break;
        }
        taken += took;
    }
    return taken;
}

} // namespace

uint32_t WriteBytesSlow(KTWDocument *doc, const void *data, uint32_t length)
{
    if (doc == nullptr || doc->writeCallback == nullptr) return 0;
    if (doc->bufferSize == 0) return WriteUnbuffered(doc, static_cast<const char *>(data), length);

    const char *bytes = static_cast<const char *>(data);
    uint32_t taken = 0;
    while (length != 0) {
        uint32_t room = doc->bufferSize - doc->buffered;
        if (room != 0) {
            uint32_t n = length < room ? length : room;
            std::memcpy(doc->buffer + doc->buffered, bytes, n);
            doc->buffered += n;
            taken += n;
            bytes += n;
            length -= n;
        }
        if (!DrainForRoom(doc, length)) return taken;
        // Only an emptied buffer can be too small for the rest: hand it
        // over whole rather than in buffer-sized parts (in parts of
        // kSinkMost when longer, each taken whole). A refusal or a partial
        // take here is no failure; the loop sends the rest through the
        // buffer.
        uint32_t took = kSinkMost;
        while (took == kSinkMost && length > doc->bufferSize - doc->buffered) {
            took = CallSink(doc, bytes, length);
            taken += took;
            bytes += took;
            length -= took;
        }
    }
    doc->buffer[doc->buffered] = '\0';
    return taken;
}

} // namespace ktemit

using namespace ktemit;

extern "C" {

KT_EXPORT KTWDocument *_KTWOpenDocumentEx(int32_t pretty, KTWWriteCallback writeCallback,
                                          void *userData, uint32_t size, uint32_t flags)
{
    if (writeCallback == nullptr || (flags & ~uint32_t{KTW_STRICT_UTF8}) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    uint32_t allocation = size >= kMinimumSize ? size : kMinimumSize;
    // The real header is wider than the nominal one, and the private bytes
    // follow the reserve; a size whose enlarged allocation no longer fits
    // the allocator's 32-bit size cannot be had.
    constexpr uint32_t kBeyond = kHeaderExtra + kPrivateSize;
    if (allocation > UINT32_MAX - kBeyond) {
        errno = ENOMEM;
        return nullptr;
    }
    allocation += kBeyond;
    void *block = MemMallocEx(nullptr, allocation, &allocation, 1, 0);
    if (block == nullptr) return nullptr;

    // The header and the first reserve bytes: the empty buffer reads as "".
    std::memset(block, 0, offsetof(KTWDocument, buffer) + kReserve);
    KTWDocument *doc = static_cast<KTWDocument *>(block);
    doc->writeCallback = writeCallback;
    doc->userData = userData;
    doc->bufferSize = size != 0 ? allocation - kBeyond - kMinimumSize : 0;
    std::memset(HeldBytes(doc), 0, kHeldMost);
    std::memset(PrivateBytes(doc), 0, kPrivateSize);
    PrivateBytes(doc)[1] = static_cast<unsigned char>(flags);
    doc->pretty = pretty;
    doc->base = 10;
    doc->first = 1;
    doc->atStart = 1;
    return doc;
}

KT_EXPORT KTWDocument *_KTWOpenDocument(int32_t pretty, KTWWriteCallback writeCallback,
                                        void *userData, uint32_t size)
{
    return _KTWOpenDocumentEx(pretty, writeCallback, userData, size, 0);
}

KT_EXPORT int32_t KTWFault(const KTWDocument *doc)
{
    if (doc == nullptr || doc->writeCallback != nullptr) return KTW_FAULT_NONE;
    unsigned char why = static_cast<unsigned char>(doc->buffer[doc->bufferSize + kReserve + 2]);
    return why != 0 ? why : KTW_FAULT_WRITE;
}

KT_EXPORT int32_t KTWCloseDocument(KTWDocument *doc)
{
    if (doc == nullptr) return 0;
    // A string left open inside a character: its bytes are written first;
    // a strict document drops them, flushes the rest, and the close fails.
    bool cut = false;
    if (IsWorking(doc) && doc->openString != 0) {
        if (StrictText(doc))
            cut = ForgetHeld(doc);
        else
            WriteHeldMalformed(doc);
    }
    if (doc->bufferSize != 0) {
        uint32_t drained = 0;
        while (doc->writeCallback != nullptr && drained < doc->buffered) {
            uint32_t took = CallSink(doc, doc->buffer + drained, doc->buffered - drained);
            if (took == 0) doc->writeCallback = nullptr;
            drained += took;
        }
    }
    if (doc->closeCallback != nullptr) doc->closeCallback(doc->closeData);
    int32_t result = doc->writeCallback != nullptr && !cut ? 1 : 0;
    std::free(doc);
    return result;
}

KT_EXPORT int32_t KTWFileCallback(const void *data, uint32_t length, void *file)
{
    if (file == nullptr) return 0;
    // The count must fit the signed result; the rest is offered again (the
    // writer offers no more, but a host may call this itself).
    if (length > INT32_MAX) length = INT32_MAX;
    return static_cast<int32_t>(std::fwrite(data, 1, length, static_cast<FILE *>(file)));
}

} // extern "C"
