// Finds where each top-level value of the reader's dialect ends, so that
// the tool reads every value as its own document: values may follow one
// another with white space only ("{}\n{}", "{}{}") as well as with commas.
// It also stops at what the reader reads past: a NUL byte, bytes after a
// string before the next separator, a key without a colon, and a
// top-level byte that cannot begin a value. A string ends where the
// reader ends it: an escape takes its letter, and four more bytes for \u
// and two for \x, whatever they are.
//
// It judges one byte at a time and resumes between any two, so where a
// value ends does not depend on how the input arrives. It counts lines,
// and keeps the offsets of recent line feeds to place the reader's own
// findings at a line and column.
#ifndef KTJSON_TOOLS_FRAMER_HPP
#define KTJSON_TOOLS_FRAMER_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ktjson::tool {

struct Place {
    std::uint64_t offset = 0; // 0-based byte offset
    std::uint64_t line = 0;   // 1-based; 0 when not known
    std::uint64_t column = 0; // 1-based, in bytes
};

class Framer {
public:
    // Container kinds are tracked up to levels deep (the reader stops deeper).
    explicit Framer(std::uint32_t levels);

    // Judges the n bytes at data, which lie at offset in the input, and
    // returns how many belong to the current value's document: all of them,
    // or fewer when the value ended (valueEnded()) or a fault was found.
    std::size_t scan(const unsigned char *data, std::size_t n, std::uint64_t offset);
    bool valueEnded() const { return ended_; }
    // The next document begins where the last value ended.
    void nextValue() { ended_ = false; }
    // Values begun so far.
    std::uint64_t values() const { return values_; }

    // The input ended at offset: a string or a container left open there
    // is a fault.
    void finish(std::uint64_t offset);
    // The last byte judged lies inside a string.
    bool insideString() const { return mode_ == String || mode_ == Escape || mode_ == EscapeDigits; }

    bool faulted() const { return !message_.empty(); }
    const std::string &message() const { return message_; }
    const Place &faultPlace() const { return fault_; }

    // The line and column of a byte at or before the last one judged.
    Place place(std::uint64_t offset) const;

private:
    // EscapeDigits: the bytes an escape takes after its letter (four for
    // u, two for x, whatever they are), as the reader takes them.
    enum Mode : std::uint8_t { Between, Token, String, Escape, EscapeDigits, Comment, AfterString };

    bool inObject() const;
    void push(bool object);
    void fail(std::uint64_t offset, const std::string &message);
    void lineFeed(std::uint64_t offset);

    std::vector<std::uint8_t> kinds_; // a bit per level: 1 object
    std::uint64_t levels_;
    std::uint64_t depth_ = 0;
    Mode mode_ = Between;
    Mode afterComment_ = Between;
    bool expectKey_ = false;   // the next string of the open object is a key
    bool stringIsKey_ = false;
    bool signOnly_ = false;    // the token so far is a lone sign: '- 5' goes on
    std::uint8_t digitsLeft_ = 0; // EscapeDigits: bytes of the escape still to come
    bool ended_ = false;
    std::uint64_t values_ = 0;

    std::uint64_t line_ = 1;
    std::uint64_t lineStart_ = 0;
    // The offsets of the latest line feeds, oldest first in a ring.
    std::vector<std::uint64_t> feeds_;
    std::size_t feedNext_ = 0;
    std::uint64_t feedCount_ = 0;

    std::string message_;
    Place fault_;
};

} // namespace ktjson::tool

#endif
