// The checked reader: reads that cannot change the walk, errors where they
// are found, lifetimes that fail loudly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ktjson.hpp"
#include "walk.hpp"

namespace {

using namespace ktjson;
using walktest::dump;

// The reader's own wider dialect, without the strict validation.
ReaderOptions dialect()
{
    // Everything but the validation stays at its default, so callers can set further limits on the
    // result.
    ReaderOptions options;
    options.strict = false;
    return options;
}

// ------------------------------------------------------------ checked reads

// Delivers its text a few bytes at a time, so the reader refills (and
// moves its buffered input) between any two values.
class Trickle : public Source {
public:
    // The step must be at least 1: a read that returns 0 bytes tells the reader that the input has
    // ended.
    Trickle(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        // The smallest of the step, the room offered and the text left. Five bytes with a step of
        // 2 go out as 2, 2, 1 and then 0, which marks the end.
        std::size_t n = std::min({step_, capacity, text_.size() - at_});
        std::memcpy(destination, text_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::string text_;
    // Protected rather than private, because Scatter sets step_ anew before each read.
    std::size_t step_, at_ = 0;
};


// One wrong read to make during an otherwise normal walk.
struct Misuse {
    const char *name;
    // Borrowed, not owned: the cases point into a string that has to outlive them.
    const char *json;
    int at;                 // the entry (in document order) the hook works on
    errc expected;          // what the wrong read must report
    std::function<void(Reader &, const Entry &)> wrong;
};

// Walks the document once undisturbed, then once per case with a wrong read made from dump()'s
// hook at one chosen entry. Equal walks show that the refused read consumed nothing and moved
// nothing.
TEST(cxxReader, WrongOrRepeatedReadsFailAndLeaveTheWalk)
{
    const std::string doc = R"({"s":"text","a":[1,2,3],"o":{"x":1,"y":2},"n":5,"z":null,"t":true,"f":2.5,"after":7})";
    const std::string clean = dump(doc);
    // Pins the reference walk to a literal; otherwise two walks that are wrong in the same way
    // would compare equal.
    ASSERT_EQ(clean, R"({s:"text",a:[1,2,3],o:{x:1,y:2},n:5,z:null,t:true,f:2.5,after:7})");
    // Entries count from 1 in document order, containers included: the root is 1, "s" is 2, "a" is
    // 3 and its elements are 4 to 6, so "o" is 7 and "n" is 10. Adding a member to the document
    // shifts the numbers after it.
    const std::vector<Misuse> cases = {
        {"int64 on a string", doc.c_str(), 2, errc::wrong_type, [](Reader &r, const Entry &e) { r.int64(e); }},
        {"boolean on an array", doc.c_str(), 3, errc::wrong_type, [](Reader &r, const Entry &e) { r.boolean(e); }},
        {"number on an object", doc.c_str(), 7, errc::wrong_type, [](Reader &r, const Entry &e) { r.number(e); }},
        {"string on a number", doc.c_str(), 10, errc::wrong_type, [](Reader &r, const Entry &e) { r.string(e); }},
        {"boolean on null", doc.c_str(), 11, errc::wrong_type, [](Reader &r, const Entry &e) { r.boolean(e); }},
        {"null on true", doc.c_str(), 12, errc::wrong_type, [](Reader &r, const Entry &e) { r.null(e); }},
        {"2.5 as an integer", doc.c_str(), 13, errc::not_integer,
         [](Reader &r, const Entry &e) { r.integer<int>(e); }},
        {"the container as a value", doc.c_str(), 1, errc::wrong_type,
         [](Reader &r, const Entry &e) { r.string(e); }},
    };
    for (const Misuse &c : cases) {
        SCOPED_TRACE(c.name);
        // Set when the hook reaches its entry. Without it, an index past the end of the document
        // would make no wrong read and still give a clean walk.
        bool tried = false;
        std::string walk = dump(c.json, dialect(), [&](Reader &r, const Entry &e, int index) -> std::optional<std::string> {
            if (index == c.at) {
                tried = true;
                try {
                    c.wrong(r, e);
                    ADD_FAILURE() << "no error";
                } catch (const Error &error) {
                    EXPECT_EQ(error.code(), c.expected) << error.what();
                }
            }
            // Returning nothing leaves the value to dump(), which then reads it itself. That read
            // is what shows the value survived the refused one.
            return std::nullopt;
        });
        EXPECT_TRUE(tried);
        EXPECT_EQ(walk, clean);
    }
}

// Every wrong read at every entry, with the input cut into pieces of 1 to
// 31 bytes and several block sizes: each one fails, and the walk after it
// is the walk without it.
TEST(cxxReader, NoWrongReadChangesTheWalkAnywhere)
{
    const std::string doc =
        R"({"s":"te\u00e9xt","a":[1,-2.5e3,[true,false],{}],"o":{"x":null,"y":"\n"},"n":-0,"e":[]})";
    using Wrong = std::function<Status(Reader &, const Entry &)>;
    // The character is the entry type for which the read would be right; the loop below skips such
    // pairs and makes the others. The last two lambdas that return a value's error wrap it in a
    // Status so that all rows share one signature.
    const std::vector<std::pair<char, Wrong>> wrongs = {
        {'S', [](Reader &r, const Entry &e) { return r.tryString(e, [](std::string_view, bool) {}); }},
        {'N', [](Reader &r, const Entry &e) { return Status(r.tryNumber(e).error()); }},
        {'N', [](Reader &r, const Entry &e) { return Status(r.tryInteger<int>(e).error()); }},
        {'T', [](Reader &r, const Entry &e) { return Status(r.tryBoolean(e).error()); }},
        {'0', [](Reader &r, const Entry &e) { return r.tryNull(e); }},
    };
    std::string clean;
    // Two block sizes with four step sizes give eight ways to refill the buffer, and all eight
    // have to produce the same walk.
    for (std::uint32_t block : {600u, 3072u}) {
        for (std::size_t step : {1u, 2u, 5u, 31u}) {
            SCOPED_TRACE("block " + std::to_string(block) + " step " + std::to_string(step));
            // Builds a new source and reader for each walk, since both are used up by it. An empty
            // hook gives the undisturbed walk.
            auto walk = [&](const walktest::Hook &hook) {
                Trickle source(doc, step);
                ReaderOptions options;
                options.blockSize = block;
                options.maxDepth = 8;
                Reader reader(source, options);
                return dump(reader, hook);
            };
            std::string plain = walk({});
            // The first combination supplies the reference for the other seven; the literal at the
            // end of the test then checks the reference itself.
            if (clean.empty())
                clean = plain;
            ASSERT_EQ(plain, clean);
            // The document has 14 entries, counted as in the test above, so 15 and 16 match
            // nothing and simply repeat the plain walk.
            for (int at = 1; at <= 16; ++at) {
                std::string changed = walk([&](Reader &r, const Entry &e, int index) -> std::optional<std::string> {
                    if (index != at)
                        return std::nullopt;
                    for (const auto &wrong : wrongs) {
                        // True and false have different type characters, 'T' and 'F', but share
                        // one read, so the 'T' row fits both.
                        bool fits = wrong.first == e.type() || (wrong.first == 'T' && e.type() == 'F');
                        if (fits)
                            continue;
                        // The unfitting reads run one after another on the same entry, so a
                        // refusal must also leave the entry fit for the next refusal. An array or
                        // object gets all five reads, a number three.
                        Status status = wrong.second(r, e);
                        EXPECT_EQ(status.error().code(), errc::wrong_type) << at << " " << e.type();
                    }
                    return std::nullopt;
                });
                EXPECT_EQ(changed, clean) << "wrong reads at entry " << at;
            }
        }
    }
    EXPECT_EQ(clean, "{s:\"te\xc3\xa9" "xt\",a:[1,-2.5e3,[true,false],{}],o:{x:null,y:\"\n\"},n:-0,e:[]}");
}

// The hook takes each scalar itself and hands its text to dump(), so the value is already gone
// when the second read is tried.
TEST(cxxReader, ASecondReadOfAValueFails)
{
    // Each value is taken once; the second read reports, and the walk of
    // the parent goes on (on main a second int64() closed the array).
    const std::string doc = R"([1,"s",true,null,[9],4])";
    std::vector<errc> seen;
    std::string walk = dump(doc, dialect(), [&](Reader &r, const Entry &e, int) -> std::optional<std::string> {
        std::string text;
        switch (e.type()) {
        case 'N': text = std::to_string(r.int64(e)); break;
        case 'S': text = '"' + r.string(e) + '"'; break;
        case 'T': text = r.boolean(e) ? "true" : "false"; break;
        case '0': r.null(e); text = "null"; break;
        // Containers are left to dump() and add nothing to the list of codes, so the two arrays do
        // not show up in it.
        default: return std::nullopt;
        }
        Result<std::int64_t> again = r.tryInteger<std::int64_t>(e);
        seen.push_back(again.ok() ? errc::ok : again.error().code());
        return text;
    });
    EXPECT_EQ(walk, R"([1,"s",true,null,[9],4])");
    // One code per scalar: 1, "s", true, null, 9 and 4. The type is judged before the question
    // whether the value was taken: a string already read still answers wrong_type to an integer
    // read, while a number already read answers not_current.
    EXPECT_EQ(seen, (std::vector<errc>{errc::not_current, errc::wrong_type, errc::wrong_type, errc::wrong_type,
                                       errc::not_current, errc::not_current}));
}

// One number in the input and what reading it as T must give: either a value or an error code.
template <class T>
struct IntegerCase {
    const char *text;
    // Passed on to tryInteger(): true drops a fraction toward zero, so that -2.5 gives -2, and
    // false makes the fraction an error.
    bool truncate;
    std::optional<T> value; // nullopt: the read fails with code
    errc code;
};

// Puts each number in front of a 7 in an array. Reading that 7 and reaching a regular end
// afterwards shows that neither a success nor a failure disturbed the walk.
template <class T>
void checkIntegers(const std::vector<IntegerCase<T>> &cases)
{
    for (const IntegerCase<T> &c : cases) {
        SCOPED_TRACE(c.text);
        StringSource source(std::string("[") + c.text + ",7]");
        Reader reader(source, dialect());
        Entry array = reader.next();
        Entry number = reader.next(array);
        Result<T> value = reader.tryInteger<T>(number, c.truncate);
        // A failed read is followed by number() on the same entry, which works because the refusal
        // did not take the value.
        if (c.value) {
            ASSERT_TRUE(value.ok()) << value.error().what();
            EXPECT_EQ(*value, *c.value);
        } else {
            ASSERT_FALSE(value.ok());
            EXPECT_EQ(value.error().code(), c.code);
            // The failed read leaves the number readable, and the walk.
            EXPECT_NO_THROW(reader.number(number));
        }
        // Reached with the first number taken in both branches: by the integer read itself, or by
        // number() after it failed.
        Entry next = reader.next(array);
        ASSERT_TRUE(next.isNumber());
        EXPECT_EQ(reader.int64(next), 7);
        EXPECT_FALSE(reader.next(array));
        EXPECT_NO_THROW(reader.finish());
    }
}

TEST(cxxReader, IntegersThatDoNotFitFail)
{
    // The value counts, not the spelling: 1e2 is 100, 2.0 is 2 and 1.5e1 is 15, all without
    // truncation. The limits are tried exactly and one step beyond, so 2147483647 fits and
    // 2147483648 does not.
    checkIntegers<std::int32_t>({
        {"2147483647", false, 2147483647, errc::ok},
        {"-2147483648", false, std::numeric_limits<std::int32_t>::min(), errc::ok},
        {"2147483648", false, std::nullopt, errc::out_of_range},
        {"-2147483649", false, std::nullopt, errc::out_of_range},
        {"1e2", false, 100, errc::ok},
        {"2.0", false, 2, errc::ok},
        {"2.5", false, std::nullopt, errc::not_integer},
        {"2.5", true, 2, errc::ok},
        {"-2.5", true, -2, errc::ok},
        {"1e-5", true, 0, errc::ok},
        {"1e-5", false, std::nullopt, errc::not_integer},
        {"1.5e1", false, 15, errc::ok},
        {"1e10", false, std::nullopt, errc::out_of_range},
        {"-0", false, 0, errc::ok},
    });
    // A negative number is out of range for an unsigned type; -1 does not wrap around to 255.
    checkIntegers<std::uint8_t>({
        {"255", false, 255, errc::ok},
        {"256", false, std::nullopt, errc::out_of_range},
        {"-1", false, std::nullopt, errc::out_of_range},
    });
    // The largest value is 2^64 - 1, which a double cannot hold exactly, so a conversion by way of
    // a double could not tell it from the 2^64 in the next row.
    checkIntegers<std::uint64_t>({
        {"18446744073709551615", false, UINT64_MAX, errc::ok},
        {"18446744073709551616", false, std::nullopt, errc::out_of_range},
        {"1e400", false, std::nullopt, errc::out_of_range},
    });
    // The dialect's forms go through the same range check. A leading zero does not mean octal: 017
    // is 17, not 15, while 0x1F is hexadecimal 31.
    checkIntegers<std::int64_t>({
        {"-9223372036854775808", false, INT64_MIN, errc::ok},
        {"9223372036854775808", false, std::nullopt, errc::out_of_range},
        {"0x1F", false, 31, errc::ok},
        {"017", false, 17, errc::ok},
    });
}

// Checks that tryNumberText() gives text a JSON parser accepts, whatever form the dialect allowed
// in the input, and refuses numbers that have no such form.
TEST(cxxReader, NumberTextIsJson)
{
    struct Case {
        const char *input;
        const char *text; // nullptr: refused
    };
    // Text that is already JSON comes back as written, so 1E+2 keeps its capital and 1e999 stays
    // although no double holds it. Other forms are rewritten: 0x1p3 is 1 times 2^3, so 8, and
    // -0x1.8p-1 is -1.5 / 2, so -0.75. Long hexadecimal integers stay exact: the last one is 2^64
    // + 1.
    const std::vector<Case> cases = {
        {"-5", "-5"},         {"-0.5e-3", "-0.5e-3"}, {"+5", "5"},     {"017", "17"},
        {"-.5", "-0.5"},        {"5.", "5.0"},   {"0x1F", "31"},
        {"-0x10", "-16"},     {"1E+2", "1E+2"},       {"- 5", "-5"},   {"00", "0"},
        {"+inf", nullptr},    {"--5", nullptr},       {"-+5", nullptr},
        // The reader's library decides each form (KTRNumberJson).
        {"-inf", nullptr},    {"-nan", nullptr},      {"0x1p1024", nullptr},
        {"0x1A", "26"},       {"0x1p3", "8"},         {"-0x1.8p-1", "-0.75"},
        {"1e999", "1e999"},   {"0x10000000000000001", "18446744073709551617"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        StringSource source(std::string("[") + c.input + "]");
        Reader reader(source, dialect());
        Entry array = reader.next();
        Entry number = reader.next(array);
        ASSERT_TRUE(number.isNumber());
        Result<std::string_view> text = reader.tryNumberText(number);
        if (c.text) {
            ASSERT_TRUE(text.ok()) << text.error().what();
            EXPECT_EQ(*text, c.text);
        } else {
            ASSERT_FALSE(text.ok());
            EXPECT_EQ(text.error().code(), errc::not_json_number);
        }
    }
}

// number() gives the double of the reader's rule (KTRNumberJson) whatever
// the text begins with: an infinity or a NaN without a JSON form is still a
// double; a second sign is no number. The same after a failed integer read.
TEST(cxxReader, DialectNumbersAsDoubles)
{
    // An input in the dialect and the double it must give.
    struct Case {
        const char *input;
        std::optional<double> value; // nullopt: refused
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Too large and too small differ from an error here: 0x1p1024 becomes infinity and 1e-400
    // becomes 0.0. The hexadecimal 0x1.8p1 is 1.5 times 2, so 3.0.
    const std::vector<Case> cases = {
        {"--5", std::nullopt},   {"-+5", std::nullopt}, {"- -5", std::nullopt},
        {"-inf", -inf},          {"+Infinity", inf},    {"0x1p1024", inf},
        {"-0x1p1024", -inf},     {"5.", 5.0},           {"+5", 5.0},
        {"0x1A", 26.0},          {"- 5", -5.0},         {"-.5", -0.5},
        {"1e-400", 0.0},         {"-1e308", -1e308},    {"0x1.8p1", 3.0},
        {"017", 17.0},           {"-nan", std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case &c : cases) {
        // The second round first tries an int8 read, which may succeed, fail and leave the number,
        // or fail and use it up. The checks below separate these outcomes.
        for (bool integerFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.input) + (integerFirst ? " after an integer read" : ""));
            StringSource source(std::string("[") + c.input + "]");
            Reader reader(source, dialect());
            Entry array = reader.next();
            Entry number = reader.next(array);
            ASSERT_TRUE(number.isNumber());
            // A failed integer read leaves a number with a JSON form readable.
            if (integerFirst && reader.tryInteger<std::int8_t>(number).ok())
                continue;
            Result<double> value = reader.tryNumber(number);
            if (!c.value) {
                // Refused by the integer read already, or by this one.
                ASSERT_FALSE(value.ok());
                // A number with two signs is used up by whichever read comes first. That read says
                // not_json_number, so after an integer read this one finds nothing current.
                EXPECT_EQ(value.error().code(), integerFirst ? errc::not_current : errc::not_json_number);
                continue;
            }
            // Of the accepted inputs, those that an integer read may use up are the infinities and
            // NaNs; for a finite number this branch is a failure.
            if (integerFirst && !value.ok()) {
                // A number without a JSON form is read once, by any read.
                EXPECT_TRUE(std::isinf(*c.value) || std::isnan(*c.value));
                EXPECT_EQ(value.error().code(), errc::not_current);
                continue;
            }
            ASSERT_TRUE(value.ok()) << value.error().what();
            // A NaN is unequal to itself, so it needs its own check instead of a comparison.
            if (std::isnan(*c.value)) {
                EXPECT_TRUE(std::isnan(*value));
            } else {
                EXPECT_EQ(*value, *c.value);
            }
        }
    }
    // The hot read agrees.
    StringSource source("[-inf, 0x1p3, 5.]");
    // The loop above went through tryNumber(); these calls use number(), whose result has to match
    // it for the same forms.
    Reader reader(source, dialect());
    Entry array = reader.next();
    EXPECT_EQ(reader.number(reader.next(array)), -inf);
    EXPECT_EQ(reader.number(reader.next(array)), 8.0);
    EXPECT_EQ(reader.number(reader.next(array)), 5.0);
    StringSource twice("[--5]");
    Reader refused(twice, dialect());
    Entry outer = refused.next();
    double got = 0;
    // The read throws before the assignment happens, so got keeps its 0: a refused number leaves
    // no partial value behind.
    EXPECT_THROW(got = refused.number(refused.next(outer)), Error);
    EXPECT_EQ(got, 0.0);
}

// get() chooses the read from its template argument, and the members are taken in document order,
// one per line of checks.
TEST(cxxReader, TypedAccessors)
{
    StringSource source(R"({"i":-3,"u":7,"d":0.25,"f":1e39,"s":"x","b":false,"n":null,"o":5})");
    Reader reader(source);
    Entry object = reader.next();
    EXPECT_EQ(reader.get<int>(reader.next(object)), -3);
    EXPECT_EQ(reader.get<unsigned short>(reader.next(object)), 7u);
    EXPECT_EQ(reader.get<double>(reader.next(object)), 0.25);
    Entry big = reader.next(object);
    // 1e39 is a fine double but lies above the largest float, about 3.4e38, so it is an error
    // rather than an infinity. The failed read does not keep the walk from going on to "s".
    EXPECT_EQ(reader.tryGet<float>(big).error().code(), errc::out_of_range);
    EXPECT_EQ(reader.get<std::string>(reader.next(object)), "x");
    EXPECT_EQ(reader.get<bool>(reader.next(object)), false);
    // The same type on two members: null gives an empty optional, and 5 gives an optional that
    // holds 5.
    EXPECT_EQ(reader.get<std::optional<int>>(reader.next(object)), std::nullopt);
    EXPECT_EQ(reader.get<std::optional<int>>(reader.next(object)), 5);
    EXPECT_FALSE(reader.next(object));
}

// ------------------------------------------------------------------ errors

std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// A faulty document with the code and the place the reader must report. Lines and columns count
// from 1.
struct InputCase {
    const char *name;
    std::string json;
    errc code;
    std::uint64_t line, column;
};

// The dialect's faults stand where the reader found them: the byte itself,
// as the strict validation places them.
TEST(cxxReader, MalformedInputIsAnErrorWhereFound)
{
    // Truncated input is reported one column past its last byte: "[1,2" has 4 bytes, so column 5.
    // The 70 brackets fail at the 65th, as the default limit is 64 levels.
    const std::vector<InputCase> cases = {
        {"trailing garbage", R"({"a":1} xyz)", errc::trailing_input, 1, 9},
        {"a missing comma", "[1,\n 2\n 3]", errc::malformed, 3, 2},
        {"a missing comma far down", "[" + repeat("1,\n", 300) + "2 3]", errc::malformed, 301, 3},
        {"a value that cannot begin", "{\"a\":*}", errc::malformed, 1, 6},
        {"truncated array", "[1,2", errc::truncated, 1, 5},
        {"truncated object", "{\"a\":{\"b\":1}", errc::truncated, 1, 13},
        {"truncated string", "[\"abc", errc::truncated, 1, 6},
        {"too deep", std::string(70, '[') + std::string(70, ']'), errc::too_deep, 1, 65},
    };
    for (const InputCase &c : cases) {
        SCOPED_TRACE(c.name);
        StringSource source(c.json);
        Reader reader(source, dialect());
        try {
            // Walks by hand with a stack of open containers, the innermost last, so that an Error
            // thrown by any step reaches the catch below with its position.
            std::vector<Entry> open;
            for (;;) {
                Entry e = open.empty() ? reader.next() : reader.next(open.back());
                // An empty entry means the end of what was being walked: inside a container it
                // returns to the parent, and with nothing open it ends the loop.
                if (!e) {
                    if (open.empty())
                        break;
                    open.pop_back();
                } else if (e.isContainer()) {
                    open.push_back(e);
                } else if (e.isString()) {
                    reader.string(e);
                }
            }
            // Inside the try block because some faults may show here and not in the walk; a throw
            // from either place counts.
            reader.finish();
            ADD_FAILURE() << "no error";
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_EQ(error.where().line, c.line) << error.what();
            EXPECT_EQ(error.where().column, c.column) << error.what();
        }
        // The error stays: every later call reports it.
        EXPECT_FALSE(reader);
        // Three ways of asking have to agree: the reader as a condition, error(), and the error of
        // a further step.
        EXPECT_EQ(reader.error().code(), c.code);
        EXPECT_EQ(reader.tryNext().error().code(), c.code);
    }
}

TEST(cxxReader, StrictByDefault)
{
    // Input the dialect reads, refused where the fault stands; the values
    // before it are read.
    const std::vector<InputCase> cases = {
        {"trailing garbage", R"({"a":1} xyz)", errc::invalid_json, 1, 9},
        {"a second document", "[1]\n[2]", errc::invalid_json, 2, 1},
        {"a missing comma", "[1,\n 2\n 3]", errc::invalid_json, 3, 2},
        {"a missing comma far down", "[" + repeat("1,\n", 300) + "2 3]", errc::invalid_json, 301, 3},
        {"a comment", "[1, # note\n 2]", errc::invalid_json, 1, 5},
        {"a trailing comma", "{\"a\":1,}", errc::invalid_json, 1, 8},
        {"a leading plus", "[1,+2]", errc::invalid_json, 1, 4},
        {"a lenient literal", "[tru3]", errc::invalid_json, 1, 5},
        {"a missing colon", "{\"a\" 1}", errc::invalid_json, 1, 6},
        {"a cut document", "{\"a\":[1,", errc::invalid_json, 1, 9},
        {"bytes that are not UTF-8", "[\"\xff\"]", errc::invalid_json, 1, 3},
        {"too deep", std::string(70, '[') + std::string(70, ']'), errc::too_deep, 1, 65},
    };
    // dump() does not throw for a faulty document; it ends its text with '!' and the error's
    // words, so finding a '!' means the walk was cut short. The code and place are then taken from
    // the reader.
    for (const InputCase &c : cases) {
        SCOPED_TRACE(c.name);
        StringSource source(c.json);
        Reader reader(source);
        std::string walk = dump(reader);
        EXPECT_NE(walk.find('!'), std::string::npos) << walk;
        EXPECT_EQ(reader.error().code(), c.code) << reader.error().what();
        EXPECT_EQ(reader.error().where().line, c.line) << reader.error().what();
        EXPECT_EQ(reader.error().where().column, c.column) << reader.error().what();
    }
    // The dialect on request reads them.
    EXPECT_EQ(dump("[1, # note\n 2,+3,tru3]", dialect()), "[1,2,3,true]");
}

TEST(cxxReader, LongKeysFailInsteadOfBeingCut)
{
    ReaderOptions options;
    options.blockSize = 1024;
    options.maxDepth = 8;
    // The key alone is almost five times the block. The object itself can be given; the step to
    // its first member is what fails.
    StringSource source("{\"" + std::string(5000, 'k') + "\":1,\"b\":2}");
    Reader reader(source, options);
    Entry object = reader.next();
    EXPECT_EQ(reader.tryNext(object).error().code(), errc::key_too_long);
}

// Delivers its text in pieces of 1 to 16 bytes, the sizes drawn from a seed.
class Scatter : public Trickle {
public:
    // The 16 given to the base class has no lasting effect, as each read draws a new step. A fixed
    // seed makes a failing run repeatable.
    Scatter(std::string text, unsigned seed) : Trickle(std::move(text), 16), random_(seed) {}

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        // The lower bound is 1 because a step of 0 would look like the end of the input. Trickle
        // still limits the drawn size to the room and the text left.
        step_ = std::uniform_int_distribution<std::size_t>(1, 16)(random_);
        return Trickle::read(destination, capacity);
    }
    std::mt19937 random_;
};

// Nests objects with one member each around the number 1. nestedKeys(2, 3) gives
// {"kk0":{"kk1":1}}. The keys have the length asked for while the index has one digit, so up to
// ten objects, and the length must be at least 1.
std::string nestedKeys(int objects, std::size_t keyLength)
{
    std::string json;
    for (int i = 0; i < objects; ++i)
        json += "{\"" + std::string(keyLength - 1, 'k') + std::to_string(i) + "\":";
    return json + "1" + std::string(objects, '}');
}

// A document, the options to read it with, and the outcome that must not depend on how the source
// cuts it.
struct VerdictCase {
    const char *name;
    std::string json;
    ReaderOptions options;
    std::string walk; // the whole input's walk (walk.hpp), "!" and the error's words
    errc code;        // errc::ok: no error, and the same walk in any pieces
    // The offset counts bytes from 0, the line and column count from 1; with errc::ok all three
    // are 0 and not compared.
    std::uint64_t offset, line, column;
};

// Shortens the cases that vary the block size; strict is left on unless the caller turns it off.
ReaderOptions block(std::uint32_t size, bool strict = true)
{
    ReaderOptions options;
    options.blockSize = size;
    options.strict = strict;
    return options;
}

// What the reader says of the input is the error, at its offset, however
// the source cuts the input; no value is lost without one.
TEST(cxxReader, TheReadersVerdictIsTheError)
{
    // Taken from the error category, so the expected walks follow the library's wording instead of
    // repeating it.
    const std::string noRoom = "!" + make_error_code(errc::no_room).message();
    std::string nestedWalk;
    // The walk of the eight outer objects. The case adds the brace of the ninth, whose key no
    // longer has room.
    for (int i = 0; i < 8; ++i)
        nestedWalk += "{" + std::string(329, 'k') + std::to_string(i) + ":";
    // One nested level is a brace, two quotes, 330 key bytes and a colon, 334 bytes in all. Eight
    // of them take 2672, so the ninth brace is at 2672 and its key begins at offset 2673, column
    // 2674. The NUL case gives its length, 13, because a plain literal would end at the first NUL.
    // The surrogate literal is split because the b would otherwise count as a hex digit of the
    // escape.
    const std::vector<VerdictCase> cases = {
        // Nine keys of 330 bytes fill the default area: the walk stops
        // instead of losing the innermost object.
        {"nine nested 330-byte keys", nestedKeys(9, 330), {}, nestedWalk + "{" + noRoom, errc::no_room, 2673, 1,
         2674},
        {"a number longer than the area", "[1," + std::string(700, '7') + ",2]", block(600), "[1," + noRoom,
         errc::no_room, 3, 1, 4},
        {"keys holding NUL bytes", R"({"a\u0000b":1,"a\u0000c":2})", {},
         std::string("{a\0b:1,a\0c:2}", 13), errc::ok, 0, 0, 0},
        {"a lone surrogate", R"(["a\uD800b"])", {}, "[\"a\xED\xA0\x80" "b\"]", errc::ok, 0, 0, 0},
        {"a string after a string", R"(["a" "b"])", dialect(), R"(["a"!malformed input)", errc::malformed, 5, 1,
         6},
        // Lines come after the fault in what the reader holds when it tells it.
        {"a string after a string, lines before the end", "[\"a\" \"b\",\n1,\n2]", dialect(),
         R"(["a"!malformed input)", errc::malformed, 5, 1, 6},
        {"a key without its colon, a line down", "{\"a\":1,\n \"b\"}", dialect(), "{a:1!malformed input",
         errc::malformed, 12, 2, 5},
    };
    for (const VerdictCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Held by pointer since sources can be neither copied nor moved, and a reader keeps its
        // source's address.
        std::vector<std::unique_ptr<Source>> sources;
        sources.push_back(std::make_unique<StringSource>(c.json));
        sources.push_back(std::make_unique<Trickle>(c.json, 1));
        for (unsigned seed : {1u, 2u, 3u})
            sources.push_back(std::make_unique<Scatter>(c.json, seed));
        for (std::size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(i == 0 ? "whole" : i == 1 ? "a byte at a time" : "in random pieces");
            Reader reader(*sources[i], c.options);
            std::string walk = dump(reader);
            // In pieces the dialect may meet the fault a call earlier.
            if (i == 0 || c.code == errc::ok)
                EXPECT_EQ(walk, c.walk);
            else
                EXPECT_EQ(walk.substr(walk.find('!')), c.walk.substr(c.walk.find('!')));
            // The whole walk may differ between cuts after a fault, but the code and position
            // compared from here on may not.
            const Error error = reader.error();
            EXPECT_EQ(error.code(), c.code) << error.what();
            if (c.code != errc::ok) {
                EXPECT_EQ(error.where().offset, c.offset) << error.what();
                EXPECT_EQ(error.where().line, c.line) << error.what();
                EXPECT_EQ(error.where().column, c.column) << error.what();
            }
        }
    }
}

// A stream of texts gives each top-level value in turn; a byte-order mark
// is removed from any source and counted. Faults are worded by the reader
// (or the validation), naming the byte found, however the source cuts.
TEST(cxxReader, StreamsMarksAndTheFaultInWords)
{
    // Both stream settings are needed: line-separated texts are checked under strict validation,
    // and the looser forms under the dialect.
    ReaderOptions stream;
    stream.stream = true;
    ReaderOptions dialectStream = dialect();
    dialectStream.stream = true;
    ReaderOptions shallow = dialect();
    shallow.maxDepth = 2;
    // As in VerdictCase, but walk holds what is read before the '!', and detail is the wording of
    // the fault. There is no line, since the loop derives it.
    struct Case {
        std::string json;
        ReaderOptions options;
        std::string walk;
        errc code;
        std::uint64_t offset, column;
        std::string detail;
    };
    // The mark is left out of the walk but counted in the position: in the mark followed by [1 2],
    // the bracket is at offset 3 and the stray 2 at offset 6, column 7. An empty stream is no
    // error and gives an empty walk. With two levels allowed, the third bracket, at offset 2, is
    // the one reported.
    const std::vector<Case> cases = {
        {"{}{}[1] 2\n\"x\"", dialectStream, "{} {} [1] 2 \"x\"", errc::ok, 0, 0, ""},
        {"{\"a\":1}\n{\"a\":2}\n", stream, "{a:1} {a:2}", errc::ok, 0, 0, ""},
        {"", stream, "", errc::ok, 0, 0, ""},
        {" \n", dialectStream, "", errc::ok, 0, 0, ""},
        {"{\"a\":1}\n{\"a\" 2}", stream, "{a:1} {", errc::invalid_json, 13, 6,
         "expected ':' after the key, found '2'"},
        {"1 2", dialect(), "1", errc::trailing_input, 2, 3, "input after the top-level value, found '2'"},
        {"\xEF\xBB\xBF[1 2]", dialect(), "[1", errc::malformed, 6, 7,
         "expected ',' or a closing bracket, found '2'"},
        {"\xEF\xBB\xBF[1 2]", {}, "[", errc::invalid_json, 6, 7, "expected ',' or ']', found '2'"},
        {"\xEF\xBB\xBF{\"a\":*}", dialectStream, "{", errc::malformed, 8, 9,
         "a value cannot begin here, found '*'"},
        {"[[[1]]]", shallow, "[[[", errc::too_deep, 2, 3, "nested deeper than 2 levels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<std::unique_ptr<Source>> sources;
        sources.push_back(std::make_unique<StringSource>(c.json));
        sources.push_back(std::make_unique<Trickle>(c.json, 1));
        sources.push_back(std::make_unique<Scatter>(c.json, 5));
        for (std::size_t i = 0; i < sources.size(); ++i) {
            Reader reader(*sources[i], c.options);
            std::string walk = dump(reader);
            const Error error = reader.error();
            EXPECT_EQ(error.code(), c.code) << error.what();
            // A clean document must give the same walk from all three sources, so there is nothing
            // further to compare.
            if (c.code == errc::ok) {
                EXPECT_EQ(walk, c.walk);
                continue;
            }
            // How far the walk got is compared for the uncut text alone; with pieces, the number
            // of values given before the fault may differ.
            if (i == 0) {
                EXPECT_EQ(walk.substr(0, walk.find('!')), c.walk);
            }
            EXPECT_EQ(error.where().offset, c.offset) << error.what();
            // Derives the line from the text: 2 if the first newline lies before the fault,
            // otherwise 1. A text without a newline gives npos, which is greater than the offset.
            // This holds for cases with at most one newline before the fault.
            EXPECT_EQ(error.where().line, 1u + (c.json.find('\n') < c.offset ? 1u : 0u)) << error.what();
            EXPECT_EQ(error.where().column, c.column) << error.what();
            EXPECT_EQ(error.detail(), c.detail);
        }
    }
}

// Values the validation or the doubles cannot vouch for are errors, never
// another value: a number cut by the strict fault behind it, digits beyond
// the doubles (the walk goes on after those); a key the block cannot hold
// beside its value.
TEST(cxxReader, NoShorterOrDifferentValue)
{
    struct Case {
        std::string json;
        errc code;
        std::uint64_t offset;
    };
    // The first three contain a shorter number that looks complete, such as 1.5 in 1.5e, and the
    // error stands at the bracket where an exponent or fraction digit was due. The last two are
    // valid JSON too large for a double, and the error stands at the number's first byte.
    const std::vector<Case> cases = {
        {"[1.5e]", errc::invalid_json, 5},
        {"[23e+]", errc::invalid_json, 5},
        {"[-0.]", errc::invalid_json, 4},
        {"[1e400]", errc::out_of_range, 1},
        {"[-1e400,2]", errc::out_of_range, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        StringSource source(c.json);
        ReaderOptions options;
        // Without exceptions it does not matter which call meets the fault: next() may give an
        // empty entry, and tryNumber() then still has to return the reader's error.
        options.exceptions = false;
        Reader reader(source, options);
        Entry array = reader.next();
        Entry number = reader.next(array);
        Result<double> value = reader.tryNumber(number);
        ASSERT_FALSE(value) << *value;
        EXPECT_EQ(value.error().code(), c.code);
        EXPECT_EQ(value.error().where().offset, c.offset);
    }
    // Beyond the doubles the walk goes on, as after any failed read.
    StringSource source("[1e400,2]");
    // Here exceptions are on, so the number that is too large throws, and the next step has to
    // arrive at the 2.
    Reader reader(source);
    Entry array = reader.next();
    EXPECT_THROW(reader.number(reader.next(array)), Error);
    EXPECT_EQ(reader.number(reader.next(array)), 2);
    EXPECT_FALSE(reader.next(array));

    // Keys up to the limit that the block cannot hold beside their value:
    // no room, never an object that looks empty.
    for (std::uint32_t block : {0u, 600u}) {
        ReaderOptions roomy;
        roomy.blockSize = block;
        // Far more than a block can hold, so that maxKeyLength() tells the limit the reader
        // settled on and not the one requested.
        roomy.maxKeyLength = 1u << 30;
        StringSource probe("{}");
        // A throwaway reader on a tiny document, opened just to learn that limit for this block
        // size.
        const std::uint32_t limit = Reader(probe, roomy).maxKeyLength();
        // Six lengths around the limit, from four below it to one above, where a miscounted byte
        // would show.
        for (std::uint32_t length = limit - 4; length <= limit + 1; ++length) {
            SCOPED_TRACE(std::to_string(block) + " block, key of " + std::to_string(length));
            std::string doc = "{\"" + std::string(length, 'k') + "\":\"v\",\"z\":1}";
            // Three outcomes are right: the whole walk, no room, or a key that is too long. An
            // empty object or a shortened key matches none of them.
            std::string walk = dump(doc, roomy);
            EXPECT_TRUE(walk == "{" + std::string(length, 'k') + ":\"v\",z:1}" ||
                        walk.find("!" + make_error_code(errc::no_room).message()) != std::string::npos ||
                        walk.find("!" + make_error_code(errc::key_too_long).message()) != std::string::npos)
                << walk.substr(0, 40);
        }
    }
}

// Without exceptions a failed step gives the empty entry, so a loop on it
// ends, and a key that cannot be given is an error error() tells.
TEST(cxxReader, WithoutExceptionsAFailedStepEndsTheLoop)
{
    // The second key has 20 bytes against a limit of 10, so the walk fails between two readable
    // members.
    std::string doc = "{\"a\":1,\"" + std::string(20, 'k') + "\":2,\"b\":3}";
    StringSource source(doc);
    ReaderOptions options;
    options.maxKeyLength = 10;
    options.exceptions = false;
    Reader reader(source, options);
    Entry root = reader.next();
    int members = 0;
    Entry first;
    // The loop ends on an empty entry, which a regular end and a failure have in common; error()
    // afterwards tells them apart.
    while (Entry member = reader.next(root)) {
        if (++members == 1)
            first = member;
        EXPECT_EQ(member.key(), "a");
        reader.number(member);
    }
    EXPECT_EQ(members, 1);
    EXPECT_EQ(reader.error().code(), errc::key_too_long);

    StringSource other("{\"a\":1,\"b\":2}");
    // Stepping on to "b" passes "a", whose key can then no longer be given. Without exceptions
    // key() returns an empty text and leaves not_current in error().
    Reader second(other, options);
    Entry object = second.next();
    Entry a = second.next(object);
    second.number(a);
    Entry b = second.next(object);
    EXPECT_EQ(b.key(), "b");
    EXPECT_EQ(a.key(), "");  // passed
    EXPECT_EQ(second.error().code(), errc::not_current);
}

// A step of the walk while a string's piece is with the host would move the
// reader under the string: it is refused and the string reads whole.
TEST(cxxReader, NoStepInsideAStringsPieces)
{
    // The string is more than eight times the block of 600 bytes, so it has to arrive in several
    // pieces and the callback runs more than once.
    std::string doc = "{\"a\":\"" + std::string(5000, 'x') + "\",\"b\":\"BBBB\",\"c\":3}";
    StringSource source(doc);
    ReaderOptions options;
    options.blockSize = 600;
    Reader reader(source, options);
    Entry root = reader.next();
    Entry a = reader.next(root);
    std::string text;
    int refused = 0;
    reader.string(a, [&](std::string_view piece, bool) {
        text.append(piece);
        // The exception is caught inside the callback, so it does not end the string read that is
        // calling it.
        try {
            reader.next(root);
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), errc::string_open);
            ++refused;
        }
    });
    EXPECT_EQ(text, std::string(5000, 'x'));
    // More than one refusal shows that the attempt was made on several pieces and that the string
    // went on after the first.
    EXPECT_GT(refused, 1);
    // After the string is complete the same step is allowed, and no member was skipped by the
    // refused ones.
    Entry b = reader.next(root);
    EXPECT_EQ(b.key(), "b");
    EXPECT_EQ(reader.string(b), "BBBB");
    EXPECT_EQ(reader.number(reader.next(root)), 3);
    EXPECT_FALSE(reader.next(root));
    EXPECT_NO_THROW(reader.finish());
}

// Serials come in runs: a walk far longer than a run keeps its entries
// checked, and readers that lived before it never match its entries.
TEST(cxxReader, EntriesStayCheckedAcrossSerialRuns)
{
    // Builds 150000 small arrays inside one, so that the walk opens and closes very many
    // containers in a single reader.
    std::string doc = "[";
    for (int i = 0; i < 150000; ++i)
        doc += i ? ",[0]" : "[0]";
    doc += "]";
    StringSource source(doc);
    Reader reader(source);
    Entry outer = reader.next();
    std::vector<Entry> passed;
    long count = 0;
    while (Entry inner = reader.next(outer)) {
        EXPECT_EQ(reader.number(reader.next(inner)), 0);
        EXPECT_FALSE(reader.next(inner));
        // Keeps three entries, the 40000th, 80000th and 120000th, to be tried after the walk has
        // moved far beyond them.
        if (++count % 40000 == 0)
            passed.push_back(inner);
    }
    EXPECT_EQ(count, 150000);
    // Such an entry must be recognized as closed, and not be mistaken for a container opened
    // later.
    for (const Entry &old : passed) {
        Result<Entry> again = reader.tryNext(old);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().code(), errc::not_open);
    }
    StringSource other("[[1]]");
    Reader second(other);
    Entry mine = second.next();
    // An entry from another reader that is still alive gets its own code, even though the first
    // reader's walk is over.
    EXPECT_EQ(reader.tryNext(mine).error().code(), errc::foreign_entry);
}

// An iterator outlives the range it came from (a temporary).
TEST(cxxReader, AnIteratorOutlivesItsRange)
{
    StringSource source("[1,2,3]");
    Reader reader(source);
    Entry array = reader.next();
    // The range is a temporary that is gone at the end of this statement, so the iterator may not
    // refer back to it.
    auto it = reader.elements(array).begin();
    EXPECT_EQ(reader.number(*it), 1);
    ++it;
    EXPECT_EQ(reader.number(*it), 2);
    ++it;
    EXPECT_EQ(reader.number(*it), 3);
    ++it;
    // The step past the 3 makes the iterator equal to the end of a newly made range, so the two
    // need not come from the same range object.
    EXPECT_TRUE(it == reader.elements(array).end());
}

TEST(cxxReader, ANumberLongerThanTheAreaFailsEveryRead)
{
    using Read = std::function<void(Reader &, const Entry &)>;
    // The three reads convert a number in different ways, but the digits do not fit for any of
    // them.
    const std::vector<std::pair<const char *, Read>> reads = {
        {"number()", [](Reader &r, const Entry &e) { r.number(e); }},
        {"numberText()", [](Reader &r, const Entry &e) { r.numberText(e); }},
        {"int64()", [](Reader &r, const Entry &e) { r.int64(e); }},
    };
    for (bool strict : {true, false}) {
        for (const auto &read : reads) {
            SCOPED_TRACE(std::string(read.first) + (strict ? " strict" : " dialect"));
            StringSource source("[" + std::string(700, '1') + "]");
            Reader reader(source, block(600, strict));
            Entry array = reader.next();
            // Both the step to the number and its read are inside the try block, since either may
            // be the one that reports.
            try {
                read.second(reader, reader.next(array));
                ADD_FAILURE() << "no error";
            } catch (const Error &error) {
                EXPECT_EQ(error.code(), errc::no_room) << error.what();
                EXPECT_EQ(error.where().offset, 1u) << error.what();
            }
            // The failure lasts: finishing reports the same code and does not pass the unread
            // number off as a clean end.
            EXPECT_EQ(reader.tryFinish().error().code(), errc::no_room);
        }
    }
}

TEST(cxxReader, KeysAreWholeWithTheirNulBytes)
{
    StringSource source(R"({"a\u0000b":1,"a\u0000c":2,"a":3})");
    Reader reader(source);
    Entry object = reader.next();
    Entry first = reader.next(object);
    // The length 3 is given explicitly because a view made from the literal alone would stop at
    // the NUL and compare as "a".
    EXPECT_EQ(first.key(), std::string_view("a\0b", 3));
    reader.number(first);
    // find() compares whole keys: "a" is not "a\0c".
    Entry a = reader.find(object, "a");
    EXPECT_EQ(a.key(), "a");
    EXPECT_EQ(reader.int64(a), 3);
    EXPECT_NO_THROW(reader.finish());

    // The key limit counts the NUL bytes too.
    StringSource longer(R"({"\u0000\u0000\u0000\u0000":1})");
    ReaderOptions options;
    // Four escapes decode to a key of four NUL bytes, one over this limit. A length taken up to
    // the first NUL would be 0 and pass.
    options.maxKeyLength = 3;
    Reader limited(longer, options);
    EXPECT_EQ(limited.tryNext(limited.next()).error().code(), errc::key_too_long);
}

// Hands out the start of an array once and throws on the next call, as a device that fails in
// mid-read would.
class ThrowingSource : public Source {
protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        if (calls_++ == 0) {
            const char text[] = "[1,2,";
            // Takes off the literal's closing NUL and stays within the room offered.
            std::size_t n = sizeof text - 1 < capacity ? sizeof text - 1 : capacity;
            std::memcpy(destination, text, n);
            return n;
        }
        throw std::runtime_error("disk on fire");
    }
    int calls_ = 0;
};

TEST(cxxReader, AFailingSourceIsAnError)
{
    {
        // The two numbers delivered before the failure stay readable; the error comes with the
        // step that needs more input.
        ThrowingSource source;
        Reader reader(source);
        Entry array = reader.next();
        EXPECT_EQ(reader.int64(reader.next(array)), 1);
        EXPECT_EQ(reader.int64(reader.next(array)), 2);
        try {
            reader.next(array);
            ADD_FAILURE() << "no error";
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), errc::source_failed);
            // The exception from read() does not pass through as it is: its words become part of
            // what(), and cause() keeps hold of it.
            EXPECT_NE(std::string(error.what()).find("disk on fire"), std::string::npos);
            EXPECT_NE(error.cause(), nullptr);
        }
    }
    {
        // A directory opens but cannot be read (EISDIR).
        std::FILE *directory = std::fopen(".", "rb");
        // Opening a directory for reading succeeds on Linux and fails at the first read. Where
        // opening itself fails, this check stops the test.
        ASSERT_NE(directory, nullptr);
        FileSource source(directory);
        Reader reader(source);
        Result<Entry> first = reader.tryNext();
        ASSERT_FALSE(first.ok());
        EXPECT_EQ(first.error().code(), errc::source_failed);
        // The source keeps the system's error number beside the reader's general code.
        EXPECT_EQ(source.errorNumber(), EISDIR);
        std::fclose(directory);
    }
}

