// Sequences the chip does not accept, each provoked through the bus and
// answered by one report that names the register and the rule (fatal on a
// strict board); and the reference manual's receive sequences for one, two
// and three bytes, which draw none.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board_test_support.h"
#include "sim/gpio.h"
#include "sim/i2c.h"

namespace chip_rules_test {

using namespace sim_test;

constexpr uint32_t CR1 = I2C1 + 0x00, CR2 = I2C1 + 0x04, DR = I2C1 + 0x10, SR1 = I2C1 + 0x14, SR2 = I2C1 + 0x18,
                   CCR = I2C1 + 0x1C, TRISE = I2C1 + 0x20;
constexpr uint32_t PE = 1, START = 1u << 8, STOP = 1u << 9, ACK = 1u << 10, POS = 1u << 11;
constexpr uint32_t SB = 1, ADDR = 2, BTF = 4, RXNE = 1u << 6;
constexpr uint64_t kBit = 10 * kUs;  // 100 kHz
constexpr uint8_t kReadAddress = sim::board_map::kAccelerometerAddress << 1 | 1;

// I2C1 clocked, timed for 100 kHz at the reset PCLK1 and enabled; the pins
// routed unless the case wants otherwise.
void configure_i2c(sim::Board& b, bool route = true) {
  if (route) route_pins(b, sim::board_map::kI2c1Pins);
  wr(b, RCC + 0x40, 1u << 21);
  wr(b, CR2, 16);
  wr(b, CCR, 80);
  wr(b, TRISE, 17);
  wr(b, CR1, PE);
}

void clear_addr(sim::Board& b) {
  rd(b, SR1);
  rd(b, SR2);
}

// START, the device's write address and its register 0x28 (X low, from
// which the address advances), then a repeated START and the read address,
// up to ADDR set (SCL held low); CR1 gets `cr1_bits` (ACK, POS) first.
void address_for_read(sim::Board& b, uint32_t cr1_bits) {
  set_bits(b, CR1, cr1_bits | START);
  wait_i2c1_sr1(b, SB);
  wr(b, DR, kReadAddress & 0xFEu);
  wait_i2c1_sr1(b, ADDR);
  clear_addr(b);
  wr(b, DR, 0x28);
  wait_i2c1_sr1(b, BTF);
  set_bits(b, CR1, START);
  wait_i2c1_sr1(b, SB);
  wr(b, DR, kReadAddress);
  wait_i2c1_sr1(b, ADDR);
}

// The board runs at 84 MHz from the PLL (HSI / 16 * 336 / 4), the flash
// with two wait states, PCLK1 at 42 MHz, the regulator at scale 2.
void run_from_pll(sim::Board& b) {
  wr(b, RCC + 0x40, 1u << 28);                                     // PWR clock
  wr(b, PWR, 2u << 14);                                            // scale 2
  wr(b, RCC + 0x04, 16u | (336u << 6) | (1u << 16) | (7u << 24));  // PLLM 16, PLLN 336, PLLP 4, PLLQ 7
  set_bits(b, RCC, 1u << 24);
  for (int i = 0; i < 1000 && !(rd(b, RCC) & (1u << 25)); ++i) after(b, kUs);
  wr(b, FLASH, 2);
  wr(b, RCC + 0x08, (4u << 10) | 2u);  // PPRE1 /2, SW PLL
  ASSERT_TRUE(b.reports().empty()) << b.reports().front().text;
}

struct Rule {
  const char* name;
  std::function<void(sim::Board&)> provoke;
  sim::ReportKind kind;
  std::vector<const char*> says;  // the register, the rule
};

const Rule kRules[] = {
    {"OneByteReadWithAckNeverCleared",
     [](sim::Board& b) {
       configure_i2c(b);
       address_for_read(b, ACK);
       clear_addr(b);
       set_bits(b, CR1, STOP);
       after(b, 20 * kBit);
     },
     sim::ReportKind::GuestError,
     {"I2C1 CR1 STOP", "acknowledged (CR1 ACK still set)", "clear ACK before the last byte"}},
    {"OneByteReadStopOnlyAfterTheByteWasRead",
     [](sim::Board& b) {
       configure_i2c(b);
       address_for_read(b, 0);
       clear_addr(b);
       wait_i2c1_sr1(b, RXNE);
       rd(b, DR);
       set_bits(b, CR1, STOP);
     },
     sim::ReportKind::GuestError,
     {"I2C1 CR1 STOP not requested before the last byte", "clocks in a further byte"}},
    {"TwoByteReadStopOnlyAfterReadingDr",
     [](sim::Board& b) {
       configure_i2c(b);
       address_for_read(b, ACK | POS);
       clear_addr(b);
       wr(b, CR1, rd(b, CR1) & ~ACK);
       wait_i2c1_sr1(b, BTF);
       rd(b, DR);
       set_bits(b, CR1, STOP);
     },
     sim::ReportKind::GuestError,
     {"I2C1 DR read while the last byte", "(BTF) and no STOP is requested"}},
    {"CrOneWrittenWhileStopIsPending",
     [](sim::Board& b) {
       configure_i2c(b);
       address_for_read(b, ACK | POS);
       clear_addr(b);
       wr(b, CR1, rd(b, CR1) & ~ACK);
       wait_i2c1_sr1(b, BTF);
       set_bits(b, CR1, STOP);
       rd(b, DR);
       rd(b, DR);
       wr(b, CR1, rd(b, CR1) & ~POS);  // POS cleared before the interface has made the STOP
     },
     sim::ReportKind::GuestError,
     {"I2C1 CR1 written", "while STOP is pending"}},
    {"I2cPinsLeftInTheirResetMode",
     [](sim::Board& b) {
       configure_i2c(b, false);
       set_bits(b, CR1, START);
     },
     sim::ReportKind::GuestError,
     {"I2C1 generates a START while GPIOB MODER puts PB8 (I2C1 SCL) in input mode"}},
    {"I2cPinsPushPull",
     [](sim::Board& b) {
       route_pins(b, sim::board_map::kI2c1Pins);
       wr(b, GPIOB + 0x04, 0);  // OTYPER: push-pull
       configure_i2c(b, false);
       set_bits(b, CR1, START);
     },
     sim::ReportKind::GuestError,
     {"GPIOB OTYPER makes PB8 (I2C1 SCL) push-pull", "open drain"}},
    {"I2cPinsOnTheWrongAlternateFunction",
     [](sim::Board& b) {
       route_pins(b, sim::board_map::kI2c1Pins);
       wr(b, GPIOB + 0x24, 0x77);  // AFRH: AF7 for PB8 and PB9
       configure_i2c(b, false);
       set_bits(b, CR1, START);
     },
     sim::ReportKind::GuestError,
     {"GPIOB AFRH selects AF7 for PB8 (I2C1 SCL), not AF4"}},
    {"UsartPinsLeftInTheirResetMode",
     [](sim::Board& b) {
       wr(b, RCC + 0x40, 1u << 17);
       wr(b, USART2 + 0x08, 139);
       wr(b, USART2 + 0x0C, (1u << 13) | (1u << 3));
       wr(b, USART2 + 0x04, 'x');
     },
     sim::ReportKind::GuestError,
     {"USART2 transmits while GPIOA MODER puts PA2 (USART2 TX) in input mode"}},
    {"ScaleThreeWhileTheCoreRunsAt84MHzFromThePll",
     [](sim::Board& b) {
       run_from_pll(b);
       wr(b, PWR, 1u << 14);  // VOS 01: scale 3
     },
     sim::ReportKind::ChipRule,
     {"PWR CR VOS changed to scale 3 while the PLL is on", "SYSCLK runs at 84 MHz, above the 60 MHz",
      "only change with the PLL off"}},
};

class ChipRule : public ::testing::TestWithParam<Rule> {};

TEST_P(ChipRule, IsReportedNamingTheRegisterAndTheRuleAndStopsAStrictBoard) {
  sim::Board b(quiet());
  GetParam().provoke(b);
  ASSERT_EQ(b.reports().size(), 1u);
  const sim::Report& r = b.reports().front();
  EXPECT_EQ(r.kind, GetParam().kind) << r.text;
  EXPECT_EQ(r.severity, sim::Severity::Fatal);
  for (const char* part : GetParam().says) EXPECT_NE(r.text.find(part), std::string::npos) << r.text;
  EXPECT_EQ(b.stop_state().kind, sim::StopKind::ModelError);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ChipRule, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

// The manual's receive sequences: the last byte refused, every other one
// acknowledged, the STOP on the wire, no report.
TEST(ReceiveSequences, TheManualsSequencesForOneTwoAndThreeBytesDrawNoReport) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    sim::Board b(quiet());
    configure_i2c(b);
    std::vector<uint8_t> got;
    if (n == 1) {
      address_for_read(b, ACK);
      wr(b, CR1, rd(b, CR1) & ~ACK);
      clear_addr(b);
      set_bits(b, CR1, STOP);
      wait_i2c1_sr1(b, RXNE);
      got.push_back(static_cast<uint8_t>(rd(b, DR)));
    } else if (n == 2) {
      address_for_read(b, ACK);
      wr(b, CR1, (rd(b, CR1) & ~ACK) | POS);
      clear_addr(b);
      wait_i2c1_sr1(b, BTF);
      set_bits(b, CR1, STOP);
      got.push_back(static_cast<uint8_t>(rd(b, DR)));
      got.push_back(static_cast<uint8_t>(rd(b, DR)));
    } else {
      address_for_read(b, ACK);
      clear_addr(b);
      wait_i2c1_sr1(b, BTF);
      wr(b, CR1, rd(b, CR1) & ~ACK);
      got.push_back(static_cast<uint8_t>(rd(b, DR)));
      wait_i2c1_sr1(b, BTF);
      set_bits(b, CR1, STOP);
      got.push_back(static_cast<uint8_t>(rd(b, DR)));
      got.push_back(static_cast<uint8_t>(rd(b, DR)));
    }
    after(b, 2 * kBit);
    EXPECT_EQ(got.size(), static_cast<size_t>(n));
    std::vector<bool> acks;
    for (const auto& e : b.i2c1().log())
      if (e.kind == sim::I2cEvent::Kind::Data && e.read) acks.push_back(e.ack);
    std::vector<bool> want(static_cast<size_t>(n), true);
    want.back() = false;
    EXPECT_EQ(acks, want);
    ASSERT_FALSE(b.i2c1().log().empty());
    EXPECT_EQ(b.i2c1().log().back().kind, sim::I2cEvent::Kind::Stop);
    EXPECT_EQ(rd(b, SR2) & 3u, 0u);  // MSL, BUSY: released
    EXPECT_TRUE(b.reports().empty()) << b.reports().front().text;
  }
}

}  // namespace chip_rules_test
