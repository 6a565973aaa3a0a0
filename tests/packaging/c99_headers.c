/* The public headers included after the C library's own, in strict C99. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ktbase.h"
#include "ktemit.h"
#include "ktpull.h"
#include "ktvalid.h"
#include "record_layout.h"

/* Defined in the file that includes these headers in the opposite order; linking both into one
   program checks the two orders together. */
int headers_order_check(void);

int main(void)
{
    char buffer[16];
    char *copy = strndup("abcdef", 3);
    int ok = copy != NULL && strcmp(copy, "abc") == 0;
    free(copy);
    ok = ok && strprintf(buffer, sizeof buffer, NULL, "%d", 42) == 2;
    /* Zero means a match, as with strcmp: case is ignored and the star covers " World". */
    ok = ok && stripat("Hello World", "hello*") == 0;
    ok = ok && KTR_HEADER_SIZE == sizeof(KTRDocument);
    ok = ok && headers_order_check();
    puts(ok ? "headers ok" : "headers broken");
    return ok ? 0 : 1;
}
