// Helpers of the emulator's tests: paths of the images, running a program
// and collecting its output and exit status (through the tests' one
// subprocess runner).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

// An image's bytes, and little-endian fields in them (tests that build
// malformed images from a good one).
inline std::vector<uint8_t> bytes_of(const fs::path& p) {
  const std::string s = slurp(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}
inline uint32_t get32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
inline uint16_t get16(const std::vector<uint8_t>& b, size_t off) {
  uint16_t v;
  std::memcpy(&v, b.data() + off, 2);
  return v;
}
inline void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
inline void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }

// A directory of its own for a test's malformed images, removed with it.
class ImageDir {
 public:
  explicit ImageDir(const std::string& prefix) : dir_(fs::temp_directory_path() / (prefix + std::to_string(getpid()))) {
    fs::create_directories(dir_);
  }
  ~ImageDir() { fs::remove_all(dir_); }
  ImageDir(const ImageDir&) = delete;
  ImageDir& operator=(const ImageDir&) = delete;
  fs::path path(const std::string& name) const { return dir_ / name; }
  fs::path write(const std::string& name, const std::vector<uint8_t>& b) const {
    const fs::path p = path(name);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p;
  }

 private:
  fs::path dir_;
};

// Runs a program with arguments and an empty standard input; standard
// output and error are collected.
inline Result run(const std::string& program, const std::vector<std::string>& args) {
  return test_support::run_program(program, args);
}

}  // namespace emu_test
