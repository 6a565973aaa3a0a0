// ktjson get PATH: the values at a path, compact, one per line, as jq
// gives them.
//
// Each top-level value is walked once for every path between commas: an
// open container carries the cursors of the paths that look at its
// children, and an answer is copied as the walk passes through it, so one
// value can answer several paths (`., .a`). Answers come out in path order:
// those of the first path not yet finished go straight out, the others are
// held as their output text until their turn, as are the answers below the
// last N elements of an array for `[-N]`. Everything held counts against
// --area. A type error (`.a` on a number) is held in its place among the
// answers and ends the reading when its turn comes.
#include <deque>
#include <memory>
#include <vector>

#include "commands.hpp"
#include "path.hpp"
#include "utf8.hpp"

namespace ktjson::tool {

namespace {

// Statuses of get beyond the shared ones, as jq has them.
constexpr int kFalseOrNull = 1; // -e: the last answer was false or null
constexpr int kNoAnswer = 4;    // -e: there was none
constexpr int kTypeError = 5;   // a step met a value it cannot index

// What one window slot of `[-N]` costs against --area besides its text.
constexpr std::size_t kSlotCost = 32;

const char *typeName(char type)
{
    switch (type) {
    case 'A': return "an array";
    case 'O': return "an object";
    case 'S': return "a string";
    case 'N': return "a number";
    case 'T':
    case 'F': return "a boolean";
    default: return "null";
    }
}

// A key as a JSON string, for messages.
std::string quotedKey(std::string_view key)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : key) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The answers and the error of one path, or of one slot of a window, in
// their order.
struct Item {
    std::uint32_t path = 0;
    bool error = false;
    bool falsy = false; // the answer is false or null
    std::string text;   // an answer's output, line break included
    Fault fault;        // an error
};

struct Node {
    std::deque<Item> items;
    std::size_t live = 0;   // cursors and answers being copied that may still add to it
    std::size_t answers = 0;
    bool slot = false;      // a window's slot: not in the output (yet)
    bool failed = false;    // has its error: nothing after it counts
    bool streaming = false; // an answer is being written straight out
};

// Standard output's text held for later, within the bound.
class HoldSink : public Sink {
public:
    HoldSink(std::size_t &held, std::size_t limit, bool &over) : held_(held), limit_(limit), over_(over) {}
    bool add(std::string_view bytes)
    {
        if (held_ + bytes.size() > limit_) {
            over_ = true;
            return false;
        }
        text.append(bytes);
        held_ += bytes.size();
        return true;
    }
    std::string text;

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        return add(std::string_view(data, length)) ? length : 0;
    }

private:
    std::size_t &held_;
    std::size_t limit_;
    bool &over_;
};

class PathWalk {
public:
    PathWalk(const Path &path, const Options &options)
        : path_(path), options_(options), answered_(path.alternatives.size(), false)
    {
    }

