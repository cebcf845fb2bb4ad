#include "fields.h"

#include <charconv>
#include <cmath>

namespace recording {

namespace {

constexpr int kMin = -32768;
constexpr int kMax = 32767;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// from_chars takes no leading '+'; a sign followed by a digit or point is fine.
std::string_view drop_plus(std::string_view s) {
  if (s.size() >= 2 && s[0] == '+' && (is_digit(s[1]) || s[1] == '.')) s.remove_prefix(1);
  return s;
}

}  // namespace

Separator detect_separator(std::string_view line) {
  if (line.find(';') != std::string_view::npos) return Separator::semicolon;
  if (line.find(',') != std::string_view::npos) return Separator::comma;
  return Separator::blank;
}

void split_fields_slow(std::string_view line, Separator sep, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  if (sep == Separator::blank) {
    while (p != end) {
      while (p != end && is_blank(*p)) ++p;
      if (p == end) break;
      const char* start = p;
      while (p != end && !is_blank(*p)) ++p;
      fields.push_back(clean_field(start, p));
    }
    return;
  }
  const char c = sep == Separator::comma ? ',' : ';';
  const char* start = p;
  for (; p != end; ++p) {
    if (*p == c) {
      fields.push_back(clean_field(start, p));
      start = p + 1;
    }
  }
  fields.push_back(clean_field(start, end));
}

std::optional<double> parse_number(std::string_view field, bool decimal_comma) {
  field = drop_plus(field);
  if (field.empty()) return std::nullopt;
  std::string swapped;
  if (decimal_comma && field.find(',') != std::string_view::npos) {
    swapped.assign(field);
    for (char& ch : swapped)
      if (ch == ',') ch = '.';
    field = swapped;
  }
  double v = 0.0;
  const char* end = field.data() + field.size();
  const auto r = std::from_chars(field.data(), end, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

Reading reading_of(double value, const std::optional<double>& scale) {
  Reading out;
  if (!scale) {
    if (std::trunc(value) != value) {
      out.error = ReadingError::not_whole;
    } else if (value < kMin || value > kMax) {
      out.error = ReadingError::out_of_range;
    } else {
      out.value = static_cast<int16_t>(value);
    }
    return out;
  }
  const double rounded = std::round(value * *scale);
  out.scaled = rounded;
  if (!(rounded >= kMin && rounded <= kMax)) {
    out.error = ReadingError::out_of_range;
  } else {
    out.value = static_cast<int16_t>(rounded);
  }
  return out;
}

Reading parse_reading_slow(std::string_view field, const std::optional<double>& scale, bool decimal_comma) {
  Reading out;
  if (!scale) {
    // The usual case: a plain whole number.
    const std::string_view digits = drop_plus(field);
    long long whole = 0;
    const char* end = digits.data() + digits.size();
    const auto r = std::from_chars(digits.data(), end, whole);
    if (r.ptr == end && !digits.empty()) {
      if (r.ec == std::errc::result_out_of_range || whole < kMin || whole > kMax) {
        out.error = ReadingError::out_of_range;
      } else {
        out.value = static_cast<int16_t>(whole);
      }
      return out;
    }
    // Else "12.0" or "1e2", which are whole numbers too.
  }
  const std::optional<double> v = parse_number(field, decimal_comma);
  if (!v) {
    out.error = ReadingError::not_number;
    return out;
  }
  return reading_of(*v, scale);
}

std::string describe_reading_error(const Reading& reading, std::string_view shown, const std::optional<double>& scale) {
  const std::string value(shown);
  switch (reading.error) {
    case ReadingError::none: break;
    case ReadingError::not_number: return value + " is not a number";
    case ReadingError::not_whole: return value + " is not a whole number (values in physical units need a scale)";
    case ReadingError::out_of_range:
      if (scale) {
        return value + " times " + format_double(*scale) + " rounds to " + format_double(reading.scaled) +
               ", outside -32768..32767";
      }
      return value + " is outside -32768..32767";
  }
  return value + " is a reading";
}

std::string quote_field(std::string_view field) {
  constexpr std::size_t kShown = 40;
  std::string out = "'";
  const std::size_t n = field.size() < kShown ? field.size() : kShown;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ch = static_cast<unsigned char>(field[i]);
    if (ch < 0x20 || ch >= 0x7f) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  if (field.size() > kShown) out += "...";
  out += "'";
  return out;
}

std::string format_double(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void append_csv_field(std::string& out, std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace recording
