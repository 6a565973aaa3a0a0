// Turning a number's text, as the reader consumed it, into JSON text.
#ifndef KTJSON_TOOLS_NUMBER_HPP
#define KTJSON_TOOLS_NUMBER_HPP

#include <string>
#include <string_view>

namespace ktjson::tool {

struct NumberForm {
    enum Kind {
        Text,  // write the text built in out, digits unchanged
        Value, // write value by its shortest text (a form JSON lacks, e.g. hex)
        Null   // an infinity or not-a-number: JSON has no text for it
    };
    Kind kind = Text;
    double value = 0;
};

// text: what the reader consumed after a '-' it took itself (negative).
// A standard JSON number comes out byte for byte with its sign; the
// decimal forms of the wider dialect ("+5", "017", "5.", ".5") are
// written as JSON without losing a digit; the rest is converted.
NumberForm jsonNumber(std::string_view text, bool negative, std::string &out);

} // namespace ktjson::tool

#endif
