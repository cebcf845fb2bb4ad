// The HAL's bounded waits keep their wait point: on a board that skips
// nothing (no fast-forward), a wait whose flag never comes reads its status
// register at full speed until its timeout, hundreds of thousands of times.
// Without a wait point in every iteration the host layer would take that
// for a forgotten one and end the program; with it the wait ends in its
// timeout as on the chip.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "firmware_on_board.h"

namespace wait_point_test {

using hal_test::FirmwareOnBoard;

HAL_StatusTypeDef transmit_one_byte() {
  const uint8_t byte = 'x';
  return HAL_UART_Transmit(&huart2, &byte, 1U, 10U);
}

HAL_StatusTypeDef read_identity() {
  uint8_t value = 0U;
  return HAL_I2C_Mem_Read(&hi2c1, 0xD5U, 0x0FU, I2C_MEMADD_SIZE_8BIT, &value, 1U, 100U);
}

struct StuckWait {
  const char* fault;
  HAL_StatusTypeDef (*call)();
  HAL_StatusTypeDef status;
  double timeout_s;  // how long the wait must keep polling
};

void PrintTo(const StuckWait& c, std::ostream* os) { *os << c.fault; }

class StuckWaitWithoutSkipping : public ::testing::TestWithParam<StuckWait> {};

TEST_P(StuckWaitWithoutSkipping, PollsToItsTimeout) {
  sim::BoardOptions options;
  options.console_sink = nullptr;
  options.fast_forward = false;
  options.faults = hal_test::faults({GetParam().fault});
  FirmwareOnBoard fw(options);
  fw.bring_up();
  const double start = fw.seconds();
  EXPECT_EQ(GetParam().call(), GetParam().status);
  EXPECT_GE(fw.seconds() - start, GetParam().timeout_s);
}

INSTANTIATE_TEST_SUITE_P(HalWaits, StuckWaitWithoutSkipping,
                         ::testing::Values(
                             // TXE never comes: the transmit's 10 ms run out.
                             StuckWait{"uart-busy", transmit_one_byte, HAL_TIMEOUT, 10e-3},
                             // BUSY never clears: the transfer gives up after I2C_TIMEOUT_BUSY_FLAG ms.
                             StuckWait{"i2c-busy", read_identity, HAL_BUSY, I2C_TIMEOUT_BUSY_FLAG * 1e-3}),
                         [](const ::testing::TestParamInfo<StuckWait>& info) {
                           std::string name = info.param.fault;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace wait_point_test
