#include "fault.hpp"

#include <cstdio>

namespace ktjson::tool {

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

} // namespace

bool readerFault(const Reader &reader, const Entry &entry, const InputSource &source,
                 std::uint32_t maxDepth, Fault &fault)
{
    if (fault.found)
        return true;
    const KTRDocument *doc = reader.get();
    if (doc == nullptr)
        return false;
    // Every byte the reader holds unread is still at cursor; the one it
    // consumed last is just below.
    const bool atEnd = doc->cursor >= doc->end && doc->readCallback == nullptr;
    std::uint64_t position = source.offsetOf(reader.position());
    if (doc->depth >= doc->maxDepth) {
        fault.message = "nested deeper than " + std::to_string(maxDepth) + " levels";
    } else if (entry && entry.type() == '?') {
        fault.message = atEnd ? "the input ends where a value belongs"
                              : byteName(static_cast<unsigned char>(*doc->cursor)) +
                                    " cannot begin a value";
    } else if (doc->balance != static_cast<std::int32_t>(doc->depth)) {
        // The reader closed a container at a byte other than its bracket:
        // that byte, which it consumed, or the end of the input.
        if (atEnd) {
            fault.message = "the input ends inside an array or object";
        } else {
            --position;
            fault.message = "expected ',' or a closing bracket, found " +
                            byteName(static_cast<unsigned char>(doc->cursor[-1]));
        }
    } else {
        return false;
    }
    fault.found = true;
    fault.place = source.framer().place(position);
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
    return where + " " + fault.message + " (byte " + std::to_string(fault.place.offset) + ")";
}

} // namespace ktjson::tool
