// Hexadecimal text for addresses, register values and bytes, as every host
// tool and test prints them: "0x" and upper-case digits, zero-padded.
#pragma once

#include <cstdint>
#include <string>

namespace text {

// hex(0x40023800) is "0x40023800"; hex(0x5, 2) is "0x05". Wider values keep
// all their digits.
inline std::string hex(uint64_t value, int digits = 8) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[2 + 16];
  int n = 0;
  do {
    buf[sizeof buf - 1 - n++] = kDigits[value & 0xFu];
    value >>= 4;
  } while (value != 0 && n < 16);
  while (n < digits && n < 16) buf[sizeof buf - 1 - n++] = '0';
  return "0x" + std::string(buf + sizeof buf - n, static_cast<size_t>(n));
}

}  // namespace text
