// The validator on any input: the same verdict, place, message and value
// counts whether the text comes whole or cut at random, only bytes before
// the fault delivered, no source call after the end or the fault, and on
// ASCII text the verdict of an independent strict checker.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "ktvalid.h"
#include "strict_json.h"

namespace {

struct Cut {
    const std::string *text;
    size_t at = 0;
    fuzz::Random *random = nullptr; // NULL: all at once
    bool ended = false;
    int callsAfterEnd = 0;
};

int32_t CutRead(void *destination, uint32_t capacity, uint32_t, void *data)
{
    auto *c = static_cast<Cut *>(data);
    if (c->ended)
        ++c->callsAfterEnd;
    size_t n = c->text->size() - c->at;
    if (n > capacity)
        n = capacity;
    if (c->random && n > 1)
        n = 1 + c->random->below((uint32_t)n);
    if (n == 0) {
        c->ended = true;
        return 0;
    }
    std::memcpy(destination, c->text->data() + c->at, n);
    c->at += n;
    return (int32_t)n;
}

struct Outcome {
    int32_t status;
    std::string message, delivered;
    uint64_t offset, line, column, values, valueEnd;
    int callsAfterEnd;
};

Outcome Judge(const std::string &text, uint32_t depth, uint32_t flags, fuzz::Random *random)
{
    Cut cut{&text, 0, random};
    KTRValidator *v = KTROpenValidator(CutRead, &cut, depth, flags);
    FUZZ_CHECK(v != nullptr, "open failed");
    Outcome o{};
    char buffer[64];
    for (int zeros = 0; zeros < 2;) {
        uint32_t capacity = random ? 1 + random->below(sizeof buffer) : sizeof buffer;
        int32_t n = KTRValidatorRead(buffer, capacity, 0, v);
        FUZZ_CHECK(n >= 0 && (uint32_t)n <= capacity, "read returned %d", (int)n);
        if (n == 0)
            ++zeros;
        o.delivered.append(buffer, (size_t)n);
        if (KTRValidatorStatus(v) == KTR_VALID_FAULT)
            cut.ended = true;
    }
    o.status = KTRValidatorStatus(v);
    o.message = KTRValidatorMessage(v);
    o.offset = KTRValidatorOffset(v);
    o.line = KTRValidatorLine(v);
    o.column = KTRValidatorColumn(v);
    o.values = KTRValidatorValues(v);
    o.valueEnd = KTRValidatorValueEnd(v);
    o.callsAfterEnd = cut.callsAfterEnd;
    KTRCloseValidator(v);
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ByteSource in(data, size);
    const uint8_t control = in.byte();
    const uint32_t flags = control & 1 ? KTR_VALID_STREAM : 0;
    const uint32_t depth = (control >> 1) & 1 ? 1 + in.byte() % 8 : 0;
    fuzz::Random random(in.u32());
    const std::string text = in.rest();

    const Outcome whole = Judge(text, depth, flags, nullptr);
    const Outcome cut = Judge(text, depth, flags, &random);
    FUZZ_CHECK(whole.status == KTR_VALID_DONE || whole.status == KTR_VALID_FAULT, "status %d",
               (int)whole.status);
    FUZZ_CHECK(cut.status == whole.status && cut.offset == whole.offset && cut.line == whole.line &&
                   cut.column == whole.column && cut.message == whole.message &&
                   cut.values == whole.values && cut.valueEnd == whole.valueEnd &&
                   cut.delivered == whole.delivered,
               "cut delivery changed the outcome: %s / %s", whole.message.c_str(), cut.message.c_str());
    FUZZ_CHECK(whole.callsAfterEnd == 0 && cut.callsAfterEnd == 0, "source read after the end");
    // What is delivered is the text (without a leading byte-order mark) up
    // to the fault.
    const bool mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::string body = mark ? text.substr(3) : text;
    FUZZ_CHECK(body.compare(0, whole.delivered.size(), whole.delivered) == 0, "delivered bytes differ");
    if (whole.status == KTR_VALID_DONE)
        FUZZ_CHECK(whole.delivered == body, "a valid text not delivered whole");
    else
        FUZZ_CHECK(whole.offset <= text.size() && !whole.message.empty(), "fault without place");
    FUZZ_CHECK(whole.valueEnd <= text.size(), "value end beyond the text");

    // ASCII, one text, no depth limit that matters: the independent check.
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii && flags == 0 && whole.message.find("nested deeper") == std::string::npos) {
        bool valid = fuzz::StrictJson::valid(text);
        FUZZ_CHECK(valid == (whole.status == KTR_VALID_DONE), "independent check says %d: %s",
                   (int)valid, whole.message.c_str());
    }
    return 0;
}
