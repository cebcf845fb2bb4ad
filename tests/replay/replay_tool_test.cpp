// orvo-replay end to end: output formats, explanations, options, bad input,
// the demo recording and the recorded fan.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "orvo_internal.h"
#include "orvo_math.h"
#include "run_program.h"

namespace {

using test_support::Ran;
using test_support::read_file;
using test_support::run_program;
using test_support::write_temp;

using Sample = std::array<int, 3>;
using Buffer = std::array<float, DATA_INPUT_USER * AXIS_NUMBER>;

const std::string kReplay = ORVO_REPLAY;

// Samples of `buffers` buffers that wander a little from buffer to buffer,
// with a wider swing from buffer `shift_from` on.
std::vector<Sample> machine(int buffers, int shift_from = 1 << 30, bool x_silent = false) {
  std::vector<Sample> s;
  for (int b = 0; b < buffers; ++b) {
    const int swing = b >= shift_from ? 60 : 0;
    for (int j = 0; j < DATA_INPUT_USER; ++j) {
      const int w = (j * 37 + b * 11) % 41 - 20;  // -20..20
      const int x = x_silent ? 0 : 100 + w + (b % 3) + ((j % 50 == 7) ? swing : 0);
      const int y = -50 + (w * 3) / 2 + (b * 7) % 5 + ((j % 40 == 3) ? swing : 0);
      const int z = 256 + (j % 9) - 4 + (b % 2);
      s.push_back({x, y, z});
    }
  }
  return s;
}

std::string csv(const std::vector<Sample>& samples, const std::string& header = "x,y,z") {
  std::ostringstream o;
  if (!header.empty()) o << header << "\n";
  for (const Sample& s : samples) o << s[0] << "," << s[1] << "," << s[2] << "\n";
  return o.str();
}

Buffer buffer_of(const std::vector<Sample>& samples, std::size_t b) {
  Buffer buf{};
  for (std::size_t j = 0; j < DATA_INPUT_USER; ++j)
    for (std::size_t a = 0; a < 3; ++a) buf[j * 3 + a] = static_cast<float>(samples[b * DATA_INPUT_USER + j][a]);
  return buf;
}

// What the library itself answers for every buffer, as the firmware calls it.
struct Expected {
  std::vector<uint8_t> learn_status;
  std::vector<uint8_t> detect_status;
  std::vector<uint8_t> similarity;
  std::vector<std::array<float, 6>> deviations;
};

Expected library_on(const std::vector<Sample>& samples, std::size_t learn) {
  Expected e;
  orvo_anomalydetection_init();
  const std::size_t buffers = samples.size() / DATA_INPUT_USER;
  for (std::size_t b = 0; b < buffers; ++b) {
    Buffer buf = buffer_of(samples, b);
    if (b < learn) {
      e.learn_status.push_back(orvo_anomalydetection_learn(buf.data()));
      continue;
    }
    uint8_t sim = 0;
    e.detect_status.push_back(orvo_anomalydetection_detect(buf.data(), &sim));
    e.similarity.push_back(sim);
    std::array<float, 6> dev{};
    orvo::deviations(&axis_features[0][0], detector_state.feature_mean, detector_state.feature_std, dev.data());
    e.deviations.push_back(dev);
  }
  return e;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    f.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return f;
    start = comma + 1;
  }
}

const char* name(uint8_t status) {
  switch (status) {
    case ORVO_NOT_ENOUGH_CALL_TO_LEARNING: return "ORVO_NOT_ENOUGH_CALL_TO_LEARNING";
    case ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE: return "ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE";
    case ORVO_OK: return "ORVO_OK";
    default: return "?";
  }
}

// The CSV that orvo-replay should print, from the library's own answers.
std::string expected_csv(const Expected& e) {
  std::string out = "buffer,line,phase,status,similarity\n";
  std::size_t index = 0;
  for (uint8_t st : e.learn_status) {
    out += std::to_string(index) + "," + std::to_string(2 + index * DATA_INPUT_USER) + ",learn," + name(st) + ",\n";
    ++index;
  }
  for (std::size_t d = 0; d < e.detect_status.size(); ++d, ++index) {
    out += std::to_string(index) + "," + std::to_string(2 + index * DATA_INPUT_USER) + ",detect," +
           name(e.detect_status[d]) + "," + std::to_string(e.similarity[d]) + "\n";
  }
  return out;
}

