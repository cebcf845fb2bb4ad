// Gathers samples into one buffer in the library's layout: DATA_INPUT_USER
// samples, x, y, z of each next to one another, each reading as a float.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Orvolib.h"
#include "recording.h"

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

  // Adds samples from `from` on, up to `to`, to the first that completes the
  // buffer or belongs to another run than the first. Returns how many were
  // taken; filled() is 0 when they completed the buffer.
  std::size_t add_of_one_run(const recording::Sample* from, const recording::Sample* to) {
    const std::size_t room = DATA_INPUT_USER - filled_;
    std::size_t n = static_cast<std::size_t>(to - from) < room ? static_cast<std::size_t>(to - from) : room;
    const std::uint32_t run = from->run;
    for (std::size_t i = 1; i < n; ++i) {
      if (from[i].run != run) {
        n = i;
        break;
      }
    }
    if (filled_ == 0) first_line_ = from->line;
    last_line_ = from[n - 1].line;
    float* sample = buffer_.data() + filled_ * AXIS_NUMBER;
    for (std::size_t i = 0; i < n; ++i, sample += AXIS_NUMBER) {
      for (std::size_t a = 0; a < AXIS_NUMBER; ++a) sample[a] = static_cast<float>(from[i].xyz[a]);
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
