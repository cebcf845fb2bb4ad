#include "sim/board_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "command_line.h"
#include "sim/faults.h"
#include "sim/signal.h"

namespace sim {

const char* const kFaultHelp = R"(Faults (--fault, repeatable): NAME[@KEY=VALUE[,KEY=VALUE]]
  i2c-nack                    no I2C transfer is acknowledged (device absent)
  i2c-nack@transfer=N         the Nth transfer (from 1) is not acknowledged
  i2c-nack@reg=0xNN           the device refuses transfers to register 0xNN
  i2c-arbitration-loss@transfer=N   arbitration is lost on the Nth transfer
  i2c-busy                    the bus is stuck busy
  pll-no-lock                 the PLL never locks
  uart-busy                   the USART2 transmitter never empties
  any fault @time=T           only from board time T (seconds) on
)";

// A number above 0, with a message that names the value (CLI11's own
// PositiveNumber writes out the largest double as its upper bound).
const CLI::Validator kAboveZero(
    [](std::string& text) -> std::string {
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size() || !(v > 0.0) || !std::isfinite(v))
        return "'" + text + "' is not a number above 0";
      return {};
    },
    "NUMBER > 0");

namespace {

// "0x22", "34": one byte.
uint8_t parse_byte(const std::string& text) {
  std::size_t used = 0;
  unsigned long v = 0;
  try {
    v = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || v > 0xFF)
    throw CLI::ValidationError("--who-am-i", "'" + text + "' is not a byte (0 to 0xFF)");
  return static_cast<uint8_t>(v);
}

// "  2  the firmware stopped ...": the status, then what it means wrapped
// at 75 columns, each line's text starting in the same column.
std::string exit_status_line(int status, const std::string& meaning) {
  constexpr size_t kWidth = 75;
  const std::string margin(4, ' ');
  std::string out = "  " + std::to_string(status) + " ";
  size_t column = out.size();
  std::istringstream words(meaning);
  for (std::string word; words >> word;) {
    if (column > margin.size() && column + 1 + word.size() > kWidth) {
      out += "\n" + margin;
      column = margin.size();
    }
    out += " " + word;
    column += 1 + word.size();
  }
  return out;
}

}  // namespace

void describe_tool(CLI::App& app, const char* tool, const ToolHelp& help) {
  app.description(std::string(tool) + ": " + help.runs +
                  ". Console bytes go to standard output exactly as USART2 sends them; " + help.standard_error +
                  " go to standard error.");
  std::string footer = std::string(kFaultHelp) +
                       "\nSignals (--signal): healthy, unbalanced, misaligned, off, or a schedule\n"
                       "such as \"healthy:20,unbalanced\" (20 of the firmware's buffers; \"healthy:12.5s\":\n"
                       "board seconds)" +
                       help.signal_example + ".";
  if (!help.notes.empty()) footer += "\n\n" + help.notes;
  footer += "\n\nExit status:";
  const std::string statuses[] = {
      "a limit ended the run (" + help.limits + ", the end of a recording)",
      "bad command line" + (help.bad_input.empty() ? "" : ", " + help.bad_input) + " or input",
      help.parked,
      "a model reported an error" + (help.model_errors.empty() ? "" : " (" + help.model_errors + ")"),
  };
  for (int status = kExitLimit; status <= kExitModelError; ++status)
    footer += "\n" + exit_status_line(status, statuses[status]);
  app.footer(footer);
  app.get_formatter()->column_width(34);
}