TEST(cxxReader, AFailedOpenAndAMovedFromReaderReport)
{
    StringSource source("[1]");
    ReaderOptions options;
    options.blockSize = 600;
    options.maxDepth = 1000;
    EXPECT_THROW(Reader(source, options), Error);
    // The same refused options, now reported through the object: it tests false, steps give empty
    // entries, and tryNext() returns the code from opening.
    options.exceptions = false;
    Reader failed(source, options);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), errc::open_failed);
    EXPECT_FALSE(failed.next());
    EXPECT_EQ(failed.tryNext().error().code(), errc::open_failed);

    StringSource other("[1]");
    Reader reader(other);
    // The move hands the walk over. The old reader reports reader_ended from then on, and the new
    // one starts at the top-level value.
    Reader moved(std::move(reader));
    EXPECT_FALSE(reader);
    EXPECT_EQ(reader.tryNext().error().code(), errc::reader_ended);
    EXPECT_TRUE(moved.next().isArray());
}

TEST(cxxReader, WithoutExceptionsCallsReturnTheError)
{
    ReaderOptions options;
    options.exceptions = false;
    StringSource source(R"({"a":"x","b":[1 2]})");
    Reader reader(source, options);
    Entry object = reader.next();
    Entry a = reader.next(object);
    // A failed plain read returns 0, which could be a real value, so error() is what tells them
    // apart. The string is still there for the right read.
    EXPECT_EQ(reader.int64(a), 0);
    EXPECT_EQ(reader.error().code(), errc::wrong_type);
    EXPECT_EQ(reader.string(a), "x");
    int count = 0;
    for (Entry member : reader.members(object))
        for (Entry element : reader.elements(member)) {
            reader.number(element);
            ++count;
        }
    // The 1 is read, the missing comma after it ends the inner loop, and the outer loop ends too
    // because the reader has failed.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(reader.error().code(), errc::invalid_json);

    StringSource other(R"({"a":1})");
    Reader second(other, options);
    Entry top = second.next();
    // The wrong kind of container gives a loop with no rounds and an error. The object stays open,
    // so the find() after it still works.
    for (Entry wrong : second.elements(top)) {
        (void)wrong;
        ADD_FAILURE() << "elements() of an object iterated";
    }
    EXPECT_EQ(second.error().code(), errc::wrong_type);
    EXPECT_EQ(second.int64(second.find(top, "a")), 1);
}

