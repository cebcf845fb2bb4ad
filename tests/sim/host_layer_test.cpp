// The host-native register access layer (vibrane_bus_*): interrupts taken
// between accesses and at wait points, PRIMASK, what an iteration of a
// waiting loop costs, counted busy waits against waits for the tick, polls
// that skip to the next event, a poll without a wait point, and the halt.
#include <gtest/gtest.h>

#include <ostream>

#include "board_hooks.h"
#include "board_test_support.h"
#include "sim/host.h"
#include "sim/rcc.h"
#include "sim/usart.h"
#include "vibrane_bus.h"

namespace {
unsigned g_ticks = 0;
}  // namespace

// Stands in for the firmware's handler (HAL_IncTick).
extern "C" void SysTick_Handler(void) { ++g_ticks; }

namespace {

using namespace sim_test;

void start_tick_1ms_at_16mhz() {
  vibrane_bus_write(SYSTICK + 4, 15999, 4);
  vibrane_bus_write(SYSTICK + 8, 0, 4);
  vibrane_bus_write(SYSTICK + 0, 7, 4);
}

// The layer's costs fixed here (vibrane-sim takes them from the emulator's
// calibration), so that the cycles below are the layer's rules alone.
constexpr uint32_t kAccess = 4, kSpin = 5, kTick = 3;

sim::BoardOptions layer_options() {
  sim::BoardOptions o = quiet();
  o.cycles_per_access = kAccess;
  o.cycles_per_spin = kSpin;
  o.cycles_per_tick = kTick;
  return o;
}

// Board options that skip nothing: every iteration of a poll reads, so the
// cycles are the steps' own.
sim::BoardOptions no_skipping() {
  sim::BoardOptions o = layer_options();
  o.fast_forward = false;
  return o;
}

// USART2 clocked, routed and enabled, sending one byte: TC comes when its
// frame has left.
void send_one_usart2_byte(sim::Board& board) {
  route_pins(board, sim::board_map::kUsart2Pins);
  wr(board, RCC + 0x40, 1u << 17);
  vibrane_bus_write(USART2 + 8, 139, 4);
  vibrane_bus_write(USART2 + 0x0C, (1u << 13) | (1u << 3), 4);
  vibrane_bus_write(USART2 + 4, 'x', 4);
}

class HostLayer : public ::testing::Test {
 protected:
  HostLayer() : board(layer_options()), scope(board) { g_ticks = 0; }
  sim::Board board;
  sim::BoardScope scope;
};

TEST_F(HostLayer, WaitForTheTickTakesBoardTimeTickByTick) {
  start_tick_1ms_at_16mhz();
  const uint64_t t0 = board.now_ps();
  uint64_t idles = 0;
  while (g_ticks < 1000) {  // as HAL_Delay waits on uwTick
    vibrane_bus_wait_point();
    ++idles;
  }
  sim::host_sync();
  const double ms = static_cast<double>(board.now_ps() - t0) / 1e9;
  EXPECT_GE(ms, 1000.0);
  EXPECT_LT(ms, 1000.01);
  // Spinning a whole second would take 3.2 million idle points at 16 MHz.
  EXPECT_LT(idles, 2 * sim::kIdleStreakForWait);
}

TEST_F(HostLayer, CountedBusyWaitCostsItsCyclesAndTakesTicksOnTheWay) {
  start_tick_1ms_at_16mhz();
  const uint64_t c0 = board.cycles();
  for (int i = 0; i < 13050; ++i) vibrane_bus_wait_point();  // my_wait(13050)
  sim::host_sync();
  // Each tick's handler costs its cycles on top: 65262 cycles, 4 ticks at 16 MHz.
  EXPECT_EQ(g_ticks, 13050u * kSpin / 16000u);
  EXPECT_EQ(board.cycles() - c0, 13050u * kSpin + g_ticks * kTick);
}

struct CountedWait {
  int32_t data, sum;
  unsigned ticks;
  uint64_t cycles, bodies;  // board cycles taken; iterations the host ran
};

// my_wait's loop with its counted wait point, on a board that may skip or
// not, with the tick interrupting it.
CountedWait counted_wait(bool fast_forward, int32_t loop_count) {
  sim::BoardOptions o = layer_options();
  o.fast_forward = fast_forward;
  sim::Board b(o);
  sim::BoardScope scope(b);
  g_ticks = 0;
  start_tick_1ms_at_16mhz();
  const uint64_t c0 = b.cycles();
  volatile int32_t sum = 0, data = 0;
  uint64_t bodies = 0;
  while (data < loop_count) {
    sum = static_cast<int32_t>(static_cast<uint32_t>(data) << 8U);
    data = data + 1;
    ++bodies;
    board_counted_wait_point(&data, loop_count);
  }
  sim::host_sync();
  return {data, sum, g_ticks, b.cycles() - c0, bodies};
}

TEST_F(HostLayer, CountedWaitPointSkipsIterationsAsIfEachHadRun) {
  for (const int32_t n : {1, 2, 3, 13050, 100000}) {
    SCOPED_TRACE(n);
    const CountedWait fast = counted_wait(true, n), slow = counted_wait(false, n);
    EXPECT_EQ(slow.bodies, static_cast<uint64_t>(n));
    EXPECT_EQ(fast.data, n);
    EXPECT_EQ(fast.sum, static_cast<int32_t>(static_cast<uint32_t>(n - 1) << 8U));  // the last iteration ran
    EXPECT_EQ(fast.data, slow.data);
    EXPECT_EQ(fast.sum, slow.sum);
    EXPECT_EQ(fast.ticks, slow.ticks);
    EXPECT_EQ(fast.cycles, slow.cycles);
    EXPECT_EQ(fast.cycles, static_cast<uint64_t>(n) * kSpin + fast.ticks * kTick);
    if (n >= 13050) {
      EXPECT_LT(fast.bodies * 100, slow.bodies) << "the wait was not skipped";
    }
  }
}

TEST_F(HostLayer, MaskedTicksWaitAndCoalesceIntoOne) {
  start_tick_1ms_at_16mhz();
  vibrane_bus_set_primask(1);
  sim::host_spend(16000 * 5);
  EXPECT_EQ(g_ticks, 0u);
  vibrane_bus_set_primask(0);  // the pending tick is taken at once
  EXPECT_EQ(g_ticks, 1u);
}

TEST_F(HostLayer, PollOfAStatusRegisterSkipsToTheEvent) {
  send_one_usart2_byte(board);
  const uint64_t t0 = board.now_ps();
  int reads = 0;
  while (!(vibrane_bus_read(USART2, 4) & (1u << 6))) ++reads;  // wait for TC
  EXPECT_LE(reads, 3);
  const uint64_t frame = board.usart2().frame_ps();
  EXPECT_GE(board.now_ps() - t0, frame);
  EXPECT_LT(board.now_ps() - t0, frame + 600'000);  // plus the cost of the last reads at 16 MHz
  EXPECT_EQ(board.console(), "x");
}

// A poll of USART2 TC while a frame goes out, on a board that skips or one
// that does not: how many reads it made and the cycle it saw TC at.
struct PollOutcome {
  int reads;
  uint64_t cycles;
};

PollOutcome poll_for_tc(bool fast_forward, bool wait_point) {
  sim::BoardOptions o = layer_options();
  o.fast_forward = fast_forward;
  sim::Board board(o);
  sim::BoardScope scope(board);
  send_one_usart2_byte(board);
  int reads = 1;
  while (!(vibrane_bus_read(USART2, 4) & (1u << 6))) {
    ++reads;
    if (wait_point) vibrane_bus_wait_point();
  }
  sim::host_sync();
  return {reads, board.cycles()};
}

struct PollCase {
  const char* what;
  bool wait_point;
  int reads_skipping;  // the first read, the ones before the skip, the one that sees TC
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.what; }

class PollSkip : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollSkip, SeesTheFlagAtTheCycleEveryIterationWouldHave) {
  const PollOutcome all = poll_for_tc(false, GetParam().wait_point);
  const PollOutcome skipping = poll_for_tc(true, GetParam().wait_point);
  EXPECT_EQ(skipping.cycles, all.cycles);
  EXPECT_EQ(skipping.reads, GetParam().reads_skipping);
  EXPECT_GT(all.reads, 300);  // a frame of 86.8 us at 4 cycles a read at 16 MHz
}

INSTANTIATE_TEST_SUITE_P(Polls, PollSkip,
                         ::testing::Values(
                             // A wait point between two reads of the same value: the first repeat
                             // is known to be one iteration of the loop and skips.
                             PollCase{"with its wait point, from the first repeat", true, 3},
                             // Without one, a repeat might be a second read outside any loop (as
                             // SR1's after a poll saw ADDR): two equal iterations are needed.
                             PollCase{"without a wait point, from the second repeat", false, 4}));

// The ADDR clearing pattern: a second read of the same value with no wait
// point before it, then something else. It costs its access and no more.
TEST_F(HostLayer, RepeatedReadWithoutAWaitPointSkipsNothing) {
  send_one_usart2_byte(board);
  sim::host_sync();
  const uint64_t c0 = board.cycles();
  const uint32_t first = vibrane_bus_read(USART2, 4);
  EXPECT_EQ(vibrane_bus_read(USART2, 4), first);
  sim::host_sync();
  EXPECT_EQ(board.cycles() - c0, 2 * kAccess);
}

TEST_F(HostLayer, HaltStopsTheRunAndEveryLaterAccessLeavesToo) {
  try {
    vibrane_bus_halt("Error_Handler");
    FAIL() << "halt returned";
  } catch (const sim::Stop& s) {
    EXPECT_EQ(s.kind, sim::StopKind::Park);
  }
  EXPECT_EQ(board.stop_state().text, "stopped in Error_Handler");
  EXPECT_THROW(vibrane_bus_read(RCC, 4), sim::Stop);
  EXPECT_THROW(vibrane_bus_wait_point(), sim::Stop);
}

TEST_F(HostLayer, StrictModelErrorLeavesAtTheAccess) {
  EXPECT_THROW(vibrane_bus_read(RCC + 0x10, 4), sim::Stop);  // unmodelled register
  EXPECT_EQ(board.stop_state().kind, sim::StopKind::ModelError);
}

// A waiting loop's iterations, one letter a step: 'r' a register read, 'w'
// a register write, '.' a wait point. An iteration with an access costs
// that access (4 cycles), one without costs its wait point (5).
struct Iterations {
  const char* what;
  const char* steps;
  uint64_t cycles;
};

void PrintTo(const Iterations& c, std::ostream* os) { *os << c.what << " \"" << c.steps << '"'; }

class WaitPointCost : public ::testing::TestWithParam<Iterations> {};

TEST_P(WaitPointCost, AnIterationPaysItsAccessOrItsSpinNeverBoth) {
  sim::Board board(no_skipping());
  sim::BoardScope scope(board);
  vibrane_bus_write(RCC + 0x40, 1u << 17, 4);  // USART2's clock; SR reads 0xC0 from now on
  const uint64_t c0 = board.cycles();
  for (const char* p = GetParam().steps; *p != '\0'; ++p) {
    if (*p == 'r') (void)vibrane_bus_read(USART2, 4);
    if (*p == 'w') vibrane_bus_write(USART2 + 8, 139, 4);
    if (*p == '.') vibrane_bus_wait_point();
  }
  sim::host_sync();
  EXPECT_EQ(board.cycles() - c0, GetParam().cycles);
}

INSTANTIATE_TEST_SUITE_P(Loops, WaitPointCost,
                         ::testing::Values(Iterations{"a poll", "r.r.r.r", 4 * 4},
                                           Iterations{"a poll with a write in each iteration", "rw.rw.r", 5 * 4},
                                           Iterations{"a counted wait right after a read", "r....", 4 + 4 * 5},
                                           Iterations{"a counted wait right after a write", "w...", 4 + 3 * 5},
                                           Iterations{"one idle iteration, then the time is looked at", "r.", 4 + 5},
                                           Iterations{"a poll, then a counted wait", "r.r.r...", 3 * 4 + 3 * 5},
                                           Iterations{"a counted wait, then a poll", "...r.r", 3 * 5 + 2 * 4},
                                           Iterations{"a poll, a counted wait, a poll", "r.r..r.r", 4 * 4 + 2 * 5}));

// USART2's RXNE never comes (nothing is received): a HAL-style flag wait
// that gives up once the tick has counted `ticks`, with or without its
// wait point. Returns the reads it made.
uint64_t wait_for_rxne(unsigned ticks, bool wait_point) {
  uint64_t reads = 0;
  for (;;) {
    ++reads;
    if ((vibrane_bus_read(USART2, 4) & (1u << 5)) != 0 || g_ticks >= ticks) return reads;
    if (wait_point) vibrane_bus_wait_point();
  }
}

// Without skipping, the wait reads 4000 times per ms at 16 MHz.
class PollWithoutWaitPoint : public ::testing::Test {
 protected:
  // Ticks free here: the reads alone fill the five milliseconds.
  static sim::BoardOptions options() {
    sim::BoardOptions o = no_skipping();
    o.cycles_per_tick = 0;
    return o;
  }
  PollWithoutWaitPoint() : board(options()), scope(board) {
    g_ticks = 0;
    vibrane_bus_write(RCC + 0x40, 1u << 17, 4);  // USART2's clock
    start_tick_1ms_at_16mhz();
  }
  sim::Board board;
  sim::BoardScope scope;
};

TEST_F(PollWithoutWaitPoint, IsNamedAndEndsTheProgram) {
  EXPECT_DEATH(wait_for_rxne(5, false),
               "read USART2 SR \\[0x40004400\\] 10000 times in a row, always 0x000000C0, with no wait point");
}

TEST_F(PollWithoutWaitPoint, PassesWithItsWaitPointAndCostsOnlyItsReads) {
  const uint64_t c0 = board.cycles();
  const uint64_t reads = wait_for_rxne(5, true);
  sim::host_sync();
  EXPECT_GE(reads, 2 * sim::kReadsWithoutWaitPoint);  // five ticks of 4000 reads
  EXPECT_EQ(board.cycles() - c0, kAccess * reads);
  EXPECT_EQ(g_ticks, 5u);
}

TEST_F(HostLayer, ScopesNest) {
  sim::Board inner(layer_options());
  {
    sim::BoardScope use(inner);
    vibrane_bus_write(RCC + 0x30, 1, 4);
  }
  vibrane_bus_write(RCC + 0x30, 2, 4);
  EXPECT_EQ(inner.rcc().reg(0x30), 1u);
  EXPECT_EQ(board.rcc().reg(0x30), 2u);
}

}  // namespace
