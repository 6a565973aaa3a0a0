// Opening a named input (or standard input) and reading it as a stream of
// top-level values, one reader document each, with a 64-bit byte count,
// read errors kept, the optional strict validation and the progress bar.
#ifndef KTJSON_TOOLS_INPUT_HPP
#define KTJSON_TOOLS_INPUT_HPP

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "framer.hpp"
#include "layer.hpp"
#include "ktvalid.h"
#include "progress.hpp"

namespace ktjson::tool {

struct InputMode {
    bool strict = false;   // every byte judged as RFC 8259 JSON first
    bool stream = true;    // strict: a stream of JSON texts (else exactly one)
    bool framed = true;    // one document per top-level value
    std::uint32_t maxDepth = 1024;
};

// The tool's own source, on the file descriptor: a read returns what is
// there (a pipe answers before its writer has sent everything, where
// fread would wait to fill the whole area). Reads go through a 64 KiB
// read-ahead buffer, filled only when it is empty, so the reader's many
// small refills cost no system call each; in strict mode the validator
// fills it, so nothing reaches the reader before it has been judged.
//
// Framed, each top-level value is a document of its own: the source
// reports the end of the input right after the value's last byte, without
// waiting for what follows, and nextValue() begins the next document.
// A UTF-8 byte-order mark is removed at the very start (by the validator
// in strict mode). Positions are byte offsets in the input, mark included.
class InputSource : public Source {
public:
    InputSource(std::FILE *file, Progress *progress, const InputMode &mode);
    ~InputSource() override;

    // Runs before every read that may wait (so finished output is sent).
    void beforeWait(std::function<void()> hook) { beforeWait_ = std::move(hook); }
    // Begins the next document; false when nothing more can be read (the
    // input has ended with everything delivered, or reading stopped).
    bool nextValue();
    // Judges the whole input without delivering it (the strict check).
    void judgeAll();
    // The input has ended (or the validator stopped it) inside a string:
    // a string that ends with the input is cut, not complete.
    bool endedInsideString() const { return ended_ && framer_.insideString(); }
    // The descriptor has reported its end and everything was delivered.
    bool exhausted() const { return ended_ && aheadAt_ == aheadCount_; }

    // Bytes read from the descriptor so far (what the progress bar shows).
    std::uint64_t bytesRead() const { return rawCount_; }
    bool failed() const { return errno_ != 0; }
    int errorNumber() const { return errno_; }
    const KTRValidator *validator() const { return validator_; }
    const Framer &framer() const { return framer_; }
    // The input offset of the byte after the first `delivered` bytes.
    std::uint64_t offsetOf(std::uint64_t delivered) const { return delivered + markBytes_; }

protected:
    std::size_t read(char *destination, std::size_t capacity) override;

private:
    bool fill();
    std::size_t readDescriptor(char *destination, std::size_t capacity);
    static std::int32_t descriptorCallback(void *destination, std::uint32_t capacity,
                                           std::uint32_t position, void *self);

    std::FILE *file_;
    Progress *progress_;
    InputMode mode_;
    KTRValidator *validator_ = nullptr;
    Framer framer_;
    std::function<void()> beforeWait_;
    std::unique_ptr<unsigned char[]> ahead_;
    std::size_t aheadAt_ = 0;
    std::size_t aheadCount_ = 0;
    std::uint64_t aheadOffset_ = 0; // input offset of ahead_[0]
    std::uint64_t rawCount_ = 0;    // bytes read from the descriptor
    std::uint64_t markBytes_ = 0;   // a byte-order mark removed at the start
    std::uint64_t fills_ = 0;
    bool ended_ = false;
    bool valueDone_ = false;
    int errno_ = 0;
};

class Input {
public:
    Input() = default;
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    // name "-" is standard input. On failure error holds one line.
    bool open(const std::string &name, ProgressMode progress, const InputMode &mode,
              std::string &error);
    // The name for messages.
    const std::string &name() const { return display_; }
    InputSource &source() { return *source_; }
    // After reading: a read error, described in error.
    bool readFailed(std::string &error) const;
    // Ends the progress line, if one was drawn.
    void finish();

private:
    std::FILE *file_ = nullptr;
    bool ownsFile_ = false;
    std::string display_;
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<InputSource> source_;
};

} // namespace ktjson::tool

#endif