TEST(ReplayOutput, CsvGivesOneLinePerBufferWithTheLibrarysAnswers) {
  const auto samples = machine(14, 11);
  const std::string path = write_temp("csv.csv", csv(samples));
  for (std::size_t learn : {10u, 3u}) {
    SCOPED_TRACE("--learn " + std::to_string(learn));
    const Expected e = library_on(samples, learn);
    const Ran r = run_program(kReplay, {"--learn", std::to_string(learn), path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_csv(e));
    if (learn == 10) {
      // Sanity of the fixture: the shifted buffers score lower than the rest.
      ASSERT_EQ(e.similarity.size(), 4u);
      EXPECT_GT(e.similarity[0], e.similarity[2]);
      EXPECT_EQ(r.err, "");
    } else {
      // Too little learning: every detection is refused with 255.
      for (std::size_t d = 0; d < e.similarity.size(); ++d) {
        EXPECT_EQ(e.detect_status[d], ORVO_NOT_ENOUGH_CALL_TO_LEARNING);
        EXPECT_EQ(e.similarity[d], 255);
      }
      EXPECT_NE(r.err.find("warning: detection needs at least 10 learnt buffers"), std::string::npos) << r.err;
    }
  }
}

TEST(ReplayOutput, ConsoleLinesAreTheFirmwaresBytes) {
  const auto samples = machine(13, 11);
  const Expected e = library_on(samples, 10);
  std::string want = "Hello World !!!\r\n";
  for (int i = 0; i < 10; ++i) want += "Learning process (" + std::to_string(i) + ")\r\n";
  for (std::size_t d = 0; d < e.similarity.size(); ++d) {
    want += "Prediction process (" + std::to_string(d) + "), similarity (" + std::to_string(e.similarity[d]) + ")\r\n";
  }
  const Ran r = run_program(kReplay, {"--console", "-"}, {.input = csv(samples)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
}

TEST(ReplayOutput, ConsoleAnnouncesALearningBufferBeforeItIsSampled) {
  // The firmware prints "Learning process (n)" and then fills the buffer:
  // with input for only 4 learning buffers the fifth is still announced.
  const Ran r = run_program(kReplay, {"--console", "-"}, {.input = csv(machine(4))});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Hello World !!!\r\nLearning process (0)\r\nLearning process (1)\r\nLearning process (2)\r\n"
            "Learning process (3)\r\nLearning process (4)\r\n");
  EXPECT_NE(r.err.find("only 4 complete buffers, all used for learning"), std::string::npos) << r.err;
}

TEST(ReplayOutput, FailedInitIsReportedAndTheRunGoesOn) {
  // With a broken _fminf the self-test fails: the firmware prints its error
  // line after the greeting and carries on; the library still works.
  const auto samples = machine(11);
  const Expected e = library_on(samples, 10);
  std::string want = "Hello World !!!\r\nError: ORVO not recognized\r\n";
  for (int i = 0; i < 10; ++i) want += "Learning process (" + std::to_string(i) + ")\r\n";
  want += "Prediction process (0), similarity (" + std::to_string(e.similarity[0]) + ")\r\n";
  const Ran console = run_program(ORVO_REPLAY_BAD_FMINF, {"--console", "-"}, {.input = csv(samples)});
  EXPECT_EQ(console.status, 0) << console.err;
  EXPECT_EQ(console.out, want);

  const Ran table = run_program(ORVO_REPLAY_BAD_FMINF, {"-"}, {.input = csv(samples)});
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.out, expected_csv(e));
  EXPECT_EQ(table.err, "orvo-replay: warning: library init returned ORVO_COMPILER_ERROR\n");
}

TEST(ReplayOutput, StandardInputGivesTheSameAsAFile) {
  const auto samples = machine(12);
  const std::string text = csv(samples);
  const Ran from_file = run_program(kReplay, {write_temp("same.csv", text)});
  const Ran from_stdin = run_program(kReplay, {"-"}, {.input = text});
  EXPECT_EQ(from_file.status, 0);
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(from_stdin.out, from_file.out);
}

// A file of a few megabytes is read ahead on worker threads in chunks: the
// same answers as the library's, as from standard input, and a bad line far
// into it is still the one named.
TEST(ReplayInput, LongFileReadAheadGivesTheLibrarysAnswers) {
  const auto samples = machine(900, 600);
  const std::string text = csv(samples);
  ASSERT_GT(text.size(), 2u << 20);  // more than two chunks of the read-ahead
  const Ran from_file = run_program(kReplay, {write_temp("long.csv", text)});
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(from_file.out, expected_csv(library_on(samples, 10)));
  const Ran from_stdin = run_program(kReplay, {"-"}, {.input = text});
  EXPECT_EQ(from_stdin.out, from_file.out);

  std::string bad = text;
  const std::size_t at = bad.find('\n', bad.size() * 3 / 4);  // ends line N
  const auto line = static_cast<std::size_t>(std::count(bad.begin(), bad.begin() + static_cast<long>(at), '\n')) + 2;
  bad.insert(at + 1, "1,2\n7,8,x\n");
  const std::string path = write_temp("long_bad.csv", bad);
  const Ran failed = run_program(kReplay, {path});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "orvo-replay: error: " + path + ":" + std::to_string(line) + ": expected 3 columns, found 2\n");
}