// --------------------------------------------------------------- lifetimes

TEST(cxxReader, KeysStayForTheMembersLifetime)
{
    // The third member holds nested containers, so its key has to survive a walk two levels
    // further down.
    StringSource source(R"({"first":1,"second":"two","third":{"deep":[1]},"fourth":4})");
    Reader reader(source);
    Entry object = reader.next();
    std::vector<Entry> kept;
    std::vector<std::string> owned;
    for (Entry member : reader.members(object)) {
        // A view, not a copy: comparing it after the value was read also checks that the memory
        // behind it was left alone.
        std::string_view key = member.key();
        if (member.isNumber())
            reader.number(member);
        else if (member.isString())
            reader.string(member);
        else
            for (Entry inner : reader.members(member))
                for (Entry e : reader.elements(inner))
                    reader.number(e);
        // After the value is read (and its container walked), the key holds.
        EXPECT_EQ(member.key(), key);
        // The owned copy is for use after the loop, when key() of a passed member is an error.
        owned.push_back(member.ownedKey());
        kept.push_back(member);
    }
    EXPECT_EQ(owned, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    // A member the walk has passed: its key() is an error, not a sibling's.
    EXPECT_EQ(kept[0].tryKey().error().code(), errc::not_current);
    // The same misuse by way of the throwing call.
    EXPECT_THROW(kept[1].key(), Error);
}

TEST(cxxReader, KeysHoldWhileTheReaderRefills)
{
    // Forty members in turns of four: a 300-byte string, a number, nested containers and null. The
    // text is about 3700 bytes, more than the largest block below, so the reader has to refill
    // with each block size.
    std::string doc = "{";
    for (int i = 0; i < 40; ++i)
        doc += std::string(i ? "," : "") + "\"key" + std::to_string(i) + "\":" +
               (i % 4 == 0 ? "\"" + std::string(300, 'v') + "\"" : i % 4 == 1 ? "12345.5" : i % 4 == 2 ? "[1,[2,3],{\"x\":true}]" : "null");
    doc += "}";
    for (std::uint32_t block : {600u, 1024u, 3072u}) {
        for (std::size_t step : {1u, 3u, 7u, 31u}) {
            SCOPED_TRACE("block " + std::to_string(block) + " step " + std::to_string(step));
            Trickle source(doc, step);
            ReaderOptions options;
            options.blockSize = block;
            options.maxDepth = 8;
            Reader reader(source, options);
            Entry object = reader.next();
            int i = 0;
            for (Entry member : reader.members(object)) {
                std::string expected = "key" + std::to_string(i++);
                // Checked before the value is read and again after it, because the refill may
                // happen in between.
                ASSERT_EQ(member.key(), expected);
                if (member.isString())
                    reader.string(member, [](std::string_view, bool) {});
                else if (member.isNumber())
                    EXPECT_EQ(reader.number(member), 12345.5);
                else if (member.isNull())
                    reader.null(member);
                else
                    for (Entry element : reader.elements(member))
                        if (element.isNumber())
                            reader.number(element);
                // The value read, and a container walked, the key holds.
                ASSERT_EQ(member.key(), expected);
            }
            // Confirms that the walk did not stop early, in which case the checks in the loop
            // would have covered fewer keys.
            EXPECT_EQ(i, 40);
            EXPECT_NO_THROW(reader.finish());
        }
    }
}

TEST(cxxReader, EntriesOfEndedOrOtherReadersAreRejected)
{
    // Declared outside the inner block so that it outlives its reader.
    Entry kept;
    StringSource one(R"({"k":[1]})");
    {
        Reader reader(one);
        Entry object = reader.next();
        kept = reader.next(object);
        EXPECT_EQ(kept.key(), "k");
    }
    // The entry can tell that its reader is gone, and says so instead of reaching into it.
    EXPECT_EQ(kept.tryKey().error().code(), errc::reader_ended);
    StringSource two("[[1]]");
    Reader second(two);
    // That the reader has ended is judged before the entry is found to belong to another one;
    // compare foreign_entry below, where the owner is alive.
    EXPECT_EQ(second.tryNext(kept).error().code(), errc::reader_ended);

    StringSource three("[[2]]");
    Reader third(three);
    Entry own = second.next();
    EXPECT_EQ(third.tryNext(own).error().code(), errc::foreign_entry);
    EXPECT_EQ(third.tryNext(Entry()).error().code(), errc::empty_entry);
    // The refused entries left this reader's own walk at its start.
    EXPECT_TRUE(third.next().isArray());
}

TEST(cxxReader, ContainersThatEndedAreRejected)
{
    // Two ways for a container to end: "a" is walked to its end, and "b" is left unread by a step
    // in its parent.
    StringSource source(R"({"a":{"x":1},"b":{"y":2},"c":3})");
    Reader reader(source);
    Entry object = reader.next();
    Entry a = reader.next(object);
    EXPECT_EQ(reader.number(reader.next(a)), 1);
    EXPECT_FALSE(reader.next(a));
    // On main the ended container walked its sibling's members.
    EXPECT_EQ(reader.tryNext(a).error().code(), errc::not_open);
    Entry b = reader.next(object);
    EXPECT_EQ(b.key(), "b");
    EXPECT_EQ(reader.tryNext(a).error().code(), errc::not_open);
    // Leaving b for its parent ends b too.
    Entry c = reader.next(object);
    EXPECT_EQ(c.key(), "c");
    EXPECT_EQ(reader.tryNext(b).error().code(), errc::not_open);
    EXPECT_EQ(reader.int64(c), 3);
    EXPECT_FALSE(reader.next(object));
    EXPECT_NO_THROW(reader.finish());
}

TEST(cxxReader, ASourceDestroyedFirstFailsTheReader)
{
    auto source = std::make_unique<StringSource>("[1,2]");
    ReaderOptions options;
    Reader reader(*source, options);
    Entry array = reader.next();
    // The reader still holds the address of the source, so the next step has to fail cleanly, even
    // for values it may have buffered.
    source.reset();
    EXPECT_EQ(reader.tryNext(array).error().code(), errc::source_failed);
}

TEST(cxxReader, OneReaderPerSource)
{
    StringSource source("[1]");
    Reader first(source);
    // The braces matter: Reader(source) as a statement would declare a new variable named source
    // and not call the constructor with the existing one.
    EXPECT_THROW(Reader{source}, Error);
}

// An endless source that counts what it hands out.
class Endless : public Source {
public:
    std::uint64_t handed = 0;

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        std::size_t n = 0;
        if (!started_) {
            destination[n++] = '[';
            started_ = true;
        }
        // Writes whole pairs, so a piece does not end between a 1 and its comma. A later call with
        // room for less than two bytes would return 0, which means the end.
        while (n + 2 <= capacity) {
            destination[n++] = '1';
            destination[n++] = ',';
        }
        handed += n;
        return n;
    }
    bool started_ = false;
};

