// USART2 transmit timing (TXE, TC, frame time from BRR and PCLK1), GPIO
// pin levels and the LED's toggles, and the button's edge reaching EXTI.
#include <gtest/gtest.h>

#include "board_test_support.h"
#include "sim/core.h"
#include "sim/exti.h"
#include "sim/gpio.h"
#include "sim/usart.h"

namespace uart_gpio_test {

using namespace sim_test;

constexpr uint32_t SR = USART2, DR = USART2 + 4, BRR = USART2 + 8, CR1 = USART2 + 0x0C;
constexpr uint32_t TC = 1u << 6, TXE = 1u << 7;

TEST(Usart, TxeAndTcFollowTheFrameTime) {
  sim::Board b(quiet());
  route_pins(b, sim::board_map::kUsart2Pins);
  wr(b, RCC + 0x40, 1u << 17);
  wr(b, BRR, 139);  // 115108 baud at 16 MHz
  wr(b, CR1, (1u << 13) | (1u << 3));
  const uint64_t frame = 10ull * 139 * 1'000'000'000'000ull / 16'000'000;  // 86.875 us
  EXPECT_EQ(b.usart2().frame_ps(), frame);
  wr(b, DR, 'O');
  EXPECT_EQ(rd(b, SR) & (TXE | TC), TXE);  // straight into the shift register
  wr(b, DR, 'K');
  EXPECT_EQ(rd(b, SR) & (TXE | TC), 0u);
  const uint64_t t0 = b.now_ps();
  b.advance_to_ps(t0 + frame - 200'000);  // two cycles before, at 16 MHz
  EXPECT_EQ(rd(b, SR) & TXE, 0u);
  EXPECT_EQ(b.console(), "");
  b.advance_to_ps(t0 + frame);
  EXPECT_EQ(rd(b, SR) & (TXE | TC), TXE);
  EXPECT_EQ(b.console(), "O");
  b.advance_to_ps(t0 + 2 * frame);
  EXPECT_EQ(rd(b, SR) & (TXE | TC), TXE | TC);
  EXPECT_EQ(b.console(), "OK");
  EXPECT_TRUE(b.reports().empty());
}

TEST(Usart, WriteWhileTransmitterOffIsReportedAndDropped) {
  sim::Board b(quiet());
  wr(b, RCC + 0x40, 1u << 17);
  wr(b, BRR, 139);
  wr(b, DR, 'x');
  EXPECT_TRUE(reported(b, "transmitter is off"));
  after(b, kMs);
  EXPECT_EQ(b.console(), "");
}

TEST(Usart, BusyFaultNeverEmptiesTheTransmitter) {
  sim::BoardOptions o = quiet();
  o.faults.push_back(sim::parse_fault("uart-busy"));
  sim::Board b(o);
  route_pins(b, sim::board_map::kUsart2Pins);
  wr(b, RCC + 0x40, 1u << 17);
  wr(b, BRR, 139);
  wr(b, CR1, (1u << 13) | (1u << 3));
  wr(b, DR, 'a');
  wr(b, DR, 'b');
  after(b, 100 * kMs);
  EXPECT_EQ(rd(b, SR) & (TXE | TC), 0u);
  EXPECT_EQ(b.console(), "");
}

TEST(Usart, LineLimitStopsTheRun) {
  sim::Board b(quiet());
  b.set_line_limit(1);
  route_pins(b, sim::board_map::kUsart2Pins);
  wr(b, RCC + 0x40, 1u << 17);
  wr(b, BRR, 139);
  wr(b, CR1, (1u << 13) | (1u << 3));
  wr(b, DR, '\r');
  wr(b, DR, '\n');
  after(b, kMs);
  EXPECT_EQ(b.stop_state().kind, sim::StopKind::Limit);
  EXPECT_EQ(b.stop_state().text, "limit: 1 lines");
}

TEST(Gpio, OutputFollowsBsrrAndCountsToggles) {
  sim::Board b(quiet());
  wr(b, RCC + 0x30, 1u);
  wr(b, GPIOA + 0x18, 1u << 5);  // level high in the latch, pin still an input
  EXPECT_EQ(b.gpio('A').toggles(5), 0u);
  wr(b, GPIOA + 0x18, 1u << 21);  // back to low before it becomes an output
  wr(b, GPIOA + 0x00, (rd(b, GPIOA) & ~(3u << 10)) | (1u << 10));
  EXPECT_FALSE(b.gpio('A').level(5));
  for (int i = 0; i < 4; ++i) {
    const bool high = rd(b, GPIOA + 0x14) & (1u << 5);
    wr(b, GPIOA + 0x18, high ? (1u << 21) : (1u << 5));
    EXPECT_EQ(static_cast<bool>(rd(b, GPIOA + 0x10) & (1u << 5)), !high);
  }
  EXPECT_EQ(b.gpio('A').toggles(5), 4u);
  wr(b, GPIOA + 0x18, (1u << 5) | (1u << 21));  // set wins over reset
  EXPECT_TRUE(b.gpio('A').level(5));
}

TEST(Gpio, ButtonPressSetsExtiPendingOnlyWhenRoutedAndArmed) {
  sim::BoardOptions o = quiet();
  o.button_presses = {0.001, 0.003};
  o.button_hold_s = 0.0005;
  sim::Board b(o);
  wr(b, RCC + 0x30, 1u << 2);
  wr(b, RCC + 0x44, 1u << 14);
  after(b, 2 * kMs);  // first press: line 13 not routed to port C yet
  EXPECT_EQ(rd(b, EXTI + 0x14), 0u);
  EXPECT_EQ(rd(b, GPIOC + 0x10) & (1u << 13), 1u << 13);  // released again
  wr(b, SYSCFG + 0x14, 2u << 4);                          // EXTICR4: line 13 from port C
  wr(b, EXTI + 0x0C, 1u << 13);                           // falling edge
  wr(b, EXTI + 0x00, 1u << 13);                           // unmasked
  after(b, 2 * kMs);
  EXPECT_EQ(rd(b, EXTI + 0x14), 1u << 13);
  // The NVIC line is pending but not enabled: nothing to take.
  EXPECT_TRUE(b.nvic().pending(40));
  EXPECT_FALSE(b.pending_exception());
  wr(b, EXTI + 0x14, 1u << 13);  // write 1 to clear
  EXPECT_EQ(rd(b, EXTI + 0x14), 0u);
  EXPECT_TRUE(b.reports().empty());
}

}  // namespace uart_gpio_test
