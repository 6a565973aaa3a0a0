#include "utf8.hpp"

#include "simd.h"
#include "utf8.h"

namespace ktjson::tool {

namespace {

const std::string_view kReplacement("\xEF\xBF\xBD", 3);

constexpr unsigned char kContinuationLow = ktbase::kUtf8ContinuationLow;
constexpr unsigned char kContinuationHigh = ktbase::kUtf8ContinuationHigh;

// RFC 3629; keepSurrogates: ED takes the surrogates' range too.
ktbase::Utf8Form formOf(bool keepSurrogates)
{
    return keepSurrogates ? ktbase::Utf8Form::kSurrogates : ktbase::Utf8Form::kStrict;
}

// The continuation bytes a lead byte wants and the range of the first
// one; 0 for a byte that begins no character.
std::size_t leadOf(unsigned char c, unsigned char &low, unsigned char &high, bool keepSurrogates)
{
    const ktbase::Utf8Lead lead = ktbase::Utf8LeadOf(c, formOf(keepSurrogates));
    low = lead.low;
    high = lead.high;
    return lead.follow;
}

} // namespace

void Utf8Repair::piece(std::string_view text, bool last, const Out &out)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    // First finish a character that the last piece began.
    while (heldCount_ > 0 && i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < low_ || c > high_) {
            out(kReplacement); // c begins anew below
            heldCount_ = 0;
            break;
        }
        held_[heldCount_++] = c;
        low_ = kContinuationLow;
        high_ = kContinuationHigh;
        ++i;
        if (--need_ == 0) {
            // Passed on from a copy: a cut at this piece's end refills held_.
            for (std::size_t h = 0; h < heldCount_; ++h)
                done_[h] = held_[h];
            out(std::string_view(reinterpret_cast<char *>(done_), heldCount_));
            heldCount_ = 0;
        }
    }
    std::size_t run = i; // start of the valid run not yet passed on
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        unsigned char low, high;
        std::size_t need = leadOf(c, low, high, keepSurrogates_);
        if (need == 0) {
            if (i > run)
                out(text.substr(run, i - run));
            out(kReplacement);
            run = ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool broken = false;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            if (j == n) {
                // Cut by the end of the piece: keep it for the next one.
                if (i > run)
                    out(text.substr(run, i - run));
                heldCount_ = j - i;
                for (std::size_t h = 0; h < heldCount_; ++h)
                    held_[h] = static_cast<unsigned char>(text[i + h]);
                need_ = need - k;
                low_ = k == 0 ? low : kContinuationLow;
                high_ = k == 0 ? high : kContinuationHigh;
                run = i = n;
                break;
            }
            unsigned char d = static_cast<unsigned char>(text[j]);
            if (d < (k == 0 ? low : kContinuationLow) || d > (k == 0 ? high : kContinuationHigh)) {
                broken = true;
                break;
            }
        }
        if (i == n)
            break;
        if (broken) {
            if (i > run)
                out(text.substr(run, i - run));
            out(kReplacement);
            run = i = j; // the byte that broke the sequence begins anew
            continue;
        }
        i = j;
    }
    if (n > run)
        out(text.substr(run, n - run));
    if (last && heldCount_ > 0) {
        out(kReplacement);
        heldCount_ = 0;
    }
}

std::size_t validUtf8Prefix(std::string_view text, bool keepSurrogates)
{
    const unsigned char *data = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    const ktbase::Utf8Form form = formOf(keepSurrogates);
    std::size_t i = 0;
    while (i < n) {
#ifdef KTJSON_SSE2
        // ASCII sixteen bytes at a time: no byte has its top bit set.
        while (n - i >= 16 &&
               _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i))) == 0)
            i += 16;
        if (i == n)
            break;
#endif
        unsigned char c = data[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = ktbase::Utf8SequenceAt(data + i, n - i, form);
        if (length == 0)
            return i;
        i += length;
    }
    return n;
}

std::string repairedUtf8(std::string_view text, bool keepSurrogates)
{
    std::string result;
    Utf8Repair repair(keepSurrogates);
    repair.piece(text, true, [&](std::string_view part) { result.append(part); });
    return result;
}

} // namespace ktjson::tool