TEST(cxxReader, DestructionNeverReads)
{
    // Declared outside the reader's block so that its count can be checked after the reader is
    // destroyed. The bound leaves room for the buffer filled at the start.
    Endless source;
    {
        Reader reader(source);
        Entry array = reader.next();
        EXPECT_EQ(reader.int64(reader.next(array)), 1);
    }
    // The C close would drain the source forever; the reader ends at once.
    EXPECT_LT(source.handed, 10000u);
}

// --------------------------------------------------------- iteration, find

TEST(cxxReader, FindAndGuard)
{
    StringSource source(R"({"a":1,"b":{"skip":[1,2,3],"want":"yes","rest":[4]},"c":[5,6,7],"d":8})");
    Reader reader(source);
    Entry object = reader.next();
    // Walks forward past "a" without its value having been read.
    Entry b = reader.find(object, "b");
    ASSERT_TRUE(b.isObject());
    {
        // Ends "b" when the block is left, wherever the walk inside it stands, so that the
        // parent's next step arrives at "c".
        auto guard = reader.guard(b);
        Entry want = reader.find(b, "want");
        EXPECT_EQ(reader.string(want), "yes");
    } // the guard skips "rest"
    Entry c = reader.next(object);
    EXPECT_EQ(c.key(), "c");
    {
        // Two elements are still unread when this guard ends, and the search for "d" continues in
        // the parent.
        auto guard = reader.guard(c);
        EXPECT_EQ(reader.int64(reader.next(c)), 5);
    }
    EXPECT_EQ(reader.int64(reader.find(object, "d")), 8);
    // A search that finds nothing walks to the end of the object and returns an empty entry. That
    // is no error, so finish() succeeds.
    EXPECT_FALSE(reader.find(object, "zzz"));
    EXPECT_NO_THROW(reader.finish());
}

