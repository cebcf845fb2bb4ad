// The figures orvo-eval prints: summary of similarities and the area under
// the ROC curve with ties counted as half.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "statistics.h"

namespace {

using eval::area_under_roc;
using eval::summarize;
using Values = std::vector<std::uint8_t>;

// The definition itself, pair by pair.
double auc_by_pairs(const Values& normal, const Values& other) {
  double sum = 0.0;
  for (std::uint8_t n : normal)
    for (std::uint8_t o : other) sum += n > o ? 1.0 : n == o ? 0.5 : 0.0;
  return sum / (static_cast<double>(normal.size()) * static_cast<double>(other.size()));
}

TEST(AreaUnderRoc, CountsPairsAndHalfTies) {
  struct Case {
    Values normal, other;
    double auc;
  };
  const std::vector<Case> cases = {
      {{100}, {0, 0, 0}, 1.0},             // separated
      {{0}, {100, 90}, 0.0},               // the wrong way round
      {{50}, {50, 50}, 0.5},               // all tied
      {{100, 90}, {95, 80}, 0.75},         // 100>95, 100>80, 90<95, 90>80
      {{70, 70, 10}, {70, 5}, 4.0 / 6.0},  // ties and wins: (0.5 + 1 + 0.5 + 1 + 0 + 1) / 6
      {{255, 0}, {255, 0}, 0.5},           // the extremes of a byte tie too
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(area_under_roc(c.normal, c.other), c.auc);
    EXPECT_DOUBLE_EQ(area_under_roc(c.normal, c.other), auc_by_pairs(c.normal, c.other));
  }
}

TEST(AreaUnderRoc, AgreesWithThePairsOnSpreadValues) {
  Values normal, other;
  std::uint32_t r = 7;
  for (int i = 0; i < 300; ++i) {
    r = r * 1103515245u + 12345u;
    (i % 3 == 0 ? other : normal).push_back(static_cast<std::uint8_t>((r >> 16) % 101));
  }
  EXPECT_DOUBLE_EQ(area_under_roc(normal, other), auc_by_pairs(normal, other));
}

TEST(Summarize, GivesMeanMedianRangeAndShareAtOrBelow) {
  const eval::Summary odd = summarize({90, 10, 50, 100, 50}, 50);
  EXPECT_EQ(odd.count, 5u);
  EXPECT_DOUBLE_EQ(odd.mean, 60.0);
  EXPECT_DOUBLE_EQ(odd.median, 50.0);
  EXPECT_EQ(odd.min, 10);
  EXPECT_EQ(odd.max, 100);
  EXPECT_DOUBLE_EQ(odd.at_or_below, 3.0 / 5.0);  // 10, 50 and 50: the threshold itself counts

  const eval::Summary even = summarize({3, 100, 0, 4}, 2);
  EXPECT_DOUBLE_EQ(even.median, 3.5);
  EXPECT_DOUBLE_EQ(even.mean, 26.75);
  EXPECT_DOUBLE_EQ(even.at_or_below, 0.25);

  const eval::Summary one = summarize({42}, 0);
  EXPECT_DOUBLE_EQ(one.median, 42.0);
  EXPECT_EQ(one.min, 42);
  EXPECT_EQ(one.max, 42);
  EXPECT_DOUBLE_EQ(one.at_or_below, 0.0);
}

}  // namespace
