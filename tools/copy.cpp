#include "copy.hpp"

namespace ktjson::tool {

namespace {

// The writer's calls with or without a key.
template <class Value>
bool put(Writer &out, const Key *key, const Value &value)
{
    return key ? out.value(*key, value) : out.value(value);
}

} // namespace

bool Copier::faulted()
{
    if (fault_.found)
        return true;
    if (in_)
        return false;
    fault_ = readerFault(in_);
    return fault_.found;
}

bool Copier::copy(const Entry &entry)
{
    open_.clear();
    if (!copyOne(entry, nullptr))
        return false;
    while (!open_.empty()) {
        const Entry container = open_.back();
        Entry child = in_.next(container);
        if (!child) {
            if (faulted())
                return false;
            if (!(container.isArray() ? out_.closeArray() : out_.closeObject()))
                return false;
            open_.pop_back();
            continue;
        }
        if (!container.isObject()) {
            if (!copyOne(child, nullptr))
                return false;
            continue;
        }
        // Keys are whole, NUL bytes included; bytes that are not UTF-8
        // become U+FFFD unless they are to be kept.
        std::string_view name = child.key();
        if (!options_.keepBytes && validUtf8Prefix(name, true) != name.size()) {
            key_ = repairedUtf8(name, true);
            name = key_;
        }
        const Key key(name);
        if (!copyOne(child, &key))
            return false;
    }
    return true;
}

bool Copier::copyOne(const Entry &entry, const Key *key)
{
    bool ok = true;
    switch (entry.type()) {
    case 'A':
    case 'O':
        ok = entry.isArray() ? (key ? out_.openArray(*key) : out_.openArray())
                             : (key ? out_.openObject(*key) : out_.openObject());
        open_.push_back(entry);
        return ok;
    case 'S':
        return copyString(entry, key);
    case 'N':
        return copyNumber(entry, key);
    case 'T':
    case 'F': {
        Result<bool> flag = in_.tryBoolean(entry);
        return flag ? put(out_, key, *flag) : !faulted();
    }
    case '0':
        if (!in_.tryNull(entry))
            return !faulted();
        return key ? out_.null(*key) : out_.null();
    default:
        return !faulted();
    }
}

bool Copier::copyString(const Entry &entry, const Key *key)
{
    // Piece by piece: a string longer than the reader's area streams
    // through; the key goes with the first piece. Bytes that are not UTF-8
    // become U+FFFD unless they are to be kept; an encoded surrogate, the
    // reader's value of an escaped lone surrogate, is kept (the writer
    // writes it as its escape). A string the input ends inside stays open,
    // as the containers around it do.
    bool first = true;
    bool ok = true;
    auto write = [&](std::string_view part, bool last) {
        ok = (first && key ? out_.stringPiece(*key, part, last) : out_.stringPiece(part, last)) && ok;
        first = false;
    };
    Status read = in_.tryString(entry, [&](std::string_view piece, bool last) {
        if (options_.keepBytes || (repair_.idle() && validUtf8Prefix(piece, true) == piece.size())) {
            // The usual case: valid text, passed on as it is.
            if (!piece.empty() || last)
                write(piece, last);
            return;
        }
        // Each part is written once the next is known, so that the last
        // one closes the string.
        std::string pending;
        bool any = false;
        repair_.piece(piece, last, [&](std::string_view part) {
            if (any)
                write(pending, false);
            pending.assign(part);
            any = true;
        });
        if (any || last)
            write(pending, last);
    });
    if (!read)
        return !faulted();
    return ok;
}

bool Copier::copyNumber(const Entry &entry, const Key *key)
{
    Result<std::string_view> text = in_.tryNumberText(entry);
    if (text)
        return put(out_, key, NumberText{*text});
    if (faulted())
        return false;
    // An infinity, a not-a-number, a second sign: never another value in
    // its place.
    const Error &error = text.error();
    fault_ = faultAt(error.detail() + " has no JSON form", error.where());
    return false;
}

} // namespace ktjson::tool
