// The firmware's register access layer and board hooks on the host
// (vibrane_bus.h): every access goes to the current board. This layer plays
// the core: it charges cycles, keeps PRIMASK, runs SysTick_Handler between
// two accesses when the tick is pending, and leaves the firmware with
// sim::Stop when the board asks the run to stop.
//
// Time of a waiting loop: an iteration that makes a register access costs
// that access (cycles_per_access), one that makes none costs its wait
// point (cycles_per_spin). A wait point right after an access is not told
// apart at once: it ends either an iteration of a poll (which the access
// has paid for) or the first iteration of a loop without accesses, which
// merely came after one. The next step decides: another access makes it
// the poll's, free; another wait point (or a halt, a PRIMASK change, a
// sync) makes it an idle iteration, charged then, as it would have been at
// once.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "sim/host.h"
#include "vibrane_bus.h"

extern "C" void SysTick_Handler(void);

extern "C" {
uint64_t vibrane_bus_idle_credit = 0;
uint8_t vibrane_bus_counted_skip = 0;
}

namespace sim {

struct CoreState {
  bool primask = false;
  bool in_handler = false;
  uint64_t pending_cycles = 0;  // charged, not yet handed to the board
  uint64_t budget = 0;          // cycles that may be held back before the next event
  uint64_t idle_streak = 0;     // idle points since the last register access
  uint32_t last_addr = 0xFFFFFFFFu;
  uint32_t last_value = 0;
  unsigned repeats = 0;                 // identical reads of last_addr in a row
  uint64_t last_read_cycles = 0;        // board cycles at the latest read of last_addr
  uint64_t last_iteration = 0;          // cycles between the two latest reads of it
  uint64_t reads_since_wait_point = 0;  // of those, since the last wait point
  bool accessed = false;                // a register access since the last wait point
  bool undecided_wait_point = false;    // a wait point right after an access, not yet charged
  uint64_t idle_credit_granted = 0;
  bool budget_valid = false;
};

namespace {

Board* g_board = nullptr;
CoreState* g_core = nullptr;
// Idle points that may pass without looking at the board: counted down by
// board_wait_point inline (and by vibrane_bus_wait_point), settled by the
// slow path. A plain global, so the fast path is a single decrement in the
// firmware's own loop.
uint64_t& g_idle_credit = vibrane_bus_idle_credit;

Board& board() {
  if (!g_board) {
    std::fputs("vibrane-sim: the firmware touched a register with no simulated board installed (sim::BoardScope)\n",
               stderr);
    std::abort();
  }
  return *g_board;
}

[[noreturn]] void leave(Board& b) { throw Stop{b.stop_state().kind}; }

// Hands the idle points taken on the fast path to the accounting.
void settle_idle(Board& b, CoreState& c) {
  const uint64_t used = c.idle_credit_granted - g_idle_credit;
  c.idle_streak += used;
  c.pending_cycles += used * b.options().cycles_per_spin;
  g_idle_credit = c.idle_credit_granted = 0;
}

void flush(Board& b, CoreState& c) {
  if (c.idle_credit_granted) settle_idle(b, c);
  if (c.pending_cycles) {
    const uint64_t n = c.pending_cycles;
    c.pending_cycles = 0;
    b.advance_cycles(n);
  }
}

void refresh_budget(Board& b, CoreState& c) {
  c.budget = b.cycles_to_next_event();
  c.budget_valid = true;
  // Idle points that stay short of the next event and of the wait
  // threshold need no board work at all. Only a wait point that follows
  // another one is an idle point for sure, so none is granted while an
  // access or an undecided wait point stands between.
  const uint64_t spin = b.options().cycles_per_spin;
  uint64_t credit = 0;
  if (c.budget != kNever && c.budget > c.pending_cycles + spin)
    credit = (c.budget - c.pending_cycles) / spin - 1;
  else if (c.budget == kNever)
    credit = UINT64_MAX;
  const uint64_t streak_left = c.idle_streak < kIdleStreakForWait ? kIdleStreakForWait - c.idle_streak : 0;
  if (credit > streak_left) credit = streak_left;
  if (b.stop_requested() || c.accessed || c.undecided_wait_point) credit = 0;
  g_idle_credit = c.idle_credit_granted = credit;
}

// Whether the core would take an interrupt now.
bool interrupt_may_be_taken(Board& b, CoreState& c) {
  return !c.primask && !c.in_handler && !b.stop_requested() && b.any_exception_pending();
}

// Takes a pending interrupt if the core may: SysTick runs the firmware's
// handler; a device interrupt has no handler on the host.
void take_pending_interrupts(Board& b, CoreState& c) {
  while (interrupt_may_be_taken(b, c)) {
    const auto p = b.pending_exception();
    if (!p) break;
    b.acknowledge_exception(p->number);
    if (p->number != 15) {
      b.report(ReportKind::Unimplemented,
               "exception " + std::to_string(p->number) +
                   " is pending and enabled; the host-native board runs only SysTick_Handler");
      continue;
    }
    struct InHandler {
      Board& b;
      CoreState& c;
      InHandler(Board& b_, CoreState& c_) : b(b_), c(c_) {
        c.in_handler = true;
        b.set_active_exception(15);
      }
      ~InHandler() {
        c.in_handler = false;
        b.set_active_exception(0);
      }
    } guard(b, c);
    SysTick_Handler();
    // The handler's cycles on the core (entry, body, return), charged
    // with the next step.
    c.pending_cycles += b.options().cycles_per_tick;
  }
}

// After every access: the common case, nothing to take, stays inline.
inline void take_interrupts(Board& b, CoreState& c) {
  if (interrupt_may_be_taken(b, c)) take_pending_interrupts(b, c);
}

// Before an access: the time charged so far reaches the board, then the
// access itself costs its cycles. A wait point still undecided belonged to
// the poll this access continues, and costs nothing.
void before_access(Board& b, CoreState& c) {
  if (b.stop_requested()) leave(b);
  settle_idle(b, c);
  c.idle_streak = 0;
  c.undecided_wait_point = false;
  c.accessed = true;
  c.pending_cycles += b.options().cycles_per_access;
  flush(b, c);
}

// After an access: interrupts are taken; the idle budget is worked out
// again by the next idle point that needs it.
void after_access(Board& b, CoreState& c) {
  take_interrupts(b, c);
  c.budget_valid = false;
  if (b.stop_requested()) leave(b);
}

// One iteration of a waiting loop that made no register access: it costs
// cycles_per_spin, taking the interrupts that become due. After
// kIdleStreakForWait of them in a row the loop is taken to wait for an
// interrupt and skips to the next event; with nothing scheduled
// (interrupts masked, tick stopped) 1 ms passes per call so that a time
// limit still ends the run.
void idle_point(Board& b, CoreState& c) {
  if (b.stop_requested()) leave(b);
  settle_idle(b, c);
  if (++c.idle_streak > kIdleStreakForWait) {
    flush(b, c);
    uint64_t n = b.cycles_to_next_event();
    if (n == kNever) n = b.hclk_hz() / 1000u;
    b.advance_cycles(n ? n : 1);
    after_access(b, c);
    return;
  }
  c.pending_cycles += b.options().cycles_per_spin;
  if (!c.budget_valid) refresh_budget(b, c);
  if (c.pending_cycles >= c.budget) {
    flush(b, c);
    after_access(b, c);
  } else {
    refresh_budget(b, c);
  }
}

// Anything but an access after an undecided wait point makes it an idle
// iteration: it is charged now, as it would have been when it came.
void decide_wait_point(Board& b, CoreState& c) {
  if (!c.undecided_wait_point) return;
  c.undecided_wait_point = false;
  idle_point(b, c);
}

// A poll that reads the same value again and again with no wait point
// between would hang the run or spin through it without board time: a
// defect of the firmware, not of the chip, so it ends the program.
[[noreturn]] void missing_wait_point(Board& b, uint32_t addr, uint32_t value, uint64_t reads) {
  std::string name = b.register_name(addr);
  if (name.empty()) name = "the register";
  std::fprintf(stderr,
               "vibrane-sim: the firmware read %s [0x%08" PRIX32 "] %" PRIu64 " times in a row, always 0x%08" PRIX32
               ", with no wait point between: every waiting loop must call board_wait_point() once per iteration\n",
               name.c_str(), addr, reads, value);
  std::abort();
}

}  // namespace

BoardScope::BoardScope(Board& board)
    : previous_board_(g_board), previous_core_(g_core), core_(std::make_unique<CoreState>()) {
  if (g_board && g_core) flush(*g_board, *g_core);
  g_board = &board;
  g_core = core_.get();
  vibrane_bus_counted_skip = board.options().fast_forward ? 1 : 0;
  refresh_budget(board, *core_);
}

BoardScope::~BoardScope() {
  if (g_board && g_core == core_.get()) flush(*g_board, *g_core);
  g_board = previous_board_;
  g_core = previous_core_;
  vibrane_bus_counted_skip = g_board && g_board->options().fast_forward ? 1 : 0;
  if (g_board && g_core)
    refresh_budget(*g_board, *g_core);
  else
    g_idle_credit = 0;
}

Board& current_board() {
  if (!g_board) throw std::logic_error("no simulated board is installed");
  return *g_board;
}

bool host_primask() { return g_core && g_core->primask; }

void host_sync() {
  if (g_board && g_core) {
    decide_wait_point(*g_board, *g_core);
    flush(*g_board, *g_core);
  }
}

void host_spend(uint64_t cycles) {
  Board& b = board();
  CoreState& c = *g_core;
  decide_wait_point(b, c);
  while (cycles > 0) {
    if (b.stop_requested()) leave(b);
    flush(b, c);
    const uint64_t to_event = b.cycles_to_next_event();
    const uint64_t step = to_event == 0 ? 1 : (to_event < cycles ? to_event : cycles);
    b.advance_cycles(step);
    cycles -= step;
    take_interrupts(b, c);
  }
  refresh_budget(b, c);
  if (b.stop_requested()) leave(b);
}

}  // namespace sim

