// The validator's fault messages: what was expected and what was found,
// and where. The judge has brought line and lineStart up to the byte.
#include "record.h"

#include "../found.h"

#include <stdio.h>
#include <string.h>

namespace ktvalid {

namespace {

void Record(KTRValidator *v, uint64_t at)
{
    v->status = KTR_VALID_FAULT;
    v->faultOffset = at;
    v->faultLine = v->line;
    v->faultColumn = at - v->lineStart + 1;
}

} // namespace

void FaultFound(KTRValidator *v, uint64_t at, const char *expected, unsigned byte)
{
    Record(v, at);
    ktpull::FormatFound(v->message, sizeof v->message, expected, byte);
}

void FaultText(KTRValidator *v, uint64_t at, const char *text)
{
    Record(v, at);
    snprintf(v->message, sizeof v->message, "%s", text);
}

void FaultDepth(KTRValidator *v, uint64_t at)
{
    Record(v, at);
    snprintf(v->message, sizeof v->message, "nested deeper than %u levels", (unsigned)v->maxDepth);
}

} // namespace ktvalid
