// A strict check of standard JSON text (one value, white space around it),
// for the property that holds only on well-formed documents. Iterative, so
// input cannot deepen the stack.
#ifndef KTJSON_FUZZ_STRICT_JSON_H
#define KTJSON_FUZZ_STRICT_JSON_H

#include <cstddef>
#include <string>
#include <vector>

namespace fuzz {

// Judges a text by moving one index, i_, forward over it: document() walks the nesting with a
// stack of expected closing brackets, and the helpers each consume one token or report failure.
// After a failure the index may rest mid-token, so callers give up at once instead of trying
// another reading. No helper moves the index past the end of the text. Bytes from 0x80 up pass
// inside strings, and neither UTF-8 nor nesting depth is judged here; validate_fuzz.cpp checks
// both beside it.
class StrictJson {
public:
    static bool valid(const std::string &text)
    {
        StrictJson check(text);
        return check.document();
    }

private:
    explicit StrictJson(const std::string &text) : s_(text) {}

    bool document()
    {
        std::vector<char> open;  // ']' or '}' expected, innermost last
        space();
        for (;;) {
            // A value.
            if (at('{') || at('[')) {
                char close = at('{') ? '}' : ']';
                ++i_;
                space();
                if (at(close)) {
                    ++i_;
                } else {
                    // A non-empty container: the next turn reads its first value. In [1,{"a":2}]
                    // the stack holds ] and then } while 2 is read.
                    open.push_back(close);
                    if (close == '}' && !member())
                        return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: a comma, a closing bracket, or the end.
            for (;;) {
                space();
                if (open.empty()) {
                    return i_ == s_.size();
                }
                if (at(',')) {
                    ++i_;
                    space();
                    if (open.back() == '}' && !member())
                        return false;
                    // A value must follow the comma, so [1,] fails in scalar() at the bracket, and
                    // {"a":1,} fails earlier, in member().
                    break;
                }
                if (!at(open.back()))
                    return false;
                ++i_;
                open.pop_back();
            }
        }
    }

    // A key and its colon; the value follows.
    bool member()
    {
        if (!string())
            return false;
        space();
        if (!at(':'))
            return false;
        ++i_;
        space();
        return true;
    }

    bool scalar()
    {
        if (at('"'))
            return string();
        if (literal("true") || literal("false") || literal("null"))
            return true;
        // Anything else has to be a number; an empty text ends here too and fails for want of a
        // digit.
        return number();
    }

    bool literal(const char *word)
    {
        size_t n = std::char_traits<char>::length(word);
        if (s_.compare(i_, n, word) != 0)
            return false;
        i_ += n;
        return true;
    }

    bool string()
    {
        if (!at('"'))
            return false;
        ++i_;
        while (i_ < s_.size()) {
            // Unsigned, so that bytes from 0x80 up do not compare as negative and fail the control
            // character test below.
            unsigned char c = (unsigned char)s_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++i_;
                if (i_ >= s_.size())
                    return false;
                char e = s_[i_];
                if (e == 'u') {
                    for (int k = 1; k <= 4; ++k)
                        if (i_ + k >= s_.size() || !hex(s_[i_ + k]))
                            return false;
                    i_ += 5;
                    continue;
                }
                // The set is a std::string without its terminator, so a backslash before a NUL
                // byte is refused.
                if (std::string("\"\\/bfnrt").find(e) == std::string::npos)
                    return false;
            }
            ++i_;
        }
        return false;
    }

    bool number()
    {
        if (at('-'))
            ++i_;
        // A leading zero stands alone: for 01 this takes the 0 and returns true, and document()
        // then refuses the 1 left over.
        if (at('0'))
            ++i_;
        else if (!digits())
            return false;
        if (at('.')) {
            ++i_;
            if (!digits())
                return false;
        }
        if (at('e') || at('E')) {
            ++i_;
            if (at('+') || at('-'))
                ++i_;
            if (!digits())
                return false;
        }
        return true;
    }

    bool digits()
    {
        size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            ++i_;
        return i_ > start;
    }

    static bool hex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    // A reference, not a copy: the text must outlive the checker, which lives only within valid().
    const std::string &s_;
    size_t i_ = 0;
};

} // namespace fuzz

#endif
