// A condition on the fields of one recording line, as --where selects lines
// and the evaluation tells normal buffers from the others.
//
//   COLUMN=VALUE    numeric equality when VALUE and the field are numbers,
//                   else the exact text
//   COLUMN!=VALUE   the opposite
//   COLUMN<NUMBER, COLUMN<=NUMBER, COLUMN>NUMBER, COLUMN>=NUMBER
//                   numeric order; a field that is no number never passes
//
// Comparisons join with the words "and" and "or" (either case, standing
// alone between blanks); "and" binds tighter. A column or value may be
// enclosed in double quotes, so that it can hold such a word or an operator.
// The column is a 1-based index or a header name, as in columns.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "columns.h"

namespace recording {

class Condition {
 public:
  // The condition written in `text`, or why it is none: a message that
  // starts with the quoted text ("'speed' is not COLUMN=VALUE").
  static std::variant<Condition, std::string> parse(std::string_view text);

  // The columns the comparisons name, each once, in the order written.
  std::vector<std::string> column_names() const;

  struct Unresolved {
    std::string column;   // as written
    std::string message;  // why it names no column
  };
  // Points every comparison at its column of the input (see resolve_column).
  std::optional<Unresolved> resolve(const std::vector<std::string>& header, std::size_t columns);

  // Whether the line split into `fields` meets the condition; needs resolve.
  bool holds(const std::vector<std::string_view>& fields, bool decimal_comma) const;

 private:
  enum class Op { equal, not_equal, less, less_or_equal, greater, greater_or_equal };
  struct Comparison {
    ColumnRef column;
    Op op = Op::equal;
    std::string value;
    std::optional<double> number;
    std::size_t at = 0;  // 0-based once resolved
  };

  static bool compare(const Comparison& c, std::string_view field, bool decimal_comma);

  // Alternatives ("or"), each a list of comparisons that must all hold.
  std::vector<std::vector<Comparison>> any_of_;
};

}  // namespace recording
