// Writes the generated documents into a folder outside the repository:
// big.json (the corpus repeated in one array), string.json (one long
// string with an escape every KiB) and small.json (about 1 KB).
#include "common.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Builds the three benchmark inputs: a large array that cycles through the corpus files, one very
// long string, and a small object. GenerateDocuments picks the sizes and runs the writers in turn,
// stopping at the first failure. The content depends only on the corpus and the sizes, so repeated
// runs give the same bytes.
bool ReadWhole(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    // Trailing blanks go, so that in the big array the comma directly follows each value.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return true;
}

bool WriteBig(const std::string &corpus, const std::string &path, uint64_t target) {
    std::string parts[3];
    const char *names[3] = {"twitter.json", "citm_catalog.json", "canada.json"};
    for (int i = 0; i < 3; i++)
        if (!ReadWhole(corpus + "/" + names[i], parts[i])) {
            std::fprintf(stderr, "cannot read %s/%s\n", corpus.c_str(), names[i]);
            return false;
        }
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    // The opening bracket is already counted, so a count above 1 means a document precedes and a
    // comma is due.
    uint64_t written = 1;
    std::fputc('[', out);
    // The target is tested only between documents, so the array holds whole documents and may end
    // up to about one document past it.
    for (int i = 0; written < target; i = (i + 1) % 3) {
        if (written > 1) std::fputc(',', out), written++;
        std::fwrite(parts[i].data(), 1, parts[i].size(), out);
        written += parts[i].size();
    }
    std::fputc(']', out);
    // fclose writes out what is still buffered, so its result has to be part of the answer.
    return std::fclose(out) == 0;
}

// Every KiB of the body ends with one escape, cycling through the kinds.
bool WriteLongString(const std::string &path, uint64_t bodyBytes) {
    static const char *const escapes[] = {"\\n", "\\\"", "\\\\", "\\u00e9", "\\/", "\\t", "\\u20ac"};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::string block;
    std::fputc('"', out);
    // The body grows in whole blocks of 1024 bytes, so a size that is not a multiple of 1024 is
    // rounded up.
    for (uint64_t done = 0, k = 0; done < bodyBytes; done += 1024, k++) {
        const char *escape = escapes[k % (sizeof escapes / sizeof *escapes)];
        size_t plain = 1024 - std::strlen(escape);
        block.clear();
        // Starting k letters further on shifts the text in each block. The modulus is 64, as
        // sizeof also counts the closing NUL.
        for (size_t i = 0; i < plain; i++) block.push_back(letters[(i + k) % (sizeof letters - 1)]);
        block += escape;
        std::fwrite(block.data(), 1, block.size(), out);
    }
    std::fputc('"', out);
    return std::fclose(out) == 0;
}

bool WriteSmall(const std::string &path) {
    std::string text = "{\"items\":[";
    // An item takes roughly 80 bytes, well within the buffer, so the loop passes 950 bytes and
    // ends near 1 KB.
    for (int i = 0; text.size() < 950; i++) {
        char item[160];
        std::snprintf(item, sizeof item,
                      "%s{\"id\":%d,\"name\":\"item %d\\n\",\"price\":%d.25,\"tags\":[\"a\",\"b\"],"
                      "\"ok\":%s,\"none\":null}",
                      i ? "," : "", i, i, i * 3, i % 2 ? "true" : "false");
        text += item;
    }
    text += "]}";
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0;
}

}  // namespace

int GenerateDocuments(const std::string &corpus, const std::string &out, bool quick) {
    uint64_t big = quick ? 50ull << 20 : 200ull << 20;
    uint64_t string = quick ? 64ull << 20 : 256ull << 20;
    if (!WriteBig(corpus, out + "/big.json", big) || !WriteLongString(out + "/string.json", string) ||
        !WriteSmall(out + "/small.json")) {
        std::fprintf(stderr, "cannot write the documents into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
