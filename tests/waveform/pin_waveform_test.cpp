// The pins' waveforms drawn from the models, on a board driven register by
// register: USART2 frames bit by bit in each frame format, a frame cut
// short by the end of the run, an I2C register read and a refused address
// as sigrok's i2c decoder reads them against the model's log, and a
// waveform file whose times only go forward while an I2C byte, a UART
// frame and an LED change overlap.
#include "sim/pin_waveform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/board_test_support.h"
#include "run_program.h"
#include "sigrok_decode.h"
#include "sim/i2c.h"
#include "sim/usart.h"
#include "vcd_reader.h"

namespace {

using namespace sim_test;
using waveform_test::Edge;

constexpr uint32_t AHB1ENR = RCC + 0x30, APB1ENR = RCC + 0x40;
constexpr uint32_t MODER = 0x00, ODR = 0x14;
constexpr uint32_t USART_DR = USART2 + 4, USART_BRR = USART2 + 8, USART_CR1 = USART2 + 0x0C, USART_CR2 = USART2 + 0x10;
constexpr uint32_t UE = 1u << 13, TE = 1u << 3, M = 1u << 12, PCE = 1u << 10, PS = 1u << 9;
constexpr uint32_t I2C_CR1 = I2C1, I2C_CR2 = I2C1 + 4, I2C_DR = I2C1 + 0x10, I2C_SR1 = I2C1 + 0x14,
                   I2C_SR2 = I2C1 + 0x18, I2C_CCR = I2C1 + 0x1C, I2C_TRISE = I2C1 + 0x20;
constexpr uint32_t PE = 1, START = 1u << 8, STOP = 1u << 9, ACK = 1u << 10;
constexpr uint32_t SB = 1, ADDR = 2, TXE = 1u << 7, RXNE = 1u << 6, BTF = 4, AF = 1u << 10;
constexpr uint64_t kUartBit = 8'687'500;  // BRR 139 at 16 MHz: 139 / 16 MHz
constexpr uint64_t kI2cBit = 10 * kUs;    // CCR 80 at 16 MHz: 100 kHz

// LD2 an output, PA2 USART2 TX and PB8/PB9 I2C1 in alternate-function
// mode, USART2 at 115108 baud and I2C1 at 100 kHz, all at the reset clock.
void configure(sim::Board& b) {
  set_bits(b, AHB1ENR, 0b11);  // GPIOA, GPIOB
  set_bits(b, GPIOA + MODER, (1u << 10) | (2u << 4));
  set_bits(b, GPIOB + MODER, (2u << 16) | (2u << 18));
  // The functions the lines need: AF7 for PA2 (AFRL), AF4 and open drain
  // for PB8 and PB9 (AFRH, OTYPER); the models check them.
  set_bits(b, GPIOA + 0x20, 7u << 8);
  set_bits(b, GPIOB + 0x24, 0x44u);
  set_bits(b, GPIOB + 0x04, (1u << 8) | (1u << 9));
  set_bits(b, APB1ENR, (1u << 17) | (1u << 21));
  wr(b, USART_BRR, 139);
  wr(b, I2C_CR2, 16);
  wr(b, I2C_CCR, 80);
  wr(b, I2C_TRISE, 17);
  wr(b, I2C_CR1, PE);
}

struct FrameCase {
  const char* name;
  uint32_t cr1, cr2;
  uint8_t byte;
  std::vector<bool> bits;  // after the start bit, before the stop bits
  unsigned stop_half_bits;
};

class UartFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(UartFrames, EachBitAtItsTime) {
  const FrameCase& c = GetParam();
  const std::string path = test_support::write_temp(std::string("frame_") + c.name + ".vcd", "");
  sim::Board b(quiet());
  sim::PinWaveform waveform(b, path);
  configure(b);
  wr(b, USART_CR2, c.cr2);
  wr(b, USART_CR1, UE | TE | c.cr1);
  after(b, kUs);
  const uint64_t t0 = b.now_ps();
  wr(b, USART_DR, c.byte);
  wr(b, USART_DR, 0x00);  // the next frame's start bit marks the end of the stop bits
  const uint64_t frame = (2 * (1 + c.bits.size()) + c.stop_half_bits) * kUartBit / 2;
  ASSERT_EQ(b.usart2().frame_ps(), frame);
  b.advance_to_ps(t0 + frame + kUartBit / 2);
  ASSERT_TRUE(waveform.finish());

