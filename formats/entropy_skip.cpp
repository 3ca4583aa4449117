// Photo data holds a stuffed FF 00 every hundred bytes or so and, in some files, a restart
// code every few thousand. The vector searches test many positions at once for an FF whose
// next byte is not 00, so stuffed FFs cost no stop; the few such FFs are then looked at one
// by one.
#include "formats/entropy_skip.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace formats {
namespace {

bool ends_data(bytes_view data, std::uint64_t ff_at) {
    return ff_at + 1 >= data.size() ||
           (data[ff_at + 1] != 0x00 && (data[ff_at + 1] & 0xF8) != 0xD0);
}

// Looks at the FFs marked in `candidates` (bit i: position at + i) in order.
std::uint64_t first_end(bytes_view data, std::uint64_t at, std::uint64_t candidates) {
    for (; candidates != 0; candidates &= candidates - 1) {
        const std::uint64_t ff_at = at + std::countr_zero(candidates);
        if (ends_data(data, ff_at)) return ff_at;
    }
    return data.size();
}

std::uint64_t skip_bytes(bytes_view data, std::uint64_t p) {
    while (p < data.size()) {
        const void* ff = std::memchr(data.data() + p, 0xFF, data.size() - p);
        if (!ff) return data.size();
        p = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ff) - data.data());
        if (ends_data(data, p)) return p;
        p += 2;
    }
    return data.size();
}

#if defined(__SSE2__)
// Sixteen positions a step.
std::uint64_t skip_sse2(bytes_view data, std::uint64_t p) {
    auto load = [&](std::uint64_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + at));
    };
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    while (p + 17 <= data.size()) {
        const auto candidates = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(
            _mm_cmpeq_epi8(load(p + 1), _mm_setzero_si128()), _mm_cmpeq_epi8(load(p), ff))));
        if (candidates != 0) {
            if (const std::uint64_t end = first_end(data, p, candidates); end != data.size())
                return end;
        }
        p += 16;
    }
    return skip_bytes(data, p);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define KV_AVX2 __attribute__((target("avx2")))

KV_AVX2 inline __m256i load32(const std::uint8_t* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The positions among the 32 from `at` that hold an FF not followed by 00.
KV_AVX2 inline std::uint32_t unstuffed_ff_at(bytes_view data, std::uint64_t at) {
    const __m256i is_ff =
        _mm256_cmpeq_epi8(load32(data.data() + at), _mm256_set1_epi8(static_cast<char>(0xFF)));
    const __m256i stuffed = _mm256_cmpeq_epi8(load32(data.data() + at + 1), _mm256_setzero_si256());
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(stuffed, is_ff)));
}

// Sixty-four positions a step, without a branch until an FF that is not stuffed turns up.
KV_AVX2 std::uint64_t skip_avx2(bytes_view data, std::uint64_t p) {
    while (p + 65 <= data.size()) {
        const std::uint64_t candidates =
            unstuffed_ff_at(data, p) | std::uint64_t{unstuffed_ff_at(data, p + 32)} << 32;
        if (candidates != 0) {
            if (const std::uint64_t end = first_end(data, p, candidates); end != data.size())
                return end;
        }
        p += 64;
    }
    return skip_bytes(data, p);
}
#endif

}  // namespace

search_width widest_search_width() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2) return search_width::avx2;
#endif
#if defined(__SSE2__)
    return search_width::sse2;
#else
    return search_width::bytes;
#endif
}

std::uint64_t skip_entropy_coded(bytes_view data, std::uint64_t from, search_width width) {
    if (from >= data.size()) return from;
    width = std::min(width, widest_search_width());
#if defined(__x86_64__) && defined(__GNUC__)
    if (width == search_width::avx2) return skip_avx2(data, from);
#endif
#if defined(__SSE2__)
    if (width == search_width::sse2) return skip_sse2(data, from);
#endif
    return skip_bytes(data, from);
}

std::uint64_t skip_entropy_coded(bytes_view data, std::uint64_t from) {
    return skip_entropy_coded(data, from, widest_search_width());
}

}  // namespace formats
