#include "run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

std::string temp_path(const std::string& name) {
  static int counter = 0;
  return ::testing::TempDir() + "vibrane_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + name;
}

// Waits for the child; past the timeout it is killed and reaped.
int wait_for(pid_t pid, double timeout_seconds, bool& timed_out) {
  int wstatus = 0;
  if (timeout_seconds <= 0) {
    while (waitpid(pid, &wstatus, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return wstatus;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) return wstatus;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      return wstatus;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::string write_temp(const std::string& name, const std::string& text) {
  const std::string path = temp_path(name);
  std::ofstream f(path, std::ios::binary);
  f << text;
  return path;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

Ran run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  // Output goes to files rather than pipes, so that a program that writes
  // a lot can never block on a full pipe while we wait for it.
  const std::string in = write_temp("stdin", options.input);
  const std::string out = temp_path("stdout");
  const std::string err = temp_path("stderr");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  Ran ran;
  pid_t pid = 0;
  // posix_spawnp: a name without a '/' is looked up in PATH, as a shell would.
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    const int wstatus = wait_for(pid, options.timeout_seconds, ran.timed_out);
    if (wstatus >= 0 && WIFEXITED(wstatus) && !ran.timed_out) ran.status = WEXITSTATUS(wstatus);
    if (wstatus >= 0 && WIFSIGNALED(wstatus)) ran.signal = WTERMSIG(wstatus);
    ran.out = read_file(out);
    ran.err = read_file(err);
  } else {
    ran.err = "cannot start " + program + ": " + std::strerror(rc);
  }
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  return ran;
}

}  // namespace test_support
