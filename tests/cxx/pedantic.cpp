// Built with -Wall -Wextra -Wpedantic -Werror: the layer's headers give a
// host no warning.
#include "ktjson.hpp"

int pedanticUse()
{
    ktjson::StringSource source("[1,\"x\",{\"k\":true}]");
    ktjson::Reader reader(source);
    int count = 0;
    for (ktjson::Entry e : reader.elements(reader.next()))
        count += e.isNumber() ? static_cast<int>(reader.number(e)) : 1;
    ktjson::StringSink sink;
    ktjson::Writer writer(sink);
    writer.openObject();
    writer.value("n", count);
    writer.closeObject();
    return writer.close().ok() ? count : -1;
}
