// What the writer must do for any sequence of calls, well formed or not:
// the pieces each call hands to the buffer (each layout byte, each run of
// plain text and each escape on its own, an encoded surrogate as its \u
// escape, a character cut between string pieces held back and written
// whole, as that escape, or malformed), a key with a length (KTWKeyN) and
// the one order of calls it asks for, what the buffer makes
// of them with a sink whose results are given (partial takes, nothing,
// negative or too large counts), when the document fails, and each call's
// result.
// Worked out from the layout, escaping, number and buffering rules without
// the writer; only the digits of the shortest double form are taken from
// it (they are its own choice) by the caller.
#ifndef KTJSON_FUZZ_WRITER_MODEL_H
#define KTJSON_FUZZ_WRITER_MODEL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

struct SinkCall {
    std::string data;
    int32_t result;  // what the sink returned, before any clamping
};

class WriterModel {
public:
    // sink(buffered drain?, length) gives the sink's result for the next call.
    using Sink = std::function<int32_t(uint32_t length)>;

    WriterModel(bool pretty, uint32_t recordSize, Sink sink)
        : pretty(pretty), capacity_(recordSize > 52 ? recordSize - 52 : 0), sink_(std::move(sink))
    {
    }

    bool pretty;
    int32_t base = 10;
    std::vector<SinkCall> calls;

    bool failed() const { return failed_; }
    bool openString() const { return openString_; }

    int32_t openContainer(const char *key, bool object)
    {
        if (!begin() || !keyAllows(key == nullptr))
            return 0;
        prefix(Form::Container, key);
        first_ = true;
        return write(object ? "{" : "[") == 1;
    }

    int32_t closeContainer(bool object)
    {
        if (!begin() || !keyAllows(false))
            return 0;
        if (depth_ > 0)
            --depth_;
        if (pretty) {
            write("\n");
            tabs();
        }
        first_ = false;
        return write(object ? "}" : "]") == 1;
    }

    int32_t stringN(const char *key, const char *text, uint32_t length, int32_t last)
    {
        if (failed_ || text == nullptr)
            return 0;
        if (!openString_) {
            if (!keyAllows(key == nullptr))
                return 0;
            prefix(Form::Value, key);
        }
        return escaped(std::string(text, length), last != 0);
    }

    int32_t string(const char *key, const char *text, int32_t last)
    {
        return text == nullptr ? stringN(key, "", 0, last)
                               : stringN(key, text, uint32_t(std::strlen(text)), last);
    }

    int32_t raw(const char *key, const char *text, int32_t last)
    {
        if (text == nullptr || !begin())
            return 0;
        if (!openString_) {
            if (!keyAllows(key == nullptr))
                return 0;
            prefix(Form::Raw, key);
        }
        openString_ = last == 0;
        size_t length = std::strlen(text);
        return write(std::string(text, length)) == length;
    }

    int32_t formatted(const char *key, const std::string &text)
    {
        if (!begin() || !keyAllows(key == nullptr))
            return 0;
        prefix(Form::Value, key);
        if (text.empty())
            return 0;
        return write(text) == text.size();
    }

    int32_t int32(const char *key, int32_t value)
    {
        return formatted(key, integerText(uint32_t(value), value < 0, int64_t(value), 32, true));
    }
    int32_t uint32(const char *key, uint32_t value)
    {
        return formatted(key, integerText(value, false, int64_t(value), 32, false));
    }
    int32_t int64(const char *key, int64_t value)
    {
        return formatted(key, integerText(uint64_t(value), value < 0, value, 64, true));
    }
    int32_t uint64(const char *key, uint64_t value)
    {
        char text[32];
        if (base == 8)
            std::snprintf(text, sizeof text, "0%llo", (unsigned long long)value);
        else if (base == 16)
            std::snprintf(text, sizeof text, "0x%016llx", (unsigned long long)value);
        else
            std::snprintf(text, sizeof text, "%llu", (unsigned long long)value);
        return formatted(key, text);
    }

    // Infinities and not-a-number values are refused before anything.
    int32_t real(const char *key, double value)
    {
        if (!std::isfinite(value))
            return 0;
        char text[512];
        std::snprintf(text, sizeof text, "%e", value);
        return formatted(key, text);
    }

    // The number-text extension: nothing for a NULL text or length 0.
    int32_t number(const char *key, const char *text, uint32_t length)
    {
        if (text == nullptr || length == 0)
            return 0;
        return formatted(key, std::string(text, length));
    }

    int32_t boolean(const char *key, int32_t value)
    {
        if (!begin() || !keyAllows(key == nullptr))
            return 0;
        prefix(Form::Value, key);
        write(value ? "true" : "false");
        return 1;
    }

