// The replay's output: one CSV line per buffer (buffer, line, run, phase,
// status, similarity, deviations), or the firmware's own console lines.
#pragma once

#include <cstdint>
#include <string>

#include "replay.h"

namespace replay {

class Output {
 public:
  // Appends to `out`.
  Output(const Settings& settings, std::string& out);

  // What comes before the first buffer, given what init returned.
  void begin(orvo_state init_result);
  void buffer(const BufferResult& r);

 private:
  Settings settings_;
  std::string& out_;
  std::uint64_t learnt_ = 0;
  std::uint64_t detected_ = 0;
};

}  // namespace replay
