// The command line of vibrane-emu: the board options of vibrane-sim (same
// names and meanings) and the emulator's own.
#pragma once

#include <cstdint>
#include <string>

#include "emulator.h"
#include "sim/board_options.h"

namespace emu_tool {

// Exit statuses, as vibrane-sim's.
enum Exit : int {
  kExitLimit = 0,       // a limit ended the run
  kExitUsage = 1,       // bad command line, bad image or input
  kExitParked = 2,      // endless stop, main returned, lockup
  kExitModelError = 3,  // a model reported an error
};

struct Settings : sim::BoardSettings {
  std::string image;
  emu::EmuOptions emu;
  bool self_test = false;
  bool quiet = false;
};

// Returns an exit status to end with at once (help, bad option), or -1.
int parse(int argc, char** argv, Settings& out);

}  // namespace emu_tool
