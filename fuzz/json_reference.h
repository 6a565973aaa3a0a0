// What the reader must give for standard JSON, worked out independently:
// a tree of the document's values with keys and strings decoded as the
// reader decodes them (\u escapes to UTF-8, a surrogate pair to one code
// point, a surrogate without its partner to the three bytes its code unit
// encodes to, ED A0 80 for \uD800; a key kept whole with its NUL bytes,
// cut only at the maximum key length) and number texts as written. Built
// iteratively, so input cannot deepen the stack. Only called on text that
// passed StrictJson.
#ifndef KTJSON_FUZZ_JSON_REFERENCE_H
#define KTJSON_FUZZ_JSON_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct RefNode {
    char type = '?';          // 'A' 'O' 'S' 'N' 'T' 'F' '0'
    std::string key;          // as the reader keeps it
    std::string text;         // decoded string, or the number's text without '-'
    bool negative = false;
    std::vector<RefNode> children;
};

// The bytes an entry whose key holds a NUL takes on the reader's stack
// beyond its key and terminator: the key's length and two NULs.
constexpr size_t kNulKeyTrailer = 6;

struct RefStats {
    size_t levels = 1;        // deepest level a walk reaches, probes included
    size_t longestRawKey = 0; // bytes between a key's quotes
    size_t longestKept = 0;   // longest kept key, with the trailer of a key holding a NUL
    size_t longestNumber = 0;
    size_t mostNulKeys = 0;   // entries whose key holds a NUL on the stack at once
};

class JsonReference {
public:
    JsonReference(const std::string &text, uint32_t maxKeyLength)
        : s_(text), maxKeyLength_(maxKeyLength)
    {
    }

    // The top-level value; text must be valid standard JSON.
    RefNode parse(RefStats *stats)
    {
        RefNode root;
        root.type = 'A';
        std::vector<RefNode *> open{&root};
        std::vector<bool> nulKeyed{false}; // the open container's own key holds a NUL
        size_t nulKeysOpen = 0;
        std::string key;
        bool haveKey = false;
        space();
        for (;;) {
            RefNode *parent = open.back();
            if (parent->type == 'O' && !haveKey) {
                if (at('}')) {
                    ++i_;
                    nulKeysOpen -= nulKeyed.back() ? 1 : 0;
                    nulKeyed.pop_back();
                    open.pop_back();
                    afterValue();
                    if (open.size() == 1)
                        break;
                    continue;
                }
                size_t start = i_ + 1;
                std::string decoded = string();
                stats->longestRawKey = std::max(stats->longestRawKey, i_ - 1 - start);
                if (decoded.size() > maxKeyLength_)
                    decoded.resize(maxKeyLength_);
                bool hasNul = decoded.find('\0') != std::string::npos;
                stats->longestKept = std::max(stats->longestKept,
                                              decoded.size() + (hasNul ? kNulKeyTrailer : 0));
                key = decoded;
                haveKey = true;
                space();
                ++i_;  // ':'
                space();
                continue;
            }
            if (parent->type == 'A' && parent != &root && at(']')) {
                ++i_;
                nulKeysOpen -= nulKeyed.back() ? 1 : 0;
                nulKeyed.pop_back();
                open.pop_back();
                afterValue();
                if (open.size() == 1)
                    break;
                continue;
            }
            RefNode node;
            if (haveKey)
                node.key = key;
            haveKey = false;
            size_t level = open.size();  // the root stands for the top level
            stats->levels = std::max(stats->levels, level);
            const bool nulKey = node.key.find('\0') != std::string::npos;
            stats->mostNulKeys = std::max(stats->mostNulKeys, nulKeysOpen + (nulKey ? 1 : 0));
            if (at('[') || at('{')) {
                node.type = at('[') ? 'A' : 'O';
                ++i_;
                space();
                stats->levels = std::max(stats->levels, level + 1);
                parent->children.push_back(node);
                open.push_back(&parent->children.back());
                nulKeyed.push_back(nulKey);
                nulKeysOpen += nulKey ? 1 : 0;
                continue;
            }
            if (at('"')) {
                node.type = 'S';
                node.text = string();
            } else if (at('t') || at('f') || at('n')) {
                node.type = at('t') ? 'T' : at('f') ? 'F' : '0';
                i_ += node.type == 'F' ? 5 : 4;
            } else {
                node.type = 'N';
                if (at('-')) {
                    node.negative = true;
                    ++i_;
                }
                size_t start = i_;
                while (i_ < s_.size() && std::string("0123456789.eE+-").find(s_[i_]) != std::string::npos)
                    ++i_;
                node.text = s_.substr(start, i_ - start);
                stats->longestNumber = std::max(stats->longestNumber, node.text.size() + 1);
            }
            parent->children.push_back(node);
            afterValue();
            if (open.size() == 1)
                break;
        }
        return root.children.empty() ? RefNode() : root.children[0];
    }

private:
    // Consumes the white space and comma after a value inside a container.
    void afterValue()
    {
        space();
        if (at(',')) {
            ++i_;
            space();
        }
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        return (c | 0x20) - 'a' + 10;
    }

    uint32_t hex4(size_t at) const
    {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = v * 16 + uint32_t(hexValue(s_[at + k]));
        return v;
    }

    static void utf8(uint32_t v, std::string &out)
    {
        if (v < 0x80) {
            out += char(v);
        } else if (v < 0x800) {
            out += char(0xC0 | (v >> 6));
            out += char(0x80 | (v & 0x3F));
        } else if (v < 0x10000) {
            out += char(0xE0 | (v >> 12));
            out += char(0x80 | ((v >> 6) & 0x3F));
            out += char(0x80 | (v & 0x3F));
        } else {
            out += char(0xF0 | (v >> 18));
            out += char(0x80 | ((v >> 12) & 0x3F));
            out += char(0x80 | ((v >> 6) & 0x3F));
            out += char(0x80 | (v & 0x3F));
        }
    }

    // A string at the quote; leaves i_ after the closing quote.
    std::string string()
    {
        std::string out;
        ++i_;
        while (s_[i_] != '"') {
            char c = s_[i_];
            if (c != '\\') {
                out += c;
                ++i_;
                continue;
            }
            char e = s_[i_ + 1];
            if (e != 'u') {
                switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                default: out += e; break;  // quote, backslash, slash
                }
                i_ += 2;
                continue;
            }
            uint32_t v = hex4(i_ + 2);
            if (v >= 0xD800 && v <= 0xDBFF) {
                bool paired = i_ + 11 < s_.size() && s_[i_ + 6] == '\\' && s_[i_ + 7] == 'u';
                uint32_t w = paired ? hex4(i_ + 8) : 0;
                if (paired && w >= 0xDC00 && w <= 0xDFFF) {
                    utf8((((v & 0x3FF) << 10) | (w & 0x3FF)) + 0x10000, out);
                    i_ += 12;
                    continue;
                }
                // Unpaired: its own code unit; what follows is read by itself.
            }
            utf8(v, out);  // a low surrogate alone, too: ED B0 80 to ED BF BF
            i_ += 6;
        }
        ++i_;
        return out;
    }

    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    const std::string &s_;
    uint32_t maxKeyLength_;
    size_t i_ = 0;
};

} // namespace fuzz

#endif