    Visit run(Reader &reader, const Entry &value, Run &run)
    {
        reader_ = &reader;
        run_ = &run;
        frames_.clear();
        captures_.clear();
        paths_.clear();
        held_ = 0;
        done_ = 0;
        pending_ = Fault();
        for (std::size_t i = 0; i < path_.alternatives.size(); ++i) {
            paths_.push_back(std::make_unique<Node>());
            paths_.back()->live = 1; // until the value has been met
        }
        flush();
        std::vector<Spawn> spawns;
        for (std::uint32_t i = 0; i < paths_.size(); ++i)
            spawns.push_back(Spawn{i, 0, paths_[i].get()});
        child(value, false, spawns);
        for (auto &node : paths_)
            release(*node);
        flush();
        while (!stopped() && !frames_.empty()) {
            std::size_t at = frames_.size() - 1;
            Entry entry = reader.next(frames_[at].container);
            if (!entry) {
                if (!reader)
                    return Visit::Stop;
                close();
                flush();
                continue;
            }
            Frame &frame = frames_[at];
            std::uint64_t position = frame.seen++;
            spawns.clear();
            finished_.clear();
            for (Cursor &cursor : frame.cursors) {
                if (cursor.done)
                    continue;
                const PathStep &step = steps(cursor.path)[cursor.step];
                Spawn next{cursor.path, cursor.step + 1, cursor.node};
                switch (step.kind) {
                case PathStep::Key:
                    // The first member with the key answers.
                    if (entry.key() == step.key) {
                        cursor.done = true;
                        finished_.push_back(cursor.node);
                        spawns.push_back(next);
                    }
                    break;
                case PathStep::Index:
                    if (step.index >= 0) {
                        if (position == static_cast<std::uint64_t>(step.index)) {
                            cursor.done = true;
                            finished_.push_back(cursor.node);
                            spawns.push_back(next);
                        }
                        break;
                    }
                    if (!slotRoom())
                        break;
                    if (!cursor.window)
                        cursor.window = std::make_unique<std::deque<std::unique_ptr<Node>>>();
                    cursor.window->push_back(std::make_unique<Node>());
                    cursor.window->back()->slot = true;
                    held_ += kSlotCost;
                    next.node = cursor.window->back().get();
                    spawns.push_back(next);
                    if (cursor.window->size() > static_cast<std::uint64_t>(-step.index)) {
                        drop(*cursor.window->front());
                        cursor.window->pop_front();
                    }
                    break;
                case PathStep::Every:
                    spawns.push_back(next);
                    break;
                }
            }
            bool inObject = frame.container.isObject();
            child(entry, inObject, spawns);
            for (Node *node : finished_)
                release(*node);
            flush();
        }
        if (!stopped() && pending_.found) {
            typeError_ = true;
            fail(pending_);
        }
        return stopped() ? Visit::Stop : Visit::Next;
    }

    bool writeFailed() const { return writeFailed_; }
    bool typeError() const { return typeError_; }
    bool anyAnswer() const { return anyAnswer_; }
    bool lastFalsy() const { return lastFalsy_; }

private:
    struct Spawn {
        std::uint32_t path;
        std::size_t step; // the next step to take
        Node *node;       // where its answers go
    };

    struct Cursor {
        std::uint32_t path;
        std::size_t step; // matched against the children
        Node *node;
        bool done = false;
        // [-N]: the last N children's answers (made when the first comes).
        std::unique_ptr<std::deque<std::unique_ptr<Node>>> window;
    };

    struct Frame {
        Entry container;
        Where place;
        std::uint64_t seen = 0;
        std::vector<Cursor> cursors;
    };

    // An answer being copied: a container while the walk is inside it.
    struct Capture {
        Capture(std::size_t &held, std::size_t limit, bool &over) : hold(held, limit, over) {}
        std::uint32_t path = 0;
        Node *node = nullptr;
        std::size_t frame = 0; // the frame of its container
        bool direct = false;   // straight to standard output
        bool falsy = false;
        bool raw = false; // -r on a string: its text
        HoldSink hold;
        std::unique_ptr<Writer> writer;
        Utf8Repair repair{true};
        Utf8Repair rawRepair;
    };

    // Where entry, just met, begins: the reader stands after a string's
    // opening quote, at the start of any other value.
    Where placeOf(const Entry &entry) const
    {
        Where place = reader_->where();
        // On the first line the column follows from the offset where the
        // reader could not tell it.
        if (place.line == 1 && place.column == 0)
            place.column = place.offset + 1;
        if (entry.isString() && place.offset > 0 && place.column > 1) {
            --place.offset;
            --place.column;
        }
        return place;
    }

    const std::vector<PathStep> &steps(std::uint32_t path) const { return path_.alternatives[path]; }

    bool stopped() const { return stop_ || run_->fault.found || writeFailed_; }

    void release(Node &node)
    {
        if (node.live > 0)
            --node.live;
    }

    void fail(Fault fault)
    {
        if (!run_->fault.found)
            run_->fault = std::move(fault);
        stop_ = true;
    }

    void overflow()
    {
        Fault fault = faultAt("answers held out of order exceed --area", reader_->where());
        fault.limit = true;
        fault.hint = "a larger --area holds more";
        fail(std::move(fault));
    }

