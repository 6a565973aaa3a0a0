// strndup and asprintf share their names with the C library's, and a
// sanitizer runtime intercepts both, so a direct call from a test may not
// reach ktbase. These helpers fetch ktbase's own definitions by version.
#ifndef TESTS_BASE_OWN_SYMBOL_H
#define TESTS_BASE_OWN_SYMBOL_H

#include <dlfcn.h>
#include <stddef.h>

using StrndupFunction = char *(*)(const char *, size_t);
using AsprintfFunction = int (*)(char **, const char *, ...);

template <typename Function>
Function KtbaseSymbol(const char *name)
{
    void *library = dlopen("libktbase.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void *symbol = dlvsym(library, name, "KTBASE_1");
    dlclose(library);
    return reinterpret_cast<Function>(symbol);
}

#endif
