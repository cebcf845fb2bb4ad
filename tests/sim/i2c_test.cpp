// I2C1 master: the register sequence of a one-byte register read, byte
// timing at 100 kHz from CCR and PCLK1, the ADDR clearing sequence, an
// absent address and the injected faults.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "board_test_support.h"
#include "sim/accelerometer.h"
#include "sim/i2c.h"

namespace i2c_test {

using namespace sim_test;
using Kind = sim::I2cEvent::Kind;

constexpr uint32_t CR1 = I2C1 + 0x00, CR2 = I2C1 + 0x04, DR = I2C1 + 0x10, SR1 = I2C1 + 0x14, SR2 = I2C1 + 0x18,
                   CCR = I2C1 + 0x1C, TRISE = I2C1 + 0x20;
constexpr uint32_t PE = 1, START = 1u << 8, STOP = 1u << 9, ACK = 1u << 10;
constexpr uint32_t SB = 1, ADDR = 2, BTF = 4, RXNE = 1u << 6, TXE = 1u << 7, AF = 1u << 10;
constexpr uint32_t kSr1Errors = 0xDF00;  // cleared by writing 0
constexpr uint64_t kBit = 10 * kUs;      // 100 kHz

// I2C1 clocked and timed for 100 kHz; CR1 gets `cr1` (PE, perhaps START).
void configure_i2c(sim::Board& b, uint32_t cr1) {
  route_pins(b, sim::board_map::kI2c1Pins);
  wr(b, RCC + 0x40, 1u << 21);
  wr(b, CR2, 16);  // PCLK1 16 MHz at reset
  wr(b, CCR, 80);  // 16 MHz / (2 * 80) = 100 kHz
  wr(b, TRISE, 17);
  wr(b, CR1, cr1);
}

// Quiet board options with the faults injected.
sim::BoardOptions with_faults(const std::vector<std::string>& faults) {
  sim::BoardOptions o = quiet();
  for (const auto& f : faults) o.faults.push_back(sim::parse_fault(f));
  return o;
}

// After START was set: the start condition, then `address` on the wire up
// to its acknowledge bit.
void send_address(sim::Board& b, uint8_t address) {
  after(b, kBit);
  rd(b, SR1);
  wr(b, DR, address);
  after(b, 9 * kBit);
}

class I2cMaster : public ::testing::Test {
 protected:
  explicit I2cMaster(std::vector<std::string> faults = {}) : b(with_faults(faults)) { configure_i2c(b, PE); }
  // Polls SR1 every microsecond until `bits` show; returns the time taken.
  uint64_t wait_sr1(uint32_t bits, uint64_t limit = 2 * kMs) {
    const uint64_t t0 = b.now_ps();
    while ((rd(b, SR1) & bits) == 0) {
      if (b.now_ps() - t0 > limit) {
        ADD_FAILURE() << "SR1 never showed " << bits;
        return 0;
      }
      after(b, kUs);
    }
    return b.now_ps() - t0;
  }
  void clear_addr() {
    rd(b, SR1);
    rd(b, SR2);
  }
  // The register read of our HAL: address, register, repeated start,
  // address, one byte not acknowledged, stop. Returns the byte or -1 on AF.
  int read_register(uint8_t dev, uint8_t reg) {
    set_bits(b, CR1, ACK | START);
    wait_sr1(SB);
    wr(b, DR, dev & 0xFEu);
    wait_sr1(ADDR | AF);
    if (rd(b, SR1) & AF) return -1;
    clear_addr();
    wr(b, DR, reg);
    wait_sr1(TXE);
    set_bits(b, CR1, START);
    wait_sr1(SB | AF);
    if (rd(b, SR1) & AF) return -1;
    wr(b, DR, dev | 1u);
    wait_sr1(ADDR | AF);
    if (rd(b, SR1) & AF) return -1;
    wr(b, CR1, rd(b, CR1) & ~ACK);
    clear_addr();
    set_bits(b, CR1, STOP);
    wait_sr1(RXNE);
    return static_cast<int>(rd(b, DR));
  }
  std::vector<Kind> kinds() {
    std::vector<Kind> out;
    for (const auto& e : b.i2c1().log()) out.push_back(e.kind);
    return out;
  }
  sim::Board b;
};

TEST_F(I2cMaster, RegisterReadTakesItsBitTimesAndLogsTheTransfer) {
  set_bits(b, CR1, ACK | START);
  EXPECT_EQ(wait_sr1(SB), kBit);   // start condition: one SCL period
  EXPECT_EQ(rd(b, SR2) & 3u, 3u);  // MSL, BUSY
  wr(b, DR, 0xD4);
  after(b, 9 * kBit - kUs);  // 8 bits and the acknowledge
  EXPECT_EQ(rd(b, SR1) & ADDR, 0u);
  after(b, kUs);
  // ADDR clears only with SR1 read first (after ADDR rose), then SR2.
  rd(b, SR2);
  EXPECT_EQ(rd(b, SR1) & ADDR, ADDR);
  rd(b, SR2);
  EXPECT_EQ(rd(b, SR1) & ADDR, 0u);
  EXPECT_EQ(rd(b, SR2) & 4u, 4u);  // TRA: transmitter
  EXPECT_EQ(rd(b, SR1) & TXE, TXE);
  wr(b, DR, 0x0F);
  set_bits(b, CR1, START);  // repeated start after the register byte
  EXPECT_EQ(wait_sr1(SB), 10 * kBit);
  wr(b, DR, 0xD5);
  wait_sr1(ADDR);
  wr(b, CR1, rd(b, CR1) & ~ACK);
  clear_addr();
  set_bits(b, CR1, STOP);
  EXPECT_EQ(wait_sr1(RXNE), 9 * kBit);
  EXPECT_EQ(rd(b, DR), 0x22u);
  after(b, kBit);
  EXPECT_EQ(rd(b, SR2) & 3u, 0u);  // released
  EXPECT_EQ(rd(b, CR1) & STOP, 0u);

  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Start, Kind::Address, Kind::Data, Kind::RepeatedStart, Kind::Address,
                                        Kind::Data, Kind::Stop}));
  const auto& log = b.i2c1().log();
  EXPECT_EQ(log[1].byte, 0xD4);
  EXPECT_TRUE(log[1].ack);
  EXPECT_EQ(log[2].byte, 0x0F);
  EXPECT_EQ(log[4].byte, 0xD5);
  EXPECT_TRUE(log[4].read);
  EXPECT_EQ(log[5].byte, 0x22);
  EXPECT_FALSE(log[5].ack);  // the last byte is not acknowledged
  EXPECT_EQ(b.i2c1().transfers(), 1u);
  EXPECT_TRUE(b.reports().empty());
}

