// The command line of vibrane-emu: the board options of vibrane-sim (same
// names and meanings) and the emulator's own.
#pragma once

#include <string>

#include "emulator_options.h"
#include "sim/board_options.h"

namespace emu_tool {

struct Settings : sim::BoardSettings {
  std::string image;
  emu::EmuOptions emu;
  bool self_test = false;
  bool quiet = false;
  std::string calibrate;  // --calibrate FILE: the clock figures for vibrane-sim
};

// Returns an exit status to end with at once (help, bad option), or -1.
int parse(int argc, char** argv, Settings& out);

}  // namespace emu_tool