void add_board_options(CLI::App& app, BoardSettings& s, const BoardOptionChoices& choices) {
  AccelerometerOptions& acc = s.board.accel;
  app.add_option("--lines", s.lines, "Stop after N console lines")->check(kAboveZero);
  app.add_option("--seconds", s.seconds, "Stop after T seconds of board time")->check(kAboveZero);
  app.add_option("--signal", acc.signal, "Built-in vibration signal or schedule (see below)")->default_val("healthy");
  app.add_option("--seed", acc.seed, "Seed of the signal's noise")->default_val(1);
  auto* rec = app.add_option("--recording", acc.recording, "Samples from a CSV recording instead of the generator");
  app.add_option("--scale", acc.scale, "Multiply recorded values by this (for recordings in g, e.g. 16384)")
      ->needs(rec);
  app.add_option("--columns", acc.columns, "The x, y, z columns of the recording (numbers or header names)")
      ->delimiter(',')
      ->expected(3)
      ->needs(rec);
  if (choices.recording_filters) {
    app.add_option("--where", acc.where, "Use only recording lines whose COLUMN holds VALUE (COLUMN=VALUE, repeatable)")
        ->needs(rec);
    app.add_option("--skip", acc.skip, "Drop the first N samples of the recording")->needs(rec);
  }
  app.add_option("--recording-rate", acc.recording_hz,
                 "The recording is the machine's motion recorded at HZ; the sensor samples it at its own rate "
                 "(without: the sensor's own output, one record per output period)")
      ->check(kAboveZero)
      ->needs(rec);
  app.add_option("--who-am-i", s.who_am_i, "Identity the accelerometer reports")->default_val("0x22");
  app.add_option("--fault", s.faults, "Inject a fault (repeatable, see below)");
  app.add_option("--trace", s.traces, choices.trace_help)->delimiter(',')->check(CLI::IsMember(choices.trace_names));
  app.add_option("--press-button", s.board.button_presses, "Press the user button B1 at board time T (s)")
      ->check(CLI::NonNegativeNumber);
  if (choices.cycles_per_access)
    app.add_option("--cycles-per-access", s.board.cycles_per_access, "Core cycles one register access costs")
        ->default_val(4)
        ->check(CLI::Range(1, 1000));
  app.add_flag("--lenient", s.lenient, "Report model errors as warnings and go on (exit status 3 all the same)");
  app.add_flag("--no-fast-forward", s.no_fast_forward, choices.no_fast_forward_help);
}

void finish_board_options(const CLI::App& app, BoardSettings& s) {
  AccelerometerOptions& acc = s.board.accel;
  acc.who_am_i = parse_byte(s.who_am_i);
  for (const auto& f : s.faults) s.board.faults.push_back(parse_fault(f));
  if (!acc.recording.empty() && app.count("--signal"))
    throw CLI::ValidationError("--signal", "give --signal or --recording, not both");
  if (acc.scale && !(std::isfinite(*acc.scale) && *acc.scale != 0.0))
    throw CLI::ValidationError("--scale", "needs a finite, non-zero factor");
  if (s.seconds > 1e6) throw CLI::ValidationError("--seconds", "at most 1e6 seconds of board time");
  for (double t : s.board.button_presses)
    if (t > 1e6) throw CLI::ValidationError("--press-button", "at most 1e6 seconds of board time");
  if (acc.recording.empty()) (void)parse_schedule(acc.signal);
  for (const auto& t : s.traces) {
    if (t == "i2c") s.board.trace.i2c = true;
    if (t == "uart") s.board.trace.uart = true;
    if (t == "led") s.board.trace.led = true;
  }
  s.board.strict = !s.lenient;
  s.board.fast_forward = !s.no_fast_forward;
}

int parse_board_command_line(CLI::App& app, int argc, char** argv, BoardSettings& s, const char* tool,
                             const std::function<void()>& more) {
  s.board.tool = tool;
  vibrane::add_version_flag(app, tool);
  try {
    app.parse(argc, argv);
    finish_board_options(app, s);
    if (more) more();
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return kExitUsage;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return kExitUsage;
  }
  return -1;
}

void route_console(BoardSettings& s, FILE* wire) {
  s.board.console_sink = [wire](uint8_t byte) {
    std::fputc(byte, wire);
    if (byte == '\n') std::fflush(wire);
  };
}

uint64_t apply_run_limits(Board& board, const BoardSettings& s) {
  if (s.lines) board.set_line_limit(s.lines);
  if (!(s.seconds > 0)) return 0;
  const uint64_t limit_ps = static_cast<uint64_t>(s.seconds * 1e12 + 0.5);
  board.set_time_limit_ps(limit_ps);
  return limit_ps;
}

int run_exit_status(bool parked, bool model_error, const Board& board) {
  if (parked) return kExitParked;
  if (model_error || board.error_count()) return kExitModelError;
  return kExitLimit;
}

int run_reporting_errors(const char* tool, const std::function<int()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return kExitUsage;
  }
}

}  // namespace sim
