// The C++ layer's conveniences: a value by JSON Pointer, chained finds, a
// value copied to a writer in one call, and containers, optionals and
// scoped objects written in one call each.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ktjson.hpp"

int main()
{
    ktjson::StringSource source(R"({"users":[{"name":"ada","tags":["x","y"]},{"name":"bob"}],"meta":{"v":2}})");
    ktjson::Reader reader(source);
    ktjson::Entry root = reader.next();
    // Lookups walk on from where the walk stands: what they pass is skipped.
    ktjson::Entry ada = reader.at(root, "/users/0");
    std::printf("%s\n", reader.string(reader.find(ada, "name")).c_str());        // ada
    ktjson::StringSink sink;
    {
        ktjson::Writer writer(sink);
        auto out = writer.object();                                  // closed at the end of the scope
        ktjson::Key tags("tags");
        ktjson::copy(reader, reader.find(ada, "tags"), writer, &tags); // the value, whole
        writer.value("ids", std::vector<int>{1, 2});
        writer.value("limits", std::map<std::string, std::optional<int>>{{"max", 9}, {"min", std::nullopt}});
        ktjson::Entry meta = reader.find(root, "meta");              // skips bob unread
        writer.value("v", reader.get<int>(reader.find(meta, "v")));
        // An empty entry passes through finds: no exception for what is not there.
        writer.value("missing", !reader.find(reader.find(root, "nothing"), "deeper"));
    }
    std::printf("%s\n", sink.str().c_str());
    // {"tags":["x","y"],"ids":[1,2],"limits":{"max":9,"min":null},"v":2,"missing":true}
    return 0;
}
