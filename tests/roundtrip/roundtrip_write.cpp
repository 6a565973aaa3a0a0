// Writing a document through ktemit, with a sink that replays the amounts
// the expected calls chose and compares every call.
#include <cstdint>
#include <string>
#include <vector>

#include "ktemit.h"
#include "roundtrip_internal.h"

namespace roundtrip {

namespace {

// Replays the amounts chosen for each expected call and notes the first
// call that differs from what the rules give.
struct Sink {
    // Just the bytes the sink accepted, which makes it the document's final text even when calls
    // are taken in part.
    std::string out;
    const std::vector<Call> *expected = nullptr;
    // Index of the expected call to compare with next. It stops moving after a mismatch.
    size_t next = 0;
    // Once set, comparison ends and the sink takes whatever it is given, so the writer can still
    // run to its close.
    std::string mismatch;
};

// The writer's output callback. It compares all the bytes offered, then accepts the planned
// amount: if "abcdef" is expected with take 4, "abcd" is kept and 4 is returned, and what the
// writer offers next is judged by the next expected call.
int32_t sinkWrite(const void *data, uint32_t length, void *userData)
{
    Sink &sink = *static_cast<Sink *>(userData);
    std::string got(static_cast<const char *>(data), length);
    uint32_t take = length;
    if (sink.mismatch.empty()) {
        const std::vector<Call> &expected = *sink.expected;
        if (sink.next >= expected.size())
            sink.mismatch = "write callback call " + std::to_string(sink.next) + " with " +
                            quoted(got.substr(0, 60)) + " after the " +
                            std::to_string(expected.size()) + " calls the rules give";
        else if (expected[sink.next].data != got)
            sink.mismatch = "write callback call " + std::to_string(sink.next) + " got " +
                            std::to_string(length) + " bytes " + quoted(got.substr(0, 60)) +
                            ", the rules give " + std::to_string(expected[sink.next].data.size()) +
                            " bytes " + quoted(expected[sink.next].data.substr(0, 60));
        else
            take = expected[sink.next].take;
        ++sink.next;
    }
    sink.out.append(static_cast<const char *>(data), take);
    return int32_t(take);
}

// Issues the ktemit calls for the model. Where two calls should have the same effect a coin picks
// one; the expected calls are computed without knowing the outcome, so both choices must give
// identical output.
struct Writer {
    KTWDocument *doc;
    uint64_t state;
    std::string error;

    bool coin()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 40) & 1;
    }

    // Records the first failing call and lets writing go on, so that the sink can still report a
    // more precise mismatch.
    void expect(int32_t result, const char *call, const std::string &path)
    {
        if (result != 1 && error.empty())
            error = std::string(call) + " returned " + std::to_string(result) + " at " + path;
    }

