// The HAL's I2C memory transfers and the application's bus layer on the
// simulated I2C1 with its accelerometer, checked through the model's
// transaction log.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "firmware_on_board.h"
#include "hex.h"
#include "sim/i2c.h"

namespace i2c_test {

using hal_test::FirmwareOnBoard;
using Kind = sim::I2cEvent::Kind;

struct Expected {
  Kind kind;
  uint8_t byte;
  bool read;
  bool ack;
};

// The events of the log from `first` on, without their times.
std::vector<Expected> events(const sim::I2c& i2c, size_t first) {
  std::vector<Expected> out;
  for (size_t i = first; i < i2c.log().size(); ++i) {
    const auto& e = i2c.log()[i];
    const bool has_byte = e.kind == Kind::Address || e.kind == Kind::Data;
    out.push_back({e.kind, has_byte ? e.byte : uint8_t{0}, has_byte && e.read, has_byte && e.ack});
  }
  return out;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.kind == b.kind && a.byte == b.byte && a.read == b.read && a.ack == b.ack;
}

void PrintTo(const Expected& e, std::ostream* os) {
  *os << "{kind " << static_cast<int>(e.kind) << ", byte " << text::hex(e.byte, 2) << (e.read ? ", read" : ", write")
      << (e.ack ? ", ack" : ", nack") << "}";
}

sim::BoardOptions with_faults(std::initializer_list<const char*> faults) {
  sim::BoardOptions options;
  options.faults = hal_test::faults(faults);
  return options;
}

// The firmware brought up on a fresh board with the given faults (in the
// simulator's syntax); the I2C1 events from then on are the test's own.
struct BroughtUp {
  explicit BroughtUp(std::initializer_list<const char*> faults = {}) : fw(with_faults(faults)) {
    fw.bring_up();
    first = fw.board().i2c1().log().size();
  }
  std::vector<Expected> new_events() { return events(fw.board().i2c1(), first); }

  FirmwareOnBoard fw;
  size_t first = 0;
};

class I2cTransfers : public ::testing::TestWithParam<uint16_t> {};

// Either 8-bit form of the device address reaches the device: the transfer
// sets bit 0 per phase itself.
TEST_P(I2cTransfers, MemReadIsWriteAddressRegisterRepeatedStartReadAddressNackedByteStop) {
  BroughtUp up;
  uint8_t id = 0;
  ASSERT_EQ(HAL_I2C_Mem_Read(&hi2c1, GetParam(), 0x0F, I2C_MEMADD_SIZE_8BIT, &id, 1, 0x1000), HAL_OK);
  EXPECT_EQ(id, 0x22);
  up.fw.settle();
  const std::vector<Expected> want = {
      {Kind::Start, 0, false, false},         {Kind::Address, 0xD4, false, true}, {Kind::Data, 0x0F, false, true},
      {Kind::RepeatedStart, 0, false, false}, {Kind::Address, 0xD5, true, true},  {Kind::Data, 0x22, true, false},
      {Kind::Stop, 0, false, false},
  };
  EXPECT_EQ(up.new_events(), want);
  EXPECT_EQ(HAL_I2C_GetState(&hi2c1), HAL_I2C_STATE_READY);
  EXPECT_EQ(HAL_I2C_GetError(&hi2c1), HAL_I2C_ERROR_NONE);
}

TEST_P(I2cTransfers, MemWriteIsWriteAddressRegisterDataStop) {
  BroughtUp up;
  uint8_t value = 0x50;
  ASSERT_EQ(HAL_I2C_Mem_Write(&hi2c1, GetParam(), 0x10, I2C_MEMADD_SIZE_8BIT, &value, 1, 0x1000), HAL_OK);
  up.fw.settle();
  const std::vector<Expected> want = {
      {Kind::Start, 0, false, false},  {Kind::Address, 0xD4, false, true}, {Kind::Data, 0x10, false, true},
      {Kind::Data, 0x50, false, true}, {Kind::Stop, 0, false, false},
  };
  EXPECT_EQ(up.new_events(), want);
  EXPECT_EQ(up.fw.board().accelerometer().control(), 0x50);
  EXPECT_EQ(HAL_I2C_GetState(&hi2c1), HAL_I2C_STATE_READY);
}

INSTANTIATE_TEST_SUITE_P(BothAddressForms, I2cTransfers, ::testing::Values(uint16_t{0xD4}, uint16_t{0xD5}));

// Multi-byte reads take their own receive sequences (two bytes with POS,
// three and more with BTF); in each only the last byte goes unacknowledged.
TEST(I2cMultiByteRead, EveryByteButTheLastIsAcknowledged) {
  for (uint16_t size : {2, 3, 4, 6}) {
    SCOPED_TRACE(size);
    BroughtUp up;
    // From the X low byte on: reading 0x28 latches a sample, and the
    // register address advances within the transfer.
    uint8_t bytes[6] = {};
    ASSERT_EQ(HAL_I2C_Mem_Read(&hi2c1, 0xD5, 0x28, I2C_MEMADD_SIZE_8BIT, bytes, size, 0x1000), HAL_OK);
    up.fw.settle();
    const auto& sample = up.fw.board().accelerometer().latest();
    for (uint16_t i = 0; i < size; ++i) {
      const auto word = static_cast<uint16_t>(sample[i / 2]);
      EXPECT_EQ(bytes[i], i % 2 == 0 ? (word & 0xFF) : (word >> 8)) << "byte " << i;
    }

    const std::vector<Expected> log = up.new_events();
    std::vector<bool> acks;
    bool after_repeated_start = false;
    for (const auto& e : log) {
      if (e.kind == Kind::RepeatedStart) after_repeated_start = true;
      if (after_repeated_start && e.kind == Kind::Data) acks.push_back(e.ack);
    }
    std::vector<bool> want(size, true);
    want.back() = false;
    EXPECT_EQ(acks, want);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, Kind::Stop);
    EXPECT_EQ(HAL_I2C_GetState(&hi2c1), HAL_I2C_STATE_READY);
  }
}

