/* Private to ktemit: the two ways a call's output can go, and the value
 * prefix written once for both.
 *
 * Pieces: every piece (each layout byte, tab, run, escape, quote, word)
 * is its own WriteBytes call. This is the call sequence an unbuffered
 * sink sees, and what a buffered one sees when its buffer must drain.
 *
 * Direct: when a buffered document's free room holds the most that the
 * call can write, every one of those pieces would only be copied into the
 * buffer; the bytes are then stored straight there, which no sink can tell
 * apart. */
#ifndef KTEMIT_EMIT_H
#define KTEMIT_EMIT_H

#include <cstdint>
#include <cstring>

#include "internal.h"

namespace ktemit {

class PieceOutput {
  public:
    explicit PieceOutput(KTWDocument *doc) : doc_(doc) {}
    void Byte(char byte) { WriteByte(doc_, byte); }
    void Tabs(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) WriteByte(doc_, '\t');
    }
    // 0 when the document had failed before the piece.
    int32_t String(const char *text, uint32_t length, int32_t last)
    {
        return WriteEscaped(text, length, last, doc_);
    }
    // true when all length bytes were taken.
    bool Bytes(const void *data, uint32_t length) { return WriteBytes(doc_, data, length) == length; }

  private:
    KTWDocument *doc_;
};

class DirectOutput {
  public:
    /* Whether a working, buffered document has room for most bytes (and
     * so, by the reserve, for the NUL behind them). */
    static bool Fits(const KTWDocument *doc, uint64_t most)
    {
        return kFastPaths && doc->bufferSize != 0 && doc->writeCallback != nullptr &&
               most <= doc->bufferSize - doc->buffered;
    }
    explicit DirectOutput(KTWDocument *doc) : doc_(doc), out_(doc->buffer + doc->buffered) {}
    DirectOutput(const DirectOutput &) = delete;
    DirectOutput &operator=(const DirectOutput &) = delete;
    ~DirectOutput()
    {
        doc_->buffered = static_cast<uint32_t>(out_ - doc_->buffer);
        doc_->buffer[doc_->buffered] = '\0';
    }

    void Byte(char byte) { *out_++ = byte; }
    void Tabs(int32_t count)
    {
        if (count <= 0) return;
        if (count <= 8) { // the usual depths: cheaper than a call
            for (int32_t i = 0; i < count; ++i) out_[i] = '\t';
        } else {
            std::memset(out_, '\t', static_cast<uint32_t>(count));
        }
        out_ += count;
    }
    int32_t String(const char *text, uint32_t length, int32_t last)
    {
        out_ = StoreString(out_, doc_, text, length, last);
        return 1;
    }
    bool Bytes(const void *data, uint32_t length)
    {
        if (length != 0) std::memcpy(out_, data, length);
        out_ += length;
        return true;
    }
    // For text formatted in place: where it goes, then how long it was.
    char *Cursor() const { return out_; }
    void Advance(uint32_t length) { out_ += length; }

  private:
    KTWDocument *doc_;
    char *out_;
};

/* The most a string piece of length bytes writes: every byte in the
 * six-byte form, held bytes in the x form, and both quotes; with the slack
 * that the escaping's whole word stores need behind the text. */
inline uint64_t StringMost(uint32_t length)
{
    return 6 * uint64_t{length} + 4 * kHeldMost + 2 + kStoreSlack;
}

/* The most a prefix writes: comma, line break, tabs, and the key with its
 * quotes and colon. */
inline uint64_t PrefixMost(const KTWDocument *doc, const char *key, uint32_t keyLength)
{
    uint64_t most = 2 + (doc->depth > 0 ? uint64_t(doc->depth) : 0);
    if (key != nullptr) most += StringMost(keyLength) + 1;
    return most;
}

/* Runs body with the direct output when the room holds most bytes, else
 * with the piece output; body is called with either and returns the
 * call's result. */
template <typename Body>
int32_t Emit(KTWDocument *doc, uint64_t most, Body body)
{
    if (DirectOutput::Fits(doc, most)) {
        DirectOutput out(doc);
        return body(out);
    }
    PieceOutput out(doc);
    return body(out);
}

/* One level deeper for a container's contents. Saturates rather than
 * overflowing at a depth no document reaches. */
inline void OpenLevel(KTWDocument *doc)
{
    if (doc->depth < INT32_MAX) doc->depth += 1;
}

enum class PrefixForm { Value, Container, Raw };

/* Comma, line break and indentation before a value or container. */
template <typename Output>
[[gnu::always_inline]] inline
void WriteLayout(Output &out, const KTWDocument *doc, PrefixForm form)
{
    if (doc->first == 0) out.Byte(',');
    if (doc->pretty == 0) return;
    if (form != PrefixForm::Container || doc->atStart == 0) out.Byte('\n');
    if (form != PrefixForm::Raw) out.Tabs(doc->depth);
}

/* What a prefix does to the record once its bytes are out. */
inline void SettleLayout(KTWDocument *doc, PrefixForm form)
{
    if (form != PrefixForm::Container) {
        doc->first = 0;
        return;
    }
    if (doc->pretty != 0) doc->atStart = 0;
    OpenLevel(doc);
}

/* A key of keyLength bytes in quotes, escaped as string text, and its
 * colon; true when the colon was taken. */
template <typename Output>
[[gnu::always_inline]] inline
bool WriteKey(Output &out, const char *key, uint32_t keyLength)
{
    out.String(key, keyLength, 1);
    return out.Bytes(":", 1);
}

/* Comma, line break, indentation and key before a value or container;
 * the key, when not NULL, has keyLength bytes. After KTWKeyN they are all
 * written (the call has checked that it gives no key): the value follows
 * the pending key's colon, and the key is taken up. */
template <typename Output>
[[gnu::always_inline]] inline
void WriteValuePrefix(Output &out, KTWDocument *doc, const char *key, uint32_t keyLength,
                      PrefixForm form)
{
    if (KeyPending(doc)) {
        SetKeyPending(doc, false);
    } else {
        WriteLayout(out, doc, form);
        if (key != nullptr) WriteKey(out, key, keyLength);
    }
    SettleLayout(doc, form);
}

inline uint32_t KeyLength(const char *key)
{
    return key != nullptr ? static_cast<uint32_t>(std::strlen(key)) : 0;
}

} // namespace ktemit

#endif
