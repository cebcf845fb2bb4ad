#include "columns.h"

#include <charconv>

#include "fields.h"

namespace recording {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> parse_column(std::string_view text, ColumnRef& out) {
  text = trim_blanks(text);
  if (text.empty()) return "empty column name";
  out.text.assign(text);
  out.index = 0;
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) return std::nullopt;
  std::size_t index = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), index);
  if (r.ec != std::errc() || index == 0) return "column index " + quote_field(text) + " is not a number from 1 up";
  out.index = index;
  return std::nullopt;
}

std::optional<std::string> resolve_column(const ColumnRef& ref, const std::vector<std::string>& header,
                                          std::size_t columns, std::size_t& at) {
  if (ref.index != 0) {
    if (ref.index > columns) {
      return "column " + std::to_string(ref.index) + " does not exist: the input has " + std::to_string(columns) +
             " columns";
    }
    at = ref.index - 1;
    return std::nullopt;
  }
  if (header.empty()) return "column " + quote_field(ref.text) + " is named, but the input has no header line";
  std::size_t found = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (equal_ignoring_case(header[i], ref.text)) {
      if (found != 0) {
        return "column name " + quote_field(ref.text) + " is ambiguous: columns " + std::to_string(found) + " and " +
               std::to_string(i + 1);
      }
      found = i + 1;
    }
  }
  if (found == 0) return "no column named " + quote_field(ref.text) + " in the header";
  at = found - 1;
  return std::nullopt;
}

}  // namespace recording
