// yajl fed 64 KiB pieces of the file, UTF-8 checking off like the others.
#include "walk.h"

#include <cstdio>
#include <memory>

#include <yajl/yajl_parse.h>

namespace {

// Counts a document's values with yajl's push parser. WalkYajl hands the file over piece by piece,
// and yajl calls the functions in kCallbacks with the address of the WalkStats as context, which
// this function casts back. Callbacks return 1 to go on; 0 would cancel the parse. A failed open
// or parse clears ok and keeps the counts so far.
WalkStats &Stats(void *context) { return *static_cast<WalkStats *>(context); }

int Number(void *c, double d) {
    Stats(c).numbers++;
    Stats(c).numberSum += d;
    return 1;
}
int OnNull(void *c) { Stats(c).nulls++; return 1; }
int OnBoolean(void *c, int b) { (b ? Stats(c).trues : Stats(c).falses)++; return 1; }
int OnInteger(void *c, long long i) { return Number(c, double(i)); }
int OnDouble(void *c, double d) { return Number(c, d); }
// yajl's text is not null-terminated, so length is the only valid measure of it.
int OnString(void *c, const unsigned char *, size_t length) {
    Stats(c).strings++;
    Stats(c).stringBytes += length;
    return 1;
}
int OnKey(void *c, const unsigned char *, size_t length) {
    Stats(c).keys++;
    Stats(c).keyBytes += length;
    return 1;
}
int OnOpen(void *c) { Stats(c).containers++; return 1; }
int OnClose(void *) { return 1; }

// Entries are matched by position. The null one is the raw number callback; if it were set, yajl
// would call it in place of OnInteger and OnDouble.
const yajl_callbacks kCallbacks = {OnNull, OnBoolean, OnInteger, OnDouble, nullptr, OnString,
                                   OnOpen, OnKey,     OnClose,   OnOpen,   OnClose};

}  // namespace

WalkStats WalkYajl(const Input &input) {
    WalkStats s;
    FILE *file = std::fopen(input.path.c_str(), "rb");
    if (!file) {
        s.ok = false;
        return s;
    }
    // The handle keeps the address of s, so s must outlive it.
    yajl_handle h = yajl_alloc(&kCallbacks, nullptr, &s);
    yajl_config(h, yajl_dont_validate_strings, 1);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    yajl_status status = yajl_status_ok;
    size_t n;
    while (status == yajl_status_ok && (n = std::fread(buffer.get(), 1, kChunk, file)) > 0)
        status = yajl_parse(h, buffer.get(), n);
    // Only the end of input settles a number that closes the document or shows that the document
    // is incomplete.
    if (status == yajl_status_ok) status = yajl_complete_parse(h);
    if (status != yajl_status_ok) s.ok = false;
    yajl_free(h);
    std::fclose(file);
    return s;
}
