// vibrane-sim end to end: the firmware's console transcript on the
// simulated board, its timing, its failure paths and its exit statuses.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "text_pattern.h"
#include "vibrane_version.h"

namespace run_test {

namespace fs = std::filesystem;

using Result = test_support::Ran;
using test_support::lines_of;
using test_support::run_program;

Result sim(const std::vector<std::string>& args) { return run_program(VIBRANE_SIM, args); }

std::string learning(int i) { return "Learning process (" + std::to_string(i) + ")\r\n"; }

// The similarity of a prediction line, or -1 if the line is not one with number `n`.
int similarity(const std::string& line, int n) {
  static const test_support::Pattern re(R"(Prediction process \((\d+)\), similarity \((\d+)\)\r\n)");
  const auto m = re.match(line);
  if (!m || std::stoi((*m)[1]) != n) return -1;
  return std::stoi((*m)[2]);
}

TEST(Run, VersionNamesTheProject) {
  const Result r = sim({"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("vibrane-sim ") + VIBRANE_VERSION + "\n");
}

TEST(Run, HealthyThenUnbalancedTranscript) {
  const Result r = sim({"--signal", "healthy:15,unbalanced", "--seed", "4", "--lines", "22"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 22u) << r.out;
  EXPECT_EQ(lines[0], "Hello World !!!\r\n");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(1 + i)], learning(i));
  // Buffers 10 to 14 are healthy, from 15 on unbalanced.
  for (int n = 0; n < 11; ++n) {
    const int s = similarity(lines[static_cast<std::size_t>(11 + n)], n);
    ASSERT_GE(s, 0) << lines[static_cast<std::size_t>(11 + n)];
    // (A healthy buffer's similarity depends on where the sensor's updates
    // fall among the firmware's reads; it stays well above any unbalanced.)
    if (n < 5)
      EXPECT_GE(s, 70) << "healthy buffer, line " << n;
    else
      EXPECT_LE(s, 30) << "unbalanced buffer, line " << n;
  }
  EXPECT_NE(r.err.find("limit: 22 lines"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" 5376 samples"), std::string::npos) << r.err;  // 21 buffers of 256
  EXPECT_NE(r.err.find(" 5376 LED toggles"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" 0 bus errors"), std::string::npos) << r.err;
}

// vibrane-sim with `args`, then with polls spinning (--no-fast-forward).
std::pair<Result, Result> with_and_without_skipping(std::vector<std::string> args) {
  Result fast = sim(args);
  args.push_back("--no-fast-forward");
  return {fast, sim(args)};
}

TEST(Run, SkippingPollsChangesNothingTheFirmwareSees) {
  // Every byte on the I2C bus (one buffer of samples) and on the console is
  // the same whether polls spin or skip to the next event.
  const auto [fast, slow] =
      with_and_without_skipping({"--lines", "3", "--seed", "9", "--trace", "i2c", "--cycles-per-access", "16"});
  ASSERT_EQ(fast.status, 0) << fast.err;
  ASSERT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(fast.out, slow.out);
  static const test_support::Pattern stamp(R"(^i2c t=[0-9.]+ s: )", test_support::Pattern::Lines::Each);
  const auto bytes = [](const std::string& err) {
    std::string out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("i2c ", 0) == 0) out += stamp.replace(line, "") + "\n";
    return out;
  };
  const std::string f = bytes(fast.err);
  EXPECT_GT(f.size(), 1536u * 20u);  // 1536 register reads and more
  EXPECT_EQ(f, bytes(slow.err));
}

TEST(Run, SkippingPollsStopsWhereAnInjectedFaultStartsAndEnds) {
  // The bus is held busy from 1.5 ms to 10.5 ms: no model event marks
  // either moment, yet the BUSY wait must end at the same cycle as when
  // every poll runs, and so must all that follows.
  const auto [fast, slow] =
      with_and_without_skipping({"--lines", "3", "--fault", "i2c-busy@time=0.0015,until=0.0105", "--trace", "i2c"});
  ASSERT_EQ(fast.status, 0) << fast.err;
  ASSERT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(fast.out, slow.out);
  EXPECT_EQ(fast.err, slow.err);  // every I2C byte with its time, the summary with its cycles
}

TEST(Run, IdentityMismatchReportsOnceASecondWithoutSampling) {
  const Result r = sim({"--who-am-i", "0x6B", "--seconds", "3.5", "--trace", "uart"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Error: who_am_i not recognized (6b)\r\n"
            "Error: who_am_i not recognized (6b)\r\n"
            "Error: who_am_i not recognized (6b)\r\n");
  // Board time of the first byte of each line, from the UART trace.
  static const test_support::Pattern byte_re(R"(uart t=(\d+\.\d+) s: 0x([0-9A-F]{2}))");
  std::vector<double> starts;
  bool line_start = true;
  for (const auto& byte : byte_re.all(r.err)) {
    if (line_start) starts.push_back(std::stod(byte[1]));
    line_start = byte[2] == "0A";
  }
  ASSERT_EQ(starts.size(), 3u) << r.err;
  EXPECT_GE(starts[0], 1.0);
  EXPECT_LT(starts[0], 1.01);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], 1.0);
    EXPECT_LT(starts[i] - starts[i - 1], 1.01);
  }
  EXPECT_NE(r.err.find(" 0 samples"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" 0 LED toggles"), std::string::npos) << r.err;
}

