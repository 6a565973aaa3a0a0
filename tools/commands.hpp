// The commands of ktjson; each returns the exit status.
#ifndef KTJSON_TOOLS_COMMANDS_HPP
#define KTJSON_TOOLS_COMMANDS_HPP

#include <string>

#include "input.hpp"
#include "ktjson.hpp"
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
// The FILE operand at index, "-" when absent.
std::string inputName(const Options &options, std::size_t index);
// After a whole walk: 0 when well formed, else the line that says where
// (without the name) and what.
std::string malformation(const Reader &reader, const Options &options);
// After the output: false (with a message) when standard output failed.
bool outputOk(FileSink &sink);
// The exit status once input and output are done: a failed write or read
// first, then a malformed document, each with its one line.
int conclude(const Input &input, FileSink &sink, bool writeOk, const std::string &problem);

} // namespace ktjson::tool

#endif
