// Runs a program as a test's subprocess: arguments without a shell, the
// given standard input, standard output and error collected, and the exit
// status. Every test that starts a tool, an emulator or QEMU goes through
// here.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct Ran {
  int status = -1;  // exit status; -1 when the program did not exit by itself
  int signal = 0;   // the signal that ended it, if one did
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;           // standard input (empty: an empty file)
  double timeout_seconds = 0;  // 0: wait for as long as it takes; else killed (SIGKILL) past it
};

// `program` is a path, or a name looked up in PATH.
Ran run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Writes `text` to a new file in the test's temporary folder; returns its path.
std::string write_temp(const std::string& name, const std::string& text);

std::string read_file(const std::string& path);

// Splits text into lines, each with its '\n' (a last line without one is kept).
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test_support