TEST(Run, LibraryInitFailureIsReportedAndTheFlowGoesOn) {
  const Result r = run_program(VIBRANE_SIM_FMINF, {"--lines", "14"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 14u) << r.out;
  EXPECT_EQ(lines[0], "Hello World !!!\r\n");
  EXPECT_EQ(lines[1], "Error: ORVO not recognized\r\n");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(2 + i)], learning(i));
  EXPECT_GE(similarity(lines[12], 0), 0) << lines[12];
  EXPECT_GE(similarity(lines[13], 1), 0) << lines[13];
}

TEST(Run, ButtonPressSetsExtiLine13AndChangesNothingElse) {
  const Result plain = sim({"--lines", "3"});
  const Result pressed = sim({"--lines", "3", "--press-button", "0.2"});
  ASSERT_EQ(pressed.status, 0) << pressed.err;
  EXPECT_EQ(pressed.out, plain.out);
  EXPECT_NE(pressed.err.find("EXTI lines pending 0x002000"), std::string::npos) << pressed.err;
  EXPECT_EQ(plain.err.find("EXTI"), std::string::npos) << plain.err;
  // The same board time to the cycle: no code ran for the press.
  const auto summary = [](const std::string& err) { return err.substr(0, err.find('\n')); };
  EXPECT_EQ(summary(pressed.err), summary(plain.err));
}