TEST(ReplayExplain, GivesTheDeviationsThatDetectionUsed) {
  // The x axis is 0 in every buffer: its learnt spread is 0, so detection
  // takes its two deviations as exactly 100; the other four are the
  // library's own.
  const auto samples = machine(13, 11, /*x_silent=*/true);
  const Expected e = library_on(samples, 10);
  const Ran r = run_program(kReplay, {"--explain", "-"}, {.input = csv(samples)});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "buffer,line,phase,status,similarity,dev_x1,dev_x2,dev_y1,dev_y2,dev_z1,dev_z2");
  EXPECT_EQ(lines[1], "0,2,learn,ORVO_NOT_ENOUGH_CALL_TO_LEARNING,,,,,,,");
  for (std::size_t d = 0; d < 3; ++d) {
    const auto f = fields_of(lines[11 + d]);
    ASSERT_EQ(f.size(), 11u) << lines[11 + d];
    EXPECT_EQ(f[4], std::to_string(e.similarity[d]));
    EXPECT_EQ(f[5], "100");
    EXPECT_EQ(f[6], "100");
    for (std::size_t i = 0; i < 6; ++i) {
      float v = 0;
      const auto res = std::from_chars(f[5 + i].data(), f[5 + i].data() + f[5 + i].size(), v);
      ASSERT_TRUE(res.ec == std::errc() && res.ptr == f[5 + i].data() + f[5 + i].size()) << f[5 + i];
      EXPECT_EQ(std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(e.deviations[d][i])) << "deviation " << i;
    }
  }
}

TEST(ReplayOptions, ScaledColumnsGiveTheSameAsRawReadings) {
  // The same motion in g (1/256 g per step) with a time stamp and a label in
  // front, separated by semicolons with decimal commas.
  const auto samples = machine(12);
  std::ostringstream g;
  g << "time;label;ax;ay;az\n";
  char buf[64];
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::string row = std::to_string(i) + ";run a";
    for (int a = 0; a < 3; ++a) {
      std::snprintf(buf, sizeof buf, ";%.6f", samples[i][static_cast<std::size_t>(a)] / 256.0);
      std::string v = buf;
      for (char& c : v)
        if (c == '.') c = ',';
      row += v;
    }
    g << row << "\n";
  }
  const Ran raw = run_program(kReplay, {"-"}, {.input = csv(samples)});
  const Ran scaled = run_program(kReplay, {"--scale", "256", "--columns", "ax,ay,az", "-"}, {.input = g.str()});
  const Ran by_index = run_program(kReplay, {"--scale", "256", "--columns", "3,4,5", "-"}, {.input = g.str()});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(scaled.status, 0) << scaled.err;
  EXPECT_EQ(by_index.status, 0) << by_index.err;
  EXPECT_EQ(scaled.out, raw.out);
  EXPECT_EQ(by_index.out, raw.out);
}

TEST(ReplayOptions, RunColumnKeepsBuffersWithinARun) {
  // Run "a": 10 buffers and 10 samples more; run "b": 2 buffers.
  auto a = machine(10);
  const auto extra = machine(1);
  a.insert(a.end(), extra.begin(), extra.begin() + 10);
  const auto b = machine(2);
  std::string text = "run,x,y,z\n";
  auto row = [](const std::string& run, const Sample& s) {
    return run + "," + std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]) + "\n";
  };
  for (const Sample& s : a) text += row("a", s);
  for (const Sample& s : b) text += row("b", s);
  const Ran r = run_program(kReplay, {"--run-column", "run", "-"}, {.input = text});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "buffer,line,run,phase,status,similarity");
  EXPECT_EQ(fields_of(lines[10])[2], "a");
  // Run b's first buffer starts at its first line, not inside run a's rest.
  const std::size_t b_first = 2 + a.size();
  EXPECT_EQ(lines[11].substr(0, lines[11].find(",detect")), "10," + std::to_string(b_first) + ",b");
  EXPECT_EQ(r.err, "orvo-replay: warning: <stdin>: run a ends with 10 samples (lines " + std::to_string(b_first - 10) +
                       " to " + std::to_string(b_first - 1) +
                       ") that do not fill a buffer of 256 samples; they were not scored\n");
}