    bool slotRoom()
    {
        if (held_ + kSlotCost > options_.area) {
            overflow();
            return false;
        }
        return true;
    }

    void drop(Node &node)
    {
        for (const Item &item : node.items)
            held_ -= item.text.size();
        held_ -= kSlotCost;
        node.items.clear();
    }

    bool skipAnswer(std::uint32_t path, const Node &node) const
    {
        return node.failed || (options_.first && (answered_[path] || (!node.slot && node.answers > 0)));
    }

    void addText(Node &node, std::uint32_t path, std::string_view text, bool falsy)
    {
        if (skipAnswer(path, node))
            return;
        if (held_ + text.size() > options_.area) {
            overflow();
            return;
        }
        held_ += text.size();
        Item item;
        item.path = path;
        item.falsy = falsy;
        item.text.assign(text);
        node.items.push_back(std::move(item));
        ++node.answers;
    }

    void addError(Node &node, std::uint32_t path, const std::string &message, const Where &place)
    {
        if (node.failed)
            return;
        node.failed = true;
        Item item;
        item.path = path;
        item.error = true;
        item.fault = faultAt(message, place);
        node.items.push_back(std::move(item));
    }

    // Prints what has its turn: the items of the first unfinished path,
    // then of the next once it is finished. A type error ends the reading.
    void flush()
    {
        frontier_ = nullptr;
        if (pending_.found)
            return;
        while (done_ < paths_.size() && !stopped()) {
            Node &node = *paths_[done_];
            if (node.items.empty()) {
                if (node.live > 0 || node.streaming) {
                    if (!node.streaming)
                        frontier_ = &node;
                    return;
                }
                ++done_;
                continue;
            }
            Item &item = node.items.front();
            if (item.error) {
                // Its turn: nothing after it comes out. The rest of the value
                // is still read, so that a fault in it comes first, as the
                // value must be whole before jq evaluates a path on it.
                if (!pending_.found)
                    pending_ = item.fault;
                return;
            }
            if (!(options_.first && answered_[item.path]))
                print(item.path, item.text, item.falsy);
            held_ -= item.text.size();
            node.items.pop_front();
        }
    }

    void print(std::uint32_t path, std::string_view text, bool falsy)
    {
        if (!run_->output.put(text))
            writeFailed_ = true;
        answered(path, falsy);
    }

    void answered(std::uint32_t path, bool falsy)
    {
        anyAnswer_ = true;
        lastFalsy_ = falsy;
        if (!answered_[path]) {
            answered_[path] = true;
            // --first: every path has given its answer.
            if (options_.first && ++firstCount_ == answered_.size())
                stop_ = true;
        }
    }

    // The rest of a path from a step on, on a null that stands for a
    // missing member or element (at place, the container's).
    void nullRest(std::uint32_t path, std::size_t step, Node &node, const Where &place)
    {
        const std::vector<PathStep> &all = steps(path);
        for (; step < all.size(); ++step) {
            if (all[step].kind == PathStep::Every) {
                if (!all[step].optional)
                    addError(node, path, "cannot iterate over null", place);
                return;
            }
        }
        addText(node, path, "null\n", true);
    }

