#include "firmware_on_board.h"

#include <stdio_ext.h>

#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

namespace hal_test {

void reset_firmware_ram() {
  hi2c1 = I2C_HandleTypeDef{};
  huart2 = UART_HandleTypeDef{};
  uwTick = 0U;
  uwTickPrio = 1UL << __NVIC_PRIO_BITS;
  uwTickFreq = HAL_TICK_FREQ_DEFAULT;
  SystemCoreClock = 16000000U;
  s00 = s01 = s10 = s11 = s20 = s21 = 0U;
  acc_x = acc_y = acc_z = 0;
  std::memset(input_user_buffer, 0, sizeof input_user_buffer);
}

namespace {

ssize_t console_write(void*, const char* buf, size_t size) {
  // _write reports every byte written, whatever the UART did.
  return _write(1, const_cast<char*>(buf), static_cast<int>(size));
}

}  // namespace

ConsoleOnUart::ConsoleOnUart() : previous_(stdout) {
  cookie_io_functions_t io{};
  io.write = console_write;
  stream_ = fopencookie(nullptr, "w", io);
  if (stream_ == nullptr) throw std::runtime_error("fopencookie failed");
  setvbuf(stream_, nullptr, _IOLBF, 1024);
  stdout = stream_;
}

ConsoleOnUart::~ConsoleOnUart() {
  stdout = previous_;
  // Nothing may reach the board any more: it may have stopped or be gone.
  __fpurge(stream_);
  fclose(stream_);
}

FirmwareOnBoard::FirmwareOnBoard(sim::BoardOptions options)
    : board_(std::make_unique<sim::Board>(std::move(options))), scope_(std::make_unique<sim::BoardScope>(*board_)) {
  reset_firmware_ram();
}

double FirmwareOnBoard::seconds() {
  sim::host_sync();
  return board_->seconds();
}

uint32_t FirmwareOnBoard::peek(uint32_t addr) { return board_->read(addr, 4U); }

void FirmwareOnBoard::bring_up() {
  ASSERT_EQ(HAL_Init(), HAL_OK);
  SystemClock_Config();

  __HAL_RCC_GPIOA_CLK_ENABLE();
  HAL_GPIO_WritePin(LD2_GPIO_Port, LD2_Pin, GPIO_PIN_RESET);
  GPIO_InitTypeDef led{};
  led.Pin = LD2_Pin;
  led.Mode = GPIO_MODE_OUTPUT_PP;
  HAL_GPIO_Init(LD2_GPIO_Port, &led);

  hi2c1.Instance = I2C1;
  hi2c1.Init.ClockSpeed = 100000U;
  hi2c1.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
  ASSERT_EQ(HAL_I2C_Init(&hi2c1), HAL_OK);

  console_init();
  ASSERT_EQ(HAL_UART_GetState(&huart2), HAL_UART_STATE_READY);

  acc_reg_write(0x10U, 0x50U);
  settle();
}

void FirmwareOnBoard::settle() { HAL_Delay(1); }

std::string FirmwareOnBoard::run_main() {
  try {
    vibrane_firmware_main();
  } catch (const sim::Stop&) {
    return board_->stop_state().text;
  }
  return "main returned";
}

std::vector<sim::Fault> faults(std::initializer_list<const char*> texts) {
  std::vector<sim::Fault> out;
  for (const char* t : texts) out.push_back(sim::parse_fault(t));
  return out;
}

}  // namespace hal_test
