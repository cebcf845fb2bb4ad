#include "plain_lines.h"

#include <bit>
#include <cstring>

#include "line_source.h"
#include "xyz_windows.h"

namespace recording {

namespace {

inline bool is_digit(char c, unsigned& digit) {
  digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
  return digit <= 9;
}

// One plain field holding a reading, from `p` up to (not including) the
// character after it and its trailing blanks, a digit at a time. False when
// the field is not plain; the line then goes to the general path, which
// reads numbers with six or more digits (leading zeros) too.
inline bool plain_reading(const char*& p, int16_t& value) {
  while (*p == ' ' || *p == '\t') ++p;
  const bool negative = *p == '-';
  p += negative;
  unsigned digit;
  if (!is_digit(*p, digit)) return false;
  unsigned magnitude = digit;
  ++p;
  for (int more = 0; more < 4 && is_digit(*p, digit); ++more) {
    magnitude = magnitude * 10 + digit;
    ++p;
  }
  if (is_digit(*p, digit)) return false;
  if (magnitude > (negative ? 32768u : 32767u)) return false;
  value = static_cast<int16_t>(negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude));
  while (*p == ' ' || *p == '\t') ++p;
  return true;
}

// The same for a field that starts at `p` with a sign or a digit and has at
// least eight readable bytes from `p`: the digits are found and summed eight
// bytes at a time, without a branch per digit. False for anything else
// (including blanks around the number), which plain_reading then takes.
inline bool packed_reading(const char*& p, int16_t& value) {
  const bool negative = *p == '-';
  const char* const digits = p + negative;
  uint64_t word;
  std::memcpy(&word, digits, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  // Bytes '0'..'9' become 0..9; every other byte becomes 10 or more, which
  // sets bit 7 of the byte once 0x76 is added to its low seven bits.
  const uint64_t x = word ^ 0x3030303030303030ull;
  const uint64_t not_digit = (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | x) & 0x8080808080808080ull;
  const int count = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
  if (count == 0 || count > 5) return false;
  // The digits moved to the top bytes, the first one lowest, then summed in
  // pairs, fours and eights.
  uint64_t v = x << (64 - 8 * count);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
  const auto magnitude = static_cast<unsigned>(v);
  if (magnitude > (negative ? 32768u : 32767u)) return false;
  value = static_cast<int16_t>(negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude));
  p = digits + count;
  return true;
}

// One whole plain line at `p` (which ends with "\n" before `limit`): its
// readings into `xyz`, and the start of the next line, or nullptr.
inline const char* plain_line(const PlainShape& shape, const char* p, const char* readable_end, Xyz& xyz) {
  const char* const begin = p;
  const char sep = shape.separator;
  for (std::size_t col = 0; col < shape.columns; ++col) {
    const int axis = shape.axis_of[col];
    if (axis < 0) {
      while (*p != sep && *p != '\n') ++p;
    } else {
      int16_t& out = xyz[static_cast<std::size_t>(axis)];
      if (!(readable_end - p >= 9 && packed_reading(p, out)) && !plain_reading(p, out)) return nullptr;
    }
    if (col + 1 < shape.columns) {
      if (*p != sep) return nullptr;
      ++p;
    }
  }
  if (*p == '\r') ++p;
  if (*p != '\n') return nullptr;
  if (static_cast<std::size_t>(p - begin) > LineSource::kMaxLine) return nullptr;
  return p + 1;
}

// The commonest shape of all: three columns, x, y and z in that order, each
// a packed reading with no blanks. The line at `p` must leave 32 readable
// bytes. Returns the start of the next line, or nullptr for a line of any
// other form (which plain_line then reads).
inline const char* xyz_line(char sep, const char* p, Xyz& xyz) {
  if (!packed_reading(p, xyz[0]) || *p != sep) return nullptr;
  ++p;
  if (!packed_reading(p, xyz[1]) || *p != sep) return nullptr;
  ++p;
  if (!packed_reading(p, xyz[2])) return nullptr;
  if (*p == '\r') ++p;
  return *p == '\n' ? p + 1 : nullptr;
}

}  // namespace

std::size_t read_plain_lines(const PlainShape& shape, const char*& p, const char* limit, const char* readable_end,
                             Xyz* out, std::size_t max, std::uint32_t* ends, const char* ends_from) {
  std::size_t n = 0;
  const bool xyz = shape.columns == 3 && shape.axis_of[0] == 0 && shape.axis_of[1] == 1 && shape.axis_of[2] == 2;
  while (n < max && p < limit) {
    if (xyz && static_cast<std::size_t>(readable_end - p) >= kXyzWindowReadable) {
      const std::size_t got = read_xyz_windows(shape.separator, p, limit, readable_end, out + n, max - n,
                                               ends == nullptr ? nullptr : ends + n, ends_from);
      n += got;
      // Stopped at a line of another form (or at the end): read below.
      if (n == max || p >= limit) break;
    }
    // Three packed readings and their separators read less than 32 bytes
    // from the line's start (each reading eight bytes from its first digit).
    const char* next = xyz && readable_end - p >= 32 ? xyz_line(shape.separator, p, out[n]) : nullptr;
    if (next == nullptr) next = plain_line(shape, p, readable_end, out[n]);
    if (next == nullptr) break;
    if (ends != nullptr) ends[n] = static_cast<std::uint32_t>(next - ends_from);
    ++n;
    p = next;
  }
  return n;
}

}  // namespace recording
