// Sampling on the simulated board: one buffer's register reads, LED toggles
// and stored values, and what a failed byte read leaves in a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "firmware_on_board.h"
#include "sim/i2c.h"

namespace {

using hal_test::FirmwareOnBoard;
using Kind = sim::I2cEvent::Kind;

struct ReadTransfer {
  uint8_t reg = 0;
  std::vector<uint8_t> data;
  bool last_nacked = false;
  bool stopped = false;
};

// The memory reads in the log from `first` on: register byte, data bytes
// of the read phase, and how each ended.
std::vector<ReadTransfer> read_transfers(const sim::I2c& i2c, size_t first) {
  std::vector<ReadTransfer> out;
  ReadTransfer cur;
  bool in_read = false;
  bool reg_next = false;
  for (size_t i = first; i < i2c.log().size(); ++i) {
    const auto& e = i2c.log()[i];
    switch (e.kind) {
      case Kind::Start:
        cur = ReadTransfer{};
        in_read = false;
        reg_next = false;
        break;
      case Kind::Address:
        in_read = e.read;
        reg_next = !e.read;
        break;
      case Kind::Data:
        if (reg_next) {
          cur.reg = e.byte;
          reg_next = false;
        } else if (in_read) {
          cur.data.push_back(e.byte);
          cur.last_nacked = !e.ack;
        }
        break;
      case Kind::Stop:
        cur.stopped = true;
        if (in_read) out.push_back(cur);
        break;
      default: break;
    }
  }
  return out;
}

TEST(FillBuffer, SixOneByteReadsAndOneToggleForEachOf256Samples) {
  FirmwareOnBoard fw;
  fw.bring_up();
  auto& i2c = fw.board().i2c1();
  auto& led_port = fw.board().gpio('A');
  const size_t first = i2c.log().size();
  const uint64_t toggles_before = led_port.toggles(5);

  // Two guard elements after the 768 the buffer holds.
  std::vector<float> buffer(768 + 2, std::nanf(""));
  const float guard = -1.5f;
  buffer[768] = buffer[769] = guard;
  fill_buffer(buffer.data());

  const auto reads = read_transfers(i2c, first);
  ASSERT_EQ(reads.size(), 1536u);
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(reads[i].reg, 0x28 + i % 6);
    ASSERT_EQ(reads[i].data.size(), 1u);
    ASSERT_TRUE(reads[i].last_nacked);
    ASSERT_TRUE(reads[i].stopped);
  }
  EXPECT_EQ(led_port.toggles(5) - toggles_before, 256u);

  // Every element is the reading assembled from its two bytes, low byte at
  // the lower register, as a 16-bit two's complement value.
  for (size_t s = 0; s < 256; ++s) {
    for (size_t axis = 0; axis < 3; ++axis) {
      const uint8_t lo = reads[6 * s + 2 * axis].data[0];
      const uint8_t hi = reads[6 * s + 2 * axis + 1].data[0];
      const auto value = static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | lo));
      ASSERT_EQ(buffer[3 * s + axis], static_cast<float>(value)) << "sample " << s << " axis " << axis;
    }
  }
  EXPECT_EQ(buffer[768], guard);
  EXPECT_EQ(buffer[769], guard);
  // The accelerometer's signal is not flat: the values really came from it.
  EXPECT_NE(buffer[0], buffer[3 * 100]);
}

TEST(MonitorAcc, AFailedByteReadKeepsThatBytesPreviousValue) {
  sim::BoardOptions options;
  // The X high byte's register is refused; the other five read normally.
  options.faults = hal_test::faults({"i2c-nack@reg=0x29"});
  FirmwareOnBoard fw(options);
  fw.bring_up();

  s01 = 0x7E;  // as left by an earlier sample
  std::vector<int16_t> ys;
  for (int i = 0; i < 5; ++i) {
    monitor_acc();
    EXPECT_EQ(s01, 0x7E);
    EXPECT_EQ(acc_x, static_cast<int16_t>(0x7E00 | s00));
    ys.push_back(acc_y);
  }
  // The other bytes go on changing.
  EXPECT_NE(std::count(ys.begin(), ys.end(), ys.front()), 5);
}

TEST(MyWait, NoIterationForZeroOrNegativeCounts) {
  FirmwareOnBoard fw;
  fw.bring_up();
  for (int32_t count : {0, -1, INT32_MIN}) {
    const double start = fw.seconds();
    my_wait(count);
    EXPECT_EQ(fw.seconds(), start) << count;
  }
  // A real count takes board time.
  const double start = fw.seconds();
  my_wait(13050);
  EXPECT_GT(fw.seconds(), start);
}

}  // namespace
