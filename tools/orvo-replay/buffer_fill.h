// Gathers samples into one buffer in the library's layout: DATA_INPUT_USER
// samples, x, y, z of each next to one another, each reading as a float.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Orvolib.h"

namespace replay {

class BufferFill {
 public:
  using Buffer = std::array<float, DATA_INPUT_USER * AXIS_NUMBER>;

  // Adds one sample from line `line`. True when it completes the buffer,
  // which buffer() then holds until the next add; filled() is 0 again.
  // Inline: it runs once per sample.
  bool add(const std::array<int16_t, 3>& xyz, std::uint64_t line) {
    if (filled_ == 0) first_line_ = line;
    last_line_ = line;
    float* const sample = buffer_.data() + filled_ * AXIS_NUMBER;
    for (std::size_t a = 0; a < AXIS_NUMBER; ++a) sample[a] = static_cast<float>(xyz[a]);
    if (++filled_ < DATA_INPUT_USER) return false;
    filled_ = 0;
    return true;
  }

  // Adds the readings of lines that follow one another from `first_line`
  // on, `count` of them or as many as complete the buffer. Returns how many
  // were taken; filled() is 0 when they completed the buffer.
  std::size_t add(const std::array<int16_t, 3>* xyz, std::size_t count, std::uint64_t first_line) {
    const std::size_t n = count < DATA_INPUT_USER - filled_ ? count : DATA_INPUT_USER - filled_;
    if (filled_ == 0) first_line_ = first_line;
    last_line_ = first_line + n - 1;
    float* sample = buffer_.data() + filled_ * AXIS_NUMBER;
    for (std::size_t i = 0; i < n; ++i, sample += AXIS_NUMBER) {
      for (std::size_t a = 0; a < AXIS_NUMBER; ++a) sample[a] = static_cast<float>(xyz[i][a]);
    }
    filled_ += n;
    if (filled_ == DATA_INPUT_USER) filled_ = 0;
    return n;
  }

  // Samples in the unfinished buffer.
  std::size_t filled() const { return filled_; }
  // The lines of the first and the latest sample of the buffer being filled
  // (or of the one just completed).
  std::uint64_t first_line() const { return first_line_; }
  std::uint64_t last_line() const { return last_line_; }
  Buffer& buffer() { return buffer_; }

  // Drops the unfinished buffer and says what it held: "N samples (lines A
  // to B)".
  std::string drop();

 private:
  Buffer buffer_{};
  std::size_t filled_ = 0;
  std::uint64_t first_line_ = 0;
  std::uint64_t last_line_ = 0;
};

}  // namespace replay
