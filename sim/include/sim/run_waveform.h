// The --vcd file of a run of vibrane-sim or vibrane-emu: drawn from the
// board's creation to the end of the run, and its write errors turned into
// the tool's exit status.
#pragma once

#include <optional>
#include <string>

#include "sim/pin_waveform.h"

namespace sim {

class Board;

class RunWaveform {
 public:
  // Starts drawing into `path` (nothing when it is empty). Throws
  // std::runtime_error when the file cannot be opened.
  RunWaveform(Board& board, const std::string& path);
  // Finishes the file at the board's current time. Returns the run's exit
  // status: `status`, or kExitOutputFailed when the file could not be written in
  // full, said in one line "<tool>: cannot write FILE: why" on standard
  // error (unless the run's stop already said it).
  int finish(const char* tool, int status);

 private:
  Board& board_;
  std::optional<PinWaveform> waveform_;
};

}  // namespace sim