    // entry met by the walk (a member when inObject): the steps of spawns
    // are taken on it, it is copied into every answer being copied, and a
    // container becomes a frame.
    void child(const Entry &entry, bool inObject, const std::vector<Spawn> &spawns)
    {
        // The place is asked of the reader only for an error that may come.
        Where place;
        bool placed = false;
        auto at = [&]() -> const Where & {
            if (!placed)
                place = placeOf(entry);
            placed = true;
            return place;
        };
        std::vector<Cursor> cursors;
        std::vector<std::unique_ptr<Capture>> fresh;
        for (const Spawn &spawn : spawns) {
            // After an error that had its turn, the value is only read.
            if (pending_.found)
                break;
            const std::vector<PathStep> &all = steps(spawn.path);
            if (options_.first && answered_[spawn.path])
                continue;
            if (spawn.step == all.size()) {
                if (auto capture = begin(entry, spawn))
                    fresh.push_back(std::move(capture));
                if (stopped())
                    return;
                continue;
            }
            const PathStep &step = all[spawn.step];
            if (entry.isContainer()) {
                bool follows = step.kind == PathStep::Key     ? entry.isObject()
                               : step.kind == PathStep::Index ? entry.isArray()
                                                              : true;
                if (follows) {
                    if (mayMissEvery(spawn.path, spawn.step))
                        at();
                    Cursor cursor{spawn.path, spawn.step, spawn.node, false, nullptr};
                    ++spawn.node->live;
                    cursors.push_back(std::move(cursor));
                    continue;
                }
            } else if (entry.isNull()) {
                if (step.kind != PathStep::Every) {
                    nullRest(spawn.path, spawn.step + 1, *spawn.node, at());
                    continue;
                }
            }
            if (step.optional)
                continue;
            std::string message =
                step.kind == PathStep::Key     ? std::string("cannot index ") + typeName(entry.type()) + " with " + quotedKey(step.key)
                : step.kind == PathStep::Index ? std::string("cannot index ") + typeName(entry.type()) + " with " + std::to_string(step.index)
                                               : std::string("cannot iterate over ") + typeName(entry.type());
            addError(*spawn.node, spawn.path, message, at());
        }
        // The member's key in the copies.
        std::string repaired;
        std::string_view name;
        if (inObject && !captures_.empty()) {
            name = entry.key();
            if (!options_.keepBytes && validUtf8Prefix(name, true) != name.size()) {
                repaired = repairedUtf8(name, true);
                name = repaired;
            }
        }
        if (!captures_.empty() || !fresh.empty()) {
            if (!copy(entry, inObject ? &name : nullptr, fresh))
                return;
        }
        if (entry.isContainer()) {
            frames_.push_back(Frame{entry, place, 0, std::move(cursors)});
            for (auto &capture : fresh) {
                capture->frame = frames_.size() - 1;
                captures_.push_back(std::move(capture));
            }
        } else {
            for (auto &capture : fresh)
                finish(*capture);
        }
    }

    // A step from step on finds nothing and a later [] has an error to
    // place: the container's place is kept.
    bool mayMissEvery(std::uint32_t path, std::size_t step) const
    {
        const std::vector<PathStep> &all = steps(path);
        for (std::size_t i = step + 1; i < all.size(); ++i)
            if (all[i].kind == PathStep::Every && !all[i].optional)
                return true;
        return false;
    }

    std::unique_ptr<Capture> begin(const Entry &entry, const Spawn &spawn)
    {
        if (skipAnswer(spawn.path, *spawn.node))
            return nullptr;
        flush();
        if (stopped())
            return nullptr;
        auto capture = std::make_unique<Capture>(held_, options_.area, over_);
        capture->path = spawn.path;
        capture->node = spawn.node;
        capture->falsy = entry.isNull() || entry.type() == 'F';
        capture->raw = options_.raw && entry.isString();
        capture->direct = spawn.node == frontier_;
        if (capture->direct)
            spawn.node->streaming = true;
        ++spawn.node->live;
        ++spawn.node->answers;
        if (!capture->raw) {
            // One small document per answer; the stream buffers the output.
            WriterOptions settings;
            settings.bufferSize = 0;
            settings.maxDepth = options_.maxDepth + 1; // as pretty and compact
            settings.exceptions = false;
            settings.keepBytes = options_.keepBytes;
            Sink &sink = capture->direct ? static_cast<Sink &>(run_->output) : capture->hold;
            capture->writer = std::make_unique<Writer>(sink, settings);
        }
        return capture;
    }

    // The end of an answer: its line break; held, it joins its node.
    void finish(Capture &capture)
    {
        Node &node = *capture.node;
        --node.live;
        if (capture.writer) {
            Status closed = capture.writer->close();
            if (!closed) {
                if (capture.direct || closed.error().code() == errc::sink_failed) {
                    if (over_)
                        overflow();
                    else
                        writeFailed_ = true;
                } else {
                    fail(writerFault(*capture.writer));
                }
                node.streaming = false;
                return;
            }
        }
        if (capture.direct) {
            node.streaming = false;
            if (!run_->output.put("\n") || run_->output.failed())
                writeFailed_ = true;
            answered(capture.path, capture.falsy);
            return;
        }
        if (node.failed) {
            held_ -= capture.hold.text.size();
            return;
        }
        if (!capture.hold.add("\n")) {
            overflow();
            return;
        }
        Item item;
        item.path = capture.path;
        item.falsy = capture.falsy;
        item.text = std::move(capture.hold.text);
        node.items.push_back(std::move(item));
    }

