// The host-native register access layer (vibrane_bus_*): interrupts taken
// between accesses and at idle points, PRIMASK, counted busy waits against
// waits for the tick, polls that skip to the next event, and the stop.
#include <gtest/gtest.h>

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

class HostLayer : public ::testing::Test {
 protected:
  HostLayer() : board(quiet()), scope(board) { g_ticks = 0; }
  void start_tick_1ms_at_16mhz() {
    vibrane_bus_write(SYSTICK + 4, 15999, 4);
    vibrane_bus_write(SYSTICK + 8, 0, 4);
    vibrane_bus_write(SYSTICK + 0, 7, 4);
  }
  sim::Board board;
  sim::BoardScope scope;
};

TEST_F(HostLayer, WaitForTheTickTakesBoardTimeTickByTick) {
  start_tick_1ms_at_16mhz();
  const uint64_t t0 = board.now_ps();
  uint64_t idles = 0;
  while (g_ticks < 1000) {  // as HAL_Delay waits on uwTick
    vibrane_bus_idle();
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
  for (int i = 0; i < 13050; ++i) vibrane_bus_idle();  // my_wait(13050)
  sim::host_sync();
  EXPECT_EQ(board.cycles() - c0, 13050u * board.options().cycles_per_spin);
  EXPECT_EQ(g_ticks, 13050u * 5u / 16000u);  // 65250 cycles: 4 ticks at 16 MHz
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
  wr(board, RCC + 0x40, 1u << 17);
  vibrane_bus_write(USART2 + 8, 139, 4);
  vibrane_bus_write(USART2 + 0x0C, (1u << 13) | (1u << 3), 4);
  vibrane_bus_write(USART2 + 4, 'x', 4);
  const uint64_t t0 = board.now_ps();
  int reads = 0;
  while (!(vibrane_bus_read(USART2, 4) & (1u << 6))) ++reads;  // wait for TC
  EXPECT_LE(reads, 3);
  const uint64_t frame = board.usart2().frame_ps();
  EXPECT_GE(board.now_ps() - t0, frame);
  EXPECT_LT(board.now_ps() - t0, frame + 600'000);  // plus the cost of the last reads at 16 MHz
  EXPECT_EQ(board.console(), "x");
}

TEST_F(HostLayer, ParkStopsTheRunAndEveryLaterAccessLeavesToo) {
  try {
    vibrane_bus_park("Error_Handler");
    FAIL() << "park returned";
  } catch (const sim::Stop& s) {
    EXPECT_EQ(s.kind, sim::StopKind::Park);
  }
  EXPECT_EQ(board.stop_state().text, "stopped in Error_Handler");
  EXPECT_THROW(vibrane_bus_read(RCC, 4), sim::Stop);
  EXPECT_THROW(vibrane_bus_idle(), sim::Stop);
}

TEST_F(HostLayer, StrictModelErrorLeavesAtTheAccess) {
  EXPECT_THROW(vibrane_bus_read(RCC + 0x10, 4), sim::Stop);  // unmodelled register
  EXPECT_EQ(board.stop_state().kind, sim::StopKind::ModelError);
}

TEST_F(HostLayer, ScopesNest) {
  sim::Board inner(quiet());
  {
    sim::BoardScope use(inner);
    vibrane_bus_write(RCC + 0x30, 1, 4);
  }
  vibrane_bus_write(RCC + 0x30, 2, 4);
  EXPECT_EQ(inner.rcc().reg(0x30), 1u);
  EXPECT_EQ(board.rcc().reg(0x30), 2u);
}

}  // namespace
