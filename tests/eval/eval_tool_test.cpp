// orvo-eval end to end: its three formats, what it says about groups it
// cannot score, its refusals, and the recorded fan against orvo-replay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "vibrane_version.h"

namespace eval_tool_test {

using test_support::lines_of;
using test_support::Ran;
using test_support::run_program;
using test_support::write_temp;

const std::string kEval = ORVO_EVAL;
const std::string kReplay = ORVO_REPLAY;
const std::string kFan = std::string(FAN_DATA_DIR) + "/uci-accelerometer-fan/accelerometer.csv";

// The comma-separated fields of one line (without its line end).
std::vector<std::string> fields_of(const std::string& line) {
  const std::string text = line.substr(0, line.find('\n'));
  std::vector<std::string> f;
  std::istringstream in(text);
  for (std::string field; std::getline(in, field, ',');) f.push_back(field);
  if (text.empty() || text.back() == ',') f.emplace_back();
  return f;
}

// `buffers` buffers as CSV lines KEY,CFG,x,y,z: a steady motion, and with
// `swing` a wide swing on y.
std::string buffers_of(const std::string& key, int cfg, int buffers, bool swing, int seed) {
  std::string text;
  for (int b = 0; b < buffers; ++b) {
    for (int j = 0; j < 256; ++j) {
      const int w = (j * 37 + (seed + b) * 11) % 41 - 20;
      const int x = 100 + w + (seed + b) % 3;
      const int y = -50 + (w * 3) / 2 + ((seed + b) * 7) % 5 + (swing && j % 40 == 3 ? 90 : 0);
      const int z = 256 + j % 9 - 4 + (seed + b) % 2;
      text += key + "," + std::to_string(cfg) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
              std::to_string(z) + "\n";
    }
  }
  return text;
}

// Speeds 10 and 20: eleven buffers of the balanced configuration 1, then
// three of configuration 2, which swings; speed 30 has five buffers only.
// Made once: each case of EvalRefuses takes it when the cases are listed,
// at every run of this program (one per test under CTest).
const std::string& machine() {
  static const std::string text = [] {
    std::string t = "speed,cfg,x,y,z\n";
    for (int speed : {10, 20}) {
      t += buffers_of(std::to_string(speed), 1, 11, false, speed);
      t += buffers_of(std::to_string(speed), 2, 3, true, speed + 50);
    }
    t += buffers_of("30", 1, 5, false, 30);
    return t;
  }();
  return text;
}

const std::vector<std::string> kGrouped = {"--group", "speed", "--normal", "cfg=1"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(EvalOutput, CsvHasOneRowPerLabelOfEachScoredGroup) {
  const Ran r = run_program(kEval, with(kGrouped, {"--csv", "-"}), {.input = machine()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "speed,cfg,role,buffers,mean,median,min,max,at_or_below_50,auc\n");
  for (std::size_t i = 1; i < 5; ++i) {
    const auto f = fields_of(lines[i]);
    ASSERT_EQ(f.size(), 10u) << lines[i];
    EXPECT_EQ(f[0], i < 3 ? "10" : "20");
    EXPECT_EQ(f[1], i % 2 == 1 ? "1" : "2");
    EXPECT_EQ(f[2], i % 2 == 1 ? "normal" : "other");
    // Learning takes ten of the eleven balanced buffers; one is scored.
    EXPECT_EQ(f[3], i % 2 == 1 ? "1" : "3");
    EXPECT_EQ(f[9].empty(), i % 2 == 1) << "AUC only for the other label";
  }
  // The short group is named, and the run goes on.
  EXPECT_EQ(r.err, "orvo-eval: warning: group speed=30: 5 normal buffers, 10 needed to learn; not scored\n");
}

TEST(EvalOutput, TableAndJsonGiveTheSameFiguresAsCsv) {
  const Ran csv = run_program(kEval, with(kGrouped, {"--csv", "-"}), {.input = machine()});
  const Ran table = run_program(kEval, with(kGrouped, {"-"}), {.input = machine()});
  const Ran json = run_program(kEval, with(kGrouped, {"--json", "-"}), {.input = machine()});
  ASSERT_EQ(csv.status, 0);
  ASSERT_EQ(table.status, 0);
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(table.err, csv.err);
  const auto rows = lines_of(csv.out);
  const auto table_lines = lines_of(table.out);
  ASSERT_EQ(table_lines.size(), rows.size());
  EXPECT_EQ(table_lines[0], "speed  cfg         buffers   mean  median  min  max    <=50    AUC\n");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto f = fields_of(rows[i]);
    const std::string& line = table_lines[i];
    EXPECT_EQ(line.rfind(f[0] + "     " + f[1], 0), 0u) << line;
    EXPECT_EQ(line.find(" (normal)") != std::string::npos, f[2] == "normal") << line;
    char mean[32];
    std::snprintf(mean, sizeof mean, " %.1f ", std::stod(f[4]));
    EXPECT_NE(line.find(mean), std::string::npos) << line << " lacks" << mean;
    // Each figure of the CSV stands in the JSON, written the same way.
    const std::string label = "{\"label\": \"" + f[1] + "\", \"role\": \"" + f[2] + "\", \"buffers\": " + f[3] +
                              ", \"mean\": " + f[4] + ", \"median\": " + f[5] + ", \"min\": " + f[6] +
                              ", \"max\": " + f[7] + ", \"at_or_below\": " + f[8] +
                              ", \"refused\": 0, \"auc\": " + (f[9].empty() ? "null" : f[9]) + "}";
    EXPECT_NE(json.out.find(label), std::string::npos) << label << "\nnot in\n" << json.out;
  }
  EXPECT_NE(json.out.find("\"not_scored\": [\n    {\"group\": {\"speed\": \"30\"}, \"normal_buffers\": 5}\n  ]"),
            std::string::npos)
      << json.out;
}

TEST(EvalOutput, TheSwingIsCaughtAtEverySpeed) {
  const Ran r = run_program(kEval, with(kGrouped, {"--csv", "--threshold", "100", "-"}), {.input = machine()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(fields_of(rows[0])[8], "at_or_below_100");
  for (std::size_t i : {2u, 4u}) {
    const auto f = fields_of(rows[i]);
    EXPECT_EQ(f[9], "1") << "the swinging buffers score below the balanced one: " << rows[i];
    EXPECT_EQ(f[8], "1") << "every similarity is at or below 100";
  }
}

const std::string kTwoRuns = "run,cfg,x,y,z\n" + buffers_of("a", 1, 6, false, 0) + buffers_of("b", 1, 6, false, 9);

// A command orvo-eval refuses, on machine() unless `input` says otherwise.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // the whole of standard error; empty: one error line
  std::string input = machine();
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class EvalRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(EvalRefuses, WithOneLineAndNoOutput) {
  const Refusal& c = GetParam();
  const Ran r = run_program(kEval, c.args, {.input = c.input});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  if (!c.err.empty()) {
    EXPECT_EQ(r.err, c.err);
  } else {
    EXPECT_EQ(r.err.rfind("orvo-eval: error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, EvalRefuses,
    ::testing::ValuesIn(std::vector<Refusal>{
        {"unknown_group_column",
         {"--group", "speeed", "--normal", "cfg=1", "-"},
         1,
         "orvo-eval: error: <stdin>:1: --group: no column named 'speeed' in the header\n"},
        {"unknown_label_column",
         {"--label", "kind", "--normal", "cfg=1", "-"},
         1,
         "orvo-eval: error: <stdin>:1: --label: no column named 'kind' in the header\n"},
        {"condition_without_value",
         {"--normal", "cfg", "-"},
         2,
         "orvo-eval: error: --normal 'cfg' is not COLUMN=VALUE\n"},
        {"condition_on_unknown_column",
         {"--normal", "cgf=1", "-"},
         1,
         "orvo-eval: error: <stdin>:1: --normal on 'cgf': no column named 'cgf' in the header\n"},
        {"two_columns_and_no_label",
         {"--normal", "cfg=1 and speed<30", "-"},
         2,
         "orvo-eval: error: --normal names more than one column ('cfg', 'speed'): say with --label which one "
         "labels the buffers\n"},
        {"empty_selection",
         {"--where", "speed=40", "--normal", "cfg=1", "-"},
         1,
         "orvo-eval: error: <stdin>: no samples pass the filters (8449 lines read)\n"},
        {"nothing_normal", {"--normal", "cfg=3", "-"}, 1, "orvo-eval: error: no buffer meets --normal 'cfg=3'\n"},
        {"no_group_can_learn",
         {"--group", "speed", "--normal", "cfg=1", "--where", "speed=30", "-"},
         1,
         "orvo-eval: warning: group speed=30: 5 normal buffers, 10 needed to learn; not scored\n"
         "orvo-eval: error: no group has the 10 normal buffers that learning needs\n"},
        {"learning_across_runs",
         {"--normal", "cfg=1", "--run-column", "run", "-"},
         1,
         "orvo-eval: error: group all: learning from 10 buffers would take them from more than one run: run a "
         "(from <stdin>:2) and run b (from <stdin>:1538); learn from fewer buffers, or give --learn-across-runs to "
         "learn across runs\n",
         kTwoRuns},
        {"too_short",
         {"--normal", "cfg=1", "-"},
         1,
         "orvo-eval: error: no complete buffer of 256 samples in the input (1 samples)\n",
         "speed,cfg,x,y,z\n1,1,1,2,3\n"},
        {"missing_file",
         {"--normal", "cfg=1", "/nonexistent/rec.csv"},
         1,
         "orvo-eval: error: /nonexistent/rec.csv: cannot open: No such file or directory\n"},
        {"stdin_twice",
         {"--normal", "cfg=1", "-", "-"},
         2,
         "orvo-eval: error: standard input ('-') can be read only once\n"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(BadOptions, EvalRefuses,
                         ::testing::ValuesIn(std::vector<Refusal>{
                             {"learn_below_ten", {"--normal", "cfg=1", "--learn", "9", "-"}, 2, ""},
                             {"threshold_above_100", {"--normal", "cfg=1", "--threshold", "101", "-"}, 2, ""},
                             {"csv_and_json", {"--normal", "cfg=1", "--csv", "--json", "-"}, 2, ""},
                             {"no_normal_condition", {"-"}, 2, ""},
                             {"no_recording", {"--normal", "cfg=1"}, 2, ""},
                             {"unknown_option", {"--normal", "cfg=1", "--bogus", "-"}, 2, ""},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EvalInput, LearningAcrossRunsWhenAskedTo) {
  const Ran r =
      run_program(kEval, {"--normal", "cfg=1", "--run-column", "run", "--learn-across-runs", "-"}, {.input = kTwoRuns});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(EvalInput, SeveralRecordingsAddUpAndAreRunsOfTheirOwn) {
  const std::string one = write_temp("one.csv", "speed,cfg,x,y,z\n" + buffers_of("10", 1, 6, false, 0));
  const std::string two = write_temp("two.csv", "speed,cfg,x,y,z\n" + buffers_of("10", 1, 6, false, 6));
  const Ran refused = run_program(kEval, {"--normal", "cfg=1", one, two});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "orvo-eval: error: group all: learning from 10 buffers would take them from more than one "
            "run: " +
                one + " and " + two + "; learn from fewer buffers, or give --learn-across-runs to learn across runs\n");
  const Ran allowed = run_program(kEval, {"--normal", "cfg=1", "--learn-across-runs", "--csv", one, two});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  const auto rows = lines_of(allowed.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(fields_of(rows[1])[2], "2") << "twelve buffers, ten learnt: " << rows[1];
}

TEST(EvalVersion, NamesTheProjectVersion) {
  const Ran r = run_program(kEval, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("orvo-eval ") + VIBRANE_VERSION + "\n");
}

std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The recorded fan: at every speed, orvo-eval's figures are those of
// orvo-replay's answers for that speed, and they separate the opposite
// weights (configuration 3) from 40 % of full speed up.
TEST(EvalFan, AgreesWithOrvoReplayAndSeparatesTheOppositeWeights) {
  struct stat st {};
  if (::stat(kFan.c_str(), &st) != 0) GTEST_SKIP() << "the fan recording is not there: " << kFan;
  const Ran r = run_program(kEval, {"--scale", "256", "--group", "Rotation Speed Percentage", "--normal",
                                    "Sensor Configuration=1", "--csv", kFan});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 1u + 17u * 3u);
  std::map<std::string, std::vector<std::string>> row;  // "speed,cfg" -> fields
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto f = fields_of(rows[i]);
    row[f[0] + "," + f[1]] = f;
  }
  for (int speed = 20; speed <= 100; speed += 5) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    const std::string s = std::to_string(speed);
    const Ran replay = run_program(kReplay, {"--scale", "256", "--where", "Rotation Speed Percentage=" + s,
                                             "--run-column", "Sensor Configuration", kFan});
    ASSERT_EQ(replay.status, 0) << replay.err;
    std::map<std::string, std::vector<int>> by_cfg;
    for (const std::string& line : lines_of(replay.out)) {
      const auto f = fields_of(line);
      if (f[3] == "detect") by_cfg[f[2]].push_back(std::stoi(f[5]));
    }
    for (const std::string cfg : {"1", "2", "3"}) {
      const auto& f = row.at(s + "," + cfg);
      const auto& v = by_cfg[cfg];
      ASSERT_EQ(f[3], std::to_string(v.size()));
      long sum = 0;
      for (int x : v) sum += x;
      EXPECT_EQ(f[4], shortest(static_cast<double>(sum) / static_cast<double>(v.size()))) << "mean of " << cfg;
    }
    if (speed >= 40) {
      EXPECT_EQ(row.at(s + ",3")[7], "0") << "configuration 3 scores 0";
      EXPECT_EQ(row.at(s + ",3")[9], "1") << "AUC of configuration 3 against 1";
    }
    EXPECT_GE(std::stod(row.at(s + ",2")[4]), 72.0) << "configuration 2 stays high";
  }
}

}  // namespace eval_tool_test