    int32_t null(const char *key)
    {
        if (!begin() || !keyAllows(key == nullptr))
            return 0;
        prefix(Form::Value, nullptr);
        if (key == nullptr)
            return write("null") == 4;
        escaped(key, true);
        return write(":null") == 5;
    }

    // A member's layout (a value's), its key of length bytes escaped as
    // string text, and its colon, which decides the result. The key is
    // then pending: only a value call without a key may follow, and
    // writes its value alone. A NULL key is the empty one for length 0,
    // refused for any other.
    int32_t keyN(const char *key, uint32_t length)
    {
        if (key == nullptr && length != 0)
            return 0;
        if (!begin() || !keyAllows(false))
            return 0;
        layout(Form::Value);
        escaped(std::string(key != nullptr ? key : "", length), true);
        size_t took = write(":");
        first_ = true;
        keyPending_ = true;
        return took == 1;
    }

    // The final flush; the close's result.
    int32_t close()
    {
        begin();
        size_t drained = 0;
        while (capacity_ != 0 && !failed_ && drained < buffer_.size()) {
            uint32_t taken = call(buffer_.substr(drained));
            if (taken == 0) {
                failed_ = true;
                break;
            }
            drained += taken;
        }
        return failed_ ? 0 : 1;
    }

private:
    enum class Form { Value, Container, Raw };

    // The sink's result as the writer must take it: a negative count as 0,
    // more than offered as all of it.
    uint32_t call(const std::string &data)
    {
        int32_t result = sink_(uint32_t(data.size()));
        calls.push_back(SinkCall{data, result});
        if (result < 0)
            return 0;
        return std::min<uint32_t>(uint32_t(result), uint32_t(data.size()));
    }

    // Every call but the next piece of an open string first writes the
    // bytes held back from a cut character in the x form. false for a
    // failed document.
    bool begin()
    {
        if (failed_)
            return false;
        if (!held_.empty()) {
            std::string forms = malformed(held_);
            held_.clear();
            write(forms);
        }
        return true;
    }

    size_t write(const std::string &data)
    {
        if (failed_)
            return 0;
        if (capacity_ == 0) {
            // Offered until taken whole; taking nothing fails the document.
            // An empty piece is one call, its result not judged.
            if (data.empty()) {
                call(data);
                return 0;
            }
            size_t taken = 0;
            while (taken < data.size()) {
                uint32_t got = call(data.substr(taken));
                if (got == 0) {
                    failed_ = true;
                    break;
                }
                taken += got;
            }
            return taken;
        }
        size_t taken = 0, at = 0, length = data.size();
        while (length > 0) {
            if (buffer_.size() < capacity_) {
                size_t n = std::min(length, capacity_ - buffer_.size());
                buffer_.append(data, at, n);
                at += n;
                length -= n;
                taken += n;
            }
            size_t drained = 0;
            while (drained < buffer_.size() && capacity_ - buffer_.size() + drained < length) {
                uint32_t got = call(buffer_.substr(drained));
                if (got == 0) {
                    buffer_.erase(0, drained);
                    failed_ = true;
                    return taken;
                }
                drained += got;
            }
            buffer_.erase(0, drained);
            if (length > capacity_ - buffer_.size()) {
                uint32_t got = call(data.substr(at, length));
                taken += got;
                at += got;
                length -= got;
            }
        }
        return taken;
    }

    void tabs()
    {
        for (int i = 0; i < depth_; ++i)
            write("\t");
    }

    // While a key is pending, a call that would write anything but a
    // value without a key fails the document and writes nothing.
    bool keyAllows(bool valueWithoutKey)
    {
        if (valueWithoutKey || !keyPending_)
            return true;
        failed_ = true;
        return false;
    }

    void layout(Form form)
    {
        if (!first_)
            write(",");
        if (pretty) {
            if (form != Form::Container || !atStart_)
                write("\n");
            if (form != Form::Raw)
                tabs();
        }
    }

    // After a pending key only the record changes: the value follows its
    // colon (and key is NULL: keyAllows saw to that).
    void prefix(Form form, const char *key)
    {
        bool pending = keyPending_;
        keyPending_ = false;
        if (!pending)
            layout(form);
        if (form == Form::Container) {
            if (pretty)
                atStart_ = false;
            ++depth_;
        } else {
            first_ = false;
        }
        if (key != nullptr) {
            escaped(key, true);
            write(":");
        }
    }

    static size_t leadLength(unsigned char b)
    {
        return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    }
    static bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

    // A sequence cut short by the end of the text is malformed.
    static int sequenceLength(const unsigned char *p, size_t available)
    {
        if (p[0] < 0x80)
            return 1;
        size_t n = leadLength(p[0]);
        if (n == 0 || n > available)
            return -1;
        for (size_t i = 1; i < n; ++i)
            if (!continuation(p[i]))
                return -1;
        return int(n);
    }