TEST_F(I2cMaster, AbsentAddressIsNotAcknowledgedAndAfClearsByWritingZero) {
  set_bits(b, CR1, START);
  wait_sr1(SB);
  wr(b, DR, 0xA0);
  wait_sr1(ADDR | AF);
  EXPECT_EQ(rd(b, SR1) & (ADDR | AF), AF);
  wr(b, SR1, kSr1Errors & ~AF);
  EXPECT_EQ(rd(b, SR1) & AF, 0u);
  set_bits(b, CR1, STOP);
  after(b, kBit);
  EXPECT_EQ(rd(b, SR2) & 2u, 0u);
  ASSERT_EQ(b.i2c1().log().size(), 3u);
  EXPECT_FALSE(b.i2c1().log()[1].ack);
  EXPECT_EQ(b.i2c1().failed_transfers(), 1u);
}

TEST_F(I2cMaster, TransmitSetsBtfWhenShiftAndDataRegisterAreEmpty) {
  set_bits(b, CR1, START);
  wait_sr1(SB);
  wr(b, DR, 0xD4);
  wait_sr1(ADDR);
  clear_addr();
  wr(b, DR, 0x10);  // register
  wr(b, DR, 0x50);  // data, waits in DR
  EXPECT_EQ(rd(b, SR1) & TXE, 0u);
  EXPECT_EQ(wait_sr1(BTF), 18 * kBit);
  set_bits(b, CR1, STOP);
  after(b, kBit);
  EXPECT_EQ(b.accelerometer().control(), 0x50);
}

