// What vibrane-sim and vibrane-emu share on their command line and around
// a run: the board's options (same names, help texts, checks and error
// messages), the shape of --help, the exit statuses, the console's route
// to standard output, the run limits, and the report of an error that ends
// the tool. Each tool builds its own CLI::App, describes itself, adds
// these and then its own options.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "sim/board.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace sim {

// The shortest --seconds: one core cycle at the reset clock (16 MHz); a
// shorter limit would round to no board time at all.
inline constexpr double kShortestRun = 62.5e-9;

// Accepts a number above 0, naming the value when it is not.
extern const CLI::Validator kAboveZero;

// The faults --fault takes, for a tool's help footer.
extern const char* const kFaultHelp;

// Exit statuses: the table of exit_status.h, shared with orvo-replay.
enum ExitStatus : int {
  kExitLimit = vibrane::kExitOk,
  kExitUsage = vibrane::kExitUsage,
  kExitParked = vibrane::kExitParked,
  kExitModelError = vibrane::kExitModelError,
};

// What a tool's --help says besides its options, in the parts that differ
// between the tools; the sentences around them are the same for both.
struct ToolHelp {
  std::string runs;            // what the tool runs on what: "runs the firmware ... board"
  std::string standard_error;  // what goes to standard error: "traces and the summary"
  std::string signal_example;  // after the schedule example, before its full stop ("" for none)
  std::string notes;           // paragraphs before the exit statuses ("" for none)
  std::string limits;          // the options that end a run, besides the end of a recording
  std::string bad_input;       // what else exit status 2 names besides the command line and input
  std::string parked;          // what exit status 3 means
  std::string model_errors;    // examples of what makes exit status 4 ("" for none)
  bool fault_storm = false;    // the tool can end a run as a fault storm (exit status 7)
};

// Gives the app its description ("<tool>: <runs>. Console bytes go ..."),
// a footer (the faults, the signals, the notes, the exit statuses) and the
// options' column width.
void describe_tool(CLI::App& app, const char* tool, const ToolHelp& help);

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
  // Console patterns (--expect in order, --fail-on) and the summary file.
  std::vector<std::string> expects;
  std::vector<std::string> fail_ons;
  std::string summary_json;
  std::string vcd;  // --vcd: the pins' waveforms go to this file ("": none)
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
// status to end with at once: CLI11's after --help, 2 after a bad option
// (reported as "<tool>: <what>" on standard error); -1 to run.
int parse_board_command_line(CLI::App& app, int argc, char** argv, BoardSettings& s, const char* tool,
                             const std::function<void()>& more = {});

// The console's route to standard output is sim::RunWatch's (run_watch.h).
// Gives the board the --lines and --seconds limits; returns the time limit
// in picoseconds (0: none).
uint64_t apply_run_limits(Board& board, const BoardSettings& s);

// The exit status of a run that ended: kExitParked when the firmware
// stopped for good, else kExitModelError when the stop or any report was a
// model error, else kExitLimit.
int run_exit_status(bool parked, bool model_error, const Board& board);

// Runs a tool's work. An exception that leaves it is reported as
// "<tool>: <what>" on standard error, after what standard output holds,
// and ends the tool with kExitUsage.
int run_reporting_errors(const char* tool, const std::function<int()>& work);

}  // namespace sim