    // Writes entry into every answer being copied (under key when given)
    // and into the fresh ones, whole for a scalar, opened for a container.
    bool copy(const Entry &entry, const std::string_view *key, std::vector<std::unique_ptr<Capture>> &fresh)
    {
        std::vector<std::pair<Capture *, bool>> &to = to_; // with the key
        to.clear();
        for (auto &capture : captures_)
            to.emplace_back(capture.get(), key != nullptr);
        for (auto &capture : fresh)
            to.emplace_back(capture.get(), false);
        auto keyed = [&](bool withKey) { return withKey ? Key(*key) : Key(std::string_view()); };
        switch (entry.type()) {
        case 'A':
        case 'O':
            for (auto &[capture, withKey] : to) {
                Writer &w = *capture->writer;
                if (entry.isArray())
                    withKey ? w.openArray(keyed(true)) : w.openArray();
                else
                    withKey ? w.openObject(keyed(true)) : w.openObject();
            }
            break;
        case 'S': {
            bool first = true;
            Status read = reader_->tryString(entry, [&](std::string_view piece, bool last) {
                for (auto &[capture, withKey] : to)
                    stringPiece(*capture, withKey && first ? key : nullptr, piece, last);
                first = false;
            });
            if (!read) {
                stop_ = true;
                return false;
            }
            break;
        }
        case 'N': {
            Result<std::string_view> text = reader_->tryNumberText(entry);
            if (!text) {
                if (*reader_) {
                    // An infinity, a not-a-number: never another value in its place.
                    const Error &error = text.error();
                    fail(faultAt(error.detail() + " has no JSON form", error.where()));
                }
                stop_ = true;
                return false;
            }
            for (auto &[capture, withKey] : to)
                withKey ? capture->writer->value(keyed(true), NumberText{*text})
                        : capture->writer->value(NumberText{*text});
            break;
        }
        case 'T':
        case 'F': {
            Result<bool> flag = reader_->tryBoolean(entry);
            if (!flag) {
                stop_ = true;
                return false;
            }
            for (auto &[capture, withKey] : to)
                withKey ? capture->writer->value(keyed(true), *flag) : capture->writer->value(*flag);
            break;
        }
        default:
            if (!reader_->tryNull(entry)) {
                stop_ = true;
                return false;
            }
            for (auto &[capture, withKey] : to)
                withKey ? capture->writer->null(keyed(true)) : capture->writer->null();
            break;
        }
        if (over_) {
            overflow();
            return false;
        }
        return true;
    }

    void stringPiece(Capture &capture, const std::string_view *key, std::string_view piece, bool last)
    {
        if (capture.raw) {
            // The text itself: UTF-8 (or the bytes with --keep-bytes), no quotes.
            auto put = [&](std::string_view part) {
                if (capture.direct) {
                    if (!run_->output.put(part))
                        writeFailed_ = true;
                } else {
                    capture.hold.add(part);
                }
            };
            if (options_.keepBytes)
                put(piece);
            else
                capture.rawRepair.piece(piece, last, put);
            return;
        }
        // As the copier writes strings: bytes that are not UTF-8 become
        // U+FFFD unless kept; each part is written once the next is known,
        // so that the last one closes the string.
        Writer &w = *capture.writer;
        bool first = true;
        auto write = [&](std::string_view part, bool end) {
            if (first && key)
                w.stringPiece(Key(*key), part, end);
            else
                w.stringPiece(part, end);
            first = false;
        };
        if (options_.keepBytes || (capture.repair.idle() && validUtf8Prefix(piece, true) == piece.size())) {
            if (!piece.empty() || last || key)
                write(piece, last);
            return;
        }
        std::string pending;
        bool any = false;
        capture.repair.piece(piece, last, [&](std::string_view part) {
            if (any)
                write(pending, false);
            pending.assign(part);
            any = true;
        });
        if (any || last || key)
            write(pending, last);
    }

