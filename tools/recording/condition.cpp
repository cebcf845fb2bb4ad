#include "condition.h"

#include "fields.h"

namespace recording {

namespace {

bool is_word_end(std::string_view text, std::size_t at) { return at == text.size() || is_blank(text[at]); }

// Splits `text` at each stand-alone `word` outside double quotes.
std::vector<std::string_view> split_at_word(std::string_view text, std::string_view word) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (quoted || (i > 0 && !is_blank(text[i - 1]))) continue;
    if (text.size() - i < word.size() || !equal_ignoring_case(text.substr(i, word.size()), word)) continue;
    if (!is_word_end(text, i + word.size())) continue;
    parts.push_back(text.substr(start, i - start));
    start = i + word.size();
    i = start - 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string_view cleaned(std::string_view s) { return clean_field(s.data(), s.data() + s.size()); }

}  // namespace

std::variant<Condition, std::string> Condition::parse(std::string_view text) {
  const std::string whole = quote_field(text);
  Condition condition;
  bool compound = false;
  for (std::string_view alternative : split_at_word(text, "or")) {
    std::vector<Comparison>& all_of = condition.any_of_.emplace_back();
    for (std::string_view part : split_at_word(alternative, "and")) {
      compound = compound || part.size() != text.size();
      if (cleaned(part).empty()) return whole + ": empty comparison";
      // The operator: the first '=', '<', '>' or "!=" outside quotes.
      std::size_t at = part.size();
      std::size_t length = 0;
      Op op = Op::equal;
      bool quoted = false;
      for (std::size_t i = 0; i < part.size() && length == 0; ++i) {
        const char c = part[i];
        const bool then_equal = i + 1 < part.size() && part[i + 1] == '=';
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '=') {
          op = Op::equal;
        } else if (c == '!' && then_equal) {
          op = Op::not_equal;
        } else if (c == '<') {
          op = then_equal ? Op::less_or_equal : Op::less;
        } else if (c == '>') {
          op = then_equal ? Op::greater_or_equal : Op::greater;
        } else {
          continue;
        }
        at = i;
        length = (c == '=' || !then_equal) ? 1 : 2;
      }
      if (length == 0) {
        return compound ? whole + ": " + quote_field(cleaned(part)) + " is not COLUMN=VALUE"
                        : whole + " is not COLUMN=VALUE";
      }
      Comparison c;
      if (auto e = parse_column(cleaned(part.substr(0, at)), c.column)) return whole + ": " + *e;
      c.op = op;
      c.value.assign(cleaned(part.substr(at + length)));
      c.number = parse_number(c.value, false);
      if (op != Op::equal && op != Op::not_equal && !c.number) {
        return whole + ": " + quote_field(c.value) + " is not a number, which " + std::string(part.substr(at, length)) +
               " needs";
      }
      all_of.push_back(std::move(c));
    }
  }
  return condition;
}

std::vector<std::string> Condition::column_names() const {
  std::vector<std::string> names;
  for (const auto& all_of : any_of_) {
    for (const Comparison& c : all_of) {
      bool known = false;
      for (const std::string& n : names) known = known || equal_ignoring_case(n, c.column.text);
      if (!known) names.push_back(c.column.text);
    }
  }
  return names;
}

std::optional<Condition::Unresolved> Condition::resolve(const std::vector<std::string>& header, std::size_t columns) {
  for (auto& all_of : any_of_) {
    for (Comparison& c : all_of) {
      if (auto e = resolve_column(c.column, header, columns, c.at)) return Unresolved{c.column.text, *e};
    }
  }
  return std::nullopt;
}

bool Condition::compare(const Comparison& c, std::string_view field, bool decimal_comma) {
  if (c.op == Op::equal || c.op == Op::not_equal) {
    bool equal = field == c.value;
    if (c.number) {
      const std::optional<double> v = parse_number(field, decimal_comma);
      if (v) equal = *v == *c.number;
    }
    return equal == (c.op == Op::equal);
  }
  const std::optional<double> v = parse_number(field, decimal_comma);
  if (!v) return false;
  switch (c.op) {
    case Op::less: return *v < *c.number;
    case Op::less_or_equal: return *v <= *c.number;
    case Op::greater: return *v > *c.number;
    case Op::greater_or_equal: return *v >= *c.number;
    default: return false;
  }
}

bool Condition::holds(const std::vector<std::string_view>& fields, bool decimal_comma) const {
  for (const auto& all_of : any_of_) {
    bool all = true;
    for (const Comparison& c : all_of) {
      if (!compare(c, fields[c.at], decimal_comma)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace recording
