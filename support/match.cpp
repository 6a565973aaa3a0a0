// Whole-text wildcard matching: '*' any run, '?' one character, white space
// any run of white space, everything else one character ignoring case.
//
// The pattern splits into pieces at each star whose segment (the literal
// text up to the next '*', '?' or the end) is not empty. Walking a piece
// never branches, and a walk from a later start ends at the same subject
// position or further. Hence the leftmost occurrence
// of a segment whose piece walks through to the next star leaves the
// earliest subject position for the rest of the pattern, and the earliest
// position admits every match a later one would: trying that occurrence
// alone decides the match. Only after the last star must every occurrence
// be tried, since the pattern may have to end at the end of the subject.
// So the time grows with the subject's length times the pattern's, with no
// recursion and no allocation.
//
// A match may pass through at most 14 star segments; a pattern with 15 or
// more never matches. This limit is part of the result, kept for patterns
// written against it.
#include "ktbase.h"
#include "ktexport.h"
#include "c_locale.h"
#include "text_search.h"

#include <string.h>

namespace {

constexpr int kMaxStarSegments = 14;

bool Space(char c)
{
    return ktbase::IsSpace(static_cast<unsigned char>(c));
}

// Remembers, for each white-space item of a piece, the subject run it last
// consumed. Walks from later starts meet each item at the same or a later
// subject position, so a run is scanned about once per item rather than
// once per walk. Items beyond the table's size share entries: still right,
// only slower for pieces with that much white space.
class RunCache {
public:
    const char *RunEnd(unsigned item, const char *at)
    {
        Entry &entry = entries_[item % kEntries];
        if (entry.from && at >= entry.from && at < entry.to)
            return entry.to;
        const char *to = at;
        while (Space(*to))
            ++to;
        entry = Entry{at, to};
        return to;
    }

private:
    struct Entry {
        const char *from = nullptr;
        const char *to = nullptr;
    };
    static constexpr unsigned kEntries = 32;
    Entry entries_[kEntries];
};

struct Segment {
    const char *text = nullptr;
    size_t length = 0;
};

// How the walk of one piece ended.
enum class Stop {
    kFail,   // a pattern character found no partner in the subject
    kEnd,    // the pattern is used up at subject
    kAccept, // a '*' ends the pattern: whatever remains matches
    kStar    // a '*' with a segment: pattern resumes after the segment
};

struct Outcome {
    Stop stop = Stop::kFail;
    const char *subject = nullptr;
    const char *pattern = nullptr;
    Segment segment;
};

Outcome Walk(const char *subject, const char *pattern, const char *end, RunCache &runs)
{
    unsigned spaceItem = 0;
    while (pattern < end && *pattern) {
        const char c = *pattern;
        if (c == '*') {
            ++pattern;
            if (pattern >= end || !*pattern)
                return Outcome{Stop::kAccept, subject, pattern, Segment{}};
            const char *segment = pattern;
            while (pattern < end && *pattern && *pattern != '*' && *pattern != '?')
                ++pattern;
            if (pattern == segment)
                continue; // nothing to find: the next '*' or '?' acts alone
            return Outcome{Stop::kStar, subject, pattern,
                           Segment{segment, static_cast<size_t>(pattern - segment)}};
        }
        if (c == '?') {
            if (!*subject)
                return Outcome{};
            ++subject;
            ++pattern;
        } else if (Space(c)) {
            if (!Space(*subject))
                return Outcome{};
            subject = runs.RunEnd(spaceItem++, subject);
            while (pattern < end && Space(*pattern))
                ++pattern;
        } else {
            if (!ktbase::SameIgnoringCase(c, *subject))
                return Outcome{};
            ++subject;
            ++pattern;
        }
    }
    return Outcome{Stop::kEnd, subject, pattern, Segment{}};
}

// Stars followed by a segment; white space inside a segment is literal, so
// the count does not depend on the subject.
int CountStarSegments(const char *pattern, const char *end)
{
    int count = 0;
    for (; pattern < end && *pattern; ++pattern)
        if (*pattern == '*' && pattern + 1 < end && pattern[1] && pattern[1] != '*' &&
            pattern[1] != '?')
            ++count;
    return count;
}

// The first place at or after from where the segment stands, exactly
// character for character ignoring case.
const char *FindSegment(const char *from, const Segment &segment)
{
    for (; *from; ++from)
        if (ktbase::EqualIgnoringCase(from, segment.text, segment.length))
            return from;
    return nullptr;
}

bool Matched(const Outcome &outcome)
{
    return outcome.stop == Stop::kAccept || (outcome.stop == Stop::kEnd && !*outcome.subject);
}

int Match(const char *subject, const char *pattern, const char *end)
{
    if (!subject || !pattern || CountStarSegments(pattern, end) > kMaxStarSegments)
        return -1;
    RunCache firstRuns;
    Outcome now = Walk(subject, pattern, end, firstRuns);
    while (now.stop == Stop::kStar) {
        RunCache runs;
        Outcome next;
        for (const char *at = FindSegment(now.subject, now.segment); at;
             at = FindSegment(at + 1, now.segment)) {
            const Outcome tried = Walk(at + now.segment.length, now.pattern, end, runs);
            if (Matched(tried))
                return 0;
            if (tried.stop == Stop::kStar) {
                next = tried; // the leftmost way on; see above
                break;
            }
        }
        now = next;
    }
    return Matched(now) ? 0 : -1;
}

} // namespace

extern "C" KT_EXPORT int stripat(const char *subject, const char *pattern)
{
    if (!pattern)
        return -1;
    return Match(subject, pattern, pattern + strlen(pattern));
}

extern "C" KT_EXPORT int stripatn(const char *subject, const char *pattern, int patternLength)
{
    if (!pattern)
        return -1;
    return Match(subject, pattern, pattern + (patternLength > 0 ? patternLength : 0));
}
