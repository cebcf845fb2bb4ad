// Init, learning and detection: status flow, statistics and scoring.
#include <gtest/gtest.h>

#include <cmath>

#include "orvo_test_support.h"

using namespace orvo_test;

namespace learn_detect_test {

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    scramble_record();
    sensitivity = 1.0f;
    ASSERT_EQ(orvo_anomalydetection_init(), ORVO_OK);
  }
  void TearDown() override { sensitivity = 1.0f; }

  orvo_state learn(Buffer b) { return orvo_anomalydetection_learn(b.data()); }
  orvo_state detect(Buffer b, uint8_t* sim) { return orvo_anomalydetection_detect(b.data(), sim); }

  static Buffer varied(int seed) {
    return make_buffer(
        [=](int a, int j) { return static_cast<float>(((j * 31 + seed * 17 + a * 101) % 97) - 48 + 1000 * a); });
  }
  void learn_n(int n) {
    for (int i = 0; i < n; ++i) learn(varied(i));
  }
};

TEST_F(Library, InitResetsEveryFieldOfTheRecord) {
  learn_n(12);
  last_scale = 7.0f;
  ASSERT_EQ(orvo_anomalydetection_init(), ORVO_OK);
  const detector_state_t& st = detector_state;
  EXPECT_EQ(st.status, ORVO_OK);
  EXPECT_EQ(st.learn_count, 0u);
  EXPECT_EQ(st.init_done, 1);
  EXPECT_EQ(st.score_count, 0u);
  EXPECT_EQ(bits(st.max_dev_avg), 0u);
  EXPECT_EQ(bits(st.mean_dev_avg), 0u);
  EXPECT_EQ(bits(st.max_dev_weight), 0x3E8F5C29u);   // 0.28f
  EXPECT_EQ(bits(st.mean_dev_weight), 0x3F59999Au);  // 0.85f
  EXPECT_EQ(bits(st.limit_gain), 0x3F428F5Cu);       // 0.76f
  EXPECT_EQ(st.max_dev_limit, 3.0f);
  EXPECT_EQ(st.mean_dev_limit, 1.0f);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(bits(st.feature_mean[i]), 0u);
    EXPECT_EQ(bits(st.feature_std[i]), 0u);
  }
  EXPECT_EQ(bits(last_scale), 0x4007AE14u);  // 2.12f
}

TEST_F(Library, StatusFlowOverTheFirstLearnCalls) {
  for (int n = 1; n <= 12; ++n) {
    const orvo_state want = n <= 9 ? ORVO_NOT_ENOUGH_CALL_TO_LEARNING : ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE;
    ASSERT_EQ(learn(varied(n)), want) << "learn call " << n;
    EXPECT_EQ(detector_state.learn_count, static_cast<uint32_t>(n));
    EXPECT_EQ(detector_state.score_count, n > 2 ? static_cast<uint32_t>(n - 2) : 0u);
  }
}

TEST_F(Library, LearnWithoutInitTouchesNothing) {
  learn_n(3);
  for (uint8_t flag : {uint8_t{0}, uint8_t{2}, uint8_t{255}}) {
    detector_state.init_done = flag;
    detector_state_t before = detector_state;
    // The buffer is not read: a null pointer must do no harm.
    EXPECT_EQ(orvo_anomalydetection_learn(nullptr), ORVO_INIT_FCT_NOT_CALLED);
    before.status = ORVO_INIT_FCT_NOT_CALLED;
    EXPECT_EQ(0, std::memcmp(&before, &detector_state, sizeof before)) << "init_done " << int(flag);
  }
}

TEST_F(Library, FirstTwoCallsBuildTheStatisticsOfZeroAndTheFeatures) {
  const Buffer b = constant_buffer(100.0f, 0.0f, -4.0f);
  learn(b);
  EXPECT_EQ(detector_state.feature_mean[0], 50.0f);
  EXPECT_EQ(detector_state.feature_std[0], 50.0f);
  EXPECT_EQ(detector_state.feature_mean[2], 0.0f);
  EXPECT_EQ(detector_state.feature_std[2], 0.0f);
  learn(b);
  EXPECT_NEAR(detector_state.feature_mean[1], 66.6667f, 1e-3);
  EXPECT_NEAR(detector_state.feature_std[1], 47.1405f, 1e-3);
  EXPECT_EQ(detector_state.score_count, 0u);
  EXPECT_EQ(detector_state.max_dev_avg, 0.0f);
  EXPECT_EQ(detector_state.mean_dev_avg, 0.0f);
  EXPECT_EQ(detector_state.max_dev_limit, 3.0f);
  EXPECT_EQ(detector_state.mean_dev_limit, 1.0f);
}

