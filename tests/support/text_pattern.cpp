// The one place the tests build std::regex code (see text_pattern.h).
#include "text_pattern.h"

#include <regex>

namespace test_support {

struct Pattern::Compiled {
  std::regex re;
};

namespace {

Pattern::Groups groups_of(const std::smatch& m) {
  Pattern::Groups g;
  g.reserve(m.size());
  for (const auto& sub : m) g.push_back(sub.str());
  return g;
}

}  // namespace

Pattern::Pattern(const std::string& expression, Lines lines)
    : compiled_(std::make_unique<const Compiled>(
          Compiled{std::regex(expression, lines == Lines::Each ? std::regex::ECMAScript | std::regex::multiline
                                                               : std::regex::ECMAScript)})) {}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

std::optional<Pattern::Groups> Pattern::match(const std::string& text) const {
  std::smatch m;
  if (!std::regex_match(text, m, compiled_->re)) return std::nullopt;
  return groups_of(m);
}

std::optional<Pattern::Groups> Pattern::search(const std::string& text) const {
  std::smatch m;
  if (!std::regex_search(text, m, compiled_->re)) return std::nullopt;
  return groups_of(m);
}

std::vector<Pattern::Groups> Pattern::all(const std::string& text) const {
  std::vector<Groups> out;
  for (std::sregex_iterator it(text.begin(), text.end(), compiled_->re), end; it != end; ++it)
    out.push_back(groups_of(*it));
  return out;
}

std::string Pattern::replace(const std::string& text, const std::string& with) const {
  return std::regex_replace(text, compiled_->re, with);
}

}  // namespace test_support
