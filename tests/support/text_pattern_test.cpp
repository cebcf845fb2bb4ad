// The tests' regular expressions: a pattern that does not fit gives
// nothing (so a test that asks for one fails), groups come back in order,
// and ^ matches at each line only when asked.
#include "text_pattern.h"

#include <gtest/gtest.h>

namespace text_pattern_test {

using test_support::Pattern;

struct Case {
  const char* pattern;
  Pattern::Lines lines;
  const char* text;
  std::optional<Pattern::Groups> match, search;
};

class TextPattern : public testing::TestWithParam<Case> {};

TEST_P(TextPattern, MatchAndSearchGiveTheGroupsOrNothing) {
  const Case& c = GetParam();
  const Pattern p(c.pattern, c.lines);
  EXPECT_EQ(p.match(c.text), c.match);
  EXPECT_EQ(p.search(c.text), c.search);
  EXPECT_EQ(p.found_in(c.text), c.search.has_value());
}

using G = Pattern::Groups;
constexpr auto kWhole = Pattern::Lines::Whole;
constexpr auto kEach = Pattern::Lines::Each;
INSTANTIATE_TEST_SUITE_P(Cases, TextPattern,
                         testing::Values(Case{R"(t=(\d+)\.(\d+) s)", kWhole, "t=1.25 s", G{"t=1.25 s", "1", "25"},
                                              G{"t=1.25 s", "1", "25"}},
                                         Case{R"(t=(\d+))", kWhole, "at t=7 s", std::nullopt, G{"t=7", "7"}},
                                         Case{R"(t=(\d+))", kWhole, "at t= s", std::nullopt, std::nullopt},
                                         Case{R"(a(x)?b)", kWhole, "ab", G{"ab", ""}, G{"ab", ""}},
                                         Case{R"(^led )", kWhole, "uart\nled on", std::nullopt, std::nullopt},
                                         Case{R"(^led )", kEach, "uart\nled on", std::nullopt, G{"led "}},
                                         Case{R"(on$)", kEach, "led on\nuart", std::nullopt, G{"on"}}));

TEST(TextPattern, AllGivesEveryMatchInOrder) {
  const Pattern p(R"(0x([0-9A-F]{2}))");
  EXPECT_EQ(p.all("0x41 0x0A junk 0xZZ 0x7f 0xFF"), (std::vector<G>{{"0x41", "41"}, {"0x0A", "0A"}, {"0xFF", "FF"}}));
  EXPECT_TRUE(p.all("none here").empty());
}

TEST(TextPattern, ReplaceChangesEveryMatch) {
  EXPECT_EQ(Pattern(R"(^i2c t=[0-9.]+ s: )", Pattern::Lines::Each).replace("i2c t=0.5 s: R 0x01", ""), "R 0x01");
  EXPECT_EQ(Pattern("([a-c])").replace("abcd", "<$1>"), "<a><b><c>d");
  EXPECT_EQ(Pattern("z").replace("abc", "-"), "abc");
}

// A mistake in a test's pattern stops the test, rather than matching nothing.
TEST(TextPattern, ABadExpressionThrows) { EXPECT_ANY_THROW(Pattern("a(")); }

}  // namespace text_pattern_test
