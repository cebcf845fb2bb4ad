// The integer scale product against the host's double multiply.
#include <gtest/gtest.h>

#include <cmath>

#include "orvo_scale.h"
#include "orvo_test_support.h"

namespace scale_test {

using orvo_test::bits;
using orvo_test::from_bits;

void expect_same_as_double(uint32_t pattern) {
  const float f = from_bits(pattern);
  const float want = static_cast<float>(static_cast<double>(f) * 2.12);
  const float got = orvo::scale_product(f);
  if (std::isnan(want)) {
    ASSERT_TRUE(std::isnan(got)) << std::hex << pattern;
  } else {
    ASSERT_EQ(bits(got), bits(want)) << "input bits " << std::hex << pattern;
  }
}

TEST(ScaleProduct, MatchesTheDoubleMultiplyAcrossTheFloatRange) {
  // A stride through every exponent and mantissa, both signs.
  for (uint64_t p = 0; p <= 0xFFFFFFFFull; p += 4093) expect_same_as_double(static_cast<uint32_t>(p));
}

TEST(ScaleProduct, MatchesAtTheEdges) {
  const uint32_t edges[] = {
      0x00000000, 0x80000000, 0x00000001, 0x007FFFFF, 0x00800000, 0x3F800000,  // 0, -0, subnormals, 1
      0x7F7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0x7F800001,              // max, inf, NaN
      0x3C23D70A, 0x42C80000, 0x3B9CE076, 0x423CB7F0,                          // 0.01, 100, near the bounds / 2.12
  };
  for (uint32_t e : edges)
    for (int d = -300; d <= 300; ++d) expect_same_as_double(e + static_cast<uint32_t>(d));
}

TEST(ScaleProduct, OfOneIsTheSinglePrecision212) { EXPECT_EQ(bits(orvo::scale_product(1.0f)), 0x4007AE14u); }

}  // namespace scale_test
