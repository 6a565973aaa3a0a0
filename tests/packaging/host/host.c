/* An outside host: reads a document and writes it back compact. */
#include <stdio.h>
#include <stdlib.h>

#include "ktbase.h"
#include "ktemit.h"
#include "ktpull.h"

static int32_t to_stdout(const void *data, uint32_t length, void *userData)
{
    (void)userData;
    /* With an item size of 1, fwrite returns a count of bytes, so a short write shows as a result
       below length. */
    return (int32_t)fwrite(data, 1, length, stdout);
}

int main(void)
{
    static const char text[] = "[1, \"two\", true]";
    /* The null record and size 0 let the reader allocate its own block. The callback gets only a
       pointer, so the text's closing NUL marks its end. */
    KTRDocument *in = _KTROpenDocument(KTRMemCallback, (void *)text, NULL, 0, 32);
    KTWDocument *out = _KTWOpenDocument(0, to_stdout, NULL, 4096);
    char *array, *entry;
    if (in == NULL || out == NULL)
        return 1;
    array = KTRNext(NULL, 64, in);
    if (array == NULL || array[0] != 'A')
        return 1;
    KTWOpenArray(NULL, out);
    while ((entry = KTRNext(array, 64, in)) != NULL) {
        if (entry[0] == 'N') {
            KTWInt32(NULL, KTRInt32(in), out);
        } else if (entry[0] == 'S') {
            int32_t complete = 0;
            /* A long string may arrive in several pieces. Each goes out at once, and the same
               complete flag tells the writer whether more follows. */
            do {
                uint32_t length = 0;
                char *piece = KTRStringEx(&complete, &length, in);
                KTWStringN(NULL, piece ? piece : "", length, complete, out);
            } while (!complete);
        } else if (entry[0] == 'T' || entry[0] == 'F') {
            KTWBoolean(NULL, KTRBoolean(in), out);
        }
    }
    KTWCloseArray(out);
    /* This call at the top level moves past the closed array to the end of the input; balance is
       judged only after it. */
    KTRNext(NULL, 64, in);
    if (in->balance != 0)
        return 1;
    KTRCloseDocument(in);
    if (!KTWCloseDocument(out))
        return 1;
    putchar('\n');
    return 0;
}
