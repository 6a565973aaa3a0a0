#include "copy.hpp"

#include "number.hpp"

namespace ktjson::tool {

bool Copier::copy(const Entry &entry, const char *key)
{
    open_.clear();
    keyCut_ = false;
    cutShort_ = false;
    if (readerFault(in_, entry, source_, options_.maxDepth, fault_))
        return false;
    copyOne(entry, key);
    if (fault_.found)
        return false;
    while (!open_.empty() && !out_.failed() && !fault_.found) {
        Entry container = open_.back();
        Entry child = in_.next(container);
        if (readerFault(in_, child, source_, options_.maxDepth, fault_))
            return false;
        if (!child) {
            if (container.isArray())
                out_.closeArray();
            else
                out_.closeObject();
            open_.pop_back();
            continue;
        }
        // Members carry their key, the empty one included.
        if (container.isObject() && child.key().size() >= in_.maxKeyLength()) {
            keyCut_ = true;
            return false;
        }
        const char *childKey = nullptr;
        if (container.isObject()) {
            childKey = child.key().data();
            if (!options_.keepBytes && validUtf8Prefix(child.key()) != child.key().size()) {
                key_ = repairedUtf8(child.key());
                childKey = key_.c_str();
            }
        }
        copyOne(child, childKey);
        if (cutShort_ || fault_.found)
            return false;
    }
    return !out_.failed() && !fault_.found && !cutShort_;
}

bool Copier::cut() const
{
    return source_.endedInsideString() && in_.position() >= source_.delivered();
}

void Copier::copyOne(const Entry &entry, const char *key)
{
    switch (entry.type()) {
    case 'A':
        out_.openArray(key);
        open_.push_back(entry);
        break;
    case 'O':
        out_.openObject(key);
        open_.push_back(entry);
        break;
    case 'S':
        // Piece by piece: a string longer than the reader's area streams
        // through; the key goes with the first piece. Bytes that are not
        // UTF-8 become U+FFFD unless they are to be kept.
        if (options_.keepBytes) {
            in_.string([&](std::string_view piece, bool last) {
                bool closes = last && !cut();
                cutShort_ = last && !closes;
                out_.stringPiece(key, piece, closes);
            });
        } else {
            bool first = true;
            in_.string([&](std::string_view piece, bool last) {
                bool closes = last && !cut();
                cutShort_ = last && !closes;
                if (repair_.idle() && validUtf8Prefix(piece) == piece.size()) {
                    // The usual case: valid text, passed on as it is.
                    if (piece.empty() && !closes)
                        return;
                    out_.stringPiece(first ? key : nullptr, piece, closes);
                    first = false;
                    return;
                }
                std::string_view pending;
                bool any = false;
                // Each part is written once the next is known, so that the
                // last one closes the string.
                repair_.piece(piece, last, [&](std::string_view part) {
                    if (any)
                        out_.stringPiece(first ? key : nullptr, pending, false), first = false;
                    pending = part;
                    any = true;
                });
                // A string that ends with the input is cut: it stays open,
                // as the containers around it do.
                if (any || closes) {
                    out_.stringPiece(first ? key : nullptr, pending, closes);
                    first = false;
                }
            });
        }
        break;
    case 'N': {
        bool negative = in_.negative();
        std::string_view text = in_.numberText();
        if (text.empty()) {
            // Nothing a conversion takes ('+ 5'): no number to write.
            fault_.found = true;
            fault_.message = "a number that the reader cannot convert";
            fault_.place = source_.framer().place(source_.offsetOf(in_.position()));
            break;
        }
        NumberForm form = jsonNumber(text, negative, number_);
        if (form.kind == NumberForm::Text)
            out_.value(key, NumberText{number_});
        else if (form.kind == NumberForm::Value)
            out_.value(key, form.value);
        else
            out_.null(key);
        break;
    }
    case 'T':
    case 'F':
        out_.value(key, in_.boolean());
        break;
    case '0':
        in_.boolean();
        out_.null(key);
        break;
    default:
        // '?' is found by readerFault before it comes here.
        break;
    }
}

} // namespace ktjson::tool
