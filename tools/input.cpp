/*
 * Opens a named file or standard input and serves its bytes to a reader, cut into one document per
 * top-level value when framed. Bytes go from the descriptor through readDescriptor(), in strict
 * mode also through the validator, into the read-ahead buffer that fill() replaces and read()
 * copies out. A read that returns 0 may mean the value's end, the input's end or an error, so
 * callers go on with nextValue() and afterwards ask readFailed().
 */
#include "input.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ktjson::tool {

namespace {
constexpr std::size_t kReadAhead = 64 * 1024;
const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
} // namespace

InputSource::InputSource(std::FILE *file, Progress *progress, const InputMode &mode)
    : file_(file), progress_(progress), mode_(mode), framer_(mode.maxDepth + 2),
      ahead_(new unsigned char[kReadAhead])
{
    // The callback gets this object's address, so the source must not move while the validator
    // lives. A failed open leaves validator_ null, which Input::open reports.
    if (mode_.strict)
        validator_ = KTROpenValidator(descriptorCallback, this, mode_.maxDepth,
                                      mode_.stream ? KTR_VALID_STREAM : 0);
}

InputSource::~InputSource()
{
    KTRCloseValidator(validator_);
}

std::int32_t InputSource::descriptorCallback(void *destination, std::uint32_t capacity,
                                             std::uint32_t, void *self)
{
    auto *source = static_cast<InputSource *>(self);
    return static_cast<std::int32_t>(
        source->readDescriptor(static_cast<char *>(destination), capacity));
}

std::size_t InputSource::readDescriptor(char *destination, std::size_t capacity)
{
    // An error is final: later calls return 0 without touching the descriptor, and the validator
    // or fill() sees that as the end of the input.
    if (errno_ != 0)
        return 0;
    if (beforeWait_)
        beforeWait_();
    for (;;) {
        // This bypasses the FILE's own buffer, so bytes already taken in through stdio calls on
        // file_ would be missed here.
        ssize_t n = ::read(fileno(file_), destination, capacity);
        if (n >= 0) {
            rawCount_ += static_cast<std::uint64_t>(n);
            if (progress_)
                progress_->update(rawCount_);
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            errno_ = errno;
            return 0;
        }
    }
}

bool InputSource::fill()
{
    if (ended_ || stopped())
        return false;
    // Taken before the count is cleared, because the end of the input is reported at this offset:
    // a last buffer at 65536 holding 100 bytes gives 65636.
    const std::uint64_t endOffset = aheadOffset_ + aheadCount_;
    aheadAt_ = 0;
    aheadCount_ = 0;
    if (validator_) {
        std::int32_t n = KTRValidatorRead(ahead_.get(), kReadAhead, 0, validator_);
        if (n > 0) {
            aheadCount_ = static_cast<std::size_t>(n);
            // The validator's offset is that of the next byte to judge (or
            // of the fault, which follows the delivered bytes directly).
            aheadOffset_ = KTRValidatorOffset(validator_) - aheadCount_;
            if (fills_++ == 0)
                markBytes_ = aheadOffset_; // 3 when the validator removed a mark
        }
    } else {
        aheadOffset_ = rawCount_;
        aheadCount_ = readDescriptor(reinterpret_cast<char *>(ahead_.get()), kReadAhead);
        // A byte-order mark only at the very start: wait for more bytes
        // only while those read so far could begin one.
        while (aheadOffset_ == 0 && aheadCount_ > 0 && aheadCount_ < 3 &&
               std::memcmp(ahead_.get(), kMark, aheadCount_) == 0) {
            std::size_t more = readDescriptor(reinterpret_cast<char *>(ahead_.get()) + aheadCount_,
                                              kReadAhead - aheadCount_);
            // Input that ends after one or two bytes of a mark keeps them as ordinary data.
            if (more == 0)
                break;
            aheadCount_ += more;
        }
        if (aheadOffset_ == 0 && aheadCount_ >= 3 && std::memcmp(ahead_.get(), kMark, 3) == 0) {
            aheadAt_ = 3;
            markBytes_ = 3;
        }
    }
    if (aheadAt_ == aheadCount_) {
        if (aheadCount_ == 0) {
            // A read error also arrives here, so ended_ alone does not mean the input was read
            // whole; failed() tells the two apart.
            ended_ = true;
            aheadOffset_ = endOffset;
            if (mode_.framed)
                framer_.finish(endOffset);
        }
        // True when the buffer held just the mark: there is nothing to deliver yet, but the input
        // has not ended.
        return aheadCount_ != 0;
    }
    return true;
}

