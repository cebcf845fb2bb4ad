#include "line_count.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace recording {

std::uint64_t count_lines(const char* begin, const char* end) {
  std::uint64_t n = 0;
  const char* p = begin;
#if defined(__SSE2__)
  // Each compare gives 0xFF (-1) per "\n"; subtracting it counts the byte
  // lanes up, at most 255 times before the lanes are summed.
  const __m128i nl = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, nl));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    n += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p != end; ++p) n += *p == '\n';
  return n;
}

}  // namespace recording
