// The usage text of --help and the manual page, both made from the tables
// of commands (commands.cpp) and options (options.cpp) and the texts here.
#include <string>

#include "commands.hpp"
#include "options.hpp"

namespace ktjson::tool {

namespace {

const char kAbout[] = "Streams JSON through a pull reader and a writer in fixed memory.";

const char kInputText[] =
    "FILE '-' or none reads standard input. Input is RFC 8259 JSON (UTF-8)\n"
    "unless --lenient. pretty, compact, get and stats read a stream of JSON\n"
    "texts, one after another (JSON Lines, {}{}), from each FILE in turn; one\n"
    "value per output line.";

const char kPathText[] =
    "PATH: jq's path syntax, a subset with jq's meaning and output: '.' the whole\n"
    "value; .name, .\"any key\" or .[\"any key\"] a member; .[N] an element from 0,\n"
    ".[-N] from the end; .[] every element or member; ? after a step turns its\n"
    "error into no answer; ',' between paths. For example\n"
    "  .statuses[0].user.name   .statuses[].id   '.[\"key with spaces\"]'   .a, .b\n"
    "A missing member or element is null; a key on a number or an index on an\n"
    "object is an error (status 5); anything else is refused (status 2).";

const char kExitText[] =
    "Exit status: 0 success, 1 malformed input (reading stops at the first\n"
    "fault), 2 an error (an unreadable file, a bad path or option, a key or\n"
    "number that --area cannot hold, a failed write), 4 get -e found no answer\n"
    "(1: the last was false or null), 5 a path step on a value of the wrong\n"
    "type. A closed output pipe ends ktjson quietly by SIGPIPE, as it ends cat.";

// An option's names as --help shows them: "-r, --raw", "--area BYTES".
std::string optionHead(const OptionEntry &option)
{
    std::string head;
    if (option.shortName)
        head += std::string(option.shortName) + ", ";
    return head + option.name + option.argument;
}

// Its text: the commands it belongs to first, on a line of their own when
// they are several.
std::string optionText(const OptionEntry &option)
{
    std::string names = option.flag ? commandsWith(option.flag) : "";
    if (names.empty())
        return option.help;
    return names + (names.find(',') != std::string::npos ? ":\n" : ": ") + option.help;
}

// Text for roff: backslashes and minus signs escaped, a line that would
// begin a request guarded, line breaks as spaces (roff fills the lines)
// unless they are kept (in a .nf block).
std::string roff(const std::string &text, bool keepLines = false)
{
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        lineStart = false;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '-') {
            out += "\\-";
        } else if (c == '\n') {
            out += keepLines ? '\n' : ' ';
            lineStart = keepLines;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

void printUsage(std::FILE *out)
{
    std::fprintf(out, "Usage: ktjson [OPTIONS] COMMAND [ARGUMENTS]\n\n%s\n\nCommands:\n", kAbout);
    // A text's lines, the first after the column it is set in, the others
    // indented to that column.
    auto column = [&](std::string head, const std::string &text, std::size_t width) {
        head.resize(head.size() < width ? width : head.size() + 1, ' ');
        std::fputs(head.c_str(), out);
        for (char c : text) {
            std::fputc(c, out);
            if (c == '\n')
                std::fprintf(out, "%*s", static_cast<int>(width), "");
        }
        std::fputc('\n', out);
    };
    for (const Command *c = kCommands; c->name; ++c)
        column(std::string("  ") + c->name + " " + c->operands, c->summary, 20);
    std::fprintf(out, "\n%s\n%s\n\nOptions:\n", kInputText, kPathText);
    for (const OptionEntry *option = kOptions; option->name; ++option)
        column("  " + optionHead(*option), optionText(*option), 18);
    std::fprintf(out, "\n%s\n", kExitText);
}

void printManual(std::FILE *out, const char *version)
{
    std::fprintf(out, ".TH KTJSON 1 \"\" \"ktjson %s\" \"User Commands\"\n", version);
    std::fprintf(out, ".SH NAME\nktjson \\- reformat, check, query and measure JSON in fixed memory\n");
    std::fprintf(out, ".SH SYNOPSIS\n.B ktjson\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n");
    std::fprintf(out, ".SH DESCRIPTION\n%s\n.PP\n%s\n", roff(kAbout).c_str(), roff(kInputText).c_str());
    std::fprintf(out, ".SH COMMANDS\n");
    for (const Command *c = kCommands; c->name; ++c)
        std::fprintf(out, ".TP\n.B %s\n%s\n", roff(std::string(c->name) + " " + c->operands).c_str(),
                     roff(c->summary).c_str());
    std::fprintf(out, ".SH PATHS\n.nf\n%s\n.fi\n", roff(kPathText, true).c_str());
    std::fprintf(out, ".SH OPTIONS\n");
    for (const OptionEntry *option = kOptions; option->name; ++option)
        std::fprintf(out, ".TP\n.B %s\n%s\n", roff(optionHead(*option)).c_str(), roff(optionText(*option)).c_str());
    std::fprintf(out, ".SH EXIT STATUS\n%s\n", roff(kExitText).c_str());
}

} // namespace ktjson::tool
