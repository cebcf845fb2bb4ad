// An application's own _fminf replaces the library's weak one. This one is
// broken on purpose (it returns its second argument), so init's self-test
// fails.
#include <gtest/gtest.h>

#include "orvo_test_support.h"

extern "C" float _fminf(float, float b) { return b; }

namespace {

using namespace orvo_test;

TEST(FminfOverride, InitReportsCompilerErrorAfterTheSameReset) {
  scramble_record();
  EXPECT_EQ(orvo_anomalydetection_init(), ORVO_COMPILER_ERROR);
  const detector_state_t failed = detector_state;

  // The reset is the one a passing self-test gives, status aside.
  EXPECT_EQ(failed.status, ORVO_COMPILER_ERROR);
  EXPECT_EQ(failed.learn_count, 0u);
  EXPECT_EQ(failed.init_done, 1);
  EXPECT_EQ(failed.score_count, 0u);
  EXPECT_EQ(failed.max_dev_limit, 3.0f);
  EXPECT_EQ(failed.mean_dev_limit, 1.0f);
  EXPECT_EQ(bits(failed.limit_gain), bits(0.76f));
  EXPECT_EQ(bits(failed.max_dev_weight), bits(0.28f));
  EXPECT_EQ(bits(failed.mean_dev_weight), bits(0.85f));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(bits(failed.feature_mean[i]), 0u);
    EXPECT_EQ(bits(failed.feature_std[i]), 0u);
  }
  EXPECT_EQ(bits(last_scale), bits(2.12f));

  Buffer b = constant_buffer(1, 2, 3);
  EXPECT_EQ(orvo_anomalydetection_learn(b.data()), ORVO_NOT_ENOUGH_CALL_TO_LEARNING);
}

}  // namespace
