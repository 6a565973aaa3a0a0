// The commands of ktjson; each returns the exit status.
#ifndef KTJSON_TOOLS_COMMANDS_HPP
#define KTJSON_TOOLS_COMMANDS_HPP

#include <string>

#include "copy.hpp"
#include "fault.hpp"
#include "input.hpp"
#include "layer.hpp"
#include "options.hpp"

namespace ktjson::tool {

int runReformat(const Options &options, bool pretty);
int runCheck(const Options &options);
int runGet(const Options &options);
int runStats(const Options &options);

// Shared by the commands.

// One line on standard error, prefixed by the program's name.
void complain(const std::string &message);
// The reader's settings from the options.
ReaderOptions readerOptions(const Options &options);
// How pretty, compact, get and stats read: framed, strict with --strict.
InputMode valueMode(const Options &options);
CopyOptions copyOptions(const Options &options);
// The FILE operand at index, "-" when absent.
std::string inputName(const Options &options, std::size_t index);
// "cannot open a reader ..." for a reader that did not open.
int readerRefused(const Options &options);
// After the output: false (with a message) when standard output failed.
bool outputOk(FileSink &sink);
// The message of a key the reader may have cut, at the reader's position.
std::string cutKey(const Reader &reader, const Input &input);
// The exit status once input and output are done: a failed write or read
// first, then a key the reader cut (an error), then the first fault of the
// input (malformed; an error when the reader's area could not hold what it
// had to), each with its one line.
int conclude(Input &input, FileSink &sink, bool writeOk, const std::string &limit,
             const Fault &readerFault);

} // namespace ktjson::tool

#endif
