#include "copy.hpp"

#include "number.hpp"

namespace ktjson::tool {

bool Copier::copy(const Entry &entry, const char *key)
{
    open_.clear();
    keyCut_ = false;
    copyOne(entry, key);
    while (!open_.empty() && !out_.failed()) {
        Entry container = open_.back();
        Entry child = in_.next(container);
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
        copyOne(child, container.isObject() ? child.key().data() : nullptr);
    }
    return !out_.failed();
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
        // through; the key goes with the first piece.
        in_.string([&](std::string_view piece, bool last) { out_.stringPiece(key, piece, last); });
        break;
    case 'N': {
        bool negative = in_.negative();
        NumberForm form = jsonNumber(in_.numberText(), negative, number_);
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
        // '?': nothing readable here; the reader ends the document next.
        break;
    }
}

} // namespace ktjson::tool
