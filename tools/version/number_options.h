// Numbers on the tools' command lines are read as decimal only, each
// checked against its own range: "010" is ten (never octal eight), "0x10",
// "-1", "+3", " 5" and "1e3" are not counts, and a value outside the range
// is refused with the option's name and the range. CLI11 would otherwise
// read a leading 0 as octal and wrap a negative value into an unsigned one.
// Header only, for the tools that use CLI11.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "escape.h"

namespace vibrane {

// A whole number from `min` to `max`. The text is handed on without
// leading zeros, so that CLI11's own conversion reads it as decimal.
inline CLI::Validator whole_number(uint64_t min, uint64_t max) {
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) return "'" + text::escaped(text) + "' is not a whole decimal number (" + range + ")";
        uint64_t v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec != std::errc() || v < min || v > max)
          return "'" + text::escaped(text) + "' is out of range (" + range + ")";
        text = std::to_string(v);
        return {};
      },
      "N in " + range);
}

// True when `text` is a plain decimal number: digits with an optional
// fraction and exponent, no sign, no hexadecimal, no inf or nan.
inline bool plain_decimal(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  size_t mantissa = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++mantissa;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == n;
}

// A decimal number from `min` to `max` (`unit` ends the range: " s").
inline CLI::Validator decimal_number(double min, double max, const std::string& unit) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%g to %g%s", min, max, unit.c_str());
  const std::string range = buf;
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        if (!plain_decimal(text)) return "'" + text::escaped(text) + "' is not a decimal number (" + range + ")";
        const double v = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(v) || v < min || v > max)
          return "'" + text::escaped(text) + "' is out of range (" + range + ")";
        return {};
      },
      "T in " + range);
}

// "0x" and hexadecimal digits, or decimal digits ("010" is ten): a
// register value or a bit pattern. Nothing when the text is neither or the
// value does not fit in 64 bits.
inline std::optional<uint64_t> hex_or_decimal(const std::string& text) {
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  uint64_t v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace vibrane
