// Feature extraction: peaks of each axis's halves, NaN and seed rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "orvo_test_support.h"

using namespace orvo_test;

namespace features_test {

std::array<float, 6> extract(const Buffer& b) {
  extract_axis_features(b.data());
  return features();
}

struct PeakCase {
  const char* name;
  std::function<float(int, int)> sample;
  std::array<float, 6> expected;
};

class PeakTable : public ::testing::TestWithParam<PeakCase> {};

TEST_P(PeakTable, GivesTheLargestValueOfEachHalf) {
  const PeakCase& c = GetParam();
  const auto f = extract(make_buffer(c.sample));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bits(f[i]), bits(c.expected[i])) << "feature " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Features, PeakTable,
    ::testing::Values(
        PeakCase{"constant", [](int a, int) { return a == 0   ? 7.0f
                                                     : a == 1 ? -3.0f
                                                              : 0.0f; }, {7, 7, -3, -3, 0, 0}},
        PeakCase{"ramp_up", [](int, int j) { return static_cast<float>(j); }, {127, 255, 127, 255, 127, 255}},
        PeakCase{"ramp_down", [](int, int j) { return static_cast<float>(-j); }, {0, -128, 0, -128, 0, -128}},
        PeakCase{
            "only_y_varies",
            [](int a, int j) { return a == 1 ? static_cast<float>((j * 37) % 200 - 100) : (a == 0 ? 5.0f : -9.0f); },
            {5, 5, 99, 99, -9, -9}},
        PeakCase{"extremes_of_a_reading",
                 [](int a, int j) { return a == 2 ? (j == 200 ? 32767.0f : -32768.0f) : 1.0f; },
                 {1, 1, 1, 1, -32768, 32767}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Features, AllNaNSecondHalfFallsBackOnTheXFirstHalfPeak) {
  // x peaks at 50 in its first half; y has numbers first, NaN in the second.
  Buffer b = make_buffer([](int a, int j) {
    if (a == 0) return j == 17 ? 50.0f : 10.0f;
    if (a == 1) return j < 128 ? 1000.0f + static_cast<float>(j) : kNaN;
    return 3.0f;
  });
  const auto f = extract(b);
  EXPECT_EQ(f[0], 50.0f);
  EXPECT_EQ(f[2], 1127.0f);
  EXPECT_EQ(f[3], 50.0f) << "y second half takes feature 0, not y's own first half";
}

TEST(Features, NaNAtSampleZeroMakesEachPeakTheLargestNumberOfItsHalf) {
  Buffer b = make_buffer([](int a, int j) {
    if (a != 0) return 1.0f;
    if (j == 0) return kNaN;
    if (j >= 128) return kNaN;  // second half without any number
    return static_cast<float>(-j);
  });
  const auto f = extract(b);
  EXPECT_EQ(f[0], -1.0f);
  EXPECT_TRUE(std::isnan(f[1])) << "a half with no number keeps the NaN seed, no fallback";
}

TEST(Features, NaNSeedWithMinusInfinityAsTheOnlyNumber) {
  Buffer b = make_buffer([](int a, int j) {
    if (a != 0) return 0.0f;
    if (j == 0) return kNaN;
    return j == 5 ? -kInf : kNaN;
  });
  const auto f = extract(b);
  EXPECT_EQ(f[0], -kInf);
  EXPECT_TRUE(std::isnan(f[1]));
}

TEST(Features, NaNSamplesAreSkipped) {
  Buffer b = make_buffer([](int a, int j) {
    if (a != 2) return 0.0f;
    return (j % 3 == 1) ? kNaN : static_cast<float>(j % 50);
  });
  const auto f = extract(b);
  EXPECT_EQ(f[4], 49.0f);  // j = 99 (49 at j = 49 is a NaN slot)
  EXPECT_EQ(f[5], 49.0f);
}

TEST(Features, AtLargeMagnitudesTheSeedEqualsTheMinimumAndNoFallbackFires) {
  const float big = 33554432.0f;  // 2^25: big - 1 rounds back to big
  Buffer b = make_buffer([=](int a, int j) {
    if (a == 0) return 3.0f;
    if (a == 1) return j < 128 ? big : kNaN;
    return 0.0f;
  });
  const auto f = extract(b);
  EXPECT_EQ(f[2], big);
  EXPECT_EQ(f[3], big) << "seed equals the minimum, so the fallback test q < m is false";
}

TEST(Features, AMinimumOneStepBelowShowsWhereTheSeedEqualsTheMinimum) {
  // Beyond 2^24 the seed equals the minimum, and an all-NaN second half
  // keeps the seed as its peak: the minimum itself becomes the feature. A
  // sample one unit in the last place below the minimum must be seen
  // wherever the window lies: across zero, above it, below it. (At 2^26 a
  // step is 4 below and 8 above, so minus 1 rounds back to the sample.)
  const float big = 67108864.0f;
  struct Case {
    const char* where;
    float edge;   // sample 0 and most of the half
    float other;  // sample 1: sets the window's other end
    float below;  // sample 50: one step below the edge
  };
  const Case cases[] = {
      {"around zero", -big, 1.0f, from_bits(bits(-big) + 1)},
      {"above zero", big, 2 * big, from_bits(bits(big) - 1)},
      {"below zero", -big, -big / 2, from_bits(bits(-big) + 1)},
  };
  for (const Case& c : cases) {
    Buffer b = make_buffer([&](int a, int j) {
      if (a != 1) return 1.0f;
      if (j >= 128) return kNaN;
      return j == 1 ? c.other : j == 50 ? c.below : c.edge;
    });
    const auto f = extract(b);
    EXPECT_EQ(bits(f[3]), bits(c.below)) << c.where;
  }
}

TEST(Features, InfinitiesAndSubnormals) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  Buffer b = make_buffer([=](int a, int j) {
    if (a == 0) return j == 130 ? kInf : -kInf;
    if (a == 1) return j == 3 ? tiny * 5 : tiny;
    return -tiny;
  });
  const auto f = extract(b);
  // Minimum -inf gives the seed -inf; the first half never rises above it,
  // and the second half peaks at +inf.
  EXPECT_EQ(f[0], -kInf);
  EXPECT_EQ(f[1], kInf);
  // Subnormal minimum: the seed is -1, every sample beats it.
  EXPECT_EQ(bits(f[2]), bits(tiny * 5));
  EXPECT_EQ(bits(f[3]), bits(tiny));
  EXPECT_EQ(bits(f[5]), bits(-tiny));
}

TEST(Features, TieOfSignedZerosKeepsTheEarliestSample) {
  Buffer b = make_buffer([](int a, int j) {
    if (a != 0) return 0.0f;
    return (j % 2 == 0) ? -0.0f : 0.0f;  // -0 first in each half
  });
  const auto f = extract(b);
  EXPECT_EQ(bits(f[0]), bits(-0.0f));
  EXPECT_EQ(bits(f[1]), bits(-0.0f));
}

TEST(Features, LeavesTheBufferUnchangedAndRepeats) {
  Buffer b = make_buffer([](int a, int j) { return static_cast<float>((j * 7919 + a * 104729) % 65536 - 32768); });
  b[100] = kNaN;
  const Buffer before = b;
  const auto f1 = extract(b);
  const auto f2 = extract(b);
  EXPECT_EQ(0, std::memcmp(before.data(), b.data(), sizeof b));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bits(f1[i]), bits(f2[i]));
  // The scratch holds the z axis of the buffer.
  for (int j = 0; j < DATA_INPUT_USER; ++j) ASSERT_EQ(bits(axis_scratch[j]), bits(b[3 * j + 2]));
}

