// The register tables: reset values from the reference manual and the
// Cortex-M4 user guide, and the reports of accesses the models do not cover.
#include <gtest/gtest.h>

#include "board_test_support.h"
#include "sim/core.h"
#include "sim/gpio.h"

namespace {

using namespace sim_test;

struct ResetCase {
  const char* name;
  uint32_t addr;
  uint32_t value;
};

class ResetValue : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetValue, ReadsAsInTheManual) {
  sim::Board b(quiet());
  // Clock every gated peripheral first, so that the read is legal.
  wr(b, RCC + 0x30, 0x87);                                  // GPIOA, B, C, H
  wr(b, RCC + 0x40, (1u << 17) | (1u << 21) | (1u << 28));  // USART2, I2C1, PWR
  wr(b, RCC + 0x44, 1u << 14);                              // SYSCFG
  const ResetCase& c = GetParam();
  EXPECT_EQ(rd(b, c.addr), c.value) << c.name;
  EXPECT_TRUE(b.reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Models, ResetValue,
    ::testing::Values(
        ResetCase{"RCC CR", RCC + 0x00, 0x00000083}, ResetCase{"RCC PLLCFGR", RCC + 0x04, 0x24003010},
        ResetCase{"RCC CFGR", RCC + 0x08, 0x00000000}, ResetCase{"PWR CR", PWR + 0x00, 0x00008000},
        ResetCase{"FLASH ACR", FLASH + 0x00, 0x00000000}, ResetCase{"GPIOA MODER", GPIOA + 0x00, 0xA8000000},
        ResetCase{"GPIOA OSPEEDR", GPIOA + 0x08, 0x0C000000}, ResetCase{"GPIOA PUPDR", GPIOA + 0x0C, 0x64000000},
        ResetCase{"GPIOB MODER", GPIOB + 0x00, 0x00000280}, ResetCase{"GPIOB OSPEEDR", GPIOB + 0x08, 0x000000C0},
        ResetCase{"GPIOB PUPDR", GPIOB + 0x0C, 0x00000100}, ResetCase{"GPIOC MODER", GPIOC + 0x00, 0x00000000},
        ResetCase{"GPIOC IDR (B1 released)", GPIOC + 0x10, 0x00002000},
        ResetCase{"I2C1 TRISE", I2C1 + 0x20, 0x00000002}, ResetCase{"USART2 SR", USART2 + 0x00, 0x000000C0},
        ResetCase{"SCB CPUID", SCB + 0x00, 0x410FC241}, ResetCase{"SCB AIRCR", SCB + 0x0C, 0xFA050000},
        ResetCase{"SCB CCR", SCB + 0x14, 0x00000200}, ResetCase{"SCB CPACR", SCB + 0x88, 0x00000000},
        ResetCase{"SysTick CTRL", SYSTICK + 0x00, 0x00000000}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Reports, UnmodelledRegisterNamesPeripheralAndAddressAndStopsAStrictRun) {
  sim::Board b(quiet());
  EXPECT_EQ(rd(b, RCC + 0x10), 0u);  // AHB1RSTR
  ASSERT_EQ(b.reports().size(), 1u);
  EXPECT_NE(b.reports()[0].text.find("RCC"), std::string::npos);
  EXPECT_NE(b.reports()[0].text.find("0x40023810"), std::string::npos);
  EXPECT_EQ(b.stop_state().kind, sim::StopKind::ModelError);
}

TEST(Reports, UnmodelledBitNamesTheRegisterAndTheBits) {
  sim::Board b(quiet());
  wr(b, RCC + 0x30, (1u << 21) | 1u);  // DMA1EN is not modelled, GPIOAEN is
  ASSERT_EQ(b.reports().size(), 1u);
  EXPECT_NE(b.reports()[0].text.find("AHB1ENR"), std::string::npos);
  EXPECT_NE(b.reports()[0].text.find("0x00200000"), std::string::npos);
}

TEST(Reports, ReadModifyWriteOfReadOnlyFlagsIsNotReported) {
  sim::Board b(quiet());
  set_bits(b, RCC + 0x00, 1u << 24);  // PLLON, writing HSIRDY and HSICAL back
  after(b, 200 * kUs);
  set_bits(b, RCC + 0x00, 1u << 0);  // now PLLRDY is written back as 1 too
  EXPECT_TRUE(b.reports().empty());
}

TEST(Reports, AccessWhileTheClockIsOffIsReported) {
  sim::Board b(quiet());
  wr(b, GPIOA + 0x18, 1u << 5);
  EXPECT_TRUE(reported(b, "GPIOA BSRR"));
  EXPECT_TRUE(reported(b, "clock is off"));
  EXPECT_EQ(b.gpio('A').toggles(5), 0u);
}

TEST(Reports, LenientBoardWarnsAndGoesOn) {
  sim::BoardOptions o = quiet();
  o.strict = false;
  sim::Board b(o);
  rd(b, 0x50000000);  // nothing mapped there
  EXPECT_EQ(b.error_count(), 1u);
  EXPECT_FALSE(b.stop_requested());
}

TEST(Reports, AircrWithoutKeyIsIgnored) {
  sim::Board b(quiet());
  wr(b, SCB + 0x0C, 0x00000300);
  EXPECT_TRUE(reported(b, "VECTKEY"));
  EXPECT_EQ(b.scb().priority_group(), 0u);
  sim::Board ok(quiet());
  wr(ok, SCB + 0x0C, 0x05FA0300);
  EXPECT_EQ(ok.scb().priority_group(), 3u);
  EXPECT_EQ(rd(ok, SCB + 0x0C), 0xFA050300u);
  EXPECT_TRUE(ok.reports().empty());
}

TEST(Reports, ByteAccessesUseTheirLanes) {
  sim::Board b(quiet());
  b.write(SCB + 0x23, 0xF0, 1);  // SysTick's priority byte of SHPR3
  EXPECT_EQ(rd(b, SCB + 0x20), 0xF0000000u);
  EXPECT_EQ(b.scb().priority(15), 0xF0);
  EXPECT_EQ(b.read(SCB + 0x23, 1), 0xF0u);
  b.read(SCB + 0x21, 2);  // misaligned half-word
  EXPECT_TRUE(reported(b, "misaligned"));
}

}  // namespace
