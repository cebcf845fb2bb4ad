// Counts the lines ("\n"s) of a stretch of text, sixteen bytes at a time
// where the processor has SSE2.
#pragma once

#include <cstdint>

namespace recording {

std::uint64_t count_lines(const char* begin, const char* end);

}  // namespace recording
