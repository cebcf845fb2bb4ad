/*
 * Describes the command line to CLI11, which stores most values straight into Settings through
 * references. What needs converting or copying, such as the fill word, the trace names and the
 * fast-forward switch, is left to a callback handed to the shared board parser. That parser's
 * result is returned unchanged and tells main whether to go on.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "escape.h"
#include "number_options.h"

#ifndef VIBRANE_DEFAULT_IMAGE
// A relative path, so the default is found only from a matching working directory; the build can
// define another.
#define VIBRANE_DEFAULT_IMAGE "build/firmware/firmware/vibrane"
#endif

namespace emu_tool {
namespace {

uint32_t parse_word(const std::string& name, const std::string& text) {
  const std::optional<uint64_t> v = vibrane::hex_or_decimal(text);
  // The parsed number has 64 bits, so a value too large is caught here: 0x100000000 would
  // otherwise be cut to 0.
  if (!v || *v > 0xFFFFFFFFull)
    throw CLI::ValidationError(name,
                               "'" + text::escaped(text) + "' is not a 32-bit value (decimal, or 0x and hex digits)");
  return static_cast<uint32_t>(*v);
}

// What --help says besides the options.
const sim::ToolHelp kHelp = {
    .runs = "runs the firmware image on an emulated Cortex-M4F against the simulated STM32F401RE board",
    .standard_error = "reports, traces and the summary",
    .notes =
        "Trace (--trace, standard error): bus (every peripheral access with board\n"
        "time, PC and register name), calls (_write, _sbrk and the other system-call\n"
        "hooks with their arguments and results), i2c, uart, led (the models' own).",
    .limits = "--lines, --seconds, --max-instructions",
    .bad_input = "image",
    .parked =
        "the firmware stopped for good: Error_Handler, a fault handler, Default_Handler, main returned, or "
        "a lockup",
    .fault_storm = true};

}  // namespace

int parse(int argc, char** argv, Settings& out) {
  CLI::App app;
  sim::describe_tool(app, "vibrane-emu", kHelp);

  // Kept as text until parse_word converts it. The same literal stands in default_val below, so
  // change both together.
  std::string fill = "0xA5A5A5A5";
  // default_str only sets what the help shows; this assignment is what holds when no image is
  // given.
  out.image = VIBRANE_DEFAULT_IMAGE;

  app.add_option("image", out.image, "The firmware image (ELF)")->default_str(VIBRANE_DEFAULT_IMAGE);
  sim::add_board_options(
      app, out,
      {.recording_filters = true,
       .trace_names = {"bus", "calls", "i2c", "uart", "led"},
       .trace_help = "Trace to standard error: bus, calls, i2c, uart, led (comma-separated)",
       .no_fast_forward_help = "Run every iteration of a polling loop instead of skipping to the next board event"});
  app.add_option(
         "--profile", out.emu.profile,
         "Count instructions and calls of these functions (put the image before this option, or end the list with --)")
      ->expected(1, -1);
  app.add_option("--cycles-per-instruction", out.emu.cycles_per_instruction, "Core cycles per executed instruction")
      ->default_val(1)
      ->transform(vibrane::whole_number(1, 100));
  app.add_option("--max-instructions", out.emu.max_instructions, "Stop after N instructions")
      ->transform(vibrane::whole_number(1, UINT64_MAX));
  app.add_option("--ram-fill", fill, "RAM contents before reset: one 32-bit word repeated")->default_val("0xA5A5A5A5");
  app.add_option("--gdb", out.emu.gdb_port,
                 "Serve the GDB remote protocol on 127.0.0.1:PORT (0: a free port, printed on standard error)")
      ->check(CLI::Range(0, 65535));
  // needs() looks the other option up by name at once, so --gdb must already have been added.
  app.add_flag("--gdb-wait", out.emu.gdb_wait, "With --gdb: halt at the reset vector until a debugger attaches")
      ->needs("--gdb");
  app.add_flag("--self-test", out.self_test, "Check that the engine is a Cortex-M4 with FPU, then exit");
  app.add_flag("--quiet", out.quiet, "No summary on standard error");

  // The callback holds fill by reference, a local, so it must not outlive this call.
  return sim::parse_board_command_line(app, argc, argv, out, "vibrane-emu", [&out, &fill] {
    out.emu.ram_fill = parse_word("--ram-fill", fill);
    for (const auto& t : out.traces) {
      // The other trace names set nothing here, and a repeated name does no harm.
      if (t == "bus") out.emu.trace_bus = true;
      if (t == "calls") out.emu.trace_calls = true;
    }
    out.emu.fast_forward = out.board.fast_forward;
  });
}

}  // namespace emu_tool
