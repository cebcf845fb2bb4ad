// A Value Change Dump (IEEE 1364 §18) of one-bit signals, streamed to a
// file as the changes come: the header with one $var per signal, the
// initial values under $dumpvars, then each timestamp once with the
// signals that changed at it. Changes must come in time order; a change to
// the value a signal already has is left out. Memory stays bounded: only
// the current value of each signal is kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct VcdSignal {
  std::string name;  // the $var's reference: no white space
  bool initial = false;
};

class VcdWriter {
 public:
  // Opens `path` for writing and writes the header with the time unit of
  // one picosecond. Throws std::runtime_error ("cannot write FILE: why")
  // when the file cannot be opened, std::invalid_argument for a signal
  // name a VCD cannot carry.
  VcdWriter(const std::string& path, const std::string& writer, std::span<const VcdSignal> signals);
  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Signal `index` takes `level` at time `t_ps`, not before the latest
  // change (std::logic_error otherwise: the caller's order is wrong).
  void change(uint64_t t_ps, std::size_t index, bool level);
  // Ends the dump at `end_ps` (a last timestamp, so that a viewer shows
  // the levels up to there) and closes the file. Returns false when any
  // write failed; error() says why.
  bool finish(uint64_t end_ps);

  bool failed() const { return !error_.empty(); }
  // "cannot write FILE: No space left on device", or "".
  const std::string& error() const { return error_; }
  uint64_t last_time_ps() const { return time_; }

  // The identifier code of the signal with this index: printable ASCII
  // from '!' to '~', more characters past the 94th.
  static std::string identifier(std::size_t index);

 private:
  void put(std::string_view text);
  void fail(int error_number);

  std::string path_;
  FILE* file_ = nullptr;
  std::vector<std::string> codes_;
  std::vector<bool> levels_;
  uint64_t time_ = 0;
  bool time_written_ = false;  // the current time's "#t" line is out
  std::string error_;
  std::string line_;  // the change being written
};

}  // namespace sim
