/*
 * Parses path expressions into lists of steps, in one pass and without building anything in
 * between. The parser's methods share one position, at_: parse() splits at commas, alternative()
 * collects the steps of one path, and bracket(), quoted() and name() each take one piece and leave
 * at_ just after it. On failure at_ stays where the parser gave up, and parsePath reports it as
 * the column, so a method that looks ahead has to put at_ back before it fails.
 */
#include "path.hpp"

#include "utf8.h"

namespace ktjson::tool {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ASCII only and independent of the locale; a name with other characters has to be written as a
// quoted key.
bool identStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool identByte(char c)
{
    return identStart(c) || (c >= '0' && c <= '9');
}

// Four bytes hold the longest UTF-8 form. The caller has already replaced surrogates, and a pair
// gives at most 0x10FFFF.
void appendUtf8(std::string &out, std::uint32_t code)
{
    char bytes[4];
    out.append(bytes, ktbase::EncodeUtf8(code, bytes));
}

// Tokens may have white space between them, as jq allows; `.name` is one
// token, so `. name` is not a step.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Clears the path first, so it can be reused; after a failure it may still hold the
    // alternatives read before the bad one. A trailing comma fails, because alternative() then
    // finds no dot.
    bool parse(Path &path)
    {
        path.alternatives.clear();
        space();
        if (at_ == text_.size()) {
            // No path at all is the whole value, as in jq.
            path.alternatives.emplace_back();
            return true;
        }
        for (;;) {
            std::vector<PathStep> steps;
            if (!alternative(steps))
                return false;
            path.alternatives.push_back(std::move(steps));
            space();
            if (at_ == text_.size())
                return true;
            if (text_[at_] != ',')
                return false;
            ++at_;
            space();
        }
    }

    std::size_t column() const { return at_ + 1; }

private:
    bool alternative(std::vector<PathStep> &steps)
    {
        // Each alternative needs its own dot, so [0] without one is refused.
        if (!peek('.'))
            return false;
        // The first term: `.`, `.name`, `."key"`.
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '.')
            return false; // `..`
        // name() steps over the dot itself; the other branch does it here. A dot alone leaves
        // steps empty, and for .[0] the bracket is left to the loop below.
        if (at_ + 1 < text_.size() && identStart(text_[at_ + 1])) {
            steps.push_back(name());
        } else {
            ++at_;
            space();
            if (peek('"')) {
                PathStep step;
                if (!quoted(step.key))
                    return false;
                steps.push_back(std::move(step));
            }
        }
        for (;;) {
            space();
            // The comma is not consumed: parse() looks for it.
            if (at_ == text_.size() || text_[at_] == ',')
                return true;
            char c = text_[at_];
            // After a bare dot there is no step to mark, so the ? is accepted without effect; a
            // repeated one changes nothing.
            if (c == '?') {
                ++at_;
                if (!steps.empty())
                    steps.back().optional = true;
            } else if (c == '[') {
                PathStep step;
                if (!bracket(step))
                    return false;
                steps.push_back(std::move(step));
            } else if (c == '.' && at_ + 1 < text_.size() && identStart(text_[at_ + 1])) {
                steps.push_back(name());
            } else if (c == '.') {
                // Kept so that a dot with no key after it is itself reported: .a. fails at column
                // 3.
                std::size_t dot = at_++;
                space();
                PathStep step;
                if (!peek('"')) {
                    at_ = dot;
                    return false;
                }
                if (!quoted(step.key))
                    return false;
                steps.push_back(std::move(step));
            } else {
                return false;
            }
        }
    }

    // Called with at_ on the dot and an identStart byte after it, so the key is never empty.
    PathStep name()
    {
        std::size_t start = ++at_;
        while (at_ < text_.size() && identByte(text_[at_]))
            ++at_;
        PathStep step;
        step.key.assign(text_.substr(start, at_ - start));
        return step;
    }

    // [], ["key"], [N] or [-N], white space inside allowed.
    bool bracket(PathStep &step)
    {
        ++at_;
        space();
        if (peek(']')) {
            ++at_;
            step.kind = PathStep::Every;
            return true;
        }
        if (peek('"')) {
            if (!quoted(step.key))
                return false;
            step.kind = PathStep::Key;
        } else {
            bool negative = peek('-');
            if (negative)
                ++at_;
            std::size_t start = at_;
            std::uint64_t index = 0;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                index = index * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
                if (index > static_cast<std::uint64_t>(INT64_MAX)) {
                    at_ = start;
                    return false;
                }
                ++at_;
            }
            // No digits at all, as in [a] or [-].
            if (at_ == start)
                return false;
            step.kind = PathStep::Index;
            step.index = negative ? -static_cast<std::int64_t>(index) : static_cast<std::int64_t>(index);
        }
        space();
        if (!peek(']'))
            return false;
        ++at_;
        return true;
    }

    // A JSON string at the quote; at_ ends after its closing quote.
    bool quoted(std::string &out)
    {
        ++at_;
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                ++at_;
                continue;
            }
            if (at_ + 1 >= text_.size())
                return false;
            char e = text_[at_ + 1];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            // Moves at_ itself and continues, since the step of 2 after the switch fits only the
            // two-byte escapes.
            case 'u': {
                std::uint32_t code = 0;
                if (!hex4(at_ + 2, code))
                    return false;
                at_ += 6;
                if (code >= 0xD800 && code < 0xDC00 && at_ + 1 < text_.size() && text_[at_] == '\\' &&
                    text_[at_ + 1] == 'u') {
                    std::uint32_t low = 0;
                    if (hex4(at_ + 2, low) && low >= 0xDC00 && low < 0xE000) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        at_ += 6;
                    }
                }
                // A lone surrogate is U+FFFD, as jq decodes it.
                if (code >= 0xD800 && code < 0xE000)
                    code = 0xFFFD;
                appendUtf8(out, code);
                continue;
            }
            default: return false; // `\(` and the rest are beyond the subset
            }
            at_ += 2;
        }
        // The closing quote is missing; at_ is at the end, so the column is one past the text.
        return false;
    }

    // Adds digits to what code already holds, so it must come in as 0; after a failure its value
    // is of no use.
    bool hex4(std::size_t from, std::uint32_t &code) const
    {
        if (from + 4 > text_.size())
            return false;
        for (std::size_t i = 0; i < 4; ++i) {
            int v = hexValue(text_[from + i]);
            if (v < 0)
                return false;
            code = code * 16 + static_cast<std::uint32_t>(v);
        }
        return true;
    }

    bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

    void space()
    {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

// Sets column only on failure.
bool parsePath(std::string_view text, Path &path, std::size_t &column)
{
    Parser parser(text);
    if (parser.parse(path))
        return true;
    column = parser.column();
    return false;
}

} // namespace ktjson::tool
