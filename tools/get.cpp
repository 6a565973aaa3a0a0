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
    PathWalk(Reader &reader, const Path &path, Output &output, const Options &options, Fault &fault)
        : reader_(reader), path_(path), output_(output), options_(options), fault_(fault) {}

    // Walks one top-level value. What is off the path is walked through
    // too (not skipped by the reader in one call), so that a fault in it is
    // placed where it is.
    Visit run(const Entry &value)
    {
        visit(value, 0);
        while (!stop_ && !frames_.empty()) {
            Frame &frame = frames_.back();
            Entry child = reader_.next(frame.container);
            if (!child) {
                if (!reader_)
                    return Visit::Stop;
                frames_.pop_back();
                continue;
            }
            if (frame.step == kOffPath) {
                passOver(child);
                continue;
            }
            const PathStep &step = path_.steps[frame.step];
            std::size_t next = frame.step + 1;
            switch (step.kind) {
            case PathStep::Key:
                if (child.key() == step.key) {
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
        return stop_ ? Visit::Stop : Visit::Next;
    }

    bool writeFailed() const { return writeFailed_; }

private:
    static constexpr std::size_t kOffPath = static_cast<std::size_t>(-1);

    struct Frame {
        Entry container;
        std::size_t step; // the step its children are matched against, or kOffPath
        std::uint64_t seen;
    };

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
        if (entry.isContainer())
            frames_.push_back(Frame{entry, follows ? step : kOffPath, 0});
    }

    void print(const Entry &entry)
    {
        bool ok = true;
        if (options_.raw && entry.type() == 'S') {
            // The text itself: UTF-8 (or the bytes with --keep-bytes), no quotes.
            Utf8Repair repair;
            Status read = reader_.tryString(entry, [&](std::string_view piece, bool last) {
                if (options_.keepBytes)
                    ok = output_.put(piece) && ok;
                else
                    repair.piece(piece, last, [&](std::string_view part) { ok = output_.put(part) && ok; });
            });
            // A string the reader could not read to its end is no answer.
            if (!read) {
                stop_ = true;
                return;
            }
        } else {
            // One small document per answer, so answers are not joined by
            // commas; the stream buffers the output.
            WriterOptions settings;
            settings.bufferSize = 0;
            settings.maxDepth = options_.maxDepth + 1; // as pretty and compact
            settings.exceptions = false;
            Writer writer(output_, settings);
            CopyOptions copy;
            copy.keepBytes = options_.keepBytes;
            Copier copier(reader_, writer, copy);
            bool copied = copier.copy(entry);
            Status closed = writer.close();
            ok = closed.error().code() != errc::sink_failed && !output_.failed();
            if (!copied && ok) {
                fault_ = copier.fault().found ? copier.fault() : writerFault(writer);
                stop_ = true;
                return;
            }
        }
        if (!ok || !output_.put("\n")) {
            writeFailed_ = true;
            stop_ = true;
        }
    }

    Reader &reader_;
    const Path &path_;
    Output &output_;
    const Options &options_;
    Fault &fault_;
    std::vector<Frame> frames_;
    bool stop_ = false;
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
    return runValues(options, 1, [&](Reader &reader, const Entry &value, Run &run) {
        PathWalk walk(reader, path, run.output, options, run.fault);
        Visit next = walk.run(value);
        run.writeOk = !walk.writeFailed();
        return next;
    });
}

} // namespace ktjson::tool
