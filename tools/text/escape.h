// Text from an input (a header name, a pattern, a console line) made safe
// to echo on a terminal or in one line of a message: control bytes and
// bytes outside printable ASCII become "\xNN", so that a NUL cannot cut a
// message short and an escape sequence cannot reach the terminal.
#pragma once

#include <string>
#include <string_view>

namespace text {

inline std::string escaped(std::string_view in) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(in.size());
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7f) {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// A JSON string literal of `in`, quotes included; bytes outside printable
// ASCII are written as \u00NN so that the file stays valid UTF-8 whatever
// the console carried.
inline std::string json_string(std::string_view in) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7f) {
      out += "\\u00";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace text
