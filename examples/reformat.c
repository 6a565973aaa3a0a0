/* Copies every top-level value of a JSON file to standard output,
 * pretty-printed: a walk with an explicit stack of containers, so nesting
 * costs no recursion. Numbers are copied as text, digit for digit, in their
 * JSON form (the reader's wider forms, +5 or 0x1A, written as JSON). */
#include <stdio.h>
#include <stdlib.h>

#include "ktemit.h"
#include "ktpull.h"

#define MAX_DEPTH 256
#define MAX_KEY 1024
/* The reader's default block: no number is longer than its area. */
#define MAX_NUMBER 3072
/* A JSON form is at most 2 * length + 25 bytes. */
#define MAX_FORM (2 * MAX_NUMBER + 25)

static int32_t to_stream(const void *data, uint32_t length, void *file)
{
    return (int32_t)fwrite(data, 1, length, (FILE *)file);
}

static void copy_string(const char *key, KTRDocument *in, KTWDocument *out)
{
    int32_t complete = 0;
    do {
        uint32_t length = 0;
        char *piece = KTRStringEx(&complete, &length, in);
        KTWStringN(key, piece ? piece : "", length, complete, out);
    } while (!complete);
}

/* 0, or -1 for a number that has no JSON form (-inf, nan, --5). */
static int copy_scalar(char *entry, const char *key, KTRDocument *in, KTWDocument *out)
{
    switch (entry[0]) {
    case 'S': copy_string(key, in, out); break;
    case 'N': {
        /* The number's text as KTRNumberText copies it (after a '-' that
         * the reader reports apart), and its JSON form: JSON text as it
         * stands, so no digit is lost. */
        static char text[MAX_NUMBER + 1], form[MAX_FORM + 1];
        uint32_t length = KTRNumberText(text, sizeof text, in), formLength = 0;
        if (length > MAX_NUMBER)
            length = MAX_NUMBER;
        if (KTRNumberJson(text, length, KTRNegative(in), form, sizeof form, &formLength, NULL) !=
            KTR_NUMBER_JSON) {
            fprintf(stderr, "%s%s has no JSON form\n", KTRNegative(in) ? "-" : "", text);
            return -1;
        }
        KTWNumber(key, form, formLength, out);
        break;
    }
    case 'T': case 'F': KTWBoolean(key, KTRBoolean(in), out); break;
    case '0': KTRBoolean(in); KTWNull(key, out); break;
    default: break;
    }
    return 0;
}

int main(int argc, char **argv)
{
    FILE *file = argc > 1 ? fopen(argv[1], "rb") : stdin;
    char *stack[MAX_DEPTH];
    int depth = 0, failed = 0;
    KTRDocument *in;
    KTWDocument *out;
    if (file == NULL) {
        perror(argv[1]);
        return 2;
    }
    in = _KTROpenDocument(KTRFileCallback, file, NULL, 0, MAX_DEPTH + 2);
    out = _KTWOpenDocument(1, to_stream, stdout, 64 * 1024);
    if (in == NULL || out == NULL)
        return 2;
    for (;;) {
        const char *key;
        char *entry = KTRNext(depth ? stack[depth - 1] : NULL, MAX_KEY, in);
        if (entry == NULL) {
            if (depth == 0)
                break;
            if (*stack[--depth] == 'A')
                KTWCloseArray(out);
            else
                KTWCloseObject(out);
            continue;
        }
        /* Members of an object carry their key, possibly empty. */
        key = depth && *stack[depth - 1] == 'O' ? entry + 1 : NULL;
        if (entry[0] == 'A' || entry[0] == 'O') {
            if (entry[0] == 'A')
                KTWOpenArray(key, out);
            else
                KTWOpenObject(key, out);
            stack[depth++] = entry;
        } else if (copy_scalar(entry, key, in, out) != 0) {
            failed = 1;
            break;
        }
    }
    {
        int balance = in->balance;
        KTRCloseDocument(in);
        if (!KTWCloseDocument(out) && !failed)
            return 2;
        putchar('\n');
        if (failed)
            return 1;
        if (balance != 0) {
            fprintf(stderr, "input is not well formed (balance %d)\n", balance);
            return 1;
        }
    }
    return 0;
}
