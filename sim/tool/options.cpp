#include "options.h"

#include <CLI/CLI.hpp>
#include <string>

namespace vibrane_sim {
namespace {

// What --help says besides the options.
const sim::ToolHelp kHelp = {
    .runs = "runs the firmware (application, HAL, library) natively on a simulated STM32F401RE board",
    .standard_error = "traces and the summary",
    .signal_example = " (healthy for 20 buffers of 256 samples, then\nunbalanced)",
    .limits = "--lines, --seconds",
    .parked = "the firmware stopped in Error_Handler or another endless stop",
    .model_errors = "an unmodelled register or bit, a setting the chip does not allow, a bad recording line"};

}  // namespace

int parse(int argc, char** argv, Settings& out) {
  CLI::App app;
  sim::describe_tool(app, "vibrane-sim", kHelp);
  sim::add_board_options(
      app, out,
      {.recording_filters = true,
       .cycles_per_access = true,
       .trace_names = {"bus", "i2c", "uart", "led"},
       .trace_help = "Trace to standard error: bus, i2c, uart, led (repeatable or comma-separated); "
                     "bus:I2C1,USART2 traces only those peripherals",
       .no_fast_forward_help = "Spin through every poll of a status register instead of skipping to the next event"});
  return sim::parse_board_command_line(app, argc, argv, out, "vibrane-sim", [&out] {
    for (const auto& t : out.traces)
      if (t == "bus") out.board.trace.bus = true;
  });
}

}  // namespace vibrane_sim
