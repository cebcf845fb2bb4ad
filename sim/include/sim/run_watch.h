// What watches a board run from the outside for vibrane-sim and vibrane-emu:
// the console's route to standard output (a write that fails ends the run),
// the --expect and --fail-on patterns matched against each console line,
// SIGINT and SIGTERM, and at the end the exit status and the --summary-json
// file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/board_options.h"

namespace sim {

// Where and why a run ended, as the tool saw it.
struct RunEnd {
  std::string reason;  // "limit", "park", "model error", "fault storm", ...
  std::string text;    // the stop line's text
  std::string where;   // "0x08000F12 Error_Handler+0x2" ("" when the tool has no PC)
  int status = 0;      // the tool's own status for the stop (before the watch's)
};

class RunWatch {
 public:
  // Routes the console to `wire` (via s.board.console_sink) and compiles
  // the patterns; call before the board is made from s.board.
  RunWatch(BoardSettings& s, FILE* wire, const char* tool);
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;

  // The board the run uses (a --fail-on match or a failed write stops it).
  void attach(Board& board) { state_->board = &board; }

  // After the run: flushes the console, prints what the watch found (one
  // line each: an unmatched --expect, the --fail-on match, a write error),
  // writes --summary-json and returns the exit status.
  int finish(Board& board, const RunEnd& end);

 private:
  struct Pattern {
    std::string text;
    std::regex regex;
    uint64_t matched_line = 0;  // 0: not yet
  };
  struct State {
    FILE* wire = nullptr;
    Board* board = nullptr;
    std::string line;  // the console line so far (its first kMaxLine bytes)
    uint64_t lines = 0;
    std::vector<Pattern> expects;
    size_t next_expect = 0;
    std::vector<Pattern> fail_ons;
    const Pattern* failed_on = nullptr;
    std::string write_error;  // the first failed write's cause
    void byte(uint8_t b);
    void line_ended();
  };

  std::string summary_json(Board& board, const RunEnd& end, int status, const std::string& exit_reason) const;

  const char* tool_;
  std::string summary_path_;
  std::shared_ptr<State> state_;
};

// "--expect" or "--fail-on": the pattern compiled, or CLI::ValidationError
// naming the option and what is wrong with the pattern.
std::regex compile_console_pattern(const std::string& option, const std::string& pattern);

}  // namespace sim
