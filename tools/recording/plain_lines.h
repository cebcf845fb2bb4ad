// The shortcut for the common shape of a recording: lines whose selected
// fields are plain whole numbers in -32768..32767 (an optional minus sign
// and at most five digits, spaces or tabs around them), separated by the
// file's one separator character, with the right number of fields. Such a
// line reads exactly as on the general path, which takes every other line
// and names every error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording.h"

namespace recording {

struct PlainShape {
  std::size_t columns = 0;
  std::vector<int8_t> axis_of;  // per column: the axis it holds, or -1
  char separator = ',';
};

// One line's x, y and z readings.
using Xyz = std::array<std::int16_t, 3>;

// Reads plain lines from `p` on, at most `max` of them, into `out` (their
// readings; the lines follow one another, so the caller numbers them).
// `limit` lies just past a "\n", so every line before it ends with one;
// bytes up to `readable_end` may be read ahead (never beyond). Stops before
// the first line that is not plain. Returns the count; `p` points past the
// last line read. With `ends`, also where each line ends (past its "\n"),
// counted from `ends_from`, which lies at most 2^32 - 1 bytes before `limit`.
std::size_t read_plain_lines(const PlainShape& shape, const char*& p, const char* limit, const char* readable_end,
                             Xyz* out, std::size_t max, std::uint32_t* ends = nullptr, const char* ends_from = nullptr);

}  // namespace recording
