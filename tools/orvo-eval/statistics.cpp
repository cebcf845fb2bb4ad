#include "statistics.h"

#include <algorithm>
#include <array>

namespace eval {

Summary summarize(std::vector<std::uint8_t> values, int threshold) {
  Summary s;
  s.count = values.size();
  std::sort(values.begin(), values.end());
  std::uint64_t sum = 0;
  std::size_t low = 0;
  for (std::uint8_t v : values) {
    sum += v;
    if (v <= threshold) ++low;
  }
  const double n = static_cast<double>(s.count);
  s.mean = static_cast<double>(sum) / n;
  const std::size_t mid = s.count / 2;
  s.median = s.count % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
  s.min = values.front();
  s.max = values.back();
  s.at_or_below = static_cast<double>(low) / n;
  return s;
}

double area_under_roc(const std::vector<std::uint8_t>& normal, const std::vector<std::uint8_t>& other) {
  // Pairs counted in halves: 2 for a normal buffer above, 1 for a tie.
  std::array<std::uint64_t, 256> count{};
  for (std::uint8_t v : normal) ++count[v];
  std::array<std::uint64_t, 257> above{};  // above[v]: normal values greater than v
  for (int v = 255; v >= 0; --v) above[v] = above[v + 1] + (v < 255 ? count[v + 1] : 0);
  std::uint64_t halves = 0;
  for (std::uint8_t v : other) halves += 2 * above[v] + count[v];
  const double pairs = static_cast<double>(normal.size()) * static_cast<double>(other.size());
  return static_cast<double>(halves) / (2.0 * pairs);
}

}  // namespace eval
