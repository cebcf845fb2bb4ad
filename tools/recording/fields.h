// The pieces of one CSV line: separator detection, splitting into trimmed
// fields, and numbers parsed with std::from_chars.
#ifndef VIBRANE_RECORDING_FIELDS_H
#define VIBRANE_RECORDING_FIELDS_H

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

// Splits a line into fields, each stripped of surrounding white space and
// of one pair of enclosing double quotes. With Separator::blank, runs of
// spaces and tabs separate and leading or trailing blanks make no field.
void split_fields(std::string_view line, Separator sep, std::vector<std::string_view> &fields);

// A finite decimal number ("12", "-0.125", "+3", "1e3"; with
// `decimal_comma` also "0,125"), or nothing.
std::optional<double> parse_number(std::string_view field, bool decimal_comma);

enum class ReadingError { none, not_number, not_whole, out_of_range };

struct Reading {
  int16_t value = 0;
  ReadingError error = ReadingError::none;
  double scaled = 0.0;  // with a scale: the rounded product, also when out of range
};

// One reading: a whole number in -32768..32767, or with a scale any finite
// number whose product with the scale rounds (halves away from zero) into
// that range.
Reading parse_reading(std::string_view field, std::optional<double> scale, bool decimal_comma);

// A field quoted for an error message: at most 40 characters, with
// control and non-ASCII bytes written as \xNN.
std::string quote_field(std::string_view field);

// The shortest text that reads back as the same double.
std::string format_double(double v);

}  // namespace recording

#endif  // VIBRANE_RECORDING_FIELDS_H
