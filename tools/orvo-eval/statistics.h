// Figures over similarities (whole numbers from 0 to 100): their summary,
// and how well they tell normal buffers from others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace eval {

struct Summary {
  std::size_t count = 0;
  double mean = 0.0;
  double median = 0.0;  // of an even count: the mean of the middle two
  int min = 0;
  int max = 0;
  double at_or_below = 0.0;  // the share at or below the threshold, 0 to 1
};

// The summary of `values` (at least one), with the share of those at or
// below `threshold`.
Summary summarize(std::vector<std::uint8_t> values, int threshold);

// The area under the ROC curve of `normal` against `other` (both not
// empty): the probability that a normal buffer scores higher than another,
// ties counted as half.
double area_under_roc(const std::vector<std::uint8_t>& normal, const std::vector<std::uint8_t>& other);

}  // namespace eval
