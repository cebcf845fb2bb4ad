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

// Readings of at most four digits, the common case, are in range whatever
// their digits, and two of them fit one word: each field's digits are
// put at the top of a 32-bit half (the first digit lowest, zeros below
// it), checked and summed for both halves at once.
struct ShortField {
  std::uint32_t digits;  // the digits' values, as described
  std::uint32_t negative;
};

// The field of `length` bytes at `f` (four bytes readable from its digits)
// when it is an optional minus sign and one to four more bytes; whether
// those are digits is checked with its neighbour's.
inline bool short_field(const char* f, std::size_t length, ShortField& out) {
  out.negative = *f == '-';
  const std::size_t count = length - out.negative;
  if (count - 1 >= 4) return false;
  std::uint32_t word;
  std::memcpy(&word, f + out.negative, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  out.digits = (word ^ 0x30303030u) << (32 - 8 * count);
  return true;
}

// The two fields' values, low and high half, or false when a byte of either
// is not a digit.
inline bool sum_short_pair(const ShortField& low, const ShortField& high, std::int16_t& low_value,
                           std::int16_t& high_value) {
  std::uint64_t v = low.digits | static_cast<std::uint64_t>(high.digits) << 32;
  // A zero byte below a field's digits is a digit too.
  if ((((v & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | v) & 0x8080808080808080ull) return false;
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  const auto low_magnitude = static_cast<std::uint32_t>(v);
  const auto high_magnitude = static_cast<std::uint32_t>(v >> 32);
  low_value = static_cast<std::int16_t>((low_magnitude ^ -low.negative) + low.negative);
  high_value = static_cast<std::int16_t>((high_magnitude ^ -high.negative) + high.negative);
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
      const std::size_t x_length = static_cast<std::size_t>(first) - start;
      const std::size_t y_length = static_cast<std::size_t>(second - first - 1);
      Xyz& xyz = out[n];
      ShortField x, y, z;
      if (short_field(w + start, x_length, x) && short_field(w + first + 1, y_length, y) &&
          short_field(w + second + 1, z_length, z)) {
        std::int16_t unused;
        if (!sum_short_pair(x, y, xyz[0], xyz[1]) || !sum_short_pair(z, ShortField{0, 0}, xyz[2], unused)) return n;
      } else if (!whole_field(w + start, x_length, xyz[0]) || !whole_field(w + first + 1, y_length, xyz[1]) ||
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
