// The layer in code built with -fno-exceptions: every failure comes back as
// a result or through error(), and nothing terminates.
#include <cstdio>
#include <string>

#include "ktjson.hpp"

#if KTJSON_EXCEPTIONS
#error "build this file with -fno-exceptions"
#endif

namespace {

// Checks that failed so far; main() turns a count above zero into exit code 1.
int failures = 0;

// Counts and prints a failed check but lets main() go on, so one run shows the later failures too.
void expect(bool ok, const char *what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

} // namespace

int main()
{
    using namespace ktjson;
    {
        // The last array is closed by a brace, so "a" and "n" can be read before validation meets
        // the mismatch.
        StringSource source(R"({"a":"x","n":2.5,"b":[1,2})");
        Reader reader(source);
        Result<Entry> object = reader.tryNext();
        expect(object.ok() && object->isObject(), "the object");
        Entry a = reader.next(*object);
        expect(reader.tryInteger<int>(a).error().code() == errc::wrong_type, "int on a string");
        Result<std::string> text = reader.tryString(a);
        expect(text.ok() && *text == "x", "the string after the wrong read");
        Entry n = reader.next(*object);
        expect(reader.tryInteger<int>(n).error().code() == errc::not_integer, "2.5 as int");
        // The second argument allows truncation. The refused read just before left the number in
        // place, so it can still give 2 here.
        expect(reader.integer<int>(n, true) == 2, "2.5 truncated");
        int count = 0;
        // "a" and "n" have been passed, so the loop starts at "b". Its failed step gives an empty
        // entry, which ends both loops without an exception.
        for (Entry member : reader.members(*object))
            for (Entry element : reader.elements(member))
                count += reader.integer<int>(element);
        // The 2 stands right before the fault: reading it reports it.
        expect(count == 1, "the elements before the fault");
        expect(reader.error().code() == errc::invalid_json, "the cut document");
        expect(!reader.tryFinish().ok(), "finish() reports it too");
    }
    {
        std::string out;
        StringSink sink(out);
        Writer writer(sink);
        expect(writer.openObject(), "open");
        // The refused value writes nothing that blocks the object: the keyed member after it is
        // still accepted.
        expect(!writer.value(1), "a member without a key");
        expect(writer.error().code() == errc::missing_key, "its code");
        expect(writer.value("k", 1), "a member");
        Status closed = writer.close();
        expect(closed.error().code() == errc::unclosed, "an open object at close()");
    }
    {
        // Nine keys of 330 bytes do not fit the default area beside each
        // other: the walk into them stops, and finish() reports it.
        std::string json;
        for (int i = 0; i < 9; ++i)
            json += "{\"" + std::string(329, 'k') + std::to_string(i) + "\":";
        json += "1" + std::string(9, '}');
        StringSource source(json);
        Reader reader(source);
        int depth = 0;
        // The failed step gives an empty entry, which is no object, so the loop stops at depth 9.
        // Reaching the innermost 1 would also stop it at 9, hence the check of the error code as
        // well.
        for (Entry object = reader.next(); object.isObject(); object = reader.next(object))
            ++depth;
        expect(depth == 9 && reader.error().code() == errc::no_room, "no room for the innermost key");
        expect(reader.tryFinish().error().code() == errc::no_room, "finish() reports it");
    }
    {
        StringSource source("[1]");
        ReaderOptions options;
        // A block of 600 bytes with 1000 levels is refused at opening. The constructor cannot
        // throw here, so the reader itself tests false and carries the code.
        options.blockSize = 600;
        options.maxDepth = 1000;
        Reader reader(source, options);
        expect(!reader && reader.error().code() == errc::open_failed, "a failed open");
    }
    std::printf("%s\n", failures ? "no-exceptions build: failures" : "no-exceptions build: ok");
    return failures ? 1 : 0;
}