  std::vector<Edge> want{{t0, "PA2_USART2_TX", false}};
  bool level = false;
  for (std::size_t k = 0; k < c.bits.size(); ++k)
    if (c.bits[k] != level) want.push_back({t0 + (1 + k) * kUartBit, "PA2_USART2_TX", level = c.bits[k]});
  if (!level) want.push_back({t0 + (1 + c.bits.size()) * kUartBit, "PA2_USART2_TX", true});
  // The next frame starts when the board runs the frame's end: at the
  // first 16 MHz cycle from then.
  constexpr uint64_t kCycle = 62'500;
  want.push_back({(t0 + frame + kCycle - 1) / kCycle * kCycle, "PA2_USART2_TX", false});
  std::vector<Edge> got;
  for (const Edge& e : waveform_test::read_dump(test_support::read_file(path)).of("PA2_USART2_TX"))
    if (e.t_ps >= t0) got.push_back(e);
  EXPECT_EQ(got, want);
}

// 'A' is 0x41: two ones among its lower 7 bits and among its 8.
INSTANTIATE_TEST_SUITE_P(Formats, UartFrames,
                         ::testing::Values(FrameCase{"8N1", 0, 0, 0x41, {1, 0, 0, 0, 0, 0, 1, 0}, 2},
                                           FrameCase{"8E1", M | PCE, 0, 0x41, {1, 0, 0, 0, 0, 0, 1, 0, 0}, 2},
                                           FrameCase{"7O1", PCE | PS, 0, 0x41, {1, 0, 0, 0, 0, 0, 1, 1}, 2},
                                           FrameCase{"8E1odd", M | PCE, 0, 0x43, {1, 1, 0, 0, 0, 0, 1, 0, 1}, 2},
                                           FrameCase{"8N2", 0, 2u << 12, 0x80, {0, 0, 0, 0, 0, 0, 0, 1}, 4},
                                           FrameCase{"8N1half", 0, 1u << 12, 0xFF, {1, 1, 1, 1, 1, 1, 1, 1}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PinWaveform, AFrameStillLeavingAtTheEndIsDrawnUpToTheEnd) {
  const std::string path = test_support::write_temp("cut.vcd", "");
  sim::Board b(quiet());
  sim::PinWaveform waveform(b, path);
  configure(b);
  wr(b, USART_CR1, UE | TE);
  after(b, kUs);
  const uint64_t t0 = b.now_ps();
  wr(b, USART_DR, 0xF0);  // low for the start bit and four data bits, then high
  after(b, 3 * kUartBit);
  const uint64_t end = b.now_ps();
  ASSERT_TRUE(waveform.finish());
  const waveform_test::Dump d = waveform_test::read_dump(test_support::read_file(path));
  EXPECT_EQ(d.end_ps, end);
  std::vector<Edge> got;
  for (const Edge& e : d.of("PA2_USART2_TX"))
    if (e.t_ps >= t0) got.push_back(e);
  EXPECT_EQ(got, (std::vector<Edge>{{t0, "PA2_USART2_TX", false}}));
}

// One-byte register read (address, register, repeated start, address, a
// byte not acknowledged, stop), then a transfer to an absent address.
void register_read_and_absent_device(sim::Board& b) {
  set_bits(b, I2C_CR1, ACK | START);
  wait_i2c1_sr1(b, SB);
  wr(b, I2C_DR, 0xD4);
  wait_i2c1_sr1(b, ADDR);
  rd(b, I2C_SR2);
  wr(b, I2C_DR, 0x0F);
  wait_i2c1_sr1(b, BTF);
  set_bits(b, I2C_CR1, START);
  wait_i2c1_sr1(b, SB);
  wr(b, I2C_DR, 0xD5);
  wait_i2c1_sr1(b, ADDR);
  wr(b, I2C_CR1, rd(b, I2C_CR1) & ~ACK);
  rd(b, I2C_SR2);
  set_bits(b, I2C_CR1, STOP);
  wait_i2c1_sr1(b, RXNE);
  rd(b, I2C_DR);
  after(b, 3 * kI2cBit);
  set_bits(b, I2C_CR1, START);
  wait_i2c1_sr1(b, SB);
  wr(b, I2C_DR, 0xA0);
  wait_i2c1_sr1(b, AF);
  set_bits(b, I2C_CR1, STOP);
  wr(b, I2C_SR1, 0);
  after(b, 3 * kI2cBit);
}

TEST(PinWaveform, I2cWireDecodesAsTheModelsLog) {
  const std::string path = test_support::write_temp("i2c.vcd", "");
  sim::Board b(quiet());
  sim::PinWaveform waveform(b, path);
  configure(b);
  register_read_and_absent_device(b);
  ASSERT_TRUE(waveform.finish());
  ASSERT_EQ(b.error_count(), 0u);
  std::string trace;
  for (const sim::I2cEvent& e : b.i2c1().log()) trace += "i2c t=0 s: " + sim::describe(e) + "\n";
  const std::vector<std::string> logged = waveform_test::i2c_trace_events(trace);
  EXPECT_EQ(logged, (std::vector<std::string>{"start", "address 0x6A write ACK", "data 0x0F write ACK",
                                              "repeated start", "address 0x6A read ACK", "data 0x22 read NACK", "stop",
                                              "start", "address 0x50 write NACK", "stop"}));
  EXPECT_EQ(waveform_test::decode_i2c(path), logged);
}

TEST(PinWaveform, TimesOnlyGoForwardWhileAByteAFrameAndTheLedOverlap) {
  const std::string path = test_support::write_temp("overlap.vcd", "");
  sim::Board b(quiet());
  sim::PinWaveform waveform(b, path);
  configure(b);
  wr(b, USART_CR1, UE | TE);
  set_bits(b, I2C_CR1, START);
  wait_i2c1_sr1(b, SB);
  wr(b, I2C_DR, 0xD4);  // nine SCL periods, drawn once the acknowledge is known
  after(b, 2 * kI2cBit);
  wr(b, USART_DR, 'U');  // a frame starting in the byte's middle
  after(b, kI2cBit);
  const uint64_t led_on = b.now_ps();
  wr(b, GPIOA + ODR, 1u << 5);
  after(b, 20 * kI2cBit);
  ASSERT_TRUE(waveform.finish());
  const waveform_test::Dump d = waveform_test::read_dump(test_support::read_file(path));
  EXPECT_TRUE(d.times_ascend);
  EXPECT_EQ(d.of("PA5_LD2"), (std::vector<Edge>{{led_on, "PA5_LD2", true}}));
  EXPECT_EQ(d.of("PB8_I2C1_SCL").size(), 2u * 9 + 1);  // high and low for each bit, low after the start
  EXPECT_EQ(waveform_test::decode_uart(path, 115108), std::vector<uint8_t>{'U'});
}

}  // namespace