TEST_F(Library, ThreeIdenticalConstantBuffers) {
  const Buffer b = constant_buffer(12.0f, -7.0f, 300.0f);
  for (int i = 0; i < 3; ++i) learn(b);
  EXPECT_NEAR(detector_state.max_dev_avg, 0.70710678f, 1e-5);
  EXPECT_NEAR(detector_state.mean_dev_avg, 0.70710678f, 1e-5);
  EXPECT_EQ(detector_state.max_dev_limit, 3.0f);
  EXPECT_EQ(detector_state.mean_dev_limit, 1.0f);
}

TEST_F(Library, ZeroAxisDrivesTheLimitsToTheirCeilingsAndGains) {
  struct Case {
    const char* name;
    Buffer (*make)(int);
  };
  const Case cases[] = {
      {"x always zero",
       [](int i) {
         return make_buffer([=](int a, int j) { return a == 0 ? 0.0f : static_cast<float>((j + i) % 40 + 100 * a); });
       }},
      {"all zeros", [](int) { return constant_buffer(0, 0, 0); }},
  };
  for (const Case& c : cases) {
    SetUp();
    for (int i = 0; i < 6; ++i) learn(c.make(i));
    EXPECT_EQ(detector_state.max_dev_avg, 100.0f) << c.name;
    EXPECT_EQ(detector_state.max_dev_limit, 76.0f) << c.name;
    EXPECT_EQ(detector_state.mean_dev_limit, 5.0f) << c.name;
  }
}

TEST_F(Library, CompilerErrorStatusDoesNotStopLearning) {
  detector_state.status = ORVO_COMPILER_ERROR;
  EXPECT_EQ(learn(varied(0)), ORVO_NOT_ENOUGH_CALL_TO_LEARNING);
}

TEST_F(Library, NaNFeaturePoisonsItsStatisticsButNotTheLimits) {
  learn_n(2);
  Buffer b = varied(5);
  b[0] = kNaN;                                                // x sample 0: m is NaN, but the peaks stay numbers
  for (int j = 0; j < DATA_INPUT_USER; ++j) b[3 * j] = kNaN;  // x entirely NaN
  learn(b);
  EXPECT_TRUE(std::isnan(detector_state.feature_mean[0]));
  EXPECT_EQ(detector_state.feature_std[0], 0.0f);
  EXPECT_TRUE(std::isnan(detector_state.mean_dev_avg));
  EXPECT_EQ(detector_state.mean_dev_limit, 1.0f);
}

TEST_F(Library, DetectBeforeEnoughLearning) {
  uint8_t sim = 7;
  // Right after init: the learning gate sets 126.
  EXPECT_EQ(orvo_anomalydetection_detect(nullptr, &sim), ORVO_NOT_ENOUGH_CALL_TO_LEARNING);
  EXPECT_EQ(sim, 255);
  EXPECT_EQ(detector_state.status, ORVO_NOT_ENOUGH_CALL_TO_LEARNING);
  sim = 7;
  EXPECT_EQ(orvo_anomalydetection_detect(nullptr, &sim), ORVO_NOT_ENOUGH_CALL_TO_LEARNING);
  EXPECT_EQ(sim, 255);
  learn_n(9);
  EXPECT_EQ(orvo_anomalydetection_detect(nullptr, &sim), ORVO_NOT_ENOUGH_CALL_TO_LEARNING);
  learn_n(1);
  EXPECT_EQ(detect(varied(3), &sim), ORVO_OK);
  EXPECT_LE(sim, 100);
  EXPECT_EQ(detector_state.status, ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE);
}

TEST_F(Library, DetectReturnsStoredErrorStatusesWithoutReadingTheBuffer) {
  for (uint32_t count : {0u, 10u, 1000u}) {
    for (uint8_t code : {uint8_t{ORVO_KNOWLEDGE_BUFFER_ERROR}, uint8_t{ORVO_UNKNOWN_ERROR}}) {
      detector_state.learn_count = count;
      detector_state.status = code;
      uint8_t sim = 0;
      EXPECT_EQ(orvo_anomalydetection_detect(nullptr, &sim), code);
      EXPECT_EQ(sim, 255);
      EXPECT_EQ(detector_state.status, code);
    }
  }
}

