// Helpers of the emulator's tests: paths of the images, running a program
// and collecting its output and exit status (through the tests' one
// subprocess runner).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace emu_test {

namespace fs = std::filesystem;

inline fs::path firmware_image() { return VIBRANE_FIRMWARE_IMAGE; }
inline fs::path test_image(const std::string& name) { return fs::path(EMU_TEST_IMAGES) / name; }

using Result = test_support::Ran;
using test_support::lines_of;

inline std::string slurp(const fs::path& p) { return test_support::read_file(p.string()); }

// Runs a program with arguments and an empty standard input; standard
// output and error are collected.
inline Result run(const std::string& program, const std::vector<std::string>& args) {
  return test_support::run_program(program, args);
}

}  // namespace emu_test
