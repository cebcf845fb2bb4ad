// The board map: every block on the bus at its address, clocked by its RCC
// enable bit, and the EXTI lines' positions in the vector table.
#include <gtest/gtest.h>

#include "board_test_support.h"
#include "sim/core.h"
#include "sim/exti.h"
#include "sim/gpio.h"

namespace board_map_test {

using namespace sim_test;

// The RCC enable register of a clock gate.
uint32_t enable_register(sim::ClockGate gate) {
  switch (gate) {
    case sim::ClockGate::Ahb1: return RCC + 0x30;
    case sim::ClockGate::Apb1: return RCC + 0x40;
    case sim::ClockGate::Apb2: return RCC + 0x44;
    case sim::ClockGate::None: break;
  }
  return 0;
}

TEST(BoardMap, EveryBlockIsOnTheBusAtItsTableAddress) {
  sim::Board b(quiet());
  for (const sim::Block& block : sim::board_map::kBlocks) {
    sim::Peripheral* p = b.peripheral_at(block.base);
    ASSERT_NE(p, nullptr) << block.name;
    EXPECT_EQ(&p->block(), &block) << block.name;
    EXPECT_EQ(p->name(), block.name);
    EXPECT_EQ(b.peripheral_at(block.base + block.size - 1), p) << block.name;
    EXPECT_NE(b.peripheral_at(block.base + block.size), p) << block.name;
    EXPECT_NE(b.register_name(block.base), block.name) << block.name << " has no register at offset 0";
  }
}

TEST(BoardMap, EachBlockIsClockedByItsRccEnableBit) {
  for (const sim::Block& block : sim::board_map::kBlocks) {
    sim::Board b(quiet());
    rd(b, block.base);
    if (block.clock.gate == sim::ClockGate::None) {
      EXPECT_TRUE(b.reports().empty()) << block.name;
      continue;
    }
    ASSERT_EQ(b.reports().size(), 1u) << block.name;
    EXPECT_NE(b.reports()[0].text.find("clock is off"), std::string::npos) << b.reports()[0].text;
    wr(b, enable_register(block.clock.gate), 1u << block.clock.bit);
    rd(b, block.base);
    EXPECT_EQ(b.reports().size(), 1u) << block.name << ": " << b.reports().back().text;
  }
}

struct LineCase {
  unsigned line;
  int irq;  // position in the vector table, -1 for none
};

class ExtiLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ExtiLine, RequestsItsVectorTablePosition) { EXPECT_EQ(sim::Exti::irq_of_line(GetParam().line), GetParam().irq); }

INSTANTIATE_TEST_SUITE_P(Lines, ExtiLine,
                         ::testing::Values(LineCase{0, 6}, LineCase{4, 10}, LineCase{5, 23}, LineCase{9, 23},
                                           LineCase{10, 40}, LineCase{13, 40}, LineCase{15, 40}, LineCase{16, 1},
                                           LineCase{17, 41}, LineCase{18, 42}, LineCase{19, -1}, LineCase{20, -1},
                                           LineCase{21, 2}, LineCase{22, 3}, LineCase{23, -1}),
                         [](const auto& info) { return "line" + std::to_string(info.param.line); });

TEST(BoardMap, TheButtonLineReachesItsNvicPosition) {
  sim::Board b(quiet());
  wr(b, RCC + 0x30, 1u << 2);
  wr(b, RCC + 0x44, 1u << 14);
  wr(b, SYSCFG + 0x14, 2u << 4);  // EXTICR4: line 13 from port C
  wr(b, EXTI + 0x0C, 1u << sim::board_map::kButton.pin);
  wr(b, EXTI + 0x00, 1u << sim::board_map::kButton.pin);
  b.gpio(sim::board_map::kButton.port).drive(sim::board_map::kButton.pin, false);
  EXPECT_TRUE(b.nvic().pending(40));  // EXTI15_10
  EXPECT_TRUE(b.reports().empty());
}

TEST(BoardMap, PortsTheBoardLacksAreRefused) {
  EXPECT_EQ(sim::gpio_block('H').base, 0x40021C00u);
  EXPECT_THROW(sim::gpio_block('D'), std::invalid_argument);
  EXPECT_THROW(sim::gpio_block('\0'), std::invalid_argument);
  sim::Board b(quiet());
  EXPECT_THROW(b.gpio('E'), std::invalid_argument);
}

}  // namespace board_map_test
