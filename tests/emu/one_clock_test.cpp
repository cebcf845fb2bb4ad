// One clock for both tools: vibrane-sim, charging the emulator's
// calibrated figures, keeps the emulated board's time within 1 % in the
// sample period, the buffer period and the board times of the console
// lines of a normal run; and the checked-in figures are the ones the
// emulator derives from the current image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "emu_test_support.h"
#include "exit_status.h"
#include "text_pattern.h"

namespace one_clock_test {

using namespace emu_test;

// Board times from a `--trace led,uart` run: every LED toggle (one per
// sample read) and every line feed on the console.
struct Timeline {
  std::vector<double> toggles;
  std::vector<double> line_ends;
};

Timeline timeline_of(const std::string& trace) {
  Timeline t;
  static const test_support::Pattern led(R"(^led t=([0-9.]+) s: )");
  static const test_support::Pattern newline(R"(^uart t=([0-9.]+) s: 0x0A )");
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    if (const auto m = led.search(line)) t.toggles.push_back(std::stod((*m)[1]));
    if (const auto m = newline.search(line)) t.line_ends.push_back(std::stod((*m)[1]));
  }
  return t;
}

// Greeting, two learning lines and a third: two whole buffers of samples.
constexpr const char* kLines = "4";
constexpr size_t kBuffer = 256;

void expect_within_1_percent(double sim, double emu, const std::string& what) {
  EXPECT_LE(std::fabs(sim - emu), 0.01 * emu) << what << ": vibrane-sim " << sim << " s, vibrane-emu " << emu << " s";
}

TEST(OneClock, SimKeepsTheEmulatorsTimeAndTheFiguresMatchTheImage) {
  if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image (build the firmware preset)";
  if (std::string(VIBRANE_SIM).empty()) GTEST_SKIP() << "vibrane-sim is not built";
  const fs::path figures = fs::path(testing::TempDir()) / "board_calibration.h";
  const Result e =
      run(VIBRANE_EMU, {firmware_image().string(), "--lines", kLines, "--trace", "led,uart", "--calibrate", figures});
  ASSERT_EQ(e.status, 0) << e.err;
  const Result s = run(VIBRANE_SIM, {"--lines", kLines, "--trace", "led,uart"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, e.out);

  EXPECT_EQ(slurp(figures), slurp(VIBRANE_CALIBRATION_HEADER))
      << "the image's cycle figures changed: run scripts/calibrate.sh and rebuild the host preset";

  const Timeline te = timeline_of(e.err), ts = timeline_of(s.err);
  ASSERT_EQ(te.toggles.size(), 2 * kBuffer);
  ASSERT_EQ(ts.toggles.size(), 2 * kBuffer);
  ASSERT_EQ(te.line_ends.size(), 4u);
  ASSERT_EQ(ts.line_ends.size(), 4u);
  const auto sample_period = [](const Timeline& t) { return (t.toggles[kBuffer - 1] - t.toggles[0]) / (kBuffer - 1); };
  const auto buffer_period = [](const Timeline& t) { return t.toggles[kBuffer] - t.toggles[0]; };
  expect_within_1_percent(sample_period(ts), sample_period(te), "sample period");
  expect_within_1_percent(buffer_period(ts), buffer_period(te), "buffer period");
  for (size_t i = 0; i < te.line_ends.size(); ++i)
    expect_within_1_percent(ts.line_ends[i], te.line_ends[i], "end of console line " + std::to_string(i + 1));
}

}  // namespace one_clock_test

namespace one_clock_test {

TEST(OneClock, CalibrationOfARunTooShortFailsAndWritesNothing) {
  if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image (build the firmware preset)";
  const fs::path figures = fs::path(testing::TempDir()) / "too_short_calibration.h";
  fs::remove(figures);
  const Result e = emu_test::run(VIBRANE_EMU, {firmware_image().string(), "--lines", "2", "--calibrate", figures});
  EXPECT_EQ(e.status, vibrane::kExitUsage);
  EXPECT_NE(e.err.find("vibrane-emu: calibration: the run made fewer than 3 sample reads\n"), std::string::npos)
      << e.err;
  EXPECT_FALSE(fs::exists(figures));
  EXPECT_FALSE(fs::exists(figures.string() + ".tmp"));
}

}  // namespace one_clock_test