// The bus layer's results, and what a failed one-byte read leaves in its
// target byte.
struct BusFailure {
  const char* fault;
  int32_t result;
  uint32_t hal_error;
};

class BspReadFailure : public ::testing::TestWithParam<BusFailure> {};

TEST_P(BspReadFailure, ReturnsItsCodeAndLeavesTheByteAlone) {
  BroughtUp up({GetParam().fault});
  uint8_t byte = 0xA5;
  EXPECT_EQ(BSP_I2C1_ReadReg(0xD5, 0x0F, &byte, 1), GetParam().result);
  EXPECT_EQ(byte, 0xA5);
  EXPECT_EQ(HAL_I2C_GetError(&hi2c1), GetParam().hal_error);
}

INSTANTIATE_TEST_SUITE_P(Faults, BspReadFailure,
                         ::testing::Values(
                             // The accelerometer does not acknowledge: the address (every
                             // transfer) or the register byte.
                             BusFailure{"i2c-nack", BSP_ERROR_BUS_ACKNOWLEDGE_FAILURE, HAL_I2C_ERROR_AF},
                             BusFailure{"i2c-nack@reg=0x0F", BSP_ERROR_BUS_ACKNOWLEDGE_FAILURE, HAL_I2C_ERROR_AF},
                             // The bus stays busy past the 25 ms busy check.
                             BusFailure{"i2c-busy", BSP_ERROR_PERIPH_FAILURE, HAL_I2C_ERROR_TIMEOUT},
                             // Another master wins the bus.
                             BusFailure{"i2c-arbitration-loss@transfer=2", BSP_ERROR_PERIPH_FAILURE,
                                        HAL_I2C_ERROR_ARLO}));

TEST(BspRead, MissingAcknowledgeEndsTheTransferWithStopAndTheNextReadWorks) {
  // Counted from the first transfer of the bring-up (the control write).
  BroughtUp up({"i2c-nack@transfer=2"});
  uint8_t byte = 0x11;
  ASSERT_EQ(BSP_I2C1_ReadReg(0xD5, 0x0F, &byte, 1), BSP_ERROR_BUS_ACKNOWLEDGE_FAILURE);
  up.fw.settle();
  const std::vector<Expected> log = up.new_events();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().kind, Kind::Stop);
  EXPECT_EQ(byte, 0x11);
  EXPECT_EQ(HAL_I2C_GetState(&hi2c1), HAL_I2C_STATE_READY);

  // The error bits are cleared by the next transfer's busy check.
  EXPECT_EQ(BSP_I2C1_ReadReg(0xD5, 0x0F, &byte, 1), BSP_ERROR_NONE);
  EXPECT_EQ(byte, 0x22);
  EXPECT_EQ(HAL_I2C_GetError(&hi2c1), HAL_I2C_ERROR_NONE);
}

TEST(BspRead, BusyBusGivesUpAfterTheBusyCheckNotTheCallersTimeout) {
  BroughtUp up({"i2c-busy"});
  uint8_t byte = 0;
  const double start = up.fw.seconds();
  EXPECT_EQ(HAL_I2C_Mem_Read(&hi2c1, 0xD5, 0x0F, I2C_MEMADD_SIZE_8BIT, &byte, 1, 0x1000), HAL_BUSY);
  const double took = up.fw.seconds() - start;
  EXPECT_GE(took, 0.025);
  EXPECT_LT(took, 0.028);
}

TEST(BspWrite, MissingAcknowledgeGivesAcknowledgeFailure) {
  BroughtUp up({"i2c-nack@reg=0x10"});
  uint8_t value = 0x50;
  EXPECT_EQ(BSP_I2C1_WriteReg(0xD4, 0x10, &value, 1), BSP_ERROR_BUS_ACKNOWLEDGE_FAILURE);
  EXPECT_EQ(HAL_I2C_GetError(&hi2c1), HAL_I2C_ERROR_AF);
}

TEST(I2cHandle, TransfersOnAHandleThatIsNotReadyAnswerBusyWithoutBusTraffic) {
  BroughtUp up;
  hi2c1.State = HAL_I2C_STATE_BUSY_RX;
  uint8_t byte = 0;
  EXPECT_EQ(HAL_I2C_Mem_Read(&hi2c1, 0xD5, 0x0F, I2C_MEMADD_SIZE_8BIT, &byte, 1, 0x1000), HAL_BUSY);
  EXPECT_EQ(HAL_I2C_Mem_Write(&hi2c1, 0xD4, 0x10, I2C_MEMADD_SIZE_8BIT, &byte, 1, 0x1000), HAL_BUSY);
  EXPECT_EQ(up.new_events(), std::vector<Expected>{});
}

}  // namespace i2c_test