// The four passes exactly as written: copy, minimum, seed, two folds with
// the standard fmaxf rule, and the fallback. The extraction must give the
// same bits whatever shortcut it takes.
struct Reference {
  std::array<float, 6> features;
  std::array<float, DATA_INPUT_USER> scratch;
};

float fmaxf_rule(float first, float second) {
  if (std::isnan(first)) return second;
  if (std::isnan(second)) return first;
  return first > second ? first : second;
}

Reference reference_features(const Buffer& b) {
  Reference r{};
  for (int a = 0; a < AXIS_NUMBER; ++a) {
    for (int j = 0; j < DATA_INPUT_USER; ++j) std::memcpy(&r.scratch[j], &b[3 * j + a], sizeof(float));
    float m = r.scratch[0];
    for (int j = 1; j < DATA_INPUT_USER; ++j)
      if (r.scratch[j] < m) m = r.scratch[j];
    const float s = m - 1.0f;
    float p = s;
    for (int k = 0; k < 128; ++k) p = fmaxf_rule(r.scratch[k], p);
    float q = s;
    for (int k = 128; k < 256; ++k) q = fmaxf_rule(r.scratch[k], q);
    r.features[2 * a] = p;
    r.features[2 * a + 1] = q < m ? r.features[0] : q;
  }
  return r;
}