    void value(const Value &v, bool inObject, const std::string &path)
    {
        // Array elements and top-level values are written with a null key, which differs from the
        // empty key an object member may have.
        const char *key = inObject ? v.key.c_str() : nullptr;
        switch (v.kind) {
        case Kind::Null: expect(KTWNull(key, doc), "KTWNull", path); break;
        case Kind::Boolean:
            // True is passed as 1 or -5, to check that a nonzero argument other than 1 still
            // writes true.
            expect(KTWBoolean(key, v.boolean ? (coin() ? 1 : -5) : 0, doc), "KTWBoolean", path);
            break;
        case Kind::Int32: expect(KTWInt32(key, int32_t(v.integer), doc), "KTWInt32", path); break;
        case Kind::UInt32:
            expect(KTWUInt32(key, uint32_t(v.unsignedInteger), doc), "KTWUInt32", path);
            break;
        case Kind::Int64: expect(KTWInt64(key, v.integer, doc), "KTWInt64", path); break;
        case Kind::UInt64: expect(KTWUInt64(key, v.unsignedInteger, doc), "KTWUInt64", path); break;
        case Kind::Double: expect(KTWDouble(key, v.real, doc), "KTWDouble", path); break;
        case Kind::Shortest:
            expect(KTWDoubleShortest(key, v.real, doc), "KTWDoubleShortest", path);
            break;
        case Kind::Number:
            expect(KTWNumber(key, v.pieces[0].data(), uint32_t(v.pieces[0].size()), doc),
                   "KTWNumber", path);
            break;
        case Kind::Raw:
            for (size_t i = 0; i < v.pieces.size(); ++i) {
                // A key given with a continuation piece is ignored.
                const char *pieceKey = i == 0 ? key : (coin() ? "ignored" : nullptr);
                // The third argument marks the last piece; until it is nonzero the value stays
                // open, so the pieces of one value must be written without another value in
                // between.
                expect(KTWRawValue(pieceKey, v.pieces[i].c_str(), i + 1 == v.pieces.size(), doc),
                       "KTWRawValue", path);
            }
            break;
        case Kind::String:
            for (size_t i = 0; i < v.pieces.size(); ++i) {
                const std::string &piece = v.pieces[i];
                const char *pieceKey = i == 0 ? key : (coin() ? "ignored" : nullptr);
                int32_t last = i + 1 == v.pieces.size();
                // KTWString takes no length and would end at the first NUL, so pieces that contain
                // one must go through KTWStringN.
                if (piece.find('\0') == std::string::npos && coin())
                    expect(KTWString(pieceKey, piece.c_str(), last, doc), "KTWString", path);
                else
                    expect(KTWStringN(pieceKey, piece.data(), uint32_t(piece.size()), last, doc),
                           "KTWStringN", path);
            }
            break;
        case Kind::Array:
        case Kind::Object: {
            bool object = v.kind == Kind::Object;
            expect(object ? KTWOpenObject(key, doc) : KTWOpenArray(key, doc), "open", path);
            for (size_t i = 0; i < v.children.size(); ++i)
                value(v.children[i], object, path + "/" + std::to_string(i));
            expect(object ? KTWCloseObject(doc) : KTWCloseArray(doc), "close", path);
            break;
        }
        }
    }
};

} // namespace

std::string write(const Document &doc, const WriteSettings &settings, std::string *text)
{
    std::string error;
    // The expected calls are worked out in full before the writer is opened: first the pieces of
    // text from the layout and escaping rules, then their grouping into calls for this record size
    // and sink.
    std::vector<std::string> pieces = expectedPieces(doc, settings.pretty, &error);
    if (!error.empty())
        return error;
    SinkChoice choice{settings.partialSink, settings.seed};
    std::vector<Call> expected = bufferCalls(pieces, settings.recordSize, choice);

    Sink sink;
    // The sink keeps a pointer, so expected must stay alive and unchanged until the writer is
    // closed.
    sink.expected = &expected;
    KTWDocument *w = _KTWOpenDocument(settings.pretty ? 1 : 0, sinkWrite, &sink, settings.recordSize);
    if (w == nullptr)
        return "the writer's open failed";
    static const int32_t bases[] = {10, 10, 0, 2, 7};
    // expectedPieces is not told the base, so 0, 2 and 7 must produce the same text as 10. A seed
    // of 13 picks index 3, base 2.
    w->base = bases[settings.seed % 5];
    Writer writer{w, settings.seed ^ 0xABCDEF, std::string()};
    for (size_t i = 0; i < doc.topLevel.size(); ++i)
        writer.value(doc.topLevel[i], false, std::to_string(i));
    // Closing may still pass buffered bytes to the sink, so the text and the call count are taken
    // after it.
    int32_t closed = KTWCloseDocument(w);
    *text = sink.out;
    // Differences are reported from the most precise to the least: the differing call, then the
    // number of calls, then a return value.
    if (!sink.mismatch.empty())
        return sink.mismatch;
    // Without a mismatch, next cannot exceed the expected count, so this catches calls that were
    // never made.
    if (sink.next != expected.size())
        return "the write callback saw " + std::to_string(sink.next) + " calls, the rules give " +
               std::to_string(expected.size());
    if (writer.error.empty() && closed != 1)
        writer.error = "KTWCloseDocument returned " + std::to_string(closed);
    return writer.error;
}

} // namespace roundtrip
