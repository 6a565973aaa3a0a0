// ktjson get PATH: the values at a path, compact, one per line.
//
// The walk follows the path only: a member whose key does not match, an
// element before the index, and everything below them are left to the
// reader, which skips them undecoded. A path without [] has at most one
// answer; once it is printed nothing more is read.
#include <vector>

#include "commands.hpp"
#include "copy.hpp"
#include "path.hpp"

namespace ktjson::tool {

namespace {

class PathWalk {
public:
    PathWalk(Reader &reader, const Path &path, FileSink &sink)
        : reader_(reader), path_(path), sink_(sink) {}

    // Walks every top-level value. Returns true when the walk reached the
    // end of the input (false: stopped early, answered or output failed).
    bool run()
    {
        while (!done_) {
            if (frames_.empty()) {
                Entry value = reader_.next();
                if (!value)
                    return true;
                visit(value, 0);
                continue;
            }
            Frame &frame = frames_.back();
            Entry child = reader_.next(frame.container);
            if (!child) {
                frames_.pop_back();
                continue;
            }
            const PathStep &step = path_.steps[frame.step];
            std::size_t next = frame.step + 1;
            switch (step.kind) {
            case PathStep::Key:
                // The first member with the key answers; the rest of the
                // object is skipped.
                if (child.key() == step.key) {
                    frames_.pop_back();
                    visit(child, next);
                }
                break;
            case PathStep::Index:
                if (frame.seen++ == step.index) {
                    frames_.pop_back();
                    visit(child, next);
                }
                break;
            case PathStep::Every:
                visit(child, next);
                break;
            }
        }
        return false;
    }

    bool writeFailed() const { return writeFailed_; }

private:
    struct Frame {
        Entry container;
        std::size_t step; // the step its children are matched against
        std::uint64_t seen;
    };

    // entry has matched the first step steps of the path.
    void visit(const Entry &entry, std::size_t step)
    {
        if (step == path_.steps.size()) {
            print(entry);
            return;
        }
        const PathStep &next = path_.steps[step];
        bool follows = next.kind == PathStep::Key ? entry.isObject()
                       : next.kind == PathStep::Index ? entry.isArray()
                                                      : entry.isContainer();
        if (follows)
            frames_.push_back(Frame{entry, step, 0});
        // Otherwise the value does not have the path; the reader skips it.
    }

    void print(const Entry &entry)
    {
        if (entry.type() == '?')
            return;
        // One small document per answer, so answers are not joined by
        // commas; the stream buffers the output.
        Writer writer(sink_, false, 0);
        Copier copier(reader_, writer);
        bool ok = copier.copy(entry, nullptr);
        ok = writer.close() && ok;
        if (!ok || !sink_.put("\n")) {
            writeFailed_ = true;
            done_ = true;
        }
        if (path_.single())
            done_ = true;
    }

    Reader &reader_;
    const Path &path_;
    FileSink &sink_;
    std::vector<Frame> frames_;
    bool done_ = false;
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
    if (!input.open(inputName(options, 1), options.progress, error)) {
        complain(error);
        return kFailure;
    }
    FileSink sink(stdout);
    std::string problem;
    bool writeOk = true;
    {
        Reader reader(input.source(), readerOptions(options));
        if (!reader) {
            complain("cannot open a reader with --area " + std::to_string(options.area));
            return kFailure;
        }
        PathWalk walk(reader, path, sink);
        if (walk.run())
            problem = malformation(reader, options);
        else
            // Answered (or the output is lost): leave the rest unread.
            input.source().stop();
        writeOk = !walk.writeFailed();
    }
    input.finish();
    return conclude(input, sink, writeOk, problem);
}

} // namespace ktjson::tool