    // The end of the innermost container: closed in the copies, the
    // answers copied from it finished, and the cursors that found nothing
    // given their null.
    void close()
    {
        std::size_t at = frames_.size() - 1;
        bool array = frames_[at].container.isArray();
        for (auto &capture : captures_)
            array ? capture->writer->closeArray() : capture->writer->closeObject();
        while (!captures_.empty() && captures_.back()->frame == at) {
            finish(*captures_.back());
            captures_.pop_back();
        }
        if (over_) {
            overflow();
            return;
        }
        Frame frame = std::move(frames_[at]);
        frames_.pop_back();
        for (Cursor &cursor : frame.cursors) {
            const PathStep &step = steps(cursor.path)[cursor.step];
            if (!cursor.done && step.kind == PathStep::Index && step.index < 0) {
                if (cursor.window && cursor.window->size() == static_cast<std::uint64_t>(-step.index)) {
                    // The element N from the end: its answers join in.
                    Node &slot = *cursor.window->front();
                    for (Item &item : slot.items) {
                        if (item.error) {
                            if (cursor.node->failed)
                                continue;
                            cursor.node->failed = true;
                        } else if (skipAnswer(item.path, *cursor.node)) {
                            held_ -= item.text.size();
                            continue;
                        }
                        if (!item.error)
                            ++cursor.node->answers;
                        cursor.node->items.push_back(std::move(item));
                    }
                    slot.items.clear();
                } else {
                    nullRest(cursor.path, cursor.step + 1, *cursor.node, frame.place);
                }
                if (cursor.window)
                    for (auto &slot : *cursor.window)
                        drop(*slot);
            } else if (!cursor.done && step.kind != PathStep::Every) {
                nullRest(cursor.path, cursor.step + 1, *cursor.node, frame.place);
            }
            // A cursor done was released when it found its child.
            if (!cursor.done)
                release(*cursor.node);
        }
    }

    const Path &path_;
    const Options &options_;
    Reader *reader_ = nullptr;
    Run *run_ = nullptr;
    std::vector<std::unique_ptr<Node>> paths_; // one per path, for the value being read
    std::size_t done_ = 0;                     // paths whose answers are all out
    Node *frontier_ = nullptr;                 // the node whose answers may go straight out
    std::deque<Frame> frames_; // a deque: a frame stays where it is while others are added
    std::vector<std::unique_ptr<Capture>> captures_;
    std::vector<std::pair<Capture *, bool>> to_; // copy()'s, kept for its room
    std::vector<Node *> finished_;
    std::size_t held_ = 0;
    bool over_ = false;
    Fault pending_; // the error that had its turn in this value
    std::vector<bool> answered_; // a path has given an answer (--first: its one)
    std::size_t firstCount_ = 0;
    bool stop_ = false;
    bool writeFailed_ = false;
    bool typeError_ = false;
    bool anyAnswer_ = false;
    bool lastFalsy_ = false;
};

} // namespace

int runGet(const Options &options)
{
    Path path;
    std::size_t column = 0;
    if (!parsePath(options.args[0], path, column)) {
        complain("unsupported path syntax at column " + std::to_string(column) + ": " + options.args[0]);
        return kFailure;
    }
    PathWalk walk(path, options);
    int status = runValues(options, 1, [&](Reader &reader, const Entry &value, Run &run) {
        Visit next = walk.run(reader, value, run);
        run.writeOk = !walk.writeFailed();
        return next;
    });
    if (status == kMalformed && walk.typeError())
        return kTypeError;
    if (status == kOk && options.exitStatus) {
        if (!walk.anyAnswer())
            return kNoAnswer;
        if (walk.lastFalsy())
            return kFalseOrNull;
    }
    return status;
}

} // namespace ktjson::tool
