// The command line of vibrane-sim.
#pragma once

#include "sim/board_options.h"

namespace vibrane_sim {

using Settings = sim::BoardSettings;

// Parses the command line. Returns an exit status to end with at once
// (after --help, or a bad option, reported on standard error), or -1 to run.
int parse(int argc, char** argv, Settings& out);

}  // namespace vibrane_sim
