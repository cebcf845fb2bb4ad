// An independent check of the CPU and the console path: the same test image
// (start-up, newlib console, our HAL's UART transmit, the library) prints
// the same bytes on QEMU's netduinoplus2 machine (its USART2 is the second
// serial port) and on vibrane-emu.
#include <gtest/gtest.h>

#include "emu_test_support.h"

namespace qemu_test {

using namespace emu_test;

TEST(Qemu, ConsoleImagePrintsTheSameOnQemuAndTheEmulator) {
  const fs::path image = test_image("emu_console");
  if (!fs::exists(image)) GTEST_SKIP() << "test image " << image << " not built (build the firmware preset first)";
  const std::string qemu = QEMU_SYSTEM_ARM;
  if (qemu.empty() || !fs::exists(qemu))
    GTEST_SKIP() << "qemu-system-arm is not installed (scripts/setup.sh installs it)";
  const Result q =
      run("timeout", {"60", qemu, "-M", "netduinoplus2", "-nographic", "-monitor", "none", "-serial", "null", "-serial",
                      "stdio", "-semihosting-config", "enable=on,target=native", "-kernel", image.string()});
  ASSERT_EQ(q.status, 0) << "QEMU did not finish: " << q.err;
  const std::vector<std::string> lines = lines_of(q.out);
  ASSERT_EQ(lines.size(), 19u) << q.out;
  EXPECT_EQ(lines.front(), "Hello World !!!\r\n");
  EXPECT_EQ(lines.back(), "done\r\n");

  const Result e = run(VIBRANE_EMU, {"--lines", std::to_string(lines.size()), image.string()});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, q.out);
}

}  // namespace qemu_test
