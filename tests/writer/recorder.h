// A write callback that logs every call it receives (bytes and length) and
// answers as the test decides: all, part, nothing, or counts outside the
// contract. Tests compare the logged call sequences, not only the text.
#ifndef KTJSON_TESTS_WRITER_RECORDER_H
#define KTJSON_TESTS_WRITER_RECORDER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ktemit.h"

struct Recorder {
    using Calls = std::vector<std::string>;
    // The count to return for call number index (from 0) offered length
    // bytes; unset: everything is taken.
    std::function<int32_t(size_t index, uint32_t length)> answer;
    Calls calls;          // every call's bytes, as offered
    std::string received; // what the sink kept: the taken prefix of each call
    int closes = 0;       // calls of the close callback

    static int32_t Write(const void *data, uint32_t length, void *self)
    {
        Recorder &r = *static_cast<Recorder *>(self);
        std::string bytes(length != 0 ? static_cast<const char *>(data) : "", length);
        size_t index = r.calls.size();
        r.calls.push_back(bytes);
        int32_t result = r.answer ? r.answer(index, length) : static_cast<int32_t>(length);
        if (result > 0) r.received.append(bytes, 0, static_cast<uint32_t>(result));
        return result;
    }
    static void Close(void *self) { ++static_cast<Recorder *>(self)->closes; }

    // The calls made since a mark, and their bytes joined.
    size_t Mark() const { return calls.size(); }
    Calls CallsSince(size_t mark) const { return Calls(calls.begin() + mark, calls.end()); }
    std::string TextSince(size_t mark) const
    {
        std::string text;
        for (size_t i = mark; i < calls.size(); ++i) text += calls[i];
        return text;
    }
};

// Answers for Recorder::answer.
inline auto TakeAtMost(int32_t most)
{
    return [most](size_t, uint32_t length) {
        return length < static_cast<uint32_t>(most) ? static_cast<int32_t>(length) : most;
    };
}
inline auto Refuse()
{
    return [](size_t, uint32_t) { return 0; };
}

// A document writing to a recorder, closed at the end of the scope unless
// the test closed it itself (then it calls Release()).
class RecordedDocument {
  public:
    RecordedDocument(Recorder &recorder, int32_t pretty, uint32_t size)
        : doc_(_KTWOpenDocument(pretty, &Recorder::Write, &recorder, size))
    {
        doc_->closeCallback = &Recorder::Close;
        doc_->closeData = &recorder;
    }
    ~RecordedDocument()
    {
        if (doc_ != nullptr) KTWCloseDocument(doc_);
    }
    RecordedDocument(const RecordedDocument &) = delete;
    RecordedDocument &operator=(const RecordedDocument &) = delete;

    KTWDocument *get() const { return doc_; }
    KTWDocument *operator->() const { return doc_; }
    operator KTWDocument *() const { return doc_; }
    // Closes now and returns the close's result.
    int32_t Close()
    {
        KTWDocument *doc = doc_;
        doc_ = nullptr;
        return KTWCloseDocument(doc);
    }
    std::string Pending() const { return std::string(doc_->buffer, doc_->buffered); }

  private:
    KTWDocument *doc_;
};

// A record size giving a buffer of capacity bytes.
constexpr uint32_t BufferOf(uint32_t capacity)
{
    return capacity + KTW_HEADER_SIZE;
}

#endif
