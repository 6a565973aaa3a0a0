// ktjson check: judge each input. By default every byte is judged against
// RFC 8259 (one JSON text, or with --lines a stream of them) by the
// validator alone, no reader needed; --lenient walks each value in the
// reader's dialect instead.
#include <memory>
#include <vector>

#include "commands.hpp"
#include "ktvalid.h"

namespace ktjson::tool {

namespace {

std::int32_t readInput(void *destination, std::uint32_t capacity, std::uint32_t, void *source)
{
    return static_cast<std::int32_t>(
        static_cast<InputSource *>(source)->readDescriptor(static_cast<char *>(destination), capacity));
}

// The whole input judged as JSON: its first fault, or none. false when the
// validator could not be opened (said already).
bool judge(Input &input, const Options &options, Fault &fault)
{
    KTRValidator *validator = KTROpenValidator(readInput, &input.source(), options.maxDepth,
                                               options.lines ? KTR_VALID_STREAM : 0u);
    if (validator == nullptr) {
        complain("cannot open a validator with --max-depth " + std::to_string(options.maxDepth));
        return false;
    }
    const std::uint32_t size = 64 * 1024;
    std::unique_ptr<char[]> judged(new char[size]);
    while (KTRValidatorRead(judged.get(), size, 0, validator) > 0) {
    }
    if (KTRValidatorStatus(validator) == KTR_VALID_FAULT) {
        Where at;
        at.offset = KTRValidatorOffset(validator);
        at.line = KTRValidatorLine(validator);
        at.column = KTRValidatorColumn(validator);
        fault = faultAt(KTRValidatorMessage(validator), at);
    }
    KTRCloseValidator(validator);
    return true;
}

// Every value in the dialect, reading none: the reader skips what it is
// not asked for. Containers are kept on a stack, not walked by recursion.
Visit walk(Reader &reader, const Entry &value)
{
    std::vector<Entry> open;
    if (value.isContainer())
        open.push_back(value);
    while (!open.empty()) {
        Entry entry = reader.next(open.back());
        if (!entry) {
            if (!reader)
                return Visit::Stop;
            open.pop_back();
        } else if (entry.isContainer()) {
            open.push_back(entry);
        }
    }
    return Visit::Next;
}

} // namespace

int runCheck(const Options &options)
{
    int status = kOk;
    std::size_t count = options.args.empty() ? 1 : options.args.size();
    for (std::size_t i = 0; i < count; ++i) {
        Input input;
        std::string error;
        if (!input.open(inputName(options, i), options.progress, error)) {
            complain(error);
            status = kFailure;
            continue;
        }
        Fault fault;
        if (!(options.lenient ? readValues(input, options, false, walk, fault) : judge(input, options, fault)))
            return kFailure;
        input.finish();
        if (input.readFailed(error)) {
            complain(error);
            status = kFailure;
            continue;
        }
        if (!fault.found) {
            if (!options.quiet)
                std::printf("%s: well formed\n", input.name().c_str());
        } else if (fault.limit) {
            // Not judged to its end: the reader's area was too small.
            complain(describe(input.name(), fault));
            status = kFailure;
        } else {
            if (!options.quiet)
                std::printf("%s\n", describe(input.name(), fault).c_str());
            if (status == kOk)
                status = kMalformed;
        }
    }
    Output output(stdout);
    if (!outputOk(output))
        return kFailure;
    return status;
}

} // namespace ktjson::tool
