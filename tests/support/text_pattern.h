// A regular expression (ECMAScript, as std::regex reads it) compiled once,
// with what the tests ask of a tool's output: a whole line matched, the
// first match, every match, a replacement. The std::regex code is built in
// text_pattern.cpp alone: in each test source that used std::regex itself
// it was a third of the object file and of its compile time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class Pattern {
 public:
  // Lines::Each: ^ and $ also match at each line's start and end.
  enum class Lines { Whole, Each };
  // Groups of one match: [0] the whole match, then each group in order
  // (empty for a group that took no part).
  using Groups = std::vector<std::string>;

  explicit Pattern(const std::string& expression, Lines lines = Lines::Whole);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;

  // The groups if the whole of `text` matches.
  std::optional<Groups> match(const std::string& text) const;
  // The groups of the first match within `text`.
  std::optional<Groups> search(const std::string& text) const;
  bool found_in(const std::string& text) const { return search(text).has_value(); }
  // Every match within `text`, in order, none overlapping.
  std::vector<Groups> all(const std::string& text) const;
  // `text` with every match replaced by `with` ($1 and the like name groups).
  std::string replace(const std::string& text, const std::string& with) const;

 private:
  struct Compiled;
  std::unique_ptr<const Compiled> compiled_;
};

}  // namespace test_support
