// Sampling on the simulated board: one buffer's register reads, LED toggles
// and stored values, and what a failed byte read leaves in a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "firmware_on_board.h"
#include "sim/i2c.h"

namespace sampling_test {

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

// A recording whose record j is (97 j - 16000, -61 j, 5 j + 300): the low
// and the high byte of each axis change from one record to the next.
std::array<int16_t, 3> record_value(uint64_t j) {
  const auto i = static_cast<int>(j);
  return {static_cast<int16_t>(97 * i - 16000), static_cast<int16_t>(-61 * i), static_cast<int16_t>(5 * i + 300)};
}

std::string write_recording(const std::string& name, uint64_t records) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream f(path);
  f << "x,y,z\n";
  for (uint64_t j = 0; j < records; ++j) {
    const auto v = record_value(j);
    f << v[0] << ',' << v[1] << ',' << v[2] << '\n';
  }
  return path;
}

// The firmware's stored samples are the recording at the board times at
// which the sensor updated: each byte the latest update at its read (taken
// from the I2C log), 0 before the first update one period (1/208 s) after
// the control write, so that samples repeat and an axis's two bytes may
// come from two updates.
TEST(FillBuffer, StoresTheRecordingAsTheSensorUpdatedItAtTheReadTimes) {
  struct Case {
    std::optional<double> recording_hz;
    uint64_t records;
  };
  for (const Case& c : {Case{std::nullopt, 600}, Case{1600.0, 4400}}) {
    SCOPED_TRACE(c.recording_hz ? *c.recording_hz : 0.0);
    sim::BoardOptions options;
    options.accel.recording = write_recording("stored.csv", c.records);
    options.accel.recording_hz = c.recording_hz;
    FirmwareOnBoard fw(options);
    fw.bring_up();
    auto& i2c = fw.board().i2c1();
    // The control write's data byte: the sensor's rate starts there.
    std::optional<uint64_t> configured;
    for (std::size_t i = 1; i < i2c.log().size(); ++i) {
      const auto& e = i2c.log()[i];
      if (e.kind == Kind::Data && !e.read && e.byte == 0x50 && i2c.log()[i - 1].byte == 0x10) configured = e.time_ps;
    }
    ASSERT_TRUE(configured);
    const size_t first = i2c.log().size();
    std::vector<float> buffer(768 * 2);
    fill_buffer(buffer.data());
    fill_buffer(buffer.data() + 768);
    std::vector<uint64_t> read_times;
    for (size_t i = first; i < i2c.log().size(); ++i)
      if (i2c.log()[i].kind == Kind::Data && i2c.log()[i].read) read_times.push_back(i2c.log()[i].time_ps);
    ASSERT_EQ(read_times.size(), 2u * 1536u);

    // Updates made by time t: whole periods of 1/208 s since the write.
    auto updates = [&](uint64_t t) { return (t - *configured) * 208 / 1'000'000'000'000ull; };
    auto byte_at = [&](uint64_t t, std::size_t axis, bool high) -> uint8_t {
      const uint64_t u = updates(t);
      if (u == 0) return 0;
      const uint64_t update = u - 1;
      const uint64_t j = c.recording_hz ? static_cast<uint64_t>(update * 1600 / 208) : update;
      const auto word = static_cast<uint16_t>(record_value(j)[axis]);
      return static_cast<uint8_t>(high ? word >> 8 : word & 0xFF);
    };
    uint64_t repeats = 0, torn = 0, zeros = 0;
    for (size_t s = 0; s < 512; ++s) {
      for (size_t axis = 0; axis < 3; ++axis) {
        const uint64_t t_low = read_times[6 * s + 2 * axis], t_high = read_times[6 * s + 2 * axis + 1];
        const auto want =
            static_cast<int16_t>(static_cast<uint16_t>(byte_at(t_high, axis, true) << 8 | byte_at(t_low, axis, false)));
        ASSERT_EQ(buffer[3 * s + axis], static_cast<float>(want)) << "sample " << s << " axis " << axis;
        if (updates(t_low) != updates(t_high)) ++torn;
      }
      if (updates(read_times[6 * s]) == 0) ++zeros;
      if (s > 0 && updates(read_times[6 * s + 5]) == updates(read_times[6 * (s - 1) + 5])) ++repeats;
    }
    // The rates make all three happen in two buffers.
    EXPECT_GT(repeats, 0u);
    EXPECT_GT(torn, 0u);
    EXPECT_GT(zeros, 0u);
    EXPECT_EQ(fw.board().error_count(), 0u);
  }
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

}  // namespace sampling_test
