// The command line of vibrane-sim.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board_options.h"

namespace vibrane_sim {

// Exit statuses (also in --help).
enum Exit : int {
  kExitLimit = 0,       // a limit ended the run (lines, seconds, end of the recording)
  kExitUsage = 1,       // bad command line or input
  kExitParked = 2,      // the firmware stopped in Error_Handler or another endless stop
  kExitModelError = 3,  // a model reported an error (strict mode stops the run)
};

using Settings = sim::BoardSettings;

// Parses the command line. Returns an exit status to end with at once
// (after --help, or a bad option, reported on standard error), or -1 to run.
int parse(int argc, char** argv, Settings& out);

}  // namespace vibrane_sim