TEST(cxxReader, TrailingInputShowsAtFinish)
{
    // The object before the stray text reads without an error in both modes; they differ in the
    // code that finish() gives.
    for (bool strict : {true, false}) {
        StringSource source(R"({"a":1} xyz)");
        ReaderOptions options;
        options.strict = strict;
        Reader reader(source, options);
        Entry object = reader.next();
        EXPECT_EQ(reader.int64(reader.find(object, "a")), 1);
        EXPECT_FALSE(reader.next(object));
        EXPECT_EQ(reader.tryFinish().error().code(), strict ? errc::invalid_json : errc::trailing_input);
    }
}

} // namespace

// JSON Pointer lookups walk on from where the walk stands; finds chain on an
// empty entry.
TEST(cxxReader, PointersAndChainedFinds)
{
    const std::string doc = R"({"a":[{"b":1},{"b":2,"c/d":[true,"x"]}],"~k":null,"e":{"f":"g"}})";
    struct Case {
        const char *pointer;
        std::string value; // "" for no value
    };
    // In a JSON Pointer ~1 stands for a slash and ~0 for a tilde, so c~1d names the key c/d. Four
    // lookups find nothing: an index past the end, an index with a leading zero, an unknown key,
    // and a step into a string. The empty pointer names the root itself.
    const std::vector<Case> cases = {
        {"/a/0/b", "1"},     {"/a/1/b", "2"},  {"/a/1/c~1d/1", "\"x\""}, {"/~0k", "null"},
        {"/e/f", "\"g\""}, {"/a/2", ""},     {"/a/01", ""},            {"/x/y", ""},
        {"/e/f/g", ""},      {"", "{"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pointer);
        // A new reader for each pointer, because a lookup moves the walk forward and a later
        // pointer may name something already passed.
        StringSource source(doc);
        Reader reader(source);
        Entry root = reader.next();
        Entry found = reader.at(root, c.pointer);
        std::string got;
        // Turns the result into text according to its type; an entry that was not found matches no
        // branch and leaves the text empty.
        if (found.isNumber())
            got = std::string(reader.numberText(found));
        else if (found.isString())
            got = "\"" + reader.string(found) + "\"";
        else if (found.isNull())
            got = "null";
        else if (found.isObject())
            got = "{";
        EXPECT_EQ(got, c.value);
    }
    StringSource source(doc);
    Reader reader(source);
    Entry root = reader.next();
    // The inner find() gives the object that the outer one searches. When the inner one finds
    // nothing, as in the next check, find() on the empty entry gives another empty entry, so a
    // chain needs a single check at its end.
    EXPECT_EQ(reader.string(reader.find(reader.find(root, "e"), "f")), "g");
    EXPECT_FALSE(reader.find(reader.find(root, "missing"), "f"));
    // A pointer that is not empty has to begin with a slash; "a" does not, and at() throws.
    EXPECT_THROW(reader.at(root, "a"), Error);
}
