/* Copies every top-level value of a JSON file (or of a stream of them,
 * JSON Lines) to standard output, pretty-printed, one after another: a
 * walk with an explicit stack of containers, so nesting costs no
 * recursion. Numbers are copied as text, digit for digit, in their JSON
 * form (the reader's wider forms, +5 or 0x1A, written as JSON). The first
 * fault the reader finds ends the copy with its words and offset (status 1;
 * 2 when the reader's block cannot hold what it must): the reader's
 * verdict, not balance, tells whether the input was read cleanly. */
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

/* Stops the copy at the reader's first fault: its words and where. */
static int fault(KTRDocument *in)
{
    char words[160];
    int32_t verdict = KTRVerdict(in);
    KTRFaultDescription(in, words, sizeof words);
    fprintf(stderr, "%s (byte %llu)\n", words, (unsigned long long)KTRFaultOffset(in));
    return verdict == KTR_NO_ROOM || verdict == KTR_SOURCE_FAILED ? 2 : 1;
}

int main(int argc, char **argv)
{
    FILE *file = argc > 1 ? fopen(argv[1], "rb") : stdin;
    /* The reader is opened two levels deeper than MAX_DEPTH (for the
     * children of the innermost container and the probe for its end): a
     * container one level deeper is pushed before its first child is
     * refused, so the stack has room for it too. */
    char *stack[MAX_DEPTH + 2];
    int depth = 0, status = 0;
    KTRDocument *in;
    if (file == NULL) {
        perror(argv[1]);
        return 2;
    }
    in = _KTROpenDocumentEx(KTRFileCallback, file, NULL, 0, MAX_DEPTH + 2, KTR_STREAM);
    if (in == NULL)
        return 2;
    for (;;) {
        /* Each top-level value is a writer document of its own, one per line. */
        KTWDocument *out;
        char *value = KTRNext(NULL, MAX_KEY, in);
        if (KTRFault(in) != KTR_FAULT_NONE) {
            status = fault(in);
            break;
        }
        if (value == NULL)
            break;
        out = _KTWOpenDocument(value[0] == 'A' || value[0] == 'O', to_stream, stdout, 64 * 1024);
        if (out == NULL) {
            status = 2;
            break;
        }
        for (char *entry = value; status == 0;) {
            const char *key = depth && *stack[depth - 1] == 'O' ? entry + 1 : NULL;
            if (entry == NULL) {
                if (*stack[--depth] == 'A')
                    KTWCloseArray(out);
                else
                    KTWCloseObject(out);
            } else if (entry[0] == 'A' || entry[0] == 'O') {
                /* Members of an object carry their key, possibly empty. */
                if (entry[0] == 'A')
                    KTWOpenArray(key, out);
                else
                    KTWOpenObject(key, out);
                stack[depth++] = entry;
            } else if (copy_scalar(entry, key, in, out) != 0) {
                status = 1;
            }
            if (status == 0 && KTRFault(in) != KTR_FAULT_NONE)
                status = fault(in);
            if (status != 0 || depth == 0)
                break;
            entry = KTRNext(stack[depth - 1], MAX_KEY, in);
        }
        if (!KTWCloseDocument(out) && status == 0)
            status = 2;
        putchar('\n');
        if (status != 0)
            break;
    }
    KTRCloseDocument(in);
    return status;
}
