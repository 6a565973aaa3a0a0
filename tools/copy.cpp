#include "copy.hpp"

#include "number.hpp"

namespace ktjson::tool {

bool Copier::copy(const Entry &entry, const char *key)
{
    open_.clear();
    keyCut_ = false;
    cutShort_ = false;
    if (readerFault(in_, source_, options_.maxDepth, fault_))
        return false;
    std::string_view topKey = key ? std::string_view(key) : std::string_view();
    copyOne(entry, key ? &topKey : nullptr);
    if (fault_.found)
        return false;
    while (!open_.empty() && !out_.failed() && !fault_.found) {
        Entry container = open_.back();
        Entry child = in_.next(container);
        if (readerFault(in_, source_, options_.maxDepth, fault_))
            return false;
        if (!child) {
            if (container.isArray())
                out_.closeArray();
            else
                out_.closeObject();
            open_.pop_back();
            continue;
        }
        // Members carry their key, the empty one included, whole with any
        // NUL bytes it holds.
        if (container.isObject() && child.key().size() >= in_.maxKeyLength()) {
            keyCut_ = true;
            return false;
        }
        std::string_view childKey = child.key();
        if (container.isObject() && !options_.keepBytes &&
            validUtf8Prefix(childKey, true) != childKey.size()) {
            key_ = repairedUtf8(childKey, true);
            childKey = key_;
        }
        copyOne(child, container.isObject() ? &childKey : nullptr);
        if (cutShort_ || fault_.found)
            return false;
    }
    return !out_.failed() && !fault_.found && !cutShort_;
}

bool Copier::stopped()
{
    return readerFault(in_, source_, options_.maxDepth, fault_);
}

bool Copier::cut() const
{
    // The input ended inside the string, or the reader had no room for
    // the rest of it: the string is not complete.
    return in_.fault() == KTR_FAULT_END_IN_STRING || in_.halted();
}

void Copier::copyOne(const Entry &entry, const std::string_view *key)
{
    // A key is passed on as the C string it is in the area (or in key_),
    // unless it holds a NUL byte: then the writer takes it whole first.
    const char *k = nullptr;
    if (key != nullptr) {
        if (key->find('\0') == std::string_view::npos)
            k = key->data();
        else if (!out_.key(*key))
            return;
    }
    switch (entry.type()) {
    case 'A':
        out_.openArray(k);
        open_.push_back(entry);
        break;
    case 'O':
        out_.openObject(k);
        open_.push_back(entry);
        break;
    case 'S':
        // Piece by piece: a string longer than the reader's area streams
        // through; the key goes with the first piece. Bytes that are not
        // UTF-8 become U+FFFD unless they are to be kept; an encoded
        // surrogate, the reader's value of an escaped lone surrogate, is
        // kept (the writer writes it as its escape).
        if (options_.keepBytes) {
            in_.string([&](std::string_view piece, bool last) {
                bool closes = last && !cut();
                cutShort_ = last && !closes;
                out_.stringPiece(k, piece, closes);
            });
        } else {
            bool first = true;
            in_.string([&](std::string_view piece, bool last) {
                bool closes = last && !cut();
                cutShort_ = last && !closes;
                if (repair_.idle() && validUtf8Prefix(piece, true) == piece.size()) {
                    // The usual case: valid text, passed on as it is.
                    if (piece.empty() && !closes)
                        return;
                    out_.stringPiece(first ? k : nullptr, piece, closes);
                    first = false;
                    return;
                }
                std::string_view pending;
                bool any = false;
                // Each part is written once the next is known, so that the
                // last one closes the string.
                repair_.piece(piece, last, [&](std::string_view part) {
                    if (any)
                        out_.stringPiece(first ? k : nullptr, pending, false), first = false;
                    pending = part;
                    any = true;
                });
                // A string that ends with the input is cut: it stays open,
                // as the containers around it do.
                if (any || closes) {
                    out_.stringPiece(first ? k : nullptr, pending, closes);
                    first = false;
                }
            });
        }
        stopped();
        break;
    case 'N': {
        bool negative = in_.negative();
        // Where the number begins: its '-', if the reader took one.
        std::uint64_t start = in_.position() - (negative ? 1 : 0);
        std::string_view text = in_.numberText();
        // A number the area cannot hold whole is never written cut.
        if (stopped())
            break;
        if (text.empty()) {
            // Nothing a conversion takes ('+ 5'): no number to write.
            fault_.found = true;
            fault_.message = "a number that the reader cannot convert";
            fault_.place = source_.framer().place(source_.offsetOf(in_.position()));
            break;
        }
        std::string_view form;
        if (jsonNumber(text, negative, number_, form) == KTR_NUMBER_JSON) {
            out_.value(k, NumberText{form});
            break;
        }
        // An infinity, a not-a-number, a second sign: never another value
        // in its place.
        fault_.found = true;
        // Named as it stands, a byte that does not print as a space.
        fault_.message = negative ? "-" : "";
        for (char c : text)
            fault_.message += static_cast<unsigned char>(c) > 0x20 ? c : ' ';
        fault_.message += " has no JSON form";
        fault_.place = source_.framer().place(source_.offsetOf(start));
        break;
    }
    case 'T':
    case 'F': {
        bool flag = in_.boolean();
        if (!stopped())
            out_.value(k, flag);
        break;
    }
    case '0':
        in_.boolean();
        if (!stopped())
            out_.null(k);
        break;
    default:
        // '?' is found by readerFault before it comes here.
        break;
    }
}

} // namespace ktjson::tool