TEST(Run, PllThatNeverLocksStopsInErrorHandler) {
  const Result r = sim({"--fault", "pll-no-lock", "--seconds", "2"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("stopped in Error_Handler"), std::string::npos) << r.err;
}

TEST(Run, MissingAcknowledgeOfOneSampleByteKeepsTheFlowGoing) {
  // Transfer 1 is the identity read, 2 the control write; 3 and on sample.
  const Result r = sim({"--fault", "i2c-nack@transfer=7", "--lines", "12"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), 12u);
  EXPECT_NE(r.err.find(" 1 bus errors"), std::string::npos) << r.err;
}

struct BadCall {
  std::vector<std::string> args;
  const char* message;
};

class BadArguments : public ::testing::TestWithParam<BadCall> {};
TEST_P(BadArguments, FailWithOneLineNamingTheProblem) {
  const Result r = sim(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}
INSTANTIATE_TEST_SUITE_P(
    Run, BadArguments,
    ::testing::Values(
        BadCall{{"--fault", "bogus"}, "bad fault 'bogus'"},
        BadCall{{"--fault", "i2c-sda-stuck@pulses=17"}, "pulses needs 1 to 16"},
        BadCall{{"--fault", "i2c-sda-stuck@time=1"}, "'time' is not a setting of i2c-sda-stuck"},
        BadCall{{"--signal", "wobbly"}, "unknown signal 'wobbly'"}, BadCall{{"--who-am-i", "0x123"}, "not a byte"},
        BadCall{{"--recording", "/nonexistent/rec.csv"}, "/nonexistent/rec.csv"},
        BadCall{{"--lines", "-3"}, "--lines: '-3' is not a whole decimal number"},
        BadCall{{"--seconds", "0"}, "--seconds: '0' is out of range"}, BadCall{{"--trace", "cpu"}, "--trace"},
        BadCall{{"--fault", "i2c-bus-error@phase=stop"}, "phase is address, register, restart or data, not 'stop'"},
        BadCall{{"--fault", "i2c-nack@phase=data"}, "'phase' is not a setting of i2c-nack"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class Recording : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, int rows, int bad_row = -1) {
    std::ostringstream o;
    o << "x,y,z\n";
    for (int i = 0; i < rows; ++i) {
      if (i == bad_row)
        o << "12,oops,3\n";
      else
        o << (i % 50) * 10 - 250 << "," << (i % 7) * 3 << "," << 16000 + (i % 13) << "\n";
    }
    files_.push_back(test_support::write_temp(name + ".csv", o.str()));
    return files_.back();
  }
  ~Recording() override {
    for (const auto& f : files_) fs::remove(f);
  }
  std::vector<fs::path> files_;
};

TEST_F(Recording, EndOfTheRecordingEndsTheRun) {
  // 2826 records are 13.6 s of the sensor's output at 208 Hz: the firmware,
  // sampling a little faster (213 Hz), fills at least 2826 / 256 buffers
  // from them: the ten learning ones and one prediction or more.
  const fs::path p = write("short", 11 * 256 + 10);
  const Result r = sim({"--recording", p.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 12u) << r.out;
  EXPECT_GE(similarity(lines.back(), static_cast<int>(lines.size()) - 12), 0) << lines.back();
  EXPECT_NE(r.err.find("end of the recording after 2826 records"), std::string::npos) << r.err;
}

TEST_F(Recording, BadLineFailsTheRunNamingTheLine) {
  const fs::path p = write("bad", 600, 299);
  const Result r = sim({"--recording", p.string()});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find(":301:"), std::string::npos) << r.err;  // header is line 1
}

// orvo-replay --as-board takes the samples the firmware stores from the
// sensor's updates at vibrane-sim's sampling times. The replay knows those
// times as a mean period; the board's vary by about a microsecond from
// sample to sample, so a few samples near a sensor update differ and a
// similarity can move by tens of points (the detector is that sensitive).
// What holds: the same learning lines, and the same verdict on each
// buffer (a clear anomaly, similarity below 50, or not).
TEST(RealData, SameSimilaritiesAsTheReplayOfTheRecordingAsTheBoardSamplesIt) {
  const fs::path data = fs::path(VIBRANE_SHARED_DATA) / "uci-accelerometer-fan" / "accelerometer.csv";
  if (!fs::exists(data)) GTEST_SKIP() << "no recording at " << data << " (../shared/data is missing)";
  // The fan at 60 % speed: learning from the first configuration, then
  // into the second and the third (values in g, 1/256 g per step, as
  // orvo-replay's documentation reads them).
  const std::vector<std::string> common = {"--scale", "256",     "--columns",
                                           "x,y,z",   "--where", "Rotation Speed Percentage=60"};
  std::vector<std::string> sim_args = {"--recording", data.string(), "--lines", "26"};
  sim_args.insert(sim_args.end(), common.begin(), common.end());
  std::vector<std::string> replay_args = {"--console", "--as-board", "--board", "vibrane-sim", data.string()};
  replay_args.insert(replay_args.end(), common.begin(), common.end());
  const Result s = sim(sim_args);
  const Result r = run_program(ORVO_REPLAY, replay_args);
  ASSERT_EQ(s.status, 0) << s.err;
  ASSERT_EQ(r.status, 0) << r.err;
  const auto sim_lines = lines_of(s.out), replay_lines = lines_of(r.out);
  ASSERT_EQ(sim_lines.size(), 26u);
  ASSERT_GE(replay_lines.size(), 26u);
  for (std::size_t i = 0; i < 26; ++i) {
    if (i < 11) {
      EXPECT_EQ(sim_lines[i], replay_lines[i]);
      continue;
    }
    const int board = similarity(sim_lines[i], static_cast<int>(i) - 11);
    const int replay = similarity(replay_lines[i], static_cast<int>(i) - 11);
    ASSERT_GE(board, 0) << sim_lines[i];
    ASSERT_GE(replay, 0) << replay_lines[i];
    EXPECT_EQ(board < 50, replay < 50) << sim_lines[i] << " against " << replay_lines[i];
  }
  // Not every similarity is 100: the comparison can tell samples apart.
  EXPECT_LT(std::count_if(sim_lines.begin() + 11, sim_lines.end(),
                          [](const std::string& l) { return l.find("similarity (100)") != std::string::npos; }),
            15);
}

}  // namespace run_test