TEST_F(Library, DetectDoesNotChangeTheLearntStatistics) {
  learn_n(10);
  const detector_state_t before = detector_state;
  uint8_t sim;
  for (int i = 0; i < 3; ++i) detect(varied(40 + i), &sim);
  EXPECT_EQ(0, std::memcmp(&before, &detector_state, sizeof before));
}

// Learnt statistics set by hand: every feature of a constant buffer lies
// `dev` standard deviations from its mean.
struct ScoreCase {
  float dev;
  bool zero_std;
  int similarity;
};

class Scoring : public Library, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(Scoring, MapsDeviationsToTheSimilarity) {
  const ScoreCase c = GetParam();
  detector_state.learn_count = 10;
  detector_state.status = ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE;
  for (int i = 0; i < 6; ++i) {
    detector_state.feature_std[i] = c.zero_std ? 0.0f : 4.0f;
    detector_state.feature_mean[i] = 1000.0f - c.dev * 4.0f;
  }
  uint8_t sim = 0;
  ASSERT_EQ(detect(constant_buffer(1000.0f, 1000.0f, 1000.0f), &sim), ORVO_OK);
  EXPECT_EQ(sim, c.similarity);
}

INSTANTIATE_TEST_SUITE_P(Detection, Scoring,
                         ::testing::Values(ScoreCase{0.0f, false, 100}, ScoreCase{0.5f, false, 96},
                                           ScoreCase{1.0f, false, 39}, ScoreCase{3.0f, false, 0},
                                           ScoreCase{0.0f, true, 0}));

TEST_F(Library, NaNDeviationScoresAsNormal) {
  detector_state.learn_count = 10;
  detector_state.status = ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE;
  for (int i = 0; i < 6; ++i) {
    detector_state.feature_std[i] = 1.0f;
    detector_state.feature_mean[i] = 3.0f;  // deviation 2 everywhere...
  }
  detector_state.feature_mean[3] = kNaN;  // ...but one NaN makes the mean NaN
  uint8_t sim = 0;
  ASSERT_EQ(detect(constant_buffer(5, 5, 5), &sim), ORVO_OK);
  EXPECT_EQ(sim, 100);
}

// The sensitivity scale: the smallest float sensitivity whose scale reaches
// `target`, so the inclusive bounds can be hit exactly when possible.
float sensitivity_for(float target) {
  float s = static_cast<float>(static_cast<double>(target) / 2.12);
  for (int i = 0; i < 64; ++i) {
    const float got = static_cast<float>(static_cast<double>(s) * 2.12);
    if (got == target) return s;
    s = std::nextafter(s, got < target ? kInf : -kInf);
  }
  return kNaN;
}

TEST_F(Library, ScaleBoundsAndFallback) {
  struct Case {
    float sens;
    float want_last_scale;
  };
  const float at_min = sensitivity_for(0.01f);
  const float at_max = sensitivity_for(100.0f);
  const Case cases[] = {
      {1.0f, 2.12f},           {100.5f / 2.12f, 100.0f},
      {0.005f / 2.12f, 0.01f}, {0.0f, 2.12f},  // falls back on the last scale, which stays
      {-1.0f, 2.12f},          {kNaN, 2.12f},
      {at_min, 0.01f},         {at_max, 100.0f},
  };
  for (const Case& c : cases) {
    if (std::isnan(c.sens) && c.want_last_scale != 2.12f) continue;
    SetUp();
    learn_n(10);
    sensitivity = c.sens;
    uint8_t sim = 0;
    ASSERT_EQ(detect(varied(77), &sim), ORVO_OK);
    EXPECT_EQ(bits(last_scale), bits(c.want_last_scale)) << "sensitivity " << c.sens;
  }
}

TEST_F(Library, FallbackScaleUsesLastAcceptedScale) {
  learn_n(10);
  uint8_t high = 0, fallback = 0;
  sensitivity = 20.0f;  // scale 42.4
  detect(varied(90), &high);
  const float accepted = last_scale;
  sensitivity = -3.0f;
  detect(varied(90), &fallback);
  EXPECT_EQ(bits(last_scale), bits(accepted));
  EXPECT_EQ(fallback, high) << "a rejected scale scores with the last accepted one";
}

}  // namespace learn_detect_test
