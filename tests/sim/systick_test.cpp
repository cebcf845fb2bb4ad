// SysTick: reload, the tick period in core cycles at both clocks, COUNTFLAG
// and the pending exception the board reports.
#include <gtest/gtest.h>

#include "board_test_support.h"
#include "sim/core.h"

namespace systick_test {

using namespace sim_test;

void start_tick(sim::Board& b, uint32_t load) {
  wr(b, SYSTICK + 0x04, load);
  wr(b, SYSTICK + 0x08, 0);
  wr(b, SYSTICK + 0x00, 7);  // processor clock, interrupt, enable
}

TEST(SysTick, TicksEveryReloadPlusOneCycles) {
  sim::Board b(quiet());
  start_tick(b, 15999);
  b.advance_cycles(15999);
  EXPECT_FALSE(b.pending_exception());
  EXPECT_EQ(rd(b, SYSTICK + 0x08), 1u);
  b.advance_cycles(1);
  auto p = b.pending_exception();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->number, 15);
  EXPECT_EQ(b.next_event_ps() - b.now_ps(), 1'000'000'000u);  // next tick in 1 ms at 16 MHz
  b.acknowledge_exception(15);
  EXPECT_FALSE(b.pending_exception());
  // COUNTFLAG: set by the wrap, cleared by reading CTRL.
  EXPECT_EQ(rd(b, SYSTICK) & 0x10000u, 0x10000u);
  EXPECT_EQ(rd(b, SYSTICK) & 0x10000u, 0u);
  // A thousand ticks per second of board time.
  const uint64_t w0 = b.systick().wraps();
  b.advance_cycles(16'000'000);
  EXPECT_EQ(b.systick().wraps() - w0, 1000u);
}

TEST(SysTick, WithoutTickintNothingIsPending) {
  sim::Board b(quiet());
  wr(b, SYSTICK + 0x04, 99);
  wr(b, SYSTICK + 0x00, 5);
  b.advance_cycles(1000);
  EXPECT_FALSE(b.pending_exception());
  EXPECT_EQ(b.systick().wraps(), 10u);
}

TEST(SysTick, ExternalClockIsHclkOverEight) {
  sim::Board b(quiet());
  wr(b, SYSTICK + 0x04, 99);
  wr(b, SYSTICK + 0x00, 3);  // CLKSOURCE clear
  b.advance_cycles(800);
  EXPECT_EQ(b.systick().wraps(), 1u);
}

TEST(SysTick, PendingTickHasItsShpr3Priority) {
  sim::Board b(quiet());
  b.write(SCB + 0x23, 0x40, 1);
  start_tick(b, 9);
  b.advance_cycles(10);
  auto p = b.pending_exception();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->priority, 0x40);
  EXPECT_EQ(rd(b, SCB + 0x04) & (1u << 26), 1u << 26);  // ICSR PENDSTSET
  wr(b, SCB + 0x04, 1u << 25);                          // PENDSTCLR
  EXPECT_FALSE(b.pending_exception());
}

TEST(SysTick, EnabledNvicInterruptOutranksByPriority) {
  sim::Board b(quiet());
  b.write(SCB + 0x23, 0x80, 1);         // SysTick at 0x80
  b.write(NVIC + 0x300 + 40, 0x10, 1);  // IRQ 40 at 0x10
  wr(b, NVIC + 0x004, 1u << 8);         // ISER1: IRQ 40
  wr(b, NVIC + 0x104, 1u << 8);         // ISPR1
  start_tick(b, 9);
  b.advance_cycles(10);
  auto p = b.pending_exception();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->number, 16 + 40);
  b.acknowledge_exception(p->number);
  EXPECT_EQ(b.pending_exception()->number, 15);
}

}  // namespace systick_test
