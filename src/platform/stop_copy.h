// Copying a text line up to its first zero byte or LF, and finding that
// byte, for the writer of text lines (text_stream.cpp), which inlines them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Copies the text at p to dst up to its first zero byte or LF and returns
// the offset of that byte, or max when none of the max bytes is one.
// Kept out of writeLine, which saves fewer registers: 6 fewer instructions a line (callgrind).
__attribute__((noinline)) inline size_t copyToStopPlain(char* dst, const char* p, size_t max)
{
    size_t n = strnlen(p, max);
    if (const void* lf = memchr(p, '\n', n))
        n = static_cast<size_t>(static_cast<const char*>(lf) - p);
    memcpy(dst, p, n);
    return n;
}

#if defined(__SSE2__)
// Marks the bytes of v that are zero or LF, one bit each.
inline unsigned stopBits(__m128i v)
{
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                               _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// Turns the bytes of v that are zero or LF into zero bytes and leaves every
// other byte above zero: the smaller of a byte and the byte xored with LF is
// zero only for those two.
inline __m128i stopsToZero(__m128i v)
{
    return _mm_min_epu8(v, _mm_xor_si128(v, _mm_set1_epi8('\n')));
}
#endif

// copyToStopPlain, with SSE2 in blocks for a text of 16 bytes or more: one
// pass over the bytes for both stops and the copy. Bytes behind the stop may
// be copied as well, up to max; dst needs room for them.
inline size_t copyToStop(char* dst, const char* p, size_t max)
{
#if defined(__SSE2__)
    if (max < 16)
        return copyToStopPlain(dst, p, max);
    size_t at = 0;
    // 32 bytes at a time, then 16. The last 16 bytes in front of max are
    // taken last; their first bytes may have been looked at already and held
    // no stop.
    for (; at + 32 <= max; at += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at + 16), b);
        __m128i least = _mm_min_epu8(stopsToZero(a), stopsToZero(b));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0) {
            unsigned bits = stopBits(a) | stopBits(b) << 16;
            return at + static_cast<size_t>(std::countr_zero(bits));
        }
    }
    const size_t last = max - 16;
    if (at < last) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), a);
        if (unsigned bits = stopBits(a))
            return at + static_cast<size_t>(std::countr_zero(bits));
    }
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + last), a);
    if (unsigned bits = stopBits(a))
        return last + static_cast<size_t>(std::countr_zero(bits));
    return max;
#else
    return copyToStopPlain(dst, p, max);
#endif
}

// The offset of the first zero byte or LF of the n bytes at p, or n when none
// of them is one. No byte behind them is read.
inline size_t findStop(const char* p, size_t n)
{
#if defined(__SSE2__)
    // Blocks of 16, the last one the 16 bytes in front of n; their first
    // bytes may have been looked at already and held no stop.
    if (n >= 16) {
        size_t at = 0;
        for (; at + 16 < n; at += 16)
            if (unsigned bits = stopBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at))))
                return at + static_cast<size_t>(std::countr_zero(bits));
        at = n - 16;
        if (unsigned bits = stopBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at))))
            return at + static_cast<size_t>(std::countr_zero(bits));
        return n;
    }
#endif
    for (size_t at = 0; at < n; at++)
        if (p[at] == '\0' || p[at] == '\n')
            return at;
    return n;
}
