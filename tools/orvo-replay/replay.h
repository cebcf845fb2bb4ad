// Runs recorded samples through the anomaly-detection library the way the
// firmware does (init, learn from the first buffers, detect every later
// one) and formats one line per buffer: CSV, or the firmware's own console
// lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Orvolib.h"
#include "recording.h"

namespace replay {

enum class Format { csv, console };

struct Settings {
  unsigned learn = 10;  // buffers to learn from
  Format format = Format::csv;
  bool explain = false;    // CSV: add the six normalised deviations of each detection
  bool show_runs = false;  // CSV: add the run column's value
};

const char* status_name(uint8_t status);

class Replay {
 public:
  // Appends the output to `out`.
  Replay(const Settings& settings, std::string& out);

  // Resets the library and writes what comes before the first buffer.
  void begin();
  // Adds one sample; a full buffer is learnt or detected at once. A sample
  // of a new run first drops the unfinished buffer of the run before.
  void add(const recording::Sample& sample, std::string_view run_value);
  // Ends the input: an unfinished buffer is dropped with a warning.
  void finish();

  std::uint64_t buffers() const { return buffers_; }
  std::uint64_t learnt() const { return learnt_; }
  std::uint64_t detected() const { return detected_; }
  orvo_state init_result() const { return init_result_; }
  // Problems worth telling the user (partial buffers), one line each.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  void process();
  void drop_partial(bool at_end);

  Settings settings_;
  std::string& out_;
  std::array<float, DATA_INPUT_USER * AXIS_NUMBER> buffer_{};
  std::size_t filled_ = 0;
  std::uint64_t first_line_ = 0;
  std::uint64_t last_line_ = 0;
  std::uint32_t run_ = 0;
  std::string buffer_run_value_;
  std::uint64_t buffers_ = 0;
  std::uint64_t learnt_ = 0;
  std::uint64_t detected_ = 0;
  orvo_state init_result_ = ORVO_OK;
  std::vector<std::string> warnings_;
};

}  // namespace replay
