// ktjson get PATH: the values at a path, compact, one per line.
//
// Each top-level value of the input is walked along the path: a member
// whose key does not match, an element before the index, and everything
// below them are left to the reader, which skips them undecoded. A path
// without [] has at most one answer per top-level value; with --first the
// first answer ends the reading.
#include <vector>

#include "commands.hpp"
#include "copy.hpp"
#include "path.hpp"

namespace ktjson::tool {

namespace {

class PathWalk {
public:
    PathWalk(Reader &reader, const Path &path, FileSink &sink, const InputSource &source,
             const Options &options)
        : reader_(reader), path_(path), sink_(sink), source_(source), options_(options) {}

    // Walks one top-level value and the rest of its document. What is off
    // the path is walked through too (not skipped by the reader in one
    // call), so that a fault in it is placed where it is.
    void run(const Entry &value)
    {
        visit(value, 0);
        while (!stop_ && !frames_.empty()) {
            Frame &frame = frames_.back();
            Entry child = reader_.next(frame.container);
            if (noteFault())
                return;
            if (!child) {
                frames_.pop_back();
                continue;
            }
            if (frame.step == kOffPath) {
                if (child.isContainer())
                    frames_.push_back(Frame{child, kOffPath, 0});
                continue;
            }
            const PathStep &step = path_.steps[frame.step];
            std::size_t next = frame.step + 1;
            switch (step.kind) {
            case PathStep::Key:
                if (child.key().size() >= reader_.maxKeyLength()) {
                    // Kept only in part: never taken for the key wanted,
                    // and an error when it could be that key.
                    if (mayBeCut(child.key(), step.key)) {
                        cut_ = true;
                        stop_ = true;
                        break;
                    }
                    passOver(child);
                } else if (child.key() == step.key) {
                    // The first member with the key answers; the rest of
                    // the object is off the path.
                    frame.step = kOffPath;
                    visit(child, next);
                } else {
                    passOver(child);
                }
                break;
            case PathStep::Index:
                if (frame.seen++ == step.index) {
                    frame.step = kOffPath;
                    visit(child, next);
                } else {
                    passOver(child);
                }
                break;
            case PathStep::Every:
                visit(child, next);
                break;
            }
        }
        if (stop_)
            return;
        reader_.next();
        noteFault();
    }

    bool stopped() const { return stop_; }
    bool writeFailed() const { return writeFailed_; }
    bool keyCut() const { return cut_; }
    const Fault &fault() const { return fault_; }

private:
    static constexpr std::size_t kOffPath = static_cast<std::size_t>(-1);

    struct Frame {
        Entry container;
        std::size_t step; // the step its children are matched against, or kOffPath
        std::uint64_t seen;
    };

    bool noteFault()
    {
        if (readerFault(reader_, source_, options_.maxDepth, fault_))
            stop_ = true;
        return stop_;
    }

    // A key the reader kept only in part could be the one wanted.
    bool mayBeCut(std::string_view key, const std::string &wanted) const
    {
        return wanted.size() >= key.size() && wanted.compare(0, key.size(), key) == 0;
    }

    // A value off the path: walked through, nothing printed.
    void passOver(const Entry &entry)
    {
        if (entry.isContainer())
            frames_.push_back(Frame{entry, kOffPath, 0});
    }

    // entry has matched the first step steps of the path.
    void visit(const Entry &entry, std::size_t step)
    {
        if (step == path_.steps.size()) {
            print(entry);
            if (path_.single()) {
                // The one answer of this value: the rest is off the path.
                for (Frame &frame : frames_)
                    frame.step = kOffPath;
                if (options_.first)
                    stop_ = true;
            }
            return;
        }
        const PathStep &next = path_.steps[step];
        bool follows = next.kind == PathStep::Key ? entry.isObject()
                       : next.kind == PathStep::Index ? entry.isArray()
                                                      : entry.isContainer();
        frames_.push_back(Frame{entry, follows ? step : kOffPath, 0});
        if (!entry.isContainer())
            frames_.pop_back(); // a scalar is consumed by the next call
    }

    void print(const Entry &entry)
    {
        if (noteFault())
            return;
        bool ok = true;
        if (options_.raw && entry.type() == 'S') {
            // The text itself: UTF-8 (or the bytes with --keep-bytes), no quotes.
            Utf8Repair repair;
            reader_.string([&](std::string_view piece, bool last) {
                if (options_.keepBytes)
                    ok = sink_.put(piece) && ok;
                else
                    repair.piece(piece, last, [&](std::string_view part) { ok = sink_.put(part) && ok; });
            });
            // A string the reader could not read to its end is no answer.
            if (noteFault())
                return;
        } else {
            // One small document per answer, so answers are not joined by
            // commas; the stream buffers the output.
            Writer writer(sink_, false, 0);
            Copier copier(reader_, writer, source_, copyOptions(options_));
            ok = copier.copy(entry, nullptr);
            ok = writer.close() && ok;
            if (copier.keyCut())
                cut_ = true;
            if (copier.fault().found)
                fault_ = copier.fault();
            if (cut_ || fault_.found || copier.cutShort()) {
                stop_ = true;
                return;
            }
        }
        if (!ok || !sink_.put("\n")) {
            writeFailed_ = true;
            stop_ = true;
        }
    }

    Reader &reader_;
    const Path &path_;
    FileSink &sink_;
    const InputSource &source_;
    const Options &options_;
    std::vector<Frame> frames_;
    Fault fault_;
    bool stop_ = false;
    bool cut_ = false;
    bool writeFailed_ = false;
};

} // namespace

int runGet(const Options &options)
{
    Path path;
    std::string error;
    if (!parsePath(options.args[0], path, error)) {
        complain("bad path '" + options.args[0] + "': " + error);
        return kFailure;
    }
    Input input;
    if (!input.open(inputName(options, 1), options.progress, valueMode(options), error)) {
        complain(error);
        return kFailure;
    }
    FileSink sink(stdout);
    InputSource &source = input.source();
    source.beforeWait([&] { sink.flush(); });
    Fault fault;
    std::string limit;
    bool writeOk = true;
    while (source.nextValue()) {
        Reader reader(source, readerOptions(options));
        if (!reader)
            return readerRefused(options);
        Entry value = reader.next();
        if (readerFault(reader, source, options.maxDepth, fault) || !value) {
            source.stop();
            break;
        }
        PathWalk walk(reader, path, sink, source, options);
        walk.run(value);
        if (walk.stopped()) {
            // Answered with --first, or a fault: leave the rest unread.
            fault = walk.fault();
            writeOk = !walk.writeFailed();
            if (walk.keyCut())
                limit = cutKey(reader, input);
            source.stop();
            break;
        }
    }
    return conclude(input, sink, writeOk, limit, fault);
}

} // namespace ktjson::tool
