// Runs a command-line tool with given standard input and collects its exit
// status, standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace replay_test {

struct Ran {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

Ran run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& input = "");

// Writes `text` to a new file in the test's temporary folder; returns its path.
std::string write_temp(const std::string& name, const std::string& text);

std::string read_file(const std::string& path);

}  // namespace replay_test
