// The debugger's `monitor` commands: board time, a core reset, help.
#include <cinttypes>
#include <cstdio>

#include "emulator.h"
#include "gdb_server.h"

namespace gdb {
namespace {

// Strips blanks at both ends and a newline at the back, so " time\n" compares equal to "time";
// text of blanks alone becomes empty.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

constexpr const char* kHelp =
    "monitor time   board time, core cycles and instructions so far\n"
    "monitor reset  the core from the reset vector (SP and PC from the vector table, RAM refilled);\n"
    "               the peripheral models keep their state (a board reset is not modelled)\n"
    "monitor help   this text\n";

}  // namespace

// Runs inside serve() with the core halted. The returned text is hex-encoded and sent by query(),
// so nothing is printed here.
std::string GdbServer::monitor(std::string_view command) {
  const std::string c = trimmed(command);
  if (c == "time") {
    // Called before the board's clock is read, so that the time matches the cycles shown beside
    // it.
    emu_.timing_.sync_board();
    char b[160];
    std::snprintf(b, sizeof b, "board time %s, %" PRIu64 " cycles, %" PRIu64 " instructions\n",
                  emu_.board_.time_text().c_str(), emu_.timing_.cycles(), emu_.timing_.instructions());
    return b;
  }
  if (c == "reset" || c == "reset halt") {
    if (ended_) return "reset: the run has ended\n";
    if (emu_.exceptions_.in_handler()) return "reset: only from thread mode (the active exceptions are not reset)\n";
    emu_.reset();
    // A later '?' then reports a plain trap and not the reason of the halt before the reset. The
    // session keeps serving until the debugger resumes.
    halt_ = Halt::Step;
    return "core reset: halted at " + emu_.image_.address_and_name(emu_.resume_pc_) + "\n";
  }
  if (c == "help" || c.empty()) return kHelp;
  return "unknown monitor command '" + c + "'\n" + kHelp;
}

}  // namespace gdb
