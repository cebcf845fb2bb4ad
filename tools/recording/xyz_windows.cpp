#include "xyz_windows.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace recording {

namespace {

// Bit i set where byte i of the 64 at `p` is `c`.
inline std::uint64_t bytes_equal(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(c);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, want))))
            << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(p[i] == c) << i;
  return mask;
#endif
}

// A field of `length` bytes at `f` (eight bytes readable from its digits)
// that is an optional minus sign and one to five digits, in -32768..32767;
// false for anything else. The digits are summed eight bytes at a time as
// in plain_lines.cpp.
inline bool whole_field(const char* f, std::size_t length, std::int16_t& value) {
  const bool negative = *f == '-';
  const std::size_t count = length - negative;
  if (count - 1 >= 5) return false;  // also a lone sign or an empty field
  std::uint64_t word;
  std::memcpy(&word, f + negative, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  const std::uint64_t x = word ^ 0x3030303030303030ull;
  const std::uint64_t not_digit = (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | x) & 0x8080808080808080ull;
  if ((not_digit & ((std::uint64_t{1} << (8 * count)) - 1)) != 0) return false;
  std::uint64_t v = x << (64 - 8 * count);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
  const auto magnitude = static_cast<unsigned>(v);
  if (magnitude > (negative ? 32768u : 32767u)) return false;
  value = static_cast<std::int16_t>(negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude));
  return true;
}

}  // namespace

std::size_t read_xyz_windows(char sep, const char*& p, const char* limit, const char* readable_end, Xyz* out,
                             std::size_t max, std::uint32_t* ends, const char* ends_from) {
  std::size_t n = 0;
  while (n < max && p < limit && static_cast<std::size_t>(readable_end - p) >= kXyzWindowReadable) {
    const char* const w = p;
    const std::uint64_t separators = bytes_equal(w, sep);
    const std::uint64_t line_ends = bytes_equal(w, '\n');
    std::uint64_t marks = separators | line_ends;
    std::size_t start = 0;  // of the line being read, in the window
    for (;;) {
      // A line's three marks: separator, separator, line end. Fewer left:
      // the line runs past the window, which moves on to it.
      if (marks == 0) break;
      const int first = std::countr_zero(marks);
      marks &= marks - 1;
      if (marks == 0) break;
      const int second = std::countr_zero(marks);
      marks &= marks - 1;
      if (marks == 0) break;
      const int end = std::countr_zero(marks);
      marks &= marks - 1;
      const std::uint64_t kinds = (separators >> first & 1) & (separators >> second & 1) & (line_ends >> end & 1);
      if (kinds == 0 || w + end + 1 > limit) return n;
      const std::size_t z_length = static_cast<std::size_t>(end) - (second + 1) - (w[end - 1] == '\r');
      Xyz& xyz = out[n];
      if (!whole_field(w + start, static_cast<std::size_t>(first) - start, xyz[0]) ||
          !whole_field(w + first + 1, static_cast<std::size_t>(second - first - 1), xyz[1]) ||
          !whole_field(w + second + 1, z_length, xyz[2])) {
        return n;
      }
      start = static_cast<std::size_t>(end) + 1;
      p = w + start;
      if (ends != nullptr) ends[n] = static_cast<std::uint32_t>(p - ends_from);
      if (++n == max) return n;
    }
    if (start == 0) break;  // no whole line in the window
  }
  return n;
}

}  // namespace recording