std::size_t InputSource::read(char *destination, std::size_t capacity)
{
    if (valueDone_)
        return 0;
    // A loop, since a fill can succeed with only a mark in it and leave the buffer empty.
    while (aheadAt_ == aheadCount_)
        if (!fill())
            return 0;
    std::size_t n = aheadCount_ - aheadAt_ < capacity ? aheadCount_ - aheadAt_ : capacity;
    if (mode_.framed) {
        // The scan may shorten n to the end of the value; the bytes after it stay buffered for the
        // next document. Offsets include the mark, so the first byte after one is scanned at
        // offset 3.
        n = framer_.scan(ahead_.get() + aheadAt_, n, aheadOffset_ + aheadAt_);
        if (framer_.valueEnded() || framer_.faulted())
            valueDone_ = true;
    }
    std::memcpy(destination, ahead_.get() + aheadAt_, n);
    aheadAt_ += n;
    return n;
}

void InputSource::judgeAll()
{
    // Skipping the buffered bytes makes the next fill() legal without passing them to read() or
    // the framer's scan.
    while (fill())
        aheadAt_ = aheadCount_;
}

bool InputSource::nextValue()
{
    // After the validator's fault the bytes before it are still read, so
    // what comes out does not depend on how far ahead it had judged.
    if (stopped() || framer_.faulted() || failed())
        return false;
    // The end is known only once a fill has come back empty, so after the last value this can
    // still let one more document begin, whose first read returns 0.
    if (exhausted())
        return false;
    framer_.nextValue();
    valueDone_ = false;
    return true;
}

Input::~Input()
{
    // Must come first, while progress_ and source_ still exist.
    finish();
    if (ownsFile_ && file_)
        std::fclose(file_);
}

bool Input::open(const std::string &name, ProgressMode progress, const InputMode &mode,
                 std::string &error)
{
    if (name == "-") {
        file_ = stdin;
        display_ = "stdin";
    } else {
        file_ = std::fopen(name.c_str(), "rb");
        display_ = name;
        if (file_ == nullptr) {
            error = "cannot open " + name + ": " + std::strerror(errno);
            return false;
        }
        ownsFile_ = true;
    }
    // The bar needs a size: only a regular file has one.
    struct stat info;
    if (progress != ProgressMode::Off && fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode)) {
        off_t offset = lseek(fileno(file_), 0, SEEK_CUR);
        std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        // The byte count starts at 0 wherever the descriptor stands, so only the remainder counts:
        // at offset 100 of 1000 bytes the total is 900.
        if (offset > 0 && static_cast<std::uint64_t>(offset) <= size)
            size -= static_cast<std::uint64_t>(offset);
        progress_ = std::make_unique<Progress>(size, progress, stderr);
    }
    source_ = std::make_unique<InputSource>(file_, progress_.get(), mode);
    if (mode.strict && !source_->validator()) {
        error = "cannot open a validator with --max-depth " + std::to_string(mode.maxDepth);
        return false;
    }
    return true;
}

bool Input::readFailed(std::string &error) const
{
    if (!source_ || !source_->failed())
        return false;
    error = display_ + ": read error: " + std::strerror(source_->errorNumber());
    return true;
}

void Input::finish()
{
    if (progress_ && source_)
        progress_->finish(source_->bytesRead());
}

} // namespace ktjson::tool
