/* The public headers included before the C library's own. */
#include "ktvalid.h"
#include "ktbase.h"
#include "ktpull.h"
#include "ktemit.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int headers_order_check(void)
{
    char *text = NULL;
    int n = asprintf(&text, "%s-%d", "x", 7);
    int ok = n == 3 && text != NULL && strcmp(text, "x-7") == 0;
    free(text);
    return ok;
}
