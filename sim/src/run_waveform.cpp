#include "sim/run_waveform.h"

#include <cstdio>

#include "sim/board.h"
#include "sim/board_options.h"

namespace sim {

RunWaveform::RunWaveform(Board& board, const std::string& path) : board_(board) {
  if (!path.empty()) waveform_.emplace(board, path);
}

int RunWaveform::finish(const char* tool, int status) {
  if (!waveform_ || waveform_->finish()) return status;
  if (board_.stop_state().text != waveform_->error())
    std::fprintf(stderr, "%s: %s\n", tool, waveform_->error().c_str());
  return vibrane::kExitOutputFailed;
}

}  // namespace sim
