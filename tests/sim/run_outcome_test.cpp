// How a vibrane-sim run ends and what it says: the console patterns and
// their exit statuses, the summary file, signals, output that cannot be
// written, recordings that yield nothing, and numbers on the command line
// read as decimal and checked against each option's range.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace run_outcome_test {

namespace fs = std::filesystem;

using Result = test_support::Ran;
using test_support::lines_of;
using test_support::run_program;

// Each call starts a new process and returns its exit status, standard output and standard error.
// The time limit is set wider here than in calls that pass no options.
Result sim(const std::vector<std::string>& args) { return run_program(VIBRANE_SIM, args, {.timeout_seconds = 300}); }

// Through a shell, for what the runner cannot set up itself (a closed
// standard output, a signal while the run goes on).
Result shell(const std::string& script) {
  // With `sh -c`, the argument after the script becomes `$0`, so the scripts below run the
  // simulator as "$0". The quotes keep a path with spaces in one piece.
  return run_program("/bin/sh", {"-c", script, VIBRANE_SIM}, {.timeout_seconds = 300});
}

// One run and its outcome. `console_lines` is an exact count, which shows where the run ended, and
// `name` becomes part of the test's name, so it is limited to letters, digits and underscores.
struct PatternCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  size_t console_lines;
  const char* err;  // in standard error ("" for nothing to look for)
};

