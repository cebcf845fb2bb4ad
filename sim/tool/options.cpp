#include "options.h"

#include <CLI/CLI.hpp>
#include <string>

namespace vibrane_sim {

namespace {

const char* kFooter = R"(
Signals (--signal): healthy, unbalanced, misaligned, off, or a schedule
such as "healthy:20,unbalanced" (healthy for 20 buffers of 256 samples, then
unbalanced).

Exit status:
  0  a limit ended the run (--lines, --seconds, the end of a recording)
  1  bad command line or input
  2  the firmware stopped in Error_Handler or another endless stop
  3  a model reported an error (an unmodelled register or bit, a setting
     the chip does not allow, a bad recording line))";

}  // namespace

int parse(int argc, char** argv, Settings& out) {
  CLI::App app{
      "vibrane-sim: runs the firmware (application, HAL, library) natively on a simulated STM32F401RE "
      "board. Console bytes go to standard output exactly as USART2 sends them; traces and the summary "
      "go to standard error."};
  app.footer(std::string(sim::kFaultHelp) + kFooter);
  app.get_formatter()->column_width(34);

  sim::add_board_options(
      app, out,
      {.recording_filters = true,
       .cycles_per_access = true,
       .trace_names = {"bus", "i2c", "uart", "led"},
       .trace_help = "Trace to standard error: bus, i2c, uart, led (repeatable or comma-separated)",
       .no_fast_forward_help = "Spin through every poll of a status register instead of skipping to the next event"});
  return sim::parse_board_command_line(app, argc, argv, out, "vibrane-sim", [&out] {
    for (const auto& t : out.traces)
      if (t == "bus") out.board.trace.bus = true;
  });
}

}  // namespace vibrane_sim
