// Fuzz target for writer-to-reader round trips: the input's bytes are the
// choices that build a document (nesting, keys, strings in pieces with any
// bytes, integers of every writer in base 10, doubles, booleans, null,
// number texts and raw values) and the write and read settings. The
// document is written through ktemit and read back through ktpull; every
// value, key and the structure must match, with balance 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "roundtrip_model.h"

namespace {

class InputChooser : public roundtrip::Chooser {
public:
    InputChooser(const uint8_t *data, size_t size) : source_(data, size) {}
    uint32_t below(uint32_t bound) override
    {
        if (bound <= 1)
            return 0;
        uint32_t raw = bound <= 256 ? source_.byte() : source_.u16() | (bound > 65536 ? source_.u16() << 16 : 0);
        return raw % bound;
    }
    uint64_t bits64() override { return source_.u64(); }

private:
    fuzz::ByteSource source_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The settings come first, from a separate stream of the input, so that
    // a mutation of the document keeps them.
    InputChooser settingsChoice(data, 16 < size ? 16 : size);
    InputChooser documentChoice(data + (16 < size ? 16 : size), size > 16 ? size - 16 : 0);
    roundtrip::Limits limits;
    limits.maxNesting = 12;
    limits.maxNodes = 120;
    limits.maxChildren = 8;
    limits.maxPieceLength = 60;
    limits.maxKeyBytes = 24;
    limits.containerPercent = 25;
    roundtrip::Document doc = roundtrip::generate(documentChoice, limits);
    roundtrip::WriteSettings write;
    roundtrip::ReadSettings read;
    roundtrip::chooseSettings(settingsChoice, doc, &write, &read);
    std::string text;
    std::string error = roundtrip::write(doc, write, &text);
    FUZZ_CHECK(error.empty(), "%s\n  %s", error.c_str(), roundtrip::describe(write, read).c_str());
    error = roundtrip::readBack(doc, text, read);
    FUZZ_CHECK(error.empty(), "%s\n  %s\n  text (%zu bytes): %.*s", error.c_str(),
               roundtrip::describe(write, read).c_str(), text.size(),
               int(text.size() < 3000 ? text.size() : 3000), text.data());
    return 0;
}