class ConsolePatterns : public ::testing::TestWithParam<PatternCase> {};
TEST_P(ConsolePatterns, DecideTheExitStatus) {
  const Result r = sim(GetParam().args);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), GetParam().console_lines) << r.out;
  // Searching for an empty string finds it at position 0, so a case with "" passes whatever
  // standard error holds.
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
}
INSTANTIATE_TEST_SUITE_P(
    Sim, ConsolePatterns,
    ::testing::Values(
        PatternCase{"in_order", {"--lines", "3", "--expect", "^Hello", "--expect", "process \\(1\\)$"}, 0, 3, ""},
        // One line matches one pattern: the second "Learning" needs a line of its own.
        PatternCase{"one_line_each",
                    {"--lines", "2", "--expect", "Learning", "--expect", "Learning"},
                    5,
                    2,
                    "--expect 'Learning' matched no console line (2 lines, after --expect 'Learning' matched console "
                    "line 2)"},
        PatternCase{"out_of_order",
                    {"--lines", "3", "--expect", "Learning", "--expect", "Hello"},
                    5,
                    3,
                    "--expect 'Hello' matched no console line"},
        PatternCase{"fail_on_ends_the_run_at_its_line",
                    {"--lines", "8", "--fail-on", "process \\(2\\)"},
                    6,
                    4,
                    "--fail-on 'process \\(2\\)' matched console line 4: Learning process (2)"},
        PatternCase{"identity_check_fails",
                    {"--who-am-i", "0x6b", "--lines", "1", "--fail-on", "^Error"},
                    6,
                    1,
                    "matched console line 1: Error: who_am_i not recognized (6b)"},
        PatternCase{"park_wins_over_a_missed_expect",
                    {"--fault", "pll-no-lock", "--seconds", "0.1", "--expect", "x"},
                    3,
                    0,
                    "stopped in Error_Handler"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Summary, JsonHoldsTheRunAndItsExitReason) {
  const fs::path file = fs::path(testing::TempDir()) / "summary.json";
  // A summary left by an earlier run would otherwise satisfy the checks below.
  fs::remove(file);
  const Result r = sim({"--lines", "8", "--fault", "i2c-nack@transfer=7", "--fail-on", "process \\(3\\)",
                        "--summary-json", file.string()});
  ASSERT_EQ(r.status, 6) << r.err;
  const std::string json = test_support::read_file(file.string());
  // The pattern's backslash is doubled once by JSON and again by the C++ literal, so `\(` is
  // written with four. The stop reason is "limit" although the exit reason is "fail-on": the first
  // tells how the board stopped, the second why the run has its status.
  for (const char* field : {"\"console_lines\": 5,",
                            "\"bus_errors\": {\"total\": 1, \"nack\": 1, \"arbitration_loss\": 0, \"bus_error\": 0}",
                            "\"fail_on\": [{\"pattern\": \"process \\\\(3\\\\)\", \"line\": 5}]", "\"exit_status\": 6,",
                            "\"exit_reason\": \"fail-on\"", "\"stop\": {\"reason\": \"limit\"", "\"samples\": "})
    EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
  // The name with ".partial" must not remain beside the finished summary.
  EXPECT_FALSE(fs::exists(file.string() + ".partial"));
}

TEST(Summary, UnwritableFileFailsTheRun) {
  // The directory does not exist, so the file cannot be created. The run itself reaches its one
  // line, and the failed summary still turns the status into 1.
  const Result r = sim({"--lines", "1", "--summary-json", "/nonexistent/dir/summary.json"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("--summary-json: cannot write '/nonexistent/dir/summary.json'"), std::string::npos) << r.err;
}

TEST(Signals, TermEndsTheRunWithItsSummary) {
  const fs::path file = fs::path(testing::TempDir()) / "term.json";
  fs::remove(file);
  // No --lines or --seconds is given, so the signal is what ends the run. The second of sleep lets
  // the program start before it is signalled, and `wait`, as the last command, hands its status on
  // as the shell's own.
  const Result r =
      shell("\"$0\" --summary-json " + file.string() + " >/dev/null & pid=$!; sleep 1; kill -TERM $pid; wait $pid");
  // 143 is 128 + 15, the number of SIGTERM. A process killed outright would show the same status
  // through `wait`, so it is the summary, on standard error and in the file, that proves an
  // orderly end.
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_NE(r.err.find("vibrane-sim: board time"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("terminated (SIGTERM)"), std::string::npos) << r.err;
  EXPECT_NE(test_support::read_file(file.string()).find("\"exit_reason\": \"SIGTERM\""), std::string::npos);
}

TEST(ConsoleOutput, FullDeviceFailsTheRunWithOneLine) {
  // Writes to /dev/full fail with "no space left". `exec` puts the simulator in the shell's place,
  // so the status seen is the simulator's.
  const Result r = shell("exec \"$0\" --lines 3 >/dev/full");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("standard output cannot be written: No space left on device"), std::string::npos) << r.err;
  // Three lines are asked for, but the failure must be told once and not for every write; each
  // line that mentions standard output adds 1.
  size_t mentions = 0;
  for (const std::string& l : lines_of(r.err)) mentions += l.find("standard output") != std::string::npos;
  EXPECT_EQ(mentions, 1u) << r.err;
}

TEST(ConsoleOutput, ClosedStandardOutputFailsTheRun) {
  // `>&-` closes descriptor 1 before the program starts, so there is no standard output at all, in
  // contrast to one whose writes fail.
  const Result r = shell("exec \"$0\" --lines 3 >&-");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("standard output cannot be written"), std::string::npos) << r.err;
}

TEST(NoSample, RecordingThatYieldsNoneIsABadInput) {
  const std::string header_only = test_support::write_temp("header_only.csv", "x,y,z\n");
  const std::string some = test_support::write_temp("some.csv", "x,y,z,speed\n1,2,3,60\n4,5,6,60\n");
  // Three ways to end up with nothing: no rows after the header, a filter that matches neither row
  // (both have speed 60), and a skip of 2 that uses up both rows.
  const std::vector<std::vector<std::string>> cases = {
      {"--recording", header_only},
      {"--recording", some, "--where", "speed=61"},
      {"--recording", some, "--skip", "2"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const Result r = sim(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("yields no sample"), std::string::npos) << r.err;
    // One line is the whole message: the run is refused without a summary after it.
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
}

TEST(Numbers, LeadingZeroIsDecimal) {
  // Read as octal, 010 would be 8; the ten lines below tell the two readings apart.
  const Result r = sim({"--lines", "010"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), 10u);
}

struct BadNumber {
  std::vector<std::string> args;
  const char* message;
};

class BadNumbers : public ::testing::TestWithParam<BadNumber> {};
// Status 2 with an empty console and one line of error means that the arguments were refused
// before the firmware printed anything.
TEST_P(BadNumbers, AreRefusedNamingTheOptionAndRange) {
  const Result r = sim(GetParam().args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
}
// The lower bound 6.25e-08 s is one cycle at 16 MHz. 18446744073709551616 is 2^64, one more than
// the largest count. A buffer is 256 samples, so 2^56 buffers are 2^64 samples: the first --signal
// case exceeds the range with one part, the second when its parts are added (2^56 - 1, then 1).
// The escape character in the fault's name must come back as the text \x1b, so that the message
// cannot act on the terminal.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadNumbers,
    ::testing::Values(
        // Rounds to no board time, which would mean no limit at all.
        BadNumber{{"--seconds", "1e-13"}, "--seconds: '1e-13' is out of range (6.25e-08 to 1e+06 s)"},
        BadNumber{{"--seconds", "0x10"}, "--seconds: '0x10' is not a decimal number"},
        BadNumber{{"--seconds", "inf"}, "--seconds: 'inf' is not a decimal number"},
        BadNumber{{"--lines", "08x"}, "--lines: '08x' is not a whole decimal number"},
        BadNumber{{"--lines", "0"}, "--lines: '0' is out of range (1 to 18446744073709551615)"},
        BadNumber{{"--lines", "18446744073709551616"}, "--lines: '18446744073709551616' is out of range"},
        BadNumber{{"--seed", "-1"}, "--seed: '-1' is not a whole decimal number"},
        BadNumber{{"--cycles-per-access", "1001"}, "--cycles-per-access: '1001' is out of range (1 to 1000)"},
        BadNumber{{"--press-button", "-0.5"}, "--press-button: '-0.5' is not a decimal number"},
        BadNumber{{"--who-am-i", "0x"}, "--who-am-i: '0x' is not a byte"},
        BadNumber{{"--fault", "i2c-nack@transfer=3,transfer=5"}, "'transfer' is given more than once"},
        BadNumber{{"--signal", "healthy:10,unbalanced:72057594037927936,healthy"}, "buffers overflow the sample count"},
        BadNumber{{"--signal", "healthy:72057594037927935,unbalanced:1,healthy"}, "buffers overflow the sample count"},
        BadNumber{{"--fault", "bogus\x1b[2J"}, "bad fault 'bogus\\x1b[2J'"},
        BadNumber{{"--expect", "(unclosed"}, "--expect: '(unclosed' is not a regular expression"},
        BadNumber{{"--seconds", "1", "--seconds", "2"}, "--seconds"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace run_outcome_test
