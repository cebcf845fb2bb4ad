// --vcd on both tools: the file of a short run, decoded with sigrok-cli,
// carries on USART2 TX exactly the console bytes of the same run and on
// I2C1 exactly the transactions of its I2C trace; a file that cannot be
// opened or written ends the run with one line naming it and a non-zero
// exit.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"
#include "sigrok_decode.h"
#include "vcd_reader.h"

namespace {

struct Tool {
  const char* name;
  std::string program;
  std::vector<std::string> first_args;  // before the board options
  friend void PrintTo(const Tool& t, std::ostream* out) { *out << t.program; }
};

std::vector<Tool> tools() { return {{"sim", VIBRANE_SIM, {}}, {"emu", VIBRANE_EMU, {VIBRANE_FIRMWARE_IMAGE}}}; }

class ToolWaveform : public ::testing::TestWithParam<Tool> {
 protected:
  test_support::Ran run(std::vector<std::string> args) {
    std::vector<std::string> all = GetParam().first_args;
    all.insert(all.end(), args.begin(), args.end());
    return test_support::run_program(GetParam().program, all, {.timeout_seconds = 300});
  }
};

TEST_P(ToolWaveform, DecodesAsTheConsoleAndTheI2cTrace) {
  const std::string vcd = test_support::write_temp(std::string("run_") + GetParam().name + ".vcd", "");
  // 60 ms: the banner, the accelerometer's set-up and the first samples;
  // a press of B1 (held 50 ms) shows on PC13.
  const test_support::Ran r = run({"--seconds", "0.06", "--trace", "i2c", "--press-button", "0.001", "--vcd", vcd});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  const std::vector<uint8_t> decoded = waveform_test::decode_uart(vcd);
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), r.out);
  const std::vector<std::string> traced = waveform_test::i2c_trace_events(r.err);
  ASSERT_GT(traced.size(), 10u) << r.err;
  EXPECT_EQ(waveform_test::decode_i2c(vcd), traced);

  const waveform_test::Dump d = waveform_test::read_dump(test_support::read_file(vcd));
  EXPECT_TRUE(d.times_ascend);
  EXPECT_EQ(d.initial.at("PC13_B1"), true);  // the board's pull-up
  const std::vector<waveform_test::Edge> button = d.of("PC13_B1");
  ASSERT_EQ(button.size(), 2u);
  // The board changes the line at the first core cycle from the press and
  // the release (84 MHz: 11905 ps a cycle).
  constexpr uint64_t kCycle = 11'905;
  EXPECT_FALSE(button[0].level);
  EXPECT_GE(button[0].t_ps, 1'000'000'000u);
  EXPECT_LE(button[0].t_ps, 1'000'000'000u + kCycle);
  EXPECT_TRUE(button[1].level);
  EXPECT_EQ(button[1].t_ps - button[0].t_ps, 50'000'000'000u);
}

TEST_P(ToolWaveform, AFileThatCannotBeOpenedEndsTheToolAtOnce) {
  const test_support::Ran r = run({"--lines", "1", "--vcd", "/nonexistent-folder/run.vcd"});
  EXPECT_EQ(r.status, 2);  // refused before the run starts, as a bad option is
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("vibrane-") + GetParam().name +
                       ": cannot write /nonexistent-folder/run.vcd: No such file or directory\n");
}

TEST_P(ToolWaveform, AnEmptyFileNameIsABadOption) {
  const test_support::Ran r = run({"--lines", "1", "--vcd", ""});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("vibrane-") + GetParam().name + ": --vcd: needs a file name\n");
}

TEST_P(ToolWaveform, AFullDiskEndsTheRunWithOneLineAndAFailure) {
  const test_support::Ran r = run({"--lines", "3", "--vcd", "/dev/full"});
  EXPECT_EQ(r.status, 1) << r.err;
  // (vibrane-emu adds where the core was to the line that ends the run.)
  const std::string line = "cannot write /dev/full: No space left on device";
  const auto at = r.err.find(line);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said more than once:\n" << r.err;
}

// USART2's frames as the console's faults leave them on the wire: a frame
// held by a stuck transmitter goes out once it is free, and one cut by a
// warm reset ends halfway, its line released.
struct WireCase {
  const char* name;
  std::vector<std::string> args;
  std::size_t cut_at;  // console bytes before the cut frame (npos: none)
  std::string cut;     // what a decoder reads from there to the next frame
};

class UartOnTheWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(UartOnTheWire, DecodesAsTheConsole) {
  const std::string vcd = test_support::write_temp(std::string("wire_") + GetParam().name + ".vcd", "");
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--vcd", vcd});
  const test_support::Ran r = test_support::run_program(VIBRANE_SIM, args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected = r.out;
  if (GetParam().cut_at != std::string::npos) expected.insert(GetParam().cut_at, GetParam().cut);
  const std::vector<uint8_t> decoded = waveform_test::decode_uart(vcd);
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UartOnTheWire,
    ::testing::Values(
        WireCase{"HeldFrame", {"--fault", "uart-busy@time=0.0025,until=0.003", "--lines", "2"}, std::string::npos, ""},
        // 'a' (0x61) cut after the start bit and four data bits, the rest
        // read as ones (0xF1); then TX is an input again until the
        // restarted firmware's set-up, with no pull-up: the line low, read
        // as a break (0).
        WireCase{"CutFrame", {"--fault", "reset@byte=20", "--lines", "3"}, 19, std::string("\xF1\0", 2)}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(BothTools, ToolWaveform, ::testing::ValuesIn(tools()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