using sim::g_board;

extern "C" uint32_t vibrane_bus_read(uint32_t addr, uint32_t size) {
  sim::Board& b = sim::board();
  sim::CoreState& c = *sim::g_core;
  sim::before_access(b, c);
  const uint32_t v = b.read(addr, size);
  if (addr == c.last_addr && v == c.last_value) {
    if (++c.reads_since_wait_point >= sim::kReadsWithoutWaitPoint)
      sim::missing_wait_point(b, addr, v, c.reads_since_wait_point);
    // A poll that sees nothing change: the next change can only come with
    // the next event, so the loop may skip whole iterations up to the last
    // one before it; the poll then sees the change in the iteration it
    // would have (the same outcome and the same cycle, less work).
    // (Not while an interrupt waits to be taken after this access: the
    // iteration that sees it must come first.)
    // (And only once the iteration's cycles are known to repeat. An
    // iteration that took longer, an interrupt's or a tick's cost in it,
    // says nothing of the next ones; two iterations in a row of the same
    // cycles do. So does one that was this read and the wait point before
    // it, and nothing else: the wait point says the previous read did not
    // end its loop, the same value makes the loop decide the same way, and
    // every further iteration costs the same one access up to the next
    // event. The read that clears ADDR right after a poll saw it has no
    // wait point before it.)
    const uint64_t iteration = b.cycles() - c.last_read_cycles;
    const bool steady = ++c.repeats >= 2 && iteration == c.last_iteration;
    const bool bare_iteration = c.reads_since_wait_point == 1 && iteration == b.options().cycles_per_access;
    c.last_iteration = iteration;
    if ((steady || bare_iteration) && b.options().fast_forward && iteration > 0 &&
        !(!c.primask && !c.in_handler && b.any_exception_pending())) {
      const uint64_t n = b.cycles_to_next_event();
      if (n != sim::kNever && n > iteration) b.advance_cycles((n - 1) / iteration * iteration);
    }
  } else {
    c.last_addr = addr;
    c.last_value = v;
    c.repeats = 0;
    c.last_iteration = 0;
    c.reads_since_wait_point = 1;
  }
  c.last_read_cycles = b.cycles();
  sim::after_access(b, c);
  return v;
}

