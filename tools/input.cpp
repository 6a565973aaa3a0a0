/*
 * Opens a named file or standard input and hands its bytes to a reader straight from the
 * descriptor, bypassing stdio's buffer. Input::open must succeed before source() is used; it
 * builds the progress bar first, because the source keeps a raw pointer to it. Descriptor reads
 * add to one raw count, which drives the bar and is passed on once more by finish().
 */
#include "input.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ktjson::tool {

namespace {
constexpr std::size_t kReadAhead = 64 * 1024;
} // namespace

InputSource::InputSource(std::FILE *file, Progress *progress)
    : DescriptorSource(fileno(file)), progress_(progress), ahead_(new char[kReadAhead])
{
}

std::size_t InputSource::readDescriptor(char *destination, std::size_t capacity)
{
    if (failed() || stopped_)
        return 0;
    // Requests served from the read-ahead buffer don't get here, so the hook runs only when the
    // descriptor is about to be read.
    if (beforeWait_)
        beforeWait_();
    std::size_t n = DescriptorSource::read(destination, capacity);
    rawCount_ += n;
    if (progress_)
        progress_->update(rawCount_);
    return n;
}

std::size_t InputSource::read(char *destination, std::size_t capacity)
{
    // Tested here as well as in readDescriptor, so bytes still buffered are dropped after stop().
    if (stopped_)
        return 0;
    if (aheadAt_ == aheadCount_) {
        // A large request goes to the descriptor directly.
        if (capacity >= kReadAhead)
            return readDescriptor(destination, capacity);
        aheadAt_ = 0;
        aheadCount_ = readDescriptor(ahead_.get(), kReadAhead);
        if (aheadCount_ == 0)
            return 0;
    }
    // With 65536 bytes buffered, 65000 of them used and 4096 asked for, this gives 536; the next
    // call refills.
    std::size_t n = aheadCount_ - aheadAt_ < capacity ? aheadCount_ - aheadAt_ : capacity;
    std::memcpy(destination, ahead_.get() + aheadAt_, n);
    aheadAt_ += n;
    return n;
}

Input::~Input()
{
    finish();
    if (ownsFile_ && file_)
        std::fclose(file_);
}

bool Input::open(const std::string &name, ProgressMode progress, std::string &error)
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
    bool regular = fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
    if (progress == ProgressMode::On && !regular)
        std::fprintf(stderr, "ktjson: no progress bar for %s: not a regular file, its size is unknown\n",
                     display_.c_str());
    if (progress != ProgressMode::Off && regular) {
        off_t offset = lseek(fileno(file_), 0, SEEK_CUR);
        std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        // A failed lseek gives -1 and leaves the size whole; a 1000-byte file already at offset
        // 200 gives the bar 800.
        if (offset > 0 && static_cast<std::uint64_t>(offset) <= size)
            size -= static_cast<std::uint64_t>(offset);
        progress_ = std::make_unique<Progress>(size, progress, stderr);
    }
    source_ = std::make_unique<InputSource>(file_, progress_.get());
    return true;
}

bool Input::readFailed(std::string &error) const
{
    // There is no source until open() has succeeded.
    if (!source_ || source_->readError() == 0)
        return false;
    error = display_ + ": read error: " + std::strerror(source_->readError());
    return true;
}

void Input::finish()
{
    if (progress_ && source_)
        progress_->finish(source_->bytesRead());
}

} // namespace ktjson::tool