// Sample generators that reach every path: new extremes on every sample
// (ramps), neighbouring floats, signed zeros on the window's edges, NaNs of both signs with
// payloads, infinities, subnormals, a NaN as an axis's first sample.
float hostile_sample(std::mt19937& rng) {
  static const float specials[] = {0.0f,
                                   -0.0f,
                                   kInf,
                                   -kInf,
                                   kNaN,
                                   from_bits(0xFFC00001u),
                                   from_bits(0x7F800001u),
                                   std::numeric_limits<float>::denorm_min(),
                                   -std::numeric_limits<float>::denorm_min(),
                                   33554432.0f,
                                   -33554432.0f,
                                   1.0f,
                                   -1.0f};
  const uint32_t pick = rng() % 16;
  if (pick < 6) return specials[rng() % (sizeof specials / sizeof specials[0])];
  if (pick < 12) return static_cast<float>(static_cast<int>(rng() % 65536) - 32768);
  return from_bits(static_cast<uint32_t>(rng()));  // any bit pattern
}

TEST(Features, EveryShortcutGivesTheBitsOfTheFourPasses) {
  std::mt19937 rng(20261221);
  for (int round = 0; round < 3000; ++round) {
    const int shape = round % 6;
    // For neighbouring floats: a magnitude, small or beyond 2^24 (where the
    // seed equals the minimum), and whether both signs occur.
    const float base =
        round % 12 < 6 ? static_cast<float>(rng() % 1000) : 33554432.0f * static_cast<float>(1 + rng() % 4);
    const bool both_signs = rng() % 2;
    Buffer b = make_buffer([&](int, int j) {
      switch (shape) {
        case 0: return hostile_sample(rng);
        case 1:  // mostly ordinary readings, a special now and then
          return rng() % 40 == 0 ? hostile_sample(rng) : static_cast<float>(static_cast<int>(rng() % 200) - 100);
        case 2:  // a new maximum or minimum on nearly every sample
          return static_cast<float>((rng() % 2 ? j : -j) * 3);
        case 3:  // signed zeros and tiny values around the window's edges
          return rng() % 2 ? (rng() % 2 ? 0.0f : -0.0f) : hostile_sample(rng);
        case 4: {  // neighbouring floats: extremes one unit in the last place apart
          const float near = from_bits(bits(base) + rng() % 4);
          return both_signs && rng() % 2 ? -near : near;
        }
        default:  // any bit pattern at all
          return from_bits(static_cast<uint32_t>(rng()));
      }
    });
    const Reference want = reference_features(b);
    const auto got = extract(b);
    for (int i = 0; i < 6; ++i)
      ASSERT_EQ(bits(got[i]), bits(want.features[i])) << "round " << round << " feature " << i;
    for (int j = 0; j < DATA_INPUT_USER; ++j)
      ASSERT_EQ(bits(axis_scratch[j]), bits(want.scratch[j])) << "round " << round << " scratch " << j;
  }
}

