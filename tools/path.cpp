#include "path.hpp"

#include "utf8.h"

namespace ktjson::tool {

bool Path::single() const
{
    for (const PathStep &step : steps)
        if (step.kind == PathStep::Every)
            return false;
    return true;
}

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

void appendUtf8(std::string &out, std::uint32_t code)
{
    char bytes[4];
    out.append(bytes, ktbase::EncodeUtf8(code, bytes));
}

class Parser {
public:
    Parser(std::string_view text, std::string &error) : text_(text), error_(error) {}

    bool parse(Path &path)
    {
        if (text_.empty())
            return fail("the path is empty");
        if (text_ == ".")
            return true;
        if (text_[0] != '.' && text_[0] != '[')
            return fail("a path begins with '.' or '['");
        while (at_ < text_.size()) {
            PathStep step;
            if (text_[at_] == '.') {
                ++at_;
                if (at_ < text_.size() && text_[at_] == '[') {
                    if (!bracket(step))
                        return false;
                } else if (!name(step)) {
                    return false;
                }
            } else if (text_[at_] == '[') {
                if (!bracket(step))
                    return false;
            } else {
                return fail("expected '.' or '[' at offset " + std::to_string(at_));
            }
            path.steps.push_back(std::move(step));
        }
        return true;
    }

private:
    bool fail(std::string reason)
    {
        error_ = std::move(reason);
        return false;
    }

    // .name: every byte up to the next '.' or '['.
    bool name(PathStep &step)
    {
        std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != '.' && text_[at_] != '[')
            ++at_;
        if (at_ == start)
            return fail("a name is missing after '.' at offset " + std::to_string(start - 1));
        step.kind = PathStep::Key;
        step.key.assign(text_.substr(start, at_ - start));
        return true;
    }

    // [N], [] or ["key"]
    bool bracket(PathStep &step)
    {
        std::size_t open = at_++;
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            step.kind = PathStep::Every;
            return true;
        }
        if (at_ < text_.size() && text_[at_] == '"') {
            ++at_;
            if (!quoted(step.key))
                return false;
            step.kind = PathStep::Key;
        } else {
            std::size_t start = at_;
            std::uint64_t index = 0;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                std::uint64_t digit = static_cast<std::uint64_t>(text_[at_] - '0');
                if (index > (UINT64_MAX - digit) / 10)
                    return fail("the index at offset " + std::to_string(start) + " is too large");
                index = index * 10 + digit;
                ++at_;
            }
            if (at_ == start)
                return fail("expected an index, a quoted key or ']' after '[' at offset " +
                            std::to_string(open));
            step.kind = PathStep::Index;
            step.index = index;
        }
        if (at_ >= text_.size() || text_[at_] != ']')
            return fail("'[' at offset " + std::to_string(open) + " is not closed by ']'");
        ++at_;
        return true;
    }

    // The text of a quoted key after its opening quote, with JSON escapes.
    bool quoted(std::string &out)
    {
        std::size_t open = at_ - 1;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                break;
            char e = text_[at_++];
            switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00 && at_ + 1 < text_.size() && text_[at_] == '\\' &&
                    text_[at_ + 1] == 'u') {
                    std::size_t back = at_;
                    at_ += 2;
                    std::uint32_t low = 0;
                    if (!hex4(low))
                        return false;
                    if (low >= 0xDC00 && low < 0xE000)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        at_ = back;
                }
                appendUtf8(out, code);
                break;
            }
            default: out += e; break; // \" \\ \/ and any other: the character itself
            }
        }
        return fail("the quoted key at offset " + std::to_string(open) + " has no closing quote");
    }

    bool hex4(std::uint32_t &code)
    {
        if (at_ + 4 > text_.size())
            return fail("\\u needs four hexadecimal digits");
        for (int i = 0; i < 4; ++i) {
            int v = hexValue(text_[at_ + i]);
            if (v < 0)
                return fail("\\u needs four hexadecimal digits");
            code = code * 16 + static_cast<std::uint32_t>(v);
        }
        at_ += 4;
        return true;
    }

    std::string_view text_;
    std::string &error_;
    std::size_t at_ = 0;
};

} // namespace

bool parsePath(std::string_view text, Path &path, std::string &error)
{
    path.steps.clear();
    return Parser(text, error).parse(path);
}

} // namespace ktjson::tool
