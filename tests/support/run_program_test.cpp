// The subprocess runner: what reaches the program, what comes back, and
// how a program that crashes, hangs or cannot start is reported.
#include "run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace run_program_test {

using test_support::Ran;
using test_support::run_program;

// A program found in PATH; the runner itself uses no shell.
Ran shell(const std::string& script, const test_support::RunOptions& options = {}) {
  return run_program("sh", {"-c", script}, options);
}

TEST(RunProgram, InputGoesInOutputAndErrorComeBackApartWithTheStatus) {
  const Ran r = shell("cat; echo oops >&2; exit 3", {.input = std::string("line 1\nline\0 2", 14)});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, std::string("line 1\nline\0 2", 14));
  EXPECT_EQ(r.err, "oops\n");
}

TEST(RunProgram, ArgumentsArePassedAsTheyAre) {
  const Ran r = run_program("printf", {"[%s]", "two words", "'quoted'", "$HOME", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[two words]['quoted'][$HOME][]");
}

TEST(RunProgram, OutputLargerThanAPipeDoesNotBlock) {
  const Ran r = run_program("head", {"-c", "1000000", "/dev/zero"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(1000000, '\0'));
}

TEST(RunProgram, ProgramEndedByASignalHasNoStatus) {
  const Ran r = shell("kill -TERM $$");
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_FALSE(r.timed_out);
}

TEST(RunProgram, ProgramPastItsTimeoutIsKilled) {
  const Ran r = shell("echo started; exec sleep 60", {.timeout_seconds = 0.2});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.out, "started\n");
}

TEST(RunProgram, ProgramThatCannotStartIsNamed) {
  const Ran r = run_program("/nonexistent/program", {"x"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot start /nonexistent/program"), std::string::npos) << r.err;
}

TEST(TempFiles, WhatIsWrittenIsReadBackByteForByte) {
  const std::string text("a\0b\r\n\xff", 6);
  const std::string path = test_support::write_temp("bytes.bin", text);
  EXPECT_EQ(test_support::read_file(path), text);
  EXPECT_NE(test_support::write_temp("bytes.bin", ""), path) << "each temporary file is a new one";
}

TEST(LinesOf, EachLineKeepsItsEnd) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } kCases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one\n"}},
      {"one\r\ntwo", {"one\r\n", "two"}},
      {"\n\nthree\n", {"\n", "\n", "three\n"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(test_support::lines_of(c.text), c.lines) << '"' << c.text << '"';
  }
}

}  // namespace run_program_test