#if defined(__SSE2__)
// The host's vector pass takes the buffers it can, with the exact pass's
// bits, and leaves the rest (NaNs, a half whose peak is a zero) to it
// without touching the features.
struct VectorCase {
  const char* name;
  std::function<float(std::mt19937&, int, int)> sample;
  bool taken;
};

class VectorPass : public ::testing::TestWithParam<VectorCase> {};

TEST_P(VectorPass, TakesWhatItCanWithTheExactBits) {
  const VectorCase& c = GetParam();
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const Buffer b = make_buffer([&](int a, int j) { return c.sample(rng, a, j); });
    extract_axis_features_exact(b.data());
    const auto want = features();
    std::array<float, DATA_INPUT_USER> want_scratch;
    std::memcpy(want_scratch.data(), axis_scratch, sizeof axis_scratch);

    std::memset(axis_features, 0xA5, sizeof axis_features);
    std::memset(axis_scratch, 0xA5, sizeof axis_scratch);
    ASSERT_EQ(extract_axis_features_sse2(b.data()), c.taken) << "round " << round;
    const auto got = features();
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(bits(got[i]), c.taken ? bits(want[i]) : 0xA5A5A5A5u) << "round " << round << " feature " << i;
    }
    for (int j = 0; j < DATA_INPUT_USER; ++j) {
      ASSERT_EQ(bits(axis_scratch[j]), c.taken ? bits(want_scratch[j]) : 0xA5A5A5A5u) << "round " << round;
    }
  }
}

float reading(std::mt19937& rng) { return static_cast<float>(static_cast<int>(rng() % 65536) - 32768); }

INSTANTIATE_TEST_SUITE_P(
    Features, VectorPass,
    ::testing::Values(
        VectorCase{"readings", [](std::mt19937& rng, int, int) { return reading(rng); }, true},
        VectorCase{"small_readings_around_zero",
                   [](std::mt19937& rng, int, int) { return static_cast<float>(static_cast<int>(rng() % 9) - 3); },
                   true},
        VectorCase{"all_negative", [](std::mt19937& rng, int, int) { return -1.0f - static_cast<float>(rng() % 1000); },
                   true},
        VectorCase{"neighbouring_floats_beyond_2_24",
                   [](std::mt19937& rng, int, int) { return from_bits(bits(-33554432.0f) + rng() % 4); }, true},
        VectorCase{"infinities_and_subnormals",
                   [](std::mt19937& rng, int, int) {
                     const float pick[] = {kInf, -kInf, std::numeric_limits<float>::denorm_min(),
                                           -std::numeric_limits<float>::denorm_min(), 5.0f};
                     return pick[rng() % 5];
                   },
                   true},
        VectorCase{"zero_minimum_of_either_sign",
                   [](std::mt19937& rng, int, int j) { return j == 9 ? (rng() % 2 ? 0.0f : -0.0f) : 1.0f; }, true},
        VectorCase{"peak_of_a_half_is_a_zero",
                   [](std::mt19937& rng, int a, int j) {
                     if (a != 1 || j < 128) return reading(rng);
                     return rng() % 2 ? (rng() % 2 ? 0.0f : -0.0f) : -reading(rng) - 32769.0f;
                   },
                   false},
        VectorCase{"one_nan", [](std::mt19937& rng, int a, int j) { return a == 2 && j == 255 ? kNaN : reading(rng); },
                   false},
        VectorCase{
            "nan_with_payload_first",
            [](std::mt19937& rng, int a, int j) { return a == 0 && j == 0 ? from_bits(0xFFC00001u) : reading(rng); },
            false}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace features_test