    // An encoded surrogate (ED A0..BF 80..BF, a whole sequence) is written
    // as the \u escape of its UTF-16 code unit, in lower-case hex.
    static bool surrogate(const unsigned char *p, size_t n) { return n == 3 && p[0] == 0xED && p[1] >= 0xA0; }
    static std::string surrogateForm(const unsigned char *p)
    {
        char form[8];
        std::snprintf(form, sizeof form, "\\u%04x", 0xD000u | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu));
        return form;
    }

    static std::string malformed(const std::string &bytes)
    {
        std::string forms;
        for (unsigned char b : bytes) {
            char form[8];
            std::snprintf(form, sizeof form, "\\x%02x", b);
            forms += form;
        }
        return forms;
    }

    int32_t escaped(const std::string &text, bool last)
    {
        if (failed_)
            return 0;
        // The held bytes and the piece's first bytes: a whole character, a
        // character still cut (held on), or a broken one (malformed bytes).
        std::string head;
        size_t start = 0, size = text.size();
        if (!held_.empty()) {
            size_t need = leadLength((unsigned char)held_[0]) - held_.size(), i = 0;
            while (i < need && i < size && continuation((unsigned char)text[i]))
                ++i;
            if (i == need) {
                head = held_ + text.substr(0, need);
                if (surrogate(reinterpret_cast<const unsigned char *>(head.data()), head.size()))
                    head = surrogateForm(reinterpret_cast<const unsigned char *>(head.data()));
                start = need;
                held_.clear();
            } else if (i == size && !last) {
                held_ += text;
                start = size;
            } else {
                head = malformed(held_);
                held_.clear();
            }
        }
        // A piece that leaves the string open holds back a cut character.
        if (!last && start < size) {
            size_t lead = size;
            while (lead > start && size - lead < 3 && continuation((unsigned char)text[lead - 1]))
                --lead;
            if (lead > start && leadLength((unsigned char)text[lead - 1]) > size - lead + 1) {
                held_ = text.substr(lead - 1);
                size = lead - 1;
            }
        }
        if (!openString_)
            write("\"");
        if (!head.empty())
            write(head);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
        size_t run = start;
        for (size_t i = start; i < size;) {
            const char *two = nullptr;
            switch (p[i]) {
            case 0x08: two = "\\b"; break;
            case 0x09: two = "\\t"; break;
            case 0x0A: two = "\\n"; break;
            case 0x0C: two = "\\f"; break;
            case 0x0D: two = "\\r"; break;
            case 0x22: two = "\\\""; break;
            case 0x5C: two = "\\\\"; break;
            default: break;
            }
            char form[8] = "";
            if (two == nullptr) {
                int n = sequenceLength(p + i, size - i);
                if (n >= 2 && surrogate(p + i, size_t(n))) {
                    write(text.substr(run, i - run));
                    write(surrogateForm(p + i));
                    i += 3;
                    run = i;
                    continue;
                }
                if (n >= 2) {
                    i += size_t(n);
                    continue;
                }
                if (n == 1 && p[i] >= 0x20) {
                    ++i;
                    continue;
                }
                std::snprintf(form, sizeof form, n == 1 ? "\\u00%02x" : "\\x%02x", p[i]);
            }
            write(text.substr(run, i - run));
            write(two ? two : form);
            run = ++i;
        }
        write(text.substr(run, size - run));
        if (last)
            write("\"");
        openString_ = !last;
        return 1;
    }

    std::string integerText(uint64_t pattern, bool negative, int64_t value, int bits, bool isSigned)
    {
        char text[32];
        if (bits == 32)
            pattern &= 0xFFFFFFFFull;
        if (base == 8)
            std::snprintf(text, sizeof text, "0%llo", (unsigned long long)pattern);
        else if (base == 16)
            std::snprintf(text, sizeof text, bits == 32 ? "0x%08llx" : "0x%016llx",
                          (unsigned long long)pattern);
        else if (isSigned)
            std::snprintf(text, sizeof text, "%lld", (long long)value);
        else
            std::snprintf(text, sizeof text, "%llu", (unsigned long long)pattern);
        (void)negative;
        return text;
    }

    size_t capacity_;
    Sink sink_;
    std::string buffer_;
    bool failed_ = false;
    bool first_ = true;
    bool atStart_ = true;
    bool openString_ = false;
    bool keyPending_ = false;  // KTWKeyN wrote a key whose value has not come
    std::string held_;  // a character cut by the end of the last string piece
    int depth_ = 0;
};

} // namespace fuzz

#endif
