// Runs recorded samples through the anomaly-detection library the way the
// firmware does: init, learn from the first buffers, detect every later
// one. Each buffer's result goes to a sink; replay_output.h formats them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Orvolib.h"
#include "buffer_fill.h"
#include "detection.h"
#include "recording.h"
#include "status.h"

namespace replay {

enum class Format { csv, console };

struct Settings {
  unsigned learn = 10;  // buffers to learn from
  Format format = Format::csv;
  bool explain = false;            // CSV: add the six normalised deviations of each detection
  bool show_runs = false;          // the samples carry runs (a run column): CSV adds its value
  bool learn_across_runs = false;  // let the learning buffers come from more than one run
};

// What became of one buffer.
struct BufferResult {
  std::uint64_t index = 0;       // 0-based count of the buffer
  std::uint64_t first_line = 0;  // line of its first sample
  std::string_view run_value;    // the run column's text ("" without one)
  bool learning = false;
  Detection result;  // a learning buffer: the status of learn, similarity 255
};

// "learning from N buffers would take them from more than one run: FIRST
// and OTHER; ..." where FIRST and OTHER name the runs.
std::string learning_spans_runs(std::uint64_t learn, std::string_view first, std::string_view other);

class Replay {
 public:
  using Sink = std::function<void(const BufferResult&)>;
  Replay(const Settings& settings, Sink sink);

  // Resets the library; returns what its init returned.
  orvo_state begin();
  // Adds one sample; a full buffer is learnt or detected at once. A sample
  // of a new run first drops the unfinished buffer of the run before.
  // False, with error() saying why, when the buffer would be learnt from a
  // second run without Settings::learn_across_runs; nothing more is done.
  // Inline: it runs once per sample.
  bool add(const recording::Sample& sample, std::string_view run_value) {
    if (sample.run != run_) start_run(sample.run, run_value);
    return !fill_.add(sample.xyz, sample.line) || add_filled_buffer();
  }
  // The same for the readings of many lines at once (of run 0, without a
  // run value).
  bool add(const recording::Reader::Readings& readings) {
    if (run_ != 0) start_run(0, "");
    const std::array<int16_t, 3>* xyz = readings.xyz.data();
    std::size_t left = readings.xyz.size();
    std::uint64_t line = readings.first_line;
    while (left > 0) {
      const std::size_t n = fill_.add(xyz, left, line);
      xyz += n;
      left -= n;
      line += n;
      if (fill_.filled() == 0 && !add_filled_buffer()) return false;
    }
    return true;
  }
  // Learns or detects one whole buffer at once, of run `run` (a number that
  // changes with the run), named `run_name` in messages.
  bool add_buffer(BufferFill::Buffer& buffer, std::uint64_t first_line, std::uint64_t run, std::string_view run_value,
                  std::string_view run_name);
  // Ends the input: an unfinished buffer is dropped with a warning.
  void finish();

  std::uint64_t buffers() const { return buffers_; }
  std::uint64_t learnt() const { return learnt_; }
  std::uint64_t detected() const { return detected_; }
  orvo_state init_result() const { return init_result_; }
  // Problems worth telling the user (partial buffers), one line each:
  // the first kFirstWarnings, a line counting those left out, the latest.
  // A run column that changes on every line makes one per line, so only
  // those are kept.
  static constexpr std::size_t kFirstWarnings = 10;
  std::vector<std::string> warnings() const;
  std::uint64_t warning_count() const { return warning_count_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  void start_run(std::uint32_t run, std::string_view run_value);
  bool add_filled_buffer();
  void drop_partial(bool at_end);

  Settings settings_;
  Sink sink_;
  BufferFill fill_;
  // The run of the latest sample (kNoRun before the first) and its value.
  static constexpr std::uint64_t kNoRun = ~std::uint64_t{0};
  std::uint64_t run_ = kNoRun;
  std::string run_value_;
  std::uint64_t learnt_run_ = 0;  // the run of the first learning buffer
  std::string learnt_run_name_;
  std::uint64_t buffers_ = 0;
  std::uint64_t learnt_ = 0;
  std::uint64_t detected_ = 0;
  orvo_state init_result_ = ORVO_OK;
  std::vector<std::string> warnings_;  // the first kFirstWarnings
  std::string last_warning_;           // the latest past those
  std::uint64_t warning_count_ = 0;
  std::optional<std::string> error_;
};

}  // namespace replay
