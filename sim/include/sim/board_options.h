// The board's command-line options, as vibrane-sim and vibrane-emu both
// spell them: same names, help texts, checks and error messages. Each tool
// builds its own CLI::App, adds these and then its own options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace sim {

// Accepts a number above 0, naming the value when it is not.
extern const CLI::Validator kAboveZero;

// The faults --fault takes, for a tool's help footer.
extern const char* const kFaultHelp;

// Where the board options land. `board`, `lines` and `seconds` are the
// results; the rest holds the texts as given until finish_board_options.
struct BoardSettings {
  BoardOptions board;
  uint64_t lines = 0;
  double seconds = 0.0;
  std::string who_am_i = "0x22";
  std::vector<std::string> faults;
  std::vector<std::string> traces;  // --trace's names; the tool maps those it owns
  bool lenient = false;
  bool no_fast_forward = false;
};

// What differs between the tools.
struct BoardOptionChoices {
  bool recording_filters = false;  // --where and --skip
  bool cycles_per_access = false;  // --cycles-per-access (a cost of the host-native layer)
  std::vector<std::string> trace_names;
  std::string trace_help;
  std::string no_fast_forward_help;
};

void add_board_options(CLI::App& app, BoardSettings& s, const BoardOptionChoices& choices);

// After the parse: converts the texts into `board` (identity, faults, the
// i2c/uart/led traces, strict, fast_forward) and checks what CLI11 cannot.
// Throws CLI::ValidationError or std::invalid_argument.
void finish_board_options(const CLI::App& app, BoardSettings& s);

// Parses the command line, finishes the board options, then runs `more`
// (the tool's own conversions, which may throw the same). Returns an exit
// status to end with at once: CLI11's after --help, 1 after a bad option
// (reported as "<tool>: <what>" on standard error); -1 to run.
int parse_board_command_line(CLI::App& app, int argc, char** argv, BoardSettings& s, const char* tool,
                             const std::function<void()>& more = {});

}  // namespace sim