TEST_F(I2cMaster, WritingDrWithoutTransferIsReported) {
  wr(b, DR, 0x12);
  EXPECT_TRUE(reported(b, "no transmission in progress"));
}

TEST_F(I2cMaster, FreqNotMatchingPclk1IsReportedAtTheFirstStart) {
  wr(b, CR1, 0);
  wr(b, CR2, 42);
  wr(b, CR1, PE);
  set_bits(b, CR1, START);
  EXPECT_TRUE(reported(b, "FREQ 42 MHz does not match PCLK1 (16 MHz)"));
}

struct FaultCase {
  const char* fault;
  int expected;  // byte read from WHO_AM_I, or -1 for AF
};

class I2cFault : public I2cMaster, public ::testing::WithParamInterface<FaultCase> {
 protected:
  I2cFault() : I2cMaster({GetParam().fault}) {}
};

TEST_P(I2cFault, SecondTransferOnly) {
  EXPECT_EQ(read_register(0xD5, 0x0F), 0x22);
  // after a failed transfer the master sends a stop
  const int second = read_register(0xD5, 0x0F);
  if (second < 0) {
    wr(b, SR1, kSr1Errors & ~AF);
    set_bits(b, CR1, STOP);
    after(b, kBit);
  }
  EXPECT_EQ(second, GetParam().expected);
  EXPECT_EQ(read_register(0xD5, 0x0F), 0x22);
}

INSTANTIATE_TEST_SUITE_P(Faults, I2cFault,
                         ::testing::Values(FaultCase{"i2c-nack@transfer=2", -1}, FaultCase{"i2c-nack@transfer=4", 0x22},
                                           FaultCase{"i2c-nack@reg=0x10", 0x22}),
                         [](const auto& info) { return case_name(info.param.fault); });

TEST(I2cFaults, NackOfARegisterRefusesItsReadPhase) {
  sim::Board b(with_faults({"i2c-nack@reg=0x0F"}));
  configure_i2c(b, PE | START);
  send_address(b, 0xD4);
  rd(b, SR1);
  rd(b, SR2);
  wr(b, DR, 0x0F);
  set_bits(b, CR1, START);
  after(b, 10 * kBit);
  rd(b, SR1);
  wr(b, DR, 0xD5);
  after(b, 9 * kBit);
  EXPECT_EQ(rd(b, SR1) & (AF | ADDR), AF);
}

TEST(I2cFaults, StuckBusStaysBusyAndStartNeverCompletes) {
  sim::Board b(with_faults({"i2c-busy"}));
  configure_i2c(b, PE);
  EXPECT_EQ(rd(b, SR2) & 2u, 2u);
  set_bits(b, CR1, START);
  after(b, 30 * kMs);
  EXPECT_EQ(rd(b, SR1) & SB, 0u);
}

TEST(I2cFaults, ArbitrationLossSetsArloAndFreesTheBusLater) {
  sim::Board b(with_faults({"i2c-arbitration-loss@transfer=1"}));
  configure_i2c(b, PE | START);
  send_address(b, 0xD4);
  EXPECT_EQ(rd(b, SR1) & ((1u << 9) | ADDR), 1u << 9);  // ARLO
  EXPECT_EQ(rd(b, SR2) & 3u, 2u);                       // not master, bus still busy
  after(b, 20 * kBit);
  EXPECT_EQ(rd(b, SR2) & 2u, 0u);
}

