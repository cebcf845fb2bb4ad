// The GDB remote serial protocol server of vibrane-emu: one debugger on
// 127.0.0.1, the packets it sends while the core is halted (registers,
// memory through the emulator's own maps and the board's models,
// breakpoints, watchpoints, continue, step, monitor commands, detach,
// kill), and the halts themselves: a breakpoint, a finished step, a
// watchpoint hit, the debugger's interrupt (0x03) or its arrival. The
// emulator's run loop asks this server at block starts and at its
// periodic looks whether to halt, and lets it serve the debugger while
// halted; board time does not advance meanwhile, since no instruction runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "break_watch.h"
#include "rsp_connection.h"

namespace emu {
class Emulator;
}

namespace gdb {

class GdbServer {
 public:
  // Listens on 127.0.0.1:port (0: a free one) and says where on standard
  // error. `wait`: the first run halts at the reset vector until a
  // debugger attaches and lets it go.
  GdbServer(emu::Emulator& emulator, uint16_t port, bool wait);
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  uint16_t port() const { return connection_.port(); }

  // --- called by the emulator ---
  // The core was reset and is about to run its first instruction.
  void started();
  // A block starts at `address`: true when the core is to halt before it.
  bool halt_before_block(uint32_t address);
  // The emulator's periodic look: a debugger arriving or interrupting.
  void poll();
  // The run loop stopped for a halt: serves the debugger until it lets
  // the core go on (or ends the run).
  void halted();
  // The run loop took an exception, returned from one or escalated a
  // fault: a single step in progress ends at the new PC.
  void control_transferred();
  // The run ended: tells the debugger, which may still look at the state.
  void run_ended();

  // For code that skips ahead without running instructions.
  bool any_breakpoint_in(uint32_t lo, uint32_t hi) const { return points_.any_breakpoint_in(lo, hi); }
  bool any_watchpoint() const { return points_.any_watchpoint(); }

 private:
  enum class Halt { None, Attach, Interrupt, Breakpoint, Step, Watch, Ended };
  enum class Next { Serve, Go, Leave };

  static void on_code(uint32_t address, void* self);
  static void on_watch(const WatchHit& hit, void* self);

  // Serves packets until the debugger resumes, detaches or kills.
  void serve();
  Next dispatch(std::string_view packet);
  std::string stop_reply() const;
  Next resume(bool step, std::optional<uint32_t> address);
  void leave();  // the debugger detached or went away: the run goes on without it

  std::string read_registers() const;
  std::optional<std::string> read_register(std::size_t number) const;
  bool write_register(std::size_t number, const uint8_t* bytes);
  bool read_memory(uint32_t address, uint32_t length, std::string& hex);
  bool write_memory(uint32_t address, const uint8_t* bytes, uint32_t length);
  std::string point(std::string_view packet, bool insert);
  std::string query(std::string_view packet);
  // qRcmd: the text a `monitor` command prints (monitor_commands.cpp).
  std::string monitor(std::string_view command);
  uint32_t pc() const;

  emu::Emulator& emu_;
  RspConnection connection_;
  BreakWatch points_;
  bool wait_;

  Halt halt_ = Halt::None;  // why the core halts (or is to halt at the next block)
  WatchHit watch_hit_{};
  bool stepping_ = false;
  bool step_started_ = false;   // the stepped instruction has begun
  uint32_t block_start_ = ~0u;  // the block that started last
  uint32_t last_code_ = ~0u;    // instruction of the last code hook call
  uint32_t pass_once_ = ~0u;    // breakpoint the core resumes on, passed once
  bool ended_ = false;          // the run has ended; the debugger may only look
  int exit_status_ = 0;         // the status reported when the debugger resumes after the end
  unsigned polls_ = 0;
  std::chrono::steady_clock::time_point last_poll_{};
};

}  // namespace gdb
