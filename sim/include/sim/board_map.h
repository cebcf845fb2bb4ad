// The board as this firmware uses it, described once: each block's name,
// address and size on the bus (RM0368 memory map; the Cortex-M4 system
// control space), the RCC enable bit that clocks it, its interrupt
// positions in the vector table, the reset values that differ from its
// model's register table, and the board's own parts: the LED, the button,
// the external pull-ups and the accelerometer on I2C1.
//
// The models take their addresses from here, the board builds its bus map
// from here, and the tests address registers through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

enum class BlockId : uint8_t {
  Rcc,
  Pwr,
  Flash,
  GpioA,
  GpioB,
  GpioC,
  GpioH,
  Syscfg,
  Exti,
  I2c1,
  Usart2,
  SysTick,
  Scb,
  Nvic
};

// The RCC enable register a block's clock hangs on.
enum class ClockGate : uint8_t { None, Ahb1, Apb1, Apb2 };

struct ClockEnable {
  ClockGate gate = ClockGate::None;  // None: always clocked
  uint8_t bit = 0;                   // in AHB1ENR, APB1ENR or APB2ENR
};

// An interrupt a block requests: device interrupt n is exception 16 + n.
struct Irq {
  const char* name;  // as the vector table names it
  int number;
  uint32_t exti_lines = 0;  // EXTI: the lines that request it
};

// A reset value of this board's chip that differs from the model's table.
struct ResetOverride {
  const char* reg;
  uint32_t value;
};

struct Block {
  BlockId id;
  const char* name;
  uint32_t base;
  uint32_t size;
  ClockEnable clock = {};
  std::span<const Irq> irqs = {};
  std::span<const ResetOverride> resets = {};
};

struct BoardPin {
  char port;
  uint8_t pin;
  const char* name;
};

namespace board_map {

inline constexpr Irq kExtiIrqs[] = {
    {"EXTI0", 6, 1u << 0},         {"EXTI1", 7, 1u << 1},       {"EXTI2", 8, 1u << 2},
    {"EXTI3", 9, 1u << 3},         {"EXTI4", 10, 1u << 4},      {"EXTI9_5", 23, 0x000003E0},
    {"EXTI15_10", 40, 0x0000FC00}, {"PVD", 1, 1u << 16},        {"RTC_Alarm", 41, 1u << 17},
    {"OTG_FS_WKUP", 42, 1u << 18}, {"TAMP_STAMP", 2, 1u << 21}, {"RTC_WKUP", 3, 1u << 22},
};
inline constexpr Irq kI2c1Irqs[] = {{"I2C1_EV", 31}, {"I2C1_ER", 32}};
inline constexpr Irq kUsart2Irqs[] = {{"USART2", 38}};

// Ports A and B come out of reset with their debug pins (PA13-PA15 SWD and
// JTDI, PB3 SWO, PB4 NJTRST) in their alternate function, fast, pulled.
inline constexpr ResetOverride kGpioAResets[] = {{"MODER", 0xA8000000}, {"OSPEEDR", 0x0C000000}, {"PUPDR", 0x64000000}};
inline constexpr ResetOverride kGpioBResets[] = {{"MODER", 0x00000280}, {"OSPEEDR", 0x000000C0}, {"PUPDR", 0x00000100}};

// In BlockId order.
inline constexpr Block kBlocks[] = {
    {BlockId::Rcc, "RCC", 0x40023800, 0x400},
    {BlockId::Pwr, "PWR", 0x40007000, 0x400, {ClockGate::Apb1, 28}},
    {BlockId::Flash, "FLASH", 0x40023C00, 0x400},
    {BlockId::GpioA, "GPIOA", 0x40020000, 0x400, {ClockGate::Ahb1, 0}, {}, kGpioAResets},
    {BlockId::GpioB, "GPIOB", 0x40020400, 0x400, {ClockGate::Ahb1, 1}, {}, kGpioBResets},
    {BlockId::GpioC, "GPIOC", 0x40020800, 0x400, {ClockGate::Ahb1, 2}},
    {BlockId::GpioH, "GPIOH", 0x40021C00, 0x400, {ClockGate::Ahb1, 7}},
    {BlockId::Syscfg, "SYSCFG", 0x40013800, 0x400, {ClockGate::Apb2, 14}},
    {BlockId::Exti, "EXTI", 0x40013C00, 0x400, {}, kExtiIrqs},
    {BlockId::I2c1, "I2C1", 0x40005400, 0x400, {ClockGate::Apb1, 21}, kI2c1Irqs},
    {BlockId::Usart2, "USART2", 0x40004400, 0x400, {ClockGate::Apb1, 17}, kUsart2Irqs},
    {BlockId::SysTick, "SysTick", 0xE000E010, 0x10},
    {BlockId::Scb, "SCB", 0xE000ED00, 0x90},
    {BlockId::Nvic, "NVIC", 0xE000E100, 0x400},
};

// The user LED LD2 and the user button B1 (low while pressed).
inline constexpr BoardPin kLed{'A', 5, "LD2"};
inline constexpr BoardPin kButton{'C', 13, "B1"};
// Lines with a pull-up resistor on the board.
inline constexpr BoardPin kPullUps[] = {{'B', 8, "I2C1 SCL"}, {'B', 9, "I2C1 SDA"}, {'C', 13, "B1"}};
// The accelerometer's 7-bit address on I2C1.
inline constexpr uint8_t kAccelerometerAddress = 0x6A;

}  // namespace board_map

constexpr const Block& block_of(BlockId id) { return board_map::kBlocks[static_cast<std::size_t>(id)]; }

// The enable bits of the blocks in one RCC enable register.
constexpr uint32_t enable_bits(ClockGate gate) {
  uint32_t bits = 0;
  for (const Block& b : board_map::kBlocks)
    if (b.clock.gate == gate) bits |= 1u << b.clock.bit;
  return bits;
}

// The block of GPIO port 'A', 'B', ...; throws std::invalid_argument for a
// port the board does not have.
const Block& gpio_block(char port);
// The port letter of a GPIO block ("GPIOC": 'C'), or 0 for another block.
char gpio_port(const Block& block);
// The block named `name`, or nullptr.
const Block* find_block(std::string_view name);

}  // namespace sim