// The emulator skips a polling loop after one iteration when every read
// in it repeats. SR1's read only arms the ADDR and SB clearing sequences,
// so reading it twice must leave the model exactly as reading it once:
// the same register read, with each SR1 read made `reads` times, sees the
// same values and puts the same transfer on the bus. SR2's first read
// clears ADDR; one made right after it must return the same and change
// nothing (`sr2_reads`).
std::vector<uint32_t> register_read_seen(unsigned reads, unsigned sr2_reads = 1) {
  sim::Board b(quiet());
  configure_i2c(b, PE);
  std::vector<uint32_t> seen;
  auto sr1 = [&] {
    uint32_t v = 0;
    for (unsigned i = 0; i < reads; ++i) v = rd(b, SR1);
    seen.push_back(v);
    return v;
  };
  auto sr2 = [&] {
    const uint32_t v = rd(b, SR2);
    for (unsigned i = 1; i < sr2_reads; ++i) EXPECT_EQ(rd(b, SR2), v) << "SR2 read again";
    return v;
  };
  auto wait = [&](uint32_t bits) {
    for (int i = 0; i < 2000 && !(sr1() & bits); ++i) after(b, kUs);
  };
  set_bits(b, CR1, ACK | START);
  wait(SB);
  wr(b, DR, 0xD4);
  wait(ADDR);
  sr1();
  seen.push_back(sr2());
  wait(TXE);
  wr(b, DR, 0x0F);
  set_bits(b, CR1, START);
  wait(SB);
  wr(b, DR, 0xD5);
  wait(ADDR);
  wr(b, CR1, rd(b, CR1) & ~ACK);
  sr1();
  seen.push_back(sr2());
  set_bits(b, CR1, STOP);
  wait(RXNE);
  const uint32_t byte = rd(b, DR);
  EXPECT_EQ(byte, 0x22u) << "the identity register read with SR1 read " << reads << " times";
  seen.push_back(byte);
  after(b, kBit);
  seen.push_back(sr2());
  for (const auto& e : b.i2c1().log()) seen.push_back(static_cast<uint32_t>(e.kind) << 8 | e.byte);
  return seen;
}

TEST(I2cReads, StatusReadMadeTwiceLeavesTheModelAsOneRead) {
  EXPECT_EQ(register_read_seen(1), register_read_seen(2));
  EXPECT_EQ(register_read_seen(1), register_read_seen(1, 3));
}

// Which reads the board declares repeating: status registers and those
// without a read hook do; a read that takes data, clears a flag or
// counts does not, nor does an address where nothing is mapped. Made
// again right after itself, SR2's read repeats too.
TEST(I2cReads, RepeatingReadsAreTheStatusReads) {
  sim::Board b(quiet());
  const struct {
    const char* what;
    uint32_t address;
    bool repeats, again;
  } cases[] = {
      {"I2C1 SR1", SR1, true, true},
      {"I2C1 CR1, no read hook", CR1, true, true},
      {"I2C1 SR2, clears ADDR after SR1", SR2, false, true},
      {"I2C1 DR, takes the byte", DR, false, false},
      {"USART2 SR", USART2 + 0x00, true, true},
      {"USART2 DR, clears RXNE", USART2 + 0x04, false, false},
      {"SysTick CTRL, COUNTFLAG clears when read", SYSTICK + 0x00, false, false},
      {"SysTick VAL, counts down between events", SYSTICK + 0x08, false, false},
      {"GPIOB IDR", GPIOB + 0x10, true, true},
      {"SCB ICSR", SCB + 0x04, true, true},
      {"nothing mapped", 0x50000000u, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.read_repeats(c.address), c.repeats) << c.what;
    EXPECT_EQ(b.reread_repeats(c.address), c.again) << c.what << ", read again at once";
  }
}

}  // namespace i2c_test
