/*
 * ktjson/detail/reader_inline.hpp: the bodies of the members of Entry,
 * Children and Reader that are defined outside their classes, once Reader
 * and SkipGuard are whole. Included by ktjson/reader.hpp, which includes it
 * last (including this file alone includes ktjson/reader.hpp).
 */
#include "../reader.hpp"

#ifndef KTJSON_DETAIL_READER_INLINE_HPP
#define KTJSON_DETAIL_READER_INLINE_HPP

#include <atomic>
#include <string_view>

#include "../error.hpp"
#include "anchor.hpp"
#include "hints.hpp"
#include "reader_impl.hpp"

namespace ktjson {

inline Result<std::string_view> Entry::tryKey() const noexcept
{
    if (anchor_ == nullptr)
        return Error(errc::empty_entry, "key()");
    if (anchor_->generation.load(std::memory_order_relaxed) != generation())
        return Error(errc::reader_ended, "key()");
    if (errc code = anchor_->impl->keyOf(*this); code != errc::ok)
        return Error(code, "key() of a member the walk has passed");
    return std::string_view(key_, keyLength_);
}

inline std::string_view Entry::key() const
{
    if (KTJSON_LIKELY(anchor_ != nullptr && anchor_->generation.load(std::memory_order_relaxed) == generation() &&
                      anchor_->impl->keyOf(*this) == errc::ok))
        return std::string_view(key_, keyLength_);
    Result<std::string_view> key = tryKey();
    const bool live = anchor_ != nullptr && anchor_->generation.load(std::memory_order_relaxed) == generation();
    if (live ? anchor_->impl->options().exceptions : KTJSON_EXCEPTIONS != 0)
        detail::raise(key.error());
    // Without exceptions the reader's error() tells it.
    if (live)
        anchor_->impl->noteReported(key.error());
    return std::string_view();
}

KTJSON_HOT Children::iterator Children::begin()
{
    iterator it(reader_, container_);
    if (fits_)
        ++it;
    return it;
}

KTJSON_HOT Children::iterator &Children::iterator::operator++()
{
    reader_->advance(container_, current_);
    return *this;
}

inline SkipGuard Reader::guard(const Entry &container)
{
    check(container, container.isArray() ? 'A' : 'O', "guard()");
    return SkipGuard(container);
}

} // namespace ktjson

#endif /* KTJSON_DETAIL_READER_INLINE_HPP */
