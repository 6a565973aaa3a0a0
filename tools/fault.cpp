#include "fault.hpp"

namespace ktjson::tool {

namespace {

// The hint for what the area could not hold, by the reader's fault.
const char *roomHint(std::int32_t fault)
{
    switch (fault) {
    case KTR_FAULT_ROOM_KEY: return "a larger --area keeps longer keys";
    case KTR_FAULT_ROOM_NUMBER: return "a larger --area keeps longer numbers";
    default: return "a larger --area gives the reader more room";
    }
}

} // namespace

Fault faultAt(std::string message, const Where &place)
{
    Fault fault;
    fault.found = true;
    fault.message = std::move(message);
    fault.place = place;
    return fault;
}

Fault writerFault(const Writer &writer)
{
    Fault fault = faultAt("the writer refused the value: " + std::string(writer.error().what()), Where());
    fault.limit = true;
    return fault;
}

Fault readerFault(const Reader &reader)
{
    // Only an error of the input stops the reader; one of a read the tool
    // asked for (a number without a JSON form) is the tool's to word.
    if (reader)
        return Fault();
    const Error error = reader.error();
    Fault fault = faultAt(error.detail(), error.where());
    switch (error.code()) {
    case errc::no_room: {
        // The reader's own words; the hint is the tool's option.
        fault.limit = true;
        KTRDocument *doc = reader.get();
        fault.message = KTRFaultMessage(doc);
        fault.hint = roomHint(KTRFault(doc));
        break;
    }
    case errc::key_too_long:
        fault.limit = true;
        fault.hint = roomHint(KTR_FAULT_ROOM_KEY);
        break;
    case errc::open_failed:
        fault.limit = true;
        break;
    default:
        break;
    }
    return fault;
}

std::string describe(const std::string &name, const Fault &fault)
{
    std::string where = name + ":";
    if (fault.place.line > 0)
        where += std::to_string(fault.place.line) + ":" + std::to_string(fault.place.column) + ":";
    return where + " " + fault.message + " (byte " + std::to_string(fault.place.offset) +
           (fault.hint.empty() ? "" : "; " + fault.hint) + ")";
}

} // namespace ktjson::tool
