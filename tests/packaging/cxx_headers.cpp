// The public headers from C++, before and after the C library's headers
// (which declare asprintf and strndup with a throw() clause in C++),
// without a warning under -Wall -Wextra -Wpedantic, and with the records
// laid out as in C.
#include "ktbase.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "ktemit.h"
#include "ktpull.h"
#include "ktvalid.h"
#include <string.h>
#include <stdio.h>
#include "record_layout.h"

int main()
{
    char *text = nullptr;
    int n = asprintf(&text, "%d", 12345);
    bool ok = n == 5 && std::strcmp(text, "12345") == 0;
    std::free(text);
    char *copy = strndup("xyzw", 3);
    ok = ok && copy && std::strcmp(copy, "xyz") == 0;
    std::free(copy);
    std::puts(ok ? "headers ok" : "headers broken");
    return ok ? 0 : 1;
}
