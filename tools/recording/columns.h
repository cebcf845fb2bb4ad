// Columns of a recording as the user names them: a 1-based index ("3") or a
// header name ("x", compared without regard to case), and the column such a
// name points to once the first line is known.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

struct ColumnRef {
  std::string text;       // as given, without surrounding blanks
  std::size_t index = 0;  // 1-based when given by index, else 0
};

// Parses a column name; an all-digit text is an index. Says why on failure.
std::optional<std::string> parse_column(std::string_view text, ColumnRef& out);

// The 0-based column `ref` names in an input of `columns` columns whose
// header is `header` (empty without a header line), or why there is none.
std::optional<std::string> resolve_column(const ColumnRef& ref, const std::vector<std::string>& header,
                                          std::size_t columns, std::size_t& at);

bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace recording
