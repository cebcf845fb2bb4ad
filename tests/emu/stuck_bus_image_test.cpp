// The firmware image and vibrane-sim on a bus whose SDA line a device holds
// low from reset (--fault i2c-sda-stuck): the pin set-up clocks the device
// free and the run prints what a normal run prints; a device that needs
// more pulses than the release gives leaves the identity error, once a
// second, as before the release existed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu_test_support.h"

namespace stuck_bus_image_test {

using namespace emu_test;

struct StuckCase {
  const char* fault;
  const char* console;
};

class StuckBusImage : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckBusImage, BothToolsPrintTheConsoleOfTheCase) {
  if (!fs::exists(firmware_image()) || std::string(VIBRANE_SIM).empty())
    GTEST_SKIP() << "needs the firmware image and vibrane-sim";
  const std::vector<std::string> args = {"--fault", GetParam().fault, "--lines", "2"};
  std::vector<std::string> emu_args = args;
  emu_args.insert(emu_args.begin(), firmware_image().string());
  for (const Result& r : {run(VIBRANE_SIM, args), run(VIBRANE_EMU, emu_args)}) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().console) << r.err;
    EXPECT_NE(r.err.find("note: fault injected: i2c-sda-stuck"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StuckBusImage,
    ::testing::Values(StuckCase{"i2c-sda-stuck", "Hello World !!!\r\nLearning process (0)\r\n"},
                      StuckCase{"i2c-sda-stuck@pulses=11",
                                "Error: who_am_i not recognized (00)\r\nError: who_am_i not recognized (00)\r\n"}));

}  // namespace stuck_bus_image_test
