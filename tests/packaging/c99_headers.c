/* The public headers included after the C library's own, in strict C99. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ktbase.h"
#include "ktemit.h"
#include "ktpull.h"
#include "ktvalid.h"
#include "record_layout.h"

int headers_order_check(void);

int main(void)
{
    char buffer[16];
    char *copy = strndup("abcdef", 3);
    int ok = copy != NULL && strcmp(copy, "abc") == 0;
    free(copy);
    ok = ok && strprintf(buffer, sizeof buffer, NULL, "%d", 42) == 2;
    ok = ok && stripat("Hello World", "hello*") == 0;
    ok = ok && KTR_HEADER_SIZE == sizeof(KTRDocument);
    ok = ok && headers_order_check();
#if !defined(__SANITIZE_ADDRESS__) /* the sanitizer puts its own strndup first */
    {
        /* A host linking ktbase is bound to ktbase's strndup (the C
         * library's would crash here). */
        const char *volatile none = NULL;
        ok = ok && strndup(none, 3) == NULL;
    }
#endif
    puts(ok ? "headers ok" : "headers broken");
    return ok ? 0 : 1;
}
