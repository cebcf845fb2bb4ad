// A device holding SDA low after a warm reset (the i2c-sda-stuck fault):
// without the bus release of the I2C pin set-up every identity read fails,
// for good; with it the firmware clocks the device free and runs as
// normal; and on a free bus the release touches nothing but the input
// register.
#include <gtest/gtest.h>

#include "firmware_on_board.h"
#include "i2c_bus_recovery.h"
#include "sim/i2c_sda_stuck.h"

namespace stuck_bus_test {

using hal_test::FirmwareOnBoard;

sim::BoardOptions with_faults(std::initializer_list<const char*> faults) {
  sim::BoardOptions options;
  options.faults = hal_test::faults(faults);
  return options;
}

// The clock and I2C1 as the application sets them up; `release` says
// whether the pin set-up frees the bus first (HAL_I2C_MspInit) or the pins
// get their function at once.
void bring_up_i2c(bool release) {
  ASSERT_EQ(HAL_Init(), HAL_OK);
  SystemClock_Config();
  hi2c1.Instance = I2C1;
  hi2c1.Init.ClockSpeed = 100000U;
  hi2c1.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
  if (!release) {
    __HAL_RCC_GPIOB_CLK_ENABLE();
    GPIO_InitTypeDef pins{};
    pins.Pin = GPIO_PIN_8 | GPIO_PIN_9;
    pins.Mode = GPIO_MODE_AF_OD;
    pins.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
    pins.Alternate = GPIO_AF4_I2C1;
    HAL_GPIO_Init(GPIOB, &pins);
    __HAL_RCC_I2C1_CLK_ENABLE();
    hi2c1.State = HAL_I2C_STATE_READY;  // HAL_I2C_Init then leaves HAL_I2C_MspInit out
  }
  ASSERT_EQ(HAL_I2C_Init(&hi2c1), HAL_OK);
}

uint8_t identity() {
  uint8_t id = 0;
  acc_reg_read(0x0F, &id, 1);
  return id;
}

TEST(StuckBus, WithoutTheReleaseEveryIdentityReadFailsForGood) {
  FirmwareOnBoard fw(with_faults({"i2c-sda-stuck"}));
  bring_up_i2c(false);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(identity(), 0x00) << attempt;
    EXPECT_EQ(fw.board().i2c1().transfers(), 0u);  // BUSY never clears: no START is made
  }
  ASSERT_NE(fw.board().sda_stuck(), nullptr);
  EXPECT_TRUE(fw.board().sda_stuck()->holding());
  EXPECT_FALSE(fw.board().gpio('B').level(9));
}

TEST(StuckBus, ThePinSetUpClocksTheDeviceFreeAndTheRunGoesOnAsNormal) {
  FirmwareOnBoard fw(with_faults({"i2c-sda-stuck@pulses=5"}));
  hal_test::ConsoleOnUart console;
  fw.board().set_line_limit(2);
  fw.board().set_time_limit_ps(100'000'000'000ull);  // 0.1 s: the first buffer has begun
  EXPECT_EQ(fw.run_main(), "limit: 2 lines");
  EXPECT_EQ(fw.board().console(), "Hello World !!!\r\nLearning process (0)\r\n");
  ASSERT_NE(fw.board().sda_stuck(), nullptr);
  EXPECT_FALSE(fw.board().sda_stuck()->holding());
  // Five pulses free SDA; the STOP's own SCL rise is the sixth. Each pulse
  // is a fall and a rise of SCL while it is an output.
  EXPECT_EQ(fw.board().sda_stuck()->pulses_seen(), 5u);
  EXPECT_EQ(fw.board().gpio('B').toggles(8), 2u * 6u);
  EXPECT_EQ(fw.board().error_count(), 0u);
}

TEST(StuckBus, AtMostNinePulsesThenAStopAndTheFirmwareGoesOn) {
  // A device that needs more than the release gives stays stuck: the
  // release is bounded and the firmware reports the identity it could not
  // read.
  FirmwareOnBoard fw(with_faults({"i2c-sda-stuck@pulses=16"}));
  bring_up_i2c(true);
  EXPECT_EQ(fw.board().sda_stuck()->pulses_seen(), 10u);  // nine, and the STOP's
  EXPECT_TRUE(fw.board().sda_stuck()->holding());
  EXPECT_EQ(identity(), 0x00);
}

TEST(StuckBus, OnAFreeBusTheReleaseOnlyReadsSda) {
  FirmwareOnBoard fw;
  bring_up_i2c(true);
  const uint32_t gpiob = sim::block_of(sim::BlockId::GpioB).base;
  const uint32_t moder = fw.peek(gpiob + 0x00), odr = fw.peek(gpiob + 0x14);
  EXPECT_EQ(i2c1_free_stuck_bus(), 0u);
  EXPECT_EQ(fw.peek(gpiob + 0x00), moder);
  EXPECT_EQ(fw.peek(gpiob + 0x14), odr);
  EXPECT_EQ(fw.board().gpio('B').toggles(8), 0u);
  EXPECT_EQ(identity(), 0x22);
  EXPECT_EQ(fw.board().error_count(), 0u);
}

}  // namespace stuck_bus_test
