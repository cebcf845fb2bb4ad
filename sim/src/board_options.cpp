#include "sim/board_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "command_line.h"
#include "escape.h"
#include "number_options.h"
#include "sim/run_watch.h"
#include "sim/faults.h"
#include "sim/signal.h"
#include "sim/trace_selection.h"

namespace sim {

const char* const kFaultHelp = R"(Faults (--fault, repeatable): NAME[@KEY=VALUE[,KEY=VALUE]]
  i2c-nack                    no I2C transfer is acknowledged (device absent)
  i2c-nack@transfer=N         the Nth transfer (from 1) is not acknowledged
  i2c-nack@reg=0xNN           the device refuses transfers to register 0xNN
  i2c-arbitration-loss@transfer=N   arbitration is lost on the Nth transfer
  i2c-busy                    the bus is stuck busy
  pll-no-lock                 the PLL never locks
  uart-busy                   the USART2 transmitter never empties
  i2c-sda-stuck[@pulses=N]    from reset the device holds SDA low until it
                              has seen N SCL pulses (9 unless given, 1 to 16)
  reset@time=T                a warm reset (NRST) at board time T: core and
                              peripherals from reset, RAM and the sensor kept
  reset@transfer=N[,phase=P]  ... halfway through that byte of I2C transfer N
                              (P address, register, restart or data)
  reset@byte=N                ... halfway through the Nth console byte's frame
  any fault @time=T           only from board time T (seconds) on (not i2c-sda-stuck;
                              a reset comes at T)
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
  const std::optional<uint64_t> v = vibrane::hex_or_decimal(text);
  if (!v || *v > 0xFF)
    throw CLI::ValidationError("--who-am-i", "'" + text::escaped(text) + "' is not a byte (0 to 255, or 0x00 to 0xFF)");
  return static_cast<uint8_t>(*v);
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
  footer += "\n\nExit status (the same table in vibrane-sim, vibrane-emu and orvo-replay):";
  for (const vibrane::ExitStatusLine& line : vibrane::kBoardExitStatuses) {
    std::string meaning = line.meaning;
    if (line.status == kExitLimit)
      meaning = "the run ended at a limit (" + help.limits + ", the end of a recording) and every --expect matched";
    if (line.status == kExitUsage)
      meaning = "bad command line" + (help.bad_input.empty() ? "" : ", " + help.bad_input) + " or input";
    if (line.status == kExitParked) meaning = help.parked;
    if (line.status == kExitModelError)
      meaning = "a model reported an error" + (help.model_errors.empty() ? "" : " (" + help.model_errors + ")");
    if (line.status == vibrane::kExitFaultStorm && !help.fault_storm) continue;
    footer += "\n" + exit_status_line(line.status, meaning);
  }
  app.footer(footer);
  app.get_formatter()->column_width(34);
}

void add_board_options(CLI::App& app, BoardSettings& s, const BoardOptionChoices& choices) {
  AccelerometerOptions& acc = s.board.accel;
  app.add_option("--lines", s.lines, "Stop after N console lines")->transform(vibrane::whole_number(1, UINT64_MAX));
  app.add_option("--seconds", s.seconds, "Stop after T seconds of board time")
      ->transform(vibrane::decimal_number(kShortestRun, 1e6, " s"));
  app.add_option("--signal", acc.signal, "Built-in vibration signal or schedule (see below)")->default_val("healthy");
  app.add_option("--seed", acc.seed, "Seed of the signal's noise")
      ->default_val(1)
      ->transform(vibrane::whole_number(0, UINT64_MAX));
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
    app.add_option("--skip", acc.skip, "Drop the first N samples of the recording")
        ->needs(rec)
        ->transform(vibrane::whole_number(0, UINT64_MAX));
  }
  app.add_option("--recording-rate", acc.recording_hz,
                 "The recording is the machine's motion recorded at HZ; the sensor samples it at its own rate "
                 "(without: the sensor's own output, one record per output period)")
      ->check(kAboveZero)
      ->needs(rec);
  app.add_option("--who-am-i", s.who_am_i, "Identity the accelerometer reports")->default_val("0x22");
  app.add_option("--fault", s.faults, "Inject a fault (repeatable, see below)");
  app.add_option("--trace", s.traces, choices.trace_help)->delimiter(',');
  s.trace_names = choices.trace_names;
  app.add_option("--press-button", s.board.button_presses, "Press the user button B1 at board time T (s)")
      ->transform(vibrane::decimal_number(0, 1e6, " s"));
  if (choices.cycles_per_access)
    app.add_option("--cycles-per-access", s.board.cycles_per_access,
                   "Core cycles one register access costs (default: the emulator's figure for the image)")
        ->default_val(sim::calibration::kCyclesPerAccess)
        ->transform(vibrane::whole_number(1, 1000));
  app.add_option("--vcd", s.vcd,
                 "Write the waveforms of LD2, B1, USART2 TX and I2C1 SCL/SDA to FILE (Value Change Dump)")
      ->check(CLI::Validator(
          [](std::string& t) { return t.empty() ? std::string("needs a file name") : std::string(); }, ""))
      ->type_name("FILE");
  app.add_flag("--lenient", s.lenient, "Report model errors as warnings and go on (exit status 4 all the same)");
  app.add_flag("--no-fast-forward", s.no_fast_forward, choices.no_fast_forward_help);
  app.add_option("--expect", s.expects,
                 "Fail (exit 5) unless a console line matches REGEX before the run ends (repeatable: in order)")
      ->type_name("REGEX")
      ->allow_extra_args(false);
  app.add_option("--fail-on", s.fail_ons, "End the run at the first console line matching REGEX (exit 6; repeatable)")
      ->type_name("REGEX")
      ->allow_extra_args(false);
  app.add_option("--summary-json", s.summary_json,
                 "Write the run's summary to FILE as JSON (board time, counts, bus errors, stop, exit reason)")
      ->type_name("FILE");
}

void finish_board_options(const CLI::App& app, BoardSettings& s) {
  AccelerometerOptions& acc = s.board.accel;
  acc.who_am_i = parse_byte(s.who_am_i);
  for (const auto& f : s.faults) s.board.faults.push_back(parse_fault(f));
  if (!acc.recording.empty() && app.count("--signal"))
    throw CLI::ValidationError("--signal", "give --signal or --recording, not both");
  if (acc.scale && !(std::isfinite(*acc.scale) && *acc.scale != 0.0))
    throw CLI::ValidationError("--scale", "needs a finite, non-zero factor");
  for (const auto& p : s.expects) (void)compile_console_pattern("--expect", p);
  for (const auto& p : s.fail_ons) (void)compile_console_pattern("--fail-on", p);
  if (app.count("--summary-json") && s.summary_json.empty())
    throw CLI::ValidationError("--summary-json", "needs a file name");
  if (acc.recording.empty()) (void)parse_schedule(acc.signal);
  TraceSelection selection = parse_trace_selection(s.traces, s.trace_names);
  s.traces = std::move(selection.names);
  s.board.trace.bus_blocks = std::move(selection.bus_blocks);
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
    // The message may echo an argument: control bytes shown as \xNN.
    std::fprintf(stderr, "%s: %s\n", tool, text::escaped(e.what()).c_str());
    return kExitUsage;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s: %s\n", tool, text::escaped(e.what()).c_str());
    return kExitUsage;
  }
  return -1;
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
    std::fprintf(stderr, "%s: %s\n", tool, text::escaped(e.what()).c_str());
    return kExitUsage;
  }
}

}  // namespace sim
