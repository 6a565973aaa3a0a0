#include "fault.hpp"

#include <cstdio>

namespace ktjson::tool {

const char kLongerKeysHint[] = "a larger --area keeps longer keys";

namespace {

std::string byteName(unsigned c)
{
    char text[16];
    if (c > 0x20 && c < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", static_cast<char>(c));
    else
        std::snprintf(text, sizeof text, "byte 0x%02X", c);
    return text;
}

// The byte the reader found its fault at, while it still holds it: at the
// cursor or after it, or the one it consumed last; -1 otherwise. Only a
// value's first byte and a separator are looked for this way: the reader
// rests on the first and has just taken the second when it stops there.
int faultByte(const Reader &reader)
{
    KTRDocument *doc = reader.get();
    const std::int64_t ahead =
        static_cast<std::int64_t>(KTRFaultOffset(doc)) - static_cast<std::int64_t>(KTRConsumed(doc));
    if (ahead < -1 || ahead >= doc->end - doc->cursor || doc->cursor + ahead < doc->area)
        return -1;
    const char *p = doc->cursor + ahead;
    if (*p == '\0')
        return p == doc->cursor && doc->savedChar ? static_cast<unsigned char>(doc->savedChar) : -1;
    return static_cast<unsigned char>(*p);
}

} // namespace

bool readerFault(const Reader &reader, const InputSource &source, std::uint32_t maxDepth,
                 Fault &fault)
{
    if (fault.found)
        return true;
    if (!reader)
        return false;
    const std::int32_t code = reader.fault();
    if (code == KTR_FAULT_NONE)
        return false;
    const bool named = code == KTR_FAULT_VALUE || code == KTR_FAULT_SEPARATOR || code == KTR_FAULT_COLON;
    const int byte = named ? faultByte(reader) : -1;
    const std::string found = byte >= 0 ? ", found " + byteName(static_cast<unsigned>(byte)) : "";
    switch (code) {
    case KTR_FAULT_VALUE:
        fault.message = byte >= 0 ? byteName(static_cast<unsigned>(byte)) + " cannot begin a value"
                                  : reader.faultMessage();
        break;
    case KTR_FAULT_COLON:
        fault.message = "expected ':' after the key" + found;
        break;
    case KTR_FAULT_NUL:
        fault.message = "a NUL byte, which the reader cannot read";
        break;
    case KTR_FAULT_DEPTH:
        fault.message = "nested deeper than " + std::to_string(maxDepth) + " levels";
        break;
    case KTR_FAULT_ROOM_KEY:
    case KTR_FAULT_ROOM_NUMBER:
    case KTR_FAULT_ROOM_ESCAPE:
    case KTR_FAULT_ROOM_STRING:
        // The input may well be sound: the area is too small for it.
        fault.limit = true;
        fault.message = reader.faultMessage();
        fault.hint = code == KTR_FAULT_ROOM_KEY      ? kLongerKeysHint
                     : code == KTR_FAULT_ROOM_NUMBER ? "a larger --area keeps longer numbers"
                                                     : "a larger --area gives the reader more room";
        break;
    case KTR_FAULT_END_IN_STRING:
    case KTR_FAULT_END_IN_CONTAINER:
    case KTR_FAULT_SOURCE:
        fault.message = reader.faultMessage();
        break;
    default: // a separator, a key that is not a string, input after the value
        fault.message = reader.faultMessage() + found;
        break;
    }
    fault.found = true;
    fault.place = source.framer().place(source.offsetOf(reader.faultOffset()));
    return true;
}

Fault firstFault(const InputSource &source, const Fault &reader)
{
    Fault first = reader;
    auto consider = [&](const Fault &other) {
        if (other.found && (!first.found || other.place.offset <= first.place.offset))
            first = other;
    };
    // At the same offset the framer's finding explains the reader's, and
    // the validator's both.
    if (source.framer().faulted()) {
        Fault f;
        f.found = true;
        f.message = source.framer().message();
        f.place = source.framer().faultPlace();
        consider(f);
    }
    if (const KTRValidator *v = source.validator()) {
        if (KTRValidatorStatus(v) == KTR_VALID_FAULT) {
            Fault f;
            f.found = true;
            f.message = KTRValidatorMessage(v);
            f.place.offset = KTRValidatorOffset(v);
            f.place.line = KTRValidatorLine(v);
            f.place.column = KTRValidatorColumn(v);
            consider(f);
        }
    }
    return first;
}

std::string describe(const std::string &name, const Fault &fault)
{
    std::string where = name + ":";
    if (fault.place.line > 0)
        where += std::to_string(fault.place.line) + ":" + std::to_string(fault.place.column) + ":";
    return where + " " + fault.message + " (byte " + std::to_string(fault.place.offset) +
           (fault.hint.empty() ? "" : "; " + fault.hint) + ")";
}

} // namespace ktjson::tool
