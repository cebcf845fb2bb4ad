#include "options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>

#ifndef VIBRANE_DEFAULT_IMAGE
#define VIBRANE_DEFAULT_IMAGE "build/firmware/firmware/vibrane"
#endif

namespace emu_tool {
namespace {

const char* kFooter = R"(Faults (--fault, repeatable): NAME[@KEY=VALUE[,KEY=VALUE]]
  i2c-nack                    no I2C transfer is acknowledged (device absent)
  i2c-nack@transfer=N         the Nth transfer (from 1) is not acknowledged
  i2c-nack@reg=0xNN           the device refuses transfers to register 0xNN
  i2c-arbitration-loss@transfer=N   arbitration is lost on the Nth transfer
  i2c-busy                    the bus is stuck busy
  pll-no-lock                 the PLL never locks
  uart-busy                   the USART2 transmitter never empties
  any fault @time=T           only from board time T (seconds) on

Signals (--signal): healthy, unbalanced, misaligned, off, or a schedule
such as "healthy:20,unbalanced".

Trace (--trace, standard error): bus (every peripheral access with board
time, PC and register name), calls (_write, _sbrk and the other system-call
hooks with their arguments and results), i2c, uart, led (the models' own).

Exit status:
  0  a limit ended the run (--lines, --seconds, --max-instructions, the end
     of a recording)
  1  bad command line, image or input
  2  the firmware stopped for good: Error_Handler, a fault handler,
     Default_Handler, main returned, or a lockup
  3  a model reported an error)";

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

uint32_t parse_word(const std::string& name, const std::string& text) {
  std::size_t used = 0;
  unsigned long long v = 0;
  try {
    v = std::stoull(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || v > 0xFFFFFFFFull)
    throw CLI::ValidationError(name, "'" + text + "' is not a 32-bit value");
  return static_cast<uint32_t>(v);
}

}  // namespace

int parse(int argc, char** argv, Settings& out) {
  CLI::App app{
      "vibrane-emu: runs the firmware image on an emulated Cortex-M4F against the simulated STM32F401RE "
      "board. Console bytes go to standard output exactly as USART2 sends them; reports, traces and the "
      "summary go to standard error."};
  app.footer(kFooter);
  app.get_formatter()->column_width(34);

  std::string who = "0x22", fill = "0xA5A5A5A5";
  std::vector<std::string> faults, traces;
  bool lenient = false, no_fast_forward = false;
  sim::AccelerometerOptions& acc = out.board.accel;
  out.image = VIBRANE_DEFAULT_IMAGE;

  app.add_option("image", out.image, "The firmware image (ELF)")->default_str(VIBRANE_DEFAULT_IMAGE);
  app.add_option("--lines", out.lines, "Stop after N console lines")->check(CLI::PositiveNumber);
  app.add_option("--seconds", out.seconds, "Stop after T seconds of board time")->check(CLI::PositiveNumber);
  app.add_option("--signal", acc.signal, "Built-in vibration signal or schedule (see below)")->default_val("healthy");
  app.add_option("--seed", acc.seed, "Seed of the signal's noise")->default_val(1);
  auto* rec = app.add_option("--recording", acc.recording, "Samples from a CSV recording instead of the generator");
  app.add_option("--scale", acc.scale, "Multiply recorded values by this (for recordings in g, e.g. 16384)")->needs(rec);
  app.add_option("--columns", acc.columns, "The x, y, z columns of the recording (numbers or header names)")
      ->delimiter(',')
      ->expected(3)
      ->needs(rec);
  app.add_option("--who-am-i", who, "Identity the accelerometer reports")->default_val("0x22");
  app.add_option("--fault", faults, "Inject a fault (repeatable, see below)");
  app.add_option("--trace", traces, "Trace to standard error: bus, calls, i2c, uart, led (comma-separated)")
      ->delimiter(',')
      ->check(CLI::IsMember({"bus", "calls", "i2c", "uart", "led"}));
  app.add_option("--press-button", out.board.button_presses, "Press the user button B1 at board time T (s)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--lenient", lenient, "Report model errors as warnings and go on (exit status 3 all the same)");
  app.add_flag("--no-fast-forward", no_fast_forward,
               "Run every iteration of a polling loop instead of skipping to the next board event");
  app.add_option("--profile", out.emu.profile, "Count instructions and calls of these functions (put the image before this option, or end the list with --)")->expected(1, -1);
  app.add_option("--cycles-per-instruction", out.emu.cycles_per_instruction, "Core cycles per executed instruction")
      ->default_val(1)
      ->check(CLI::Range(1, 100));
  app.add_option("--max-instructions", out.emu.max_instructions, "Stop after N instructions")->check(CLI::PositiveNumber);
  app.add_option("--ram-fill", fill, "RAM contents before reset: one 32-bit word repeated")->default_val("0xA5A5A5A5");
  app.add_flag("--self-test", out.self_test, "Check that the engine is a Cortex-M4 with FPU, then exit");
  app.add_flag("--quiet", out.quiet, "No summary on standard error");

  try {
    app.parse(argc, argv);
    out.board.accel.who_am_i = parse_byte(who);
    out.emu.ram_fill = parse_word("--ram-fill", fill);
    for (const auto& f : faults) out.board.faults.push_back(sim::parse_fault(f));
    if (!acc.recording.empty() && app.count("--signal"))
      throw CLI::ValidationError("--signal", "give --signal or --recording, not both");
    if (acc.scale && !(std::isfinite(*acc.scale) && *acc.scale != 0.0))
      throw CLI::ValidationError("--scale", "needs a finite, non-zero factor");
    if (out.seconds > 1e6) throw CLI::ValidationError("--seconds", "at most 1e6 seconds of board time");
    for (double t : out.board.button_presses)
      if (t > 1e6) throw CLI::ValidationError("--press-button", "at most 1e6 seconds of board time");
    if (acc.recording.empty()) (void)sim::parse_schedule(acc.signal);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vibrane-emu: %s\n", e.what());
    return kExitUsage;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "vibrane-emu: %s\n", e.what());
    return kExitUsage;
  }
  for (const auto& t : traces) {
    if (t == "bus") out.emu.trace_bus = true;
    if (t == "calls") out.emu.trace_calls = true;
    if (t == "i2c") out.board.trace.i2c = true;
    if (t == "uart") out.board.trace.uart = true;
    if (t == "led") out.board.trace.led = true;
  }
  out.board.strict = !lenient;
  out.emu.fast_forward = !no_fast_forward;
  return -1;
}

}  // namespace emu_tool
