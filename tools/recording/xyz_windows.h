// The commonest shape of a plain line, three fields x, y and z of an
// optional minus sign and one to five digits ("12,-7,250\n", or with CR LF),
// read 64 bytes of text at a time. Where the separators and line ends lie
// comes from compares of the whole window, so every field's start is known
// before any field is read, and the fields of a window's lines are read
// side by side instead of each waiting for the one before to find its end.
// Any line of another form stops the reading; plain_lines.cpp reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plain_lines.h"

namespace recording {

// Bytes that must be readable from a line's start for this reading.
inline constexpr std::size_t kXyzWindowReadable = 64 + 8;

// Reads lines of that form from `p` on, as read_plain_lines does (the same
// arguments, `sep` the separator), while at least kXyzWindowReadable bytes
// are readable. Returns the count; `p` points past the last line read.
std::size_t read_xyz_windows(char sep, const char*& p, const char* limit, const char* readable_end, Xyz* out,
                             std::size_t max, std::uint32_t* ends, const char* ends_from);

}  // namespace recording
