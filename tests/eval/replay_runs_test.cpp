// orvo-replay's learning never spans runs unless asked to, its --where
// takes the conditions orvo-eval takes, and it names its version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "vibrane_version.h"

namespace replay_runs_test {

using test_support::lines_of;
using test_support::Ran;
using test_support::run_program;

const std::string kReplay = ORVO_REPLAY;

// `buffers` buffers of the run `run`, as CSV lines run,x,y,z.
std::string run_of(const std::string& run, int buffers, int seed) {
  std::string text;
  for (int b = 0; b < buffers; ++b) {
    for (int j = 0; j < 256; ++j) {
      const int w = (j * 37 + (seed + b) * 11) % 41 - 20;
      text += run + "," + std::to_string(100 + w) + "," + std::to_string(-50 + w + (seed + b) % 5) + "," +
              std::to_string(256 + j % 9) + "\n";
    }
  }
  return text;
}

const std::string kTwoRuns = "run,x,y,z\n" + run_of("a", 10, 0) + run_of("b", 5, 40);

TEST(ReplayRuns, LearningThatWouldSpanTwoRunsIsAnError) {
  const Ran r = run_program(kReplay, {"--learn", "12", "--run-column", "run", "-"}, {.input = kTwoRuns});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "orvo-replay: error: <stdin>: learning from 12 buffers would take them from more than one run: run a "
            "(from line 2) and run b (from line 2562); learn from fewer buffers, or give --learn-across-runs to "
            "learn across runs\n");
}

TEST(ReplayRuns, LearningAcrossRunsWhenAskedTo) {
  const Ran r =
      run_program(kReplay, {"--learn", "12", "--run-column", "run", "--learn-across-runs", "-"}, {.input = kTwoRuns});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[12].substr(0, lines[12].find(",learn")), "11,2818,b");
  EXPECT_EQ(lines[13].substr(0, lines[13].find(",detect")), "12,3074,b");
  // Within one run, learning goes as before.
  const Ran within = run_program(kReplay, {"--learn", "10", "--run-column", "run", "-"}, {.input = kTwoRuns});
  EXPECT_EQ(within.status, 0) << within.err;
  EXPECT_EQ(within.err, "");
}

TEST(ReplayWhere, TakesComparisonsAndOr) {
  const std::string three = "run,x,y,z\n" + run_of("a", 10, 0) + run_of("b", 1, 40) + run_of("c", 1, 80);
  const Ran all = run_program(kReplay, {"-"}, {.input = three});
  const Ran picked = run_program(kReplay, {"--where", "run=a or run=c", "-"}, {.input = three});
  const Ran not_b = run_program(kReplay, {"--where", "run!=b", "-"}, {.input = three});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(picked.status, 0) << picked.err;
  const auto every = lines_of(all.out);
  const auto some = lines_of(picked.out);
  ASSERT_EQ(every.size(), 13u);
  ASSERT_EQ(some.size(), 12u);
  // Buffer 11 of the whole input is run c's, the 11th once b is left out.
  EXPECT_EQ(some[11].substr(some[11].find(",detect")), every[12].substr(every[12].find(",detect")));
  EXPECT_EQ(not_b.out, picked.out);
}

TEST(ReplayVersion, NamesTheProjectVersion) {
  for (const char* tool : {ORVO_REPLAY, ORVO_DEMO_RECORDING}) {
    const Ran r = run_program(tool, {"--version"});
    EXPECT_EQ(r.status, 0);
    const std::string name = std::string(tool).substr(std::string(tool).rfind('/') + 1);
    EXPECT_EQ(r.out, name + " " + VIBRANE_VERSION + "\n");
  }
}

}  // namespace replay_runs_test
