// Warm resets of the emulated board at points of start-up and learning:
// the console keeps every byte that left USART2 before the reset (a frame
// cut by it is not there, nothing is made up), the firmware starts again
// from the reset vector (greeting, library init, learning from buffer 0),
// start-up finds RAM as the reset left it (the library's record unchanged
// until its init runs), and the chip comes back from reset (RCC on HSI, so
// SystemCoreClock is copied back to 16 MHz). The rows stay in the first
// buffers: under the sanitizers the emulated board runs well below real
// time.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "emu_test_support.h"
#include "emulator.h"
#include "sim/core.h"
#include "sim/i2c_sda_stuck.h"

namespace warm_reset_test {

using namespace emu_test;

constexpr uint32_t kFill = 0x5AC3E10Fu;
const std::string kHello = "Hello World !!!\r\n";
std::string learning(int i) { return "Learning process (" + std::to_string(i) + ")\r\n"; }

struct Row {
  std::string name;
  std::string fault;
  uint64_t lines;         // the run's line limit
  std::string before;     // the console up to the reset
  std::string after;      // the console from the reset on
  std::string report;     // a text the board's reports must hold ("" : none needed)
  bool sda_held = false;  // the reset left the device holding SDA
};

std::vector<Row> rows() {
  return {
      // The device sends 0x22 (00100010): bit 3 on the wire at the cut is a
      // 0, and so is bit 2 after it: two pulses release it. The pin set-up
      // of the restarted firmware clocks them out.
      {"IdentityReadDataByte", "reset@transfer=1,phase=data", 2, "", kHello + learning(0),
       "holds SDA until 2 SCL pulses", true},
      // The master sends the control byte: nothing holds the bus after it.
      {"ConfigurationWrite", "reset@transfer=2,phase=data", 2, "", kHello + learning(0), "", false},
      // The first sample's first read, after the greeting and the first
      // learning line: the outputs still read 0 (no update yet), so the
      // device holds SDA for the four bits left of its byte.
      {"FirstSampleRead", "reset@transfer=3,phase=data", 4, kHello + learning(0), kHello + learning(0),
       "holds SDA until 4 SCL pulses", true},
      // The 20th console byte is cut on the wire: the greeting's 17 and two
      // of the learning line left before it.
      {"ConsoleByteCut", "reset@byte=20", 3, kHello + "Le", kHello + learning(0), "", false},
      // In the second learning buffer, after the library learnt the first.
      {"SecondLearningBuffer", "reset@time=1.5", 5, kHello + learning(0) + learning(1), kHello + learning(0), "",
       false},
  };
}

using Record = std::vector<uint32_t>;

class WarmReset : public ::testing::TestWithParam<Row> {};

TEST_P(WarmReset, RestartsFromResetWithRamKeptAndNothingLost) {
  if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image (build the firmware preset)";
  const Row& row = GetParam();
  const elf::ElfImage image = elf::ElfImage::load(firmware_image().string());
  const std::optional<elf::Symbol> orvo = image.symbol("detector_state");
  ASSERT_TRUE(orvo && orvo->size >= 4);
  const uint32_t init = image.address_of("orvo_anomalydetection_init").value_or(0);
  const uint32_t main_entry = image.address_of("main").value_or(0);
  const uint32_t core_clock = image.address_of("SystemCoreClock").value_or(0);

  sim::BoardOptions bo;
  bo.faults.push_back(sim::parse_fault(row.fault));
  sim::Board board(bo);
  board.set_line_limit(row.lines);
  emu::EmuOptions o;
  o.ram_fill = kFill;
  // The library writes its record only inside its calls: at the entries of
  // fill_buffer and _write it holds what it will hold at a reset that comes
  // before the next call.
  o.break_at = {"main", "orvo_anomalydetection_init", "fill_buffer", "_write"};
  emu::Emulator emu(image, board, o);

  auto record = [&] {
    Record r(orvo->size / 4);
    for (size_t i = 0; i < r.size(); ++i) r[i] = emu.read_word(orvo->address + 4 * i);
    return r;
  };
  Record before_reset(orvo->size / 4, kFill);  // RAM at power-up
  std::optional<Record> at_init_after_reset;
  std::string console_at_reset;
  bool reset_seen = false;
  int mains = 0;
  std::optional<uint32_t> clock_at_second_main;
  std::optional<uint32_t> hclk_at_second_main;
  for (;;) {
    const emu::StopInfo& s = emu.run();
    if (s.reason != emu::StopReason::Breakpoint) {
      EXPECT_EQ(s.reason, emu::StopReason::Limit) << s.text;
      break;
    }
    if (board.warm_resets() && !reset_seen) {
      reset_seen = true;
      console_at_reset = board.console();
    }
    if (s.pc == main_entry && ++mains == 2) {
      clock_at_second_main = emu.read_word(core_clock);
      hclk_at_second_main = board.hclk_hz();
    }
    if (!reset_seen)
      before_reset = record();
    else if (s.pc == init && !at_init_after_reset)
      at_init_after_reset = record();
  }
  ASSERT_EQ(board.warm_resets(), 1u);
  EXPECT_EQ(mains, 2);
  // The console keeps the bytes sent before the reset, then the restart.
  EXPECT_EQ(board.console(), row.before + row.after);
  // The first break after the reset is main's; the greeting comes after it.
  EXPECT_EQ(console_at_reset, row.before);
  ASSERT_TRUE(at_init_after_reset);
  EXPECT_EQ(*at_init_after_reset, before_reset) << "the library's record changed across the reset";
  EXPECT_EQ(clock_at_second_main, 16000000u);
  EXPECT_EQ(hclk_at_second_main, 16000000u);
  bool reported = row.report.empty();
  for (const sim::Report& r : board.reports()) reported |= r.text.find(row.report) != std::string::npos;
  EXPECT_TRUE(reported) << row.report;
  EXPECT_EQ(board.sda_stuck() != nullptr, row.sda_held);
  if (board.sda_stuck()) {
    EXPECT_FALSE(board.sda_stuck()->holding()) << "the pin set-up did not clock SDA free";
  }
  // The restarted firmware made no mistake the models saw.
  EXPECT_EQ(board.error_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Points, WarmReset, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace warm_reset_test