TEST(ReplayInput, TrailingPartialBufferIsReported) {
  auto samples = machine(12);
  samples.resize(samples.size() - 100);  // 11 buffers and 156 samples
  const std::string path = write_temp("partial.csv", csv(samples));
  const Ran r = run_program(kReplay, {path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out).size(), 12u);
  const std::size_t first = 2 + 11 * DATA_INPUT_USER;
  EXPECT_EQ(r.err, "orvo-replay: warning: " + path + ": the last 156 samples (lines " + std::to_string(first) + " to " +
                       std::to_string(first + 155) + ") do not fill a buffer of 256 samples and were not scored\n");
}

struct BadRun {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string err;  // the whole of standard error
};

TEST(ReplayInput, BadInputGivesOneErrorLineAndNoOutput) {
  std::string bad_line = csv(machine(2));
  bad_line += "1,abc,3\n";
  std::string bad_range = csv(machine(1));
  bad_range += "1,2,-40000\n";
  const std::vector<BadRun> cases = {
      {"not_a_number", {"-"}, bad_line, 2, "orvo-replay: error: <stdin>:514: column 2 (y): 'abc' is not a number\n"},
      {"out_of_range",
       {"-"},
       bad_range,
       2,
       "orvo-replay: error: <stdin>:258: column 3 (z): '-40000' is outside -32768..32767\n"},
      {"columns", {"-"}, "x,y,z\n1,2\n", 2, "orvo-replay: error: <stdin>:2: expected 3 columns, found 2\n"},
      {"missing_file",
       {"/nonexistent/rec.csv"},
       "",
       2,
       "orvo-replay: error: /nonexistent/rec.csv: cannot open: No such file or directory\n"},
      {"too_short",
       {"-"},
       csv(std::vector<Sample>(100, Sample{1, 2, 3})),
       2,
       "orvo-replay: error: <stdin>: no complete buffer of 256 samples in the input (100 samples)\n"},
      {"scale_zero",
       {"--scale", "0", "-"},
       "",
       2,
       "orvo-replay: error: the scale must be a positive finite number, got 0\n"},
      {"two_columns",
       {"--columns", "1,2", "-"},
       "",
       2,
       "orvo-replay: error: three columns are needed for x, y, z, got 2\n"},
      {"where_without_value",
       {"--where", "speed", "-"},
       "",
       2,
       "orvo-replay: error: filter 'speed' is not COLUMN=VALUE\n"},
  };
  for (const BadRun& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = run_program(kReplay, c.args, {.input = c.input});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ReplayInput, BadOptionsGiveOneErrorLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"--learn", "ten", "-"},
      {"--learn", "-1", "-"},
      {"--explain", "--console", "-"},
      {"--learn", "0x10", "-"},
      {"--limit", "-1", "-"},
      {"--skip", "-1", "-"},
      {"--limit", "0", "-"},
      {"--scale", "x", "-"},
      {"--bogus", "-"},
      {},
      {"--board", "vibrane-sim", "-"},  // needs --as-board
      {"--as-board", "--board", "qemu", "-"},
      {"--as-board", "--recording-rate", "0", "-"},
      {"--as-board", "--run-column", "1", "-"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Ran r = run_program(kReplay, args, {.input = csv(machine(11))});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("orvo-replay: error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(DemoRecording, HealthyScoresHighAndTheUnbalanceIsCaught) {
  const std::string path = write_temp("demo.csv", "");
  const Ran gen = run_program(ORVO_DEMO_RECORDING, {"-o", path});
  ASSERT_EQ(gen.status, 0) << gen.err;
  const Ran again = run_program(ORVO_DEMO_RECORDING, {});
  EXPECT_EQ(again.out, read_file(path)) << "the demo recording is not deterministic";
  EXPECT_EQ(lines_of(again.out).size(), 1u + 50u * DATA_INPUT_USER);

  const Ran r = run_program(kReplay, {path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 51u);
  std::vector<int> sim;
  for (std::size_t i = 11; i < lines.size(); ++i) {
    const auto f = fields_of(lines[i]);
    ASSERT_EQ(f[2], "detect");
    ASSERT_EQ(f[3], "ORVO_OK");
    sim.push_back(std::stoi(f[4]));
  }
  for (std::size_t d = 0; d < 20; ++d) EXPECT_GE(sim[d], 90) << "healthy buffer " << d;
  for (std::size_t d = 35; d < 40; ++d) EXPECT_LE(sim[d], 10) << "unbalanced buffer " << d - 20;

  const Ran console = run_program(kReplay, {"--console", path});
  ASSERT_EQ(console.status, 0);
  const auto clines = lines_of(console.out);
  ASSERT_EQ(clines.size(), 51u);
  EXPECT_EQ(clines.back(), "Prediction process (39), similarity (" + std::to_string(sim.back()) + ")\r");
}

// The recorded fan: learn from the first 10 buffers of the balanced run
// (configuration 1) at one speed, then score the rest of that run and the
// runs with weights perpendicular (2) and opposite (3) at the same speed.
TEST(FanRecording, OppositeWeightsScoreBelowTheBalancedRun) {
  const std::string fan = std::string(FAN_DATA_DIR) + "/uci-accelerometer-fan/accelerometer.csv";
  struct stat st {};
  if (::stat(fan.c_str(), &st) != 0) GTEST_SKIP() << "the fan recording is not there: " << fan;

  // From 35 % of full speed up, every buffer of the run with opposite
  // weights scores below the balanced run's remaining buffer, and from 40 %
  // up it scores 0 while the balanced run scores 84 or more. Below 35 % the
  // recording does not separate them, and the perpendicular weights do not
  // separate reliably at any speed.
  for (int speed = 35; speed <= 100; speed += 5) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    const Ran r =
        run_program(kReplay, {"--scale", "256", "--where", "Rotation Speed Percentage=" + std::to_string(speed),
                              "--run-column", "Sensor Configuration", fan});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u + 3u * 11u);
    int balanced = -1;
    int worst_opposite = -1;
    int perpendicular = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto f = fields_of(lines[i]);
      if (f[3] != "detect") continue;
      ASSERT_EQ(f[4], "ORVO_OK");
      const int s = std::stoi(f[5]);
      if (f[2] == "1") balanced = s;
      if (f[2] == "2") ++perpendicular;
      if (f[2] == "3") worst_opposite = std::max(worst_opposite, s);
    }
    EXPECT_EQ(perpendicular, 11);
    EXPECT_LT(worst_opposite, balanced);
    if (speed >= 40) {
      EXPECT_GE(balanced, 80);
      EXPECT_EQ(worst_opposite, 0);
    }
    // Each run of 3000 samples leaves 184 unscored, and that is said.
    EXPECT_NE(r.err.find("run 1 ends with 184 samples"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

TEST(ReplayOptions, RunColumnChangingOnEveryLineKeepsFewWarnings) {
  // 11 buffers of run "a", then 5000 runs of one sample each: every one
  // of them ends with a partial buffer.
  std::string text = "run,x,y,z\n";
  for (const Sample& s : machine(11))
    text += "a," + std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]) + "\n";
  for (int i = 0; i < 5000; ++i) text += "r" + std::to_string(i) + ",1,2,3\n";
  const Ran r = run_program(kReplay, {"--run-column", "run", "-"}, {.input = text});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 12u) << r.err;  // the first ten, a count, the latest
  EXPECT_NE(lines[0].find("run r0 ends with 1 sample"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[10], "orvo-replay: warning: <stdin>: 4989 more warnings like these were counted and not shown");
  EXPECT_NE(lines[11].find("run r4999 ends the input with 1 sample"), std::string::npos) << lines[11];
}

TEST(ReplayOptions, LeadingZeroIsDecimal) {
  const std::string input = csv(machine(12));
  const Ran ten = run_program(kReplay, {"--learn", "10", "-"}, {.input = input});
  const Ran padded = run_program(kReplay, {"--learn", "010", "-"}, {.input = input});
  ASSERT_EQ(ten.status, 0) << ten.err;
  ASSERT_EQ(padded.status, 0) << padded.err;
  EXPECT_EQ(padded.out, ten.out);  // ten buffers learnt, never octal eight
}

TEST(ReplayInput, ControlBytesOfHeaderNamesAreEscaped) {
  std::string text = csv(machine(1), std::string("x,y\x1b[2J\0q", 9) + ",z");
  text += "1,abc,3\n";
  const Ran r = run_program(kReplay, {"-"}, {.input = text});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "orvo-replay: error: <stdin>:258: column 2 (y\\x1b[2J\\x00q): 'abc' is not a number\n");
}

}  // namespace
