// The pieces of one CSV line: separator detection, splitting into trimmed
// fields, and numbers parsed with std::from_chars.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

enum class Separator { comma, semicolon, blank };

// A line holding a semicolon is separated by semicolons (a comma may then be
// a decimal comma), else one holding a comma by commas, else by white space.
Separator detect_separator(std::string_view line);

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A field stripped of surrounding white space, then of one pair of
// enclosing double quotes and the white space inside them.
inline std::string_view clean_field(const char* b, const char* e) {
  while (b != e && is_blank(*b)) ++b;
  while (e != b && is_blank(e[-1])) --e;
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
    while (b != e && is_blank(*b)) ++b;
    while (e != b && is_blank(e[-1])) --e;
  }
  return std::string_view(b, static_cast<std::size_t>(e - b));
}

void split_fields_slow(std::string_view line, Separator sep, std::vector<std::string_view>& fields);

// Splits a line into cleaned fields (clean_field). With Separator::blank,
// runs of white space separate and leading or trailing blanks make no
// field. Inline: it runs once per line.
inline void split_fields(std::string_view line, Separator sep, std::vector<std::string_view>& fields) {
  if (sep == Separator::blank) {
    split_fields_slow(line, sep, fields);
    return;
  }
  const char c = sep == Separator::comma ? ',' : ';';
  const char* const p = line.data();
  const std::size_t n = line.size();
  if (n >= 255) {
    split_fields_slow(line, sep, fields);
    return;
  }
  fields.clear();
  // Recording lines are short: note where the separators are without a
  // branch per character, then cut the fields.
  std::uint8_t at[256];
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    at[k] = static_cast<std::uint8_t>(i);
    k += p[i] == c;
  }
  std::size_t start = 0;
  for (std::size_t j = 0; j < k; ++j) {
    fields.push_back(clean_field(p + start, p + at[j]));
    start = at[j] + 1u;
  }
  fields.push_back(clean_field(p + start, p + n));
}

// A finite decimal number ("12", "-0.125", "+3", "1e3"; with
// `decimal_comma` also "0,125"), or nothing.
std::optional<double> parse_number(std::string_view field, bool decimal_comma);

enum class ReadingError { none, not_number, not_whole, out_of_range };

struct Reading {
  int16_t value = 0;
  ReadingError error = ReadingError::none;
  double scaled = 0.0;  // with a scale: the rounded product, also when out of range
};

// The reading a finite number gives: itself when it is a whole number in
// -32768..32767, or with a scale its product with the scale rounded (halves
// away from zero) when that lies in the range.
Reading reading_of(double value, const std::optional<double>& scale);

// One reading: a whole number in -32768..32767, or with a scale any finite
// number whose product with the scale rounds (halves away from zero) into
// that range.
Reading parse_reading_slow(std::string_view field, const std::optional<double>& scale, bool decimal_comma);

// What is wrong with a reading that failed, for a message: "'abc' is not a
// number" and so on, where `shown` is the value as the message shows it.
std::string describe_reading_error(const Reading& reading, std::string_view shown, const std::optional<double>& scale);

inline Reading parse_reading(std::string_view field, const std::optional<double>& scale, bool decimal_comma) {
  // Inline fast path: a plain whole number in range.
  if (!scale && !field.empty() && field.front() != '+') {
    int v = 0;
    const char* const end = field.data() + field.size();
    const auto r = std::from_chars(field.data(), end, v);
    if (r.ec == std::errc() && r.ptr == end && v >= -32768 && v <= 32767) {
      Reading out;
      out.value = static_cast<int16_t>(v);
      return out;
    }
  }
  return parse_reading_slow(field, scale, decimal_comma);
}

// A field quoted for an error message: at most 40 characters, with
// control and non-ASCII bytes written as \xNN.
std::string quote_field(std::string_view field);

// The shortest text that reads back as the same double.
std::string format_double(double v);

// Appends `v` as one CSV field: as it is, or in double quotes (with inner
// quotes doubled) when it holds a comma, a quote or a line break.
void append_csv_field(std::string& out, std::string_view v);

}  // namespace recording
