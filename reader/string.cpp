// Decoding the string on top of the stack in place, in pieces when it is
// longer than the area.
//
// Decoded bytes are written towards a write position that trails the read
// position by the bytes escapes have saved. The gap is closed only where
// the decoded bytes must lie right at the unread input: before a refill
// (which keeps them at the cursor) and where the walk stops inside the
// string. A string that ends leaves it behind its terminator: those bytes
// lie below the cursor, dead like everything there, and the next refill's
// compaction reclaims them, so nothing buffered behind the string moves.
// (KTJSON_NO_FAST_PATHS closes it after every escape.)
#include <string.h>

#include "scan.h"
#include "stack.h"
#include "string_value.h"
#include "utf8.h"

namespace ktpull {

namespace {

void Store(int32_t *complete, int32_t flag, uint32_t *length, size_t count) {
    if (complete) *complete = flag;
    if (length) *length = static_cast<uint32_t>(count);
}

// Value of an escape's digit: 0-9 and A-F in either case as usual; every
// other byte gives some value too, never an error.
uint32_t DigitValue(char byte) {
    int d = static_cast<signed char>(byte);
    if (d > 0x39) return static_cast<uint32_t>((ToUpper(static_cast<unsigned char>(byte)) & 7) + 9);
    return static_cast<uint32_t>(d - 0x30);
}

uint32_t Hex4(const char *p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v * 16 + DigitValue(p[i]);
    return v;
}

bool IsHighSurrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool IsLowSurrogate(uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

// Buffered bytes from p up to the first NUL, counting no further than want.
size_t Available(const char *p, size_t want) {
    size_t n = 0;
    while (n < want && p[n] != '\0') ++n;
    return n;
}

enum class Pairing { kPair, kNone, kIncomplete };

// Whether a low surrogate's escape follows a high one; after points just
// past the high surrogate's six bytes.
Pairing LowSurrogateAfter(const char *after) {
    size_t avail = Available(after, 6);
    if (avail >= 1 && after[0] != '\\') return Pairing::kNone;
    if (avail >= 2 && ToUpper(static_cast<unsigned char>(after[1])) != 'U') return Pairing::kNone;
    if (avail < 6) return Pairing::kIncomplete;
    return IsLowSurrogate(Hex4(after + 2)) ? Pairing::kPair : Pairing::kNone;
}

char Control(unsigned char letter, char self) {
    switch (letter) {
    case 'B': return 0x08;
    case 'F': return 0x0C;
    case 'N': return 0x0A;
    case 'R': return 0x0D;
    case 'T': return 0x09;
    case 'V': return 0x0B;
    default: return self;
    }
}

struct Decoder {
    KTRDocument *doc;
    char *out;  // where the next decoded byte goes: cursor + pos
    char *in;   // next undecoded byte
    bool key;   // the string is a member's key
    bool halted = false;  // no room to go on: the walk has stopped

    // Nothing more of this string can be held: the walk stops.
    char *NoRoom(int fault, int32_t *complete) {
        CloseGap();
        Halt(doc, fault, in);
        halted = true;
        if (complete) *complete = 1;
        return nullptr;
    }

    // The input ends inside the string: its last piece, and a fault.
    void EndsInside() {
        NoteFault(doc, KTR_FAULT_END_IN_STRING, StateOf(doc)->delivered);
        if (doc->depth == 1) StateOf(doc)->flags |= kTopTruncated;
    }

    size_t Pos() const { return static_cast<size_t>(out - doc->cursor); }

    void CloseGap() {
        if (in == out) return;
        memmove(out, in, static_cast<size_t>(doc->end - in) + 1);
        doc->end -= in - out;
        in = out;
    }

    // A refill that keeps the decoded bytes; the string may move with it.
    int32_t Refill() {
        CloseGap();
        size_t pos = Pos();
        int32_t r = RefillBuffer(doc, pos);
        out = in = doc->cursor + pos;
        return r;
    }

    // Whether an escape needing need bytes after its backslash could stand
    // whole at the cursor, terminator included.
    bool Fits(size_t need) const {
        return static_cast<size_t>(Limit(doc) - doc->cursor) >= need + 1;
    }

    // The piece ends before the escape at in; the next call resumes there.
    char *Cut(int32_t *complete, uint32_t *length) {
        size_t pos = Pos();
        doc->savedChar = '\\';
        *in = '\0';
        char *piece = doc->cursor;
        doc->cursor += pos;
        Store(complete, 0, length, pos);
        return piece;
    }

    // The input ended inside an escape: it stays unread behind the piece.
    char *EndInEscape(int32_t *complete, uint32_t *length) {
        CloseGap();
        EndsInside();
        size_t pos = Pos();
        char *piece = doc->cursor;
        doc->cursor += pos;
        PopEntry(doc);
        Store(complete, 1, length, pos);
        return piece;
    }

    // The closing quote at in: the piece ends there, and the bytes behind
    // it up to the next delimiter are dropped. The unread input stays where
    // it is; the gap between the terminator and the quote is left dead.
    char *Close(int32_t *complete, uint32_t *length) {
        size_t pos = Pos();
        char *next = SkipStringTail(in + 1, doc, key);
        *out = '\0';
        char *piece = doc->cursor;
        doc->cursor = next;
        PopEntry(doc);
        Store(complete, 1, length, pos);
        return piece;
    }

    // Bytes without quote, backslash or NUL are the decoded text already.
    void PlainRun() {
        char *stop = FindStringStop(in, doc->end);
        if (stop != in) {
            size_t run = static_cast<size_t>(stop - in);
            if (out != in) memmove(out, in, run);
            out += run;
            in = stop;
        }
    }

    // The end of the buffered input: read on, or deliver the piece (the
    // area is full), or end the string (the input has ended). NULL when
    // reading goes on.
    char *AtDataEnd(int32_t *complete, uint32_t *length) {
        // Bytes behind a NUL inside the buffered input are dropped by the
        // refill anyway; such a NUL came with the input.
        if (in < doc->end) NoteFaultAt(doc, KTR_FAULT_NUL, in);
        size_t pos = Pos();
        *out = '\0';
        doc->end = out;
        in = out;
        int32_t r = RefillBuffer(doc, pos);
        out = in = doc->cursor + pos;
        if (r > 0) return nullptr;
        char *piece = doc->cursor;
        if (r == 0 && pos > 0) {
            // The area is full: deliver this piece, the string goes on.
            doc->cursor += pos;
            Store(complete, 0, length, pos);
            return piece;
        }
        // Not one more byte can be read while this string is on top.
        if (r == 0) return NoRoom(key ? KTR_FAULT_ROOM_KEY : KTR_FAULT_ROOM_STRING, complete);
        EndsInside();
        doc->cursor = out + 1;
        PopEntry(doc);
        Store(complete, 1, length, pos);
        return piece;
    }

    // The escape at in: decoded in place, or the piece ends before it when
    // the buffered input cuts it short. NULL when reading goes on.
    char *Escape(int32_t *complete, uint32_t *length) {
        unsigned char letter = ToUpper(static_cast<unsigned char>(in[1]));
        size_t need = EscapeNeed(letter);
        if (Available(in + 1, need) < need) {
            Refill();
            letter = ToUpper(static_cast<unsigned char>(in[1]));
            need = EscapeNeed(letter);
            if (Available(in + 1, need) < need) {
                // Decoded bytes before the escape go out as a piece; the
                // next call finds the escape at the lowest free position.
                // An escape already there that the area cannot hold whole
                // stops the walk, unless the input has ended inside it.
                bool room = Fits(need) || Pos() > 0;
                int32_t read = Refill();
                if (read == -1) return EndInEscape(complete, length);
                if (room) return Cut(complete, length);
                // Nothing more fits: stop, unless what was read completes it.
                letter = ToUpper(static_cast<unsigned char>(in[1]));
                need = EscapeNeed(letter);
                if (Available(in + 1, need) < need) {
                    if (read == 0) return NoRoom(KTR_FAULT_ROOM_ESCAPE, complete);
                    return Cut(complete, length);
                }
            }
        }
        switch (letter) {
        case 'U': {
            uint32_t v = Hex4(in + 2);
            if (IsHighSurrogate(v)) {
                Pairing pairing = LowSurrogateAfter(in + 6);
                if (pairing == Pairing::kIncomplete) {
                    Refill();
                    pairing = LowSurrogateAfter(in + 6);
                    if (pairing == Pairing::kIncomplete) {
                        // As for a cut escape: the pair is decoded whole
                        // wherever the area can hold its twelve bytes.
                        bool room = Fits(11) || Pos() > 0;
                        int32_t read = Refill();
                        if (read == -1) {
                            pairing = Pairing::kNone;  // the input ended: a lone surrogate
                        } else if (room) {
                            return Cut(complete, length);
                        } else {
                            // The pair cannot fit, but the bytes after the
                            // high surrogate may already tell none follows.
                            pairing = LowSurrogateAfter(in + 6);
                            if (pairing == Pairing::kIncomplete) {
                                if (read == 0) return NoRoom(KTR_FAULT_ROOM_ESCAPE, complete);
                                return Cut(complete, length);
                            }
                        }
                    }
                }
                if (pairing == Pairing::kPair) {
                    uint32_t w = Hex4(in + 8);
                    uint32_t p = (((v & 0x3FF) << 10) | (w & 0x3FF)) + 0x10000;
                    out += ktbase::EncodeUtf8(p, out);
                    in += 12;
                } else {
                    out += ktbase::EncodeUtf8Unit(v, out);  // a lone high surrogate: its code unit
                    in += 6;
                }
            } else {
                out += ktbase::EncodeUtf8Unit(v, out);
                in += 6;
            }
            break;
        }
        case 'X': {
            uint32_t byte = DigitValue(in[2]) * 16 + DigitValue(in[3]);
            *out++ = static_cast<char>(byte & 0xFF);
            in += 4;
            break;
        }
        default:
            *out++ = Control(letter, in[1]);
            in += 2;
            break;
        }
#if defined(KTJSON_NO_FAST_PATHS)
        CloseGap();  // the rest moves down behind every escape
#endif
        return nullptr;
    }
};

} // namespace

} // namespace ktpull

using namespace ktpull;

KT_EXPORT char *KTRStringEx(int32_t *complete, uint32_t *length, KTRDocument *doc) {
    return ReadStringPiece(complete, length, doc);
}

char *ktpull::ReadStringPiece(int32_t *complete, uint32_t *length, KTRDocument *doc, bool key) {
    if (!doc || !doc->top || doc->top[0] != 'S') {
        if (complete) *complete = 1;
        return nullptr;
    }
    ResumeString(doc);
    Decoder d{doc, doc->cursor, doc->cursor, key};
    for (;;) {
        d.PlainRun();
        char *piece;
        switch (*d.in) {
        case '"': return d.Close(complete, length);
        case '\0': piece = d.AtDataEnd(complete, length); break;
        default: piece = d.Escape(complete, length); break;
        }
        if (piece || d.halted) return piece;
    }
}

char *ktpull::DropStringJunk(char *p, KTRDocument *doc, bool key) {
    if (!key && doc->depth == 1 && (StateOf(doc)->flags & kStreamFlag)) return p;
    NoteFaultAt(doc, key ? KTR_FAULT_COLON : doc->depth == 1 ? KTR_FAULT_TRAILING : KTR_FAULT_SEPARATOR, p);
    while (p < doc->end && !EndsStringTail(*p)) ++p;
    return p;
}

int32_t ktpull::SkipStringOnTop(KTRDocument *doc, bool key) {
    ResumeString(doc);
    // Bytes of an escape still to pass, by the rule the decoder reads it
    // with: -1 just after its backslash, where its letter decides.
    int escape = 0;
    char *p = doc->cursor;
    for (;;) {
        while (escape != 0) {
            if (p >= doc->end || *p == '\0') goto refill;
            escape = escape < 0 ? static_cast<int>(EscapeNeed(static_cast<unsigned char>(*p))) - 1
                                : escape - 1;
            ++p;
        }
        p = FindStringStop(p, doc->end);
        if (*p == '\\') {
            escape = -1;
            ++p;
            continue;
        }
        if (*p == '"') {
            *p = '\0';
            doc->cursor = SkipStringTail(p + 1, doc, key);
            break;
        }
    refill:
        // The buffered input is used up, or ends at a NUL that came with
        // it: drop what was scanned and read on.
        if (p < doc->end) NoteFaultAt(doc, KTR_FAULT_NUL, p);
        if (doc->cursor <= doc->end) *doc->cursor = '\0';
        doc->end = doc->cursor;
        int32_t r = RefillBuffer(doc);
        if (r < 0) {
            // The input ended inside the string.
            NoteFault(doc, KTR_FAULT_END_IN_STRING, StateOf(doc)->delivered);
            if (doc->depth == 1) StateOf(doc)->flags |= kTopTruncated;
            break;
        }
        if (r == 0) return 0;
        p = doc->cursor;
    }
    PopEntry(doc);
    return 1;
}
