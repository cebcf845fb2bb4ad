// The README's evaluation of the recorded fan: the command quoted between
// the markers <!-- eval-table --> and <!-- /eval-table --> ("$ " and the
// command, then what it prints), run with the orvo-eval just built, prints
// exactly the table quoted there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

using test_support::Ran;
using test_support::read_file;
using test_support::run_program;

struct Quoted {
  std::vector<std::string> command;  // the words of the command
  std::string output;
};

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Splits a command line into words as the shell would for simple quoting:
// blanks separate, double and single quotes group.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The command and output between the markers, from an indented or fenced
// code block.
Quoted quoted_in(const std::string& text) {
  const std::string begin = "<!-- eval-table -->";
  const std::string end = "<!-- /eval-table -->";
  const std::size_t from = text.find(begin);
  const std::size_t to = text.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  std::vector<std::string> lines;
  std::size_t at = text.find('\n', from) + 1;
  while (at < to) {
    const std::size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (line.find_first_not_of(" \t") == std::string::npos ||
        line.rfind("```", line.find_first_not_of(' ')) == line.find_first_not_of(' ')) {
      continue;
    }
    lines.push_back(line);
  }
  std::size_t indent = std::string::npos;
  for (const std::string& l : lines) indent = std::min(indent, l.find_first_not_of(' '));
  Quoted q;
  std::string command;
  bool in_command = true;
  for (std::string l : lines) {
    l = l.substr(indent);
    if (in_command) {
      if (command.empty()) {
        if (l.rfind("$ ", 0) != 0) return {};
        l = l.substr(2);
      }
      const bool continued = !l.empty() && l.back() == '\\';
      command += continued ? l.substr(0, l.size() - 1) + " " : l;
      in_command = continued;
      continue;
    }
    q.output += l + "\n";
  }
  q.command = words_of(command);
  return q;
}

TEST(ReadmeTable, TheQuotedCommandPrintsTheQuotedTable) {
  const std::string readme = EVAL_README;
  ASSERT_TRUE(exists(readme)) << readme;
  const Quoted q = quoted_in(read_file(readme));
  ASSERT_FALSE(q.command.empty()) << readme << " has no command between <!-- eval-table --> and <!-- /eval-table -->";
  ASSERT_FALSE(q.output.empty());
  const std::string& tool = q.command.front();
  ASSERT_EQ(tool.substr(tool.rfind('/') + 1), "orvo-eval") << "the quoted command is not orvo-eval";

  // Paths in the command are from the project's root.
  std::vector<std::string> args(q.command.begin() + 1, q.command.end());
  for (std::string& a : args) {
    const std::string from_root = std::string(SOURCE_DIR) + "/" + a;
    if (a.rfind('-', 0) != 0 && exists(from_root)) a = from_root;
  }
  const std::string fan = std::string(SOURCE_DIR) + "/../shared/data/uci-accelerometer-fan/accelerometer.csv";
  if (!exists(fan)) GTEST_SKIP() << "the fan recording is not there: " << fan;

  const Ran r = run_program(ORVO_EVAL, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, q.output) << "the table in " << readme << " is not what the command prints now";
}

}  // namespace
