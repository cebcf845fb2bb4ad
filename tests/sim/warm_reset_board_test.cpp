// The board's side of a warm reset: the reset comes due at its time; a
// board whose core cannot restart the firmware reports it as not modelled;
// otherwise warm_reset() brings every peripheral back to its reset state
// (RCC's clock enables and SCB's CPACR included) while time, the console
// and the accelerometer go on.
#include <gtest/gtest.h>

#include "board_test_support.h"
#include "sim/accelerometer.h"
#include "sim/board.h"

namespace warm_reset_board_test {

using namespace sim_test;

sim::BoardOptions with_reset_at_1ms() {
  sim::BoardOptions o;
  o.faults.push_back(sim::parse_fault("reset@time=0.001"));
  return o;
}

TEST(WarmResetBoard, ACoreThatCannotResetGetsItReportedAsNotModelled) {
  sim::Board b(with_reset_at_1ms());
  after(b, 2 * kMs);
  EXPECT_FALSE(b.reset_requested());
  ASSERT_FALSE(b.reports().empty());
  EXPECT_EQ(b.reports().back().kind, sim::ReportKind::Unimplemented);
  EXPECT_EQ(b.stop_state().kind, sim::StopKind::ModelError);
}

TEST(WarmResetBoard, ComesDueAtItsTimeAndResetsThePeripheralsOnly) {
  for (bool through_stop : {false, true}) {
    SCOPED_TRACE(through_stop ? "through a stop" : "at the core's next block");
    sim::Board b(with_reset_at_1ms());
    b.set_core_resets(true, through_stop);
    wr(b, RCC + 0x30, 1u);             // AHB1ENR: GPIOA clocked
    wr(b, GPIOA + 0x00, 0xA8000400u);  // PA5 an output
    wr(b, SCB + 0x88, 0x00F00000u);    // CPACR: FPU access
    b.advance_to_ps(kMs - kUs);
    EXPECT_FALSE(b.reset_requested());
    b.advance_to_ps(kMs + kUs);
    ASSERT_TRUE(b.reset_requested());
    EXPECT_EQ(b.stop_state().kind, through_stop ? sim::StopKind::WarmReset : sim::StopKind::None);
    const uint64_t t = b.now_ps();
    b.warm_reset();
    EXPECT_FALSE(b.reset_requested());
    EXPECT_FALSE(b.stop_requested());
    EXPECT_EQ(b.warm_resets(), 1u);
    EXPECT_EQ(b.now_ps(), t);
    EXPECT_EQ(b.hclk_hz(), 16'000'000u);
    EXPECT_EQ(rd(b, RCC + 0x30), 0u);
    EXPECT_EQ(rd(b, SCB + 0x88), 0u);
    wr(b, RCC + 0x30, 1u);
    EXPECT_EQ(rd(b, GPIOA + 0x00), 0xA8000000u);  // the debug pins' reset value
    // Once: nothing comes due later.
    after(b, 10 * kMs);
    EXPECT_FALSE(b.reset_requested());
    EXPECT_EQ(b.error_count(), 0u);
  }
}

}  // namespace warm_reset_board_test