extern "C" void vibrane_bus_write(uint32_t addr, uint32_t value, uint32_t size) {
  sim::Board& b = sim::board();
  sim::CoreState& c = *sim::g_core;
  sim::before_access(b, c);
  c.last_addr = 0xFFFFFFFFu;
  c.repeats = 0;
  c.reads_since_wait_point = 0;
  b.write(addr, value, size);
  sim::after_access(b, c);
}

extern "C" void vibrane_bus_wait_point(void) {
  if (sim::g_idle_credit) {
    --sim::g_idle_credit;  // an idle point: nothing can happen before the next event
    return;
  }
  sim::Board& b = sim::board();
  sim::CoreState& c = *sim::g_core;
  if (b.stop_requested()) sim::leave(b);
  c.reads_since_wait_point = 0;
  if (c.accessed) {
    // Ends an iteration with an access, or the first of a loop without:
    // the next step tells which.
    c.accessed = false;
    c.undecided_wait_point = true;
    return;
  }
  sim::decide_wait_point(b, c);
  if (sim::g_idle_credit) {
    --sim::g_idle_credit;
    return;
  }
  sim::idle_point(b, c);
}

extern "C" void vibrane_bus_set_primask(uint32_t masked) {
  sim::Board& b = sim::board();
  sim::CoreState& c = *sim::g_core;
  if (b.stop_requested()) sim::leave(b);
  sim::decide_wait_point(b, c);
  sim::flush(b, c);
  c.primask = masked != 0;
  sim::after_access(b, c);
}

extern "C" void vibrane_bus_halt(const char* where) {
  sim::Board& b = sim::board();
  sim::decide_wait_point(b, *sim::g_core);
  sim::flush(b, *sim::g_core);
  b.request_stop(sim::StopKind::Park, std::string("stopped in ") + (where ? where : "an endless loop"));
  sim::leave(b);
}
