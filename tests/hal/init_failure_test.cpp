// Failed board configuration: each failing HAL initialisation ends in
// Error_Handler, with interrupts masked, nothing printed, and the board in
// the state reached so far. Also: the low-level hooks ignore handles of
// other instances.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "firmware_on_board.h"
#include "hex.h"

namespace init_failure_test {

using hal_test::FirmwareOnBoard;

// Calls `on_line` for every line of the board's bus trace, at the moment
// of the access: a way to change the board's conditions at a chosen step
// of the firmware.
class BusWatch {
 public:
  explicit BusWatch(std::function<void(const std::string&)> on_line) : on_line_(std::move(on_line)) {
    cookie_io_functions_t io{};
    io.write = [](void* self, const char* buf, size_t size) -> ssize_t {
      auto* w = static_cast<BusWatch*>(self);
      w->pending_.append(buf, size);
      size_t nl;
      while ((nl = w->pending_.find('\n')) != std::string::npos) {
        const std::string line = w->pending_.substr(0, nl);
        w->pending_.erase(0, nl + 1);
        w->on_line_(line);
      }
      return static_cast<ssize_t>(size);
    };
    stream_ = fopencookie(this, "w", io);
    setvbuf(stream_, nullptr, _IONBF, 0);
  }
  ~BusWatch() { fclose(stream_); }
  BusWatch(const BusWatch&) = delete;
  BusWatch& operator=(const BusWatch&) = delete;

  // Board options that send the bus trace here.
  sim::BoardOptions options() const {
    sim::BoardOptions o;
    o.trace.bus = true;
    o.trace_stream = stream_;
    return o;
  }

 private:
  std::function<void(const std::string&)> on_line_;
  std::string pending_;
  FILE* stream_;
};

// Whether a bus trace line is an access to `addr`.
bool mentions(const std::string& line, uint32_t addr) {
  std::string bracketed = "[";
  bracketed += text::hex(addr);
  bracketed += ']';
  return line.find(bracketed) != std::string::npos;
}

// What every configuration failure leaves: the stop in Error_Handler with
// PRIMASK set, and not a byte on the console.
void expect_stopped_in_error_handler(FirmwareOnBoard& fw, const std::string& stop) {
  EXPECT_EQ(stop, "stopped in Error_Handler");
  EXPECT_TRUE(sim::host_primask());
  EXPECT_EQ(fw.board().console(), "");
  EXPECT_EQ(fw.board().error_count(), 0u);
}

TEST(ConfigurationFailure, PllThatNeverLocksStopsBeforeThePinsAreSetUp) {
  sim::BoardOptions options;
  options.faults = hal_test::faults({"pll-no-lock"});
  FirmwareOnBoard fw(options);
  hal_test::ConsoleOnUart console;
  expect_stopped_in_error_handler(fw, fw.run_main());
  // Still on the HSI; the LED pin not configured (input, its reset mode).
  EXPECT_EQ(SystemCoreClock, 16000000u);
  EXPECT_EQ(fw.board().rcc().system_clock_source(), 0u);
  EXPECT_EQ(fw.board().gpio('A').mode(5), 0u);
  EXPECT_FALSE(fw.board().rcc().ahb1_enabled(0));
}

TEST(ConfigurationFailure, ClockSwitchRefusedStopsBeforeThePinsAreSetUp) {
  // The PLL drops out just as the switch begins (the flash gets its two
  // wait states): the switch to a PLL that is not ready is refused.
  sim::Board* board = nullptr;
  bool done = false;
  BusWatch watch([&](const std::string& line) {
    if (!done && mentions(line, FLASH_R_BASE) && line.find(" W ") != std::string::npos &&
        line.find("0x00000702") != std::string::npos) {
      done = true;
      board->write(RCC_BASE, board->read(RCC_BASE, 4) & ~RCC_CR_PLLON, 4);
    }
  });
  FirmwareOnBoard fw(watch.options());
  board = &fw.board();
  hal_test::ConsoleOnUart console;
  expect_stopped_in_error_handler(fw, fw.run_main());
  ASSERT_TRUE(done);
  EXPECT_EQ(SystemCoreClock, 16000000u);
  EXPECT_EQ(fw.board().rcc().system_clock_source(), 0u);
  EXPECT_EQ(fw.board().gpio('A').mode(5), 0u);
}

// The application's main on a board where SystemCoreClock is set to
// `clock` at the first bus access to `addr`: the HAL initialisation under
// way then derives its settings from that clock and fails, and the run
// stops as every configuration failure does.
struct ClockSetAt {
  ClockSetAt(uint32_t addr, uint32_t clock)
      : watch([this, addr, clock](const std::string& line) {
          if (!reached && mentions(line, addr)) {
            reached = true;
            SystemCoreClock = clock;
          }
        }),
        fw(watch.options()) {
    hal_test::ConsoleOnUart console;
    expect_stopped_in_error_handler(fw, fw.run_main());
  }

  bool reached = false;
  BusWatch watch;
  FirmwareOnBoard fw;
};

TEST(ConfigurationFailure, I2cInitFailureLeavesTheLedAnOutputDrivenLow) {
  // PCLK1 below the 2 MHz that standard mode needs when I2C1 is set up.
  ClockSetAt run(I2C1_BASE, 2000000U);  // HCLK / 2 = 1 MHz
  ASSERT_TRUE(run.reached);
  auto& a = run.fw.board().gpio('A');
  EXPECT_EQ(a.mode(5), 1u);
  EXPECT_FALSE(a.level(5));
  EXPECT_EQ(a.toggles(5), 0u);
  // USART2 was never reached.
  EXPECT_FALSE(run.fw.board().rcc().apb1_enabled(17));
}

TEST(ConfigurationFailure, UartInitFailureLeavesTheLedLowAndNoConsole) {
  // A bus clock that cannot make 115200 baud when USART2 is set up (its
  // pins get their function first: PA2/PA3 are the only alternate pins
  // of port A).
  ClockSetAt run(GPIOA_BASE + 0x20, 2000U);
  ASSERT_TRUE(run.reached);
  auto& a = run.fw.board().gpio('A');
  EXPECT_EQ(a.mode(5), 1u);
  EXPECT_FALSE(a.level(5));
  EXPECT_EQ(run.fw.peek(USART2_BASE + 0x0C) & USART_CR1_UE, 0u);
  EXPECT_EQ(HAL_I2C_GetState(&hi2c1), HAL_I2C_STATE_READY);
}

TEST(ErrorHandler, MasksInterruptsThenStops) {
  FirmwareOnBoard fw;
  ASSERT_EQ(HAL_Init(), HAL_OK);
  EXPECT_FALSE(sim::host_primask());
  EXPECT_THROW(Error_Handler(), sim::Stop);
  EXPECT_EQ(fw.board().stop_state().text, "stopped in Error_Handler");
  EXPECT_TRUE(sim::host_primask());
}

// The hooks act only for the instance this board uses; any other handle
// leaves clocks and pins untouched.
TEST(MspHooks, OtherInstancesAreIgnored) {
  FirmwareOnBoard fw;
  ASSERT_EQ(HAL_Init(), HAL_OK);
  const uint32_t ahb1 = fw.peek(RCC_BASE + 0x30);
  const uint32_t apb1 = fw.peek(RCC_BASE + 0x40);
  const uint32_t apb2 = fw.peek(RCC_BASE + 0x44);

  for (I2C_TypeDef* other : {I2C2, I2C3}) {
    I2C_HandleTypeDef h{};
    h.Instance = other;
    HAL_I2C_MspInit(&h);
  }
  for (USART_TypeDef* other : {USART1, USART6}) {
    UART_HandleTypeDef h{};
    h.Instance = other;
    HAL_UART_MspInit(&h);
  }
  EXPECT_EQ(fw.peek(RCC_BASE + 0x30), ahb1);
  EXPECT_EQ(fw.peek(RCC_BASE + 0x40), apb1);
  EXPECT_EQ(fw.peek(RCC_BASE + 0x44), apb2);

  // The board's own instances get their clocks and pins.
  I2C_HandleTypeDef i2c{};
  i2c.Instance = I2C1;
  HAL_I2C_MspInit(&i2c);
  UART_HandleTypeDef uart{};
  uart.Instance = USART2;
  HAL_UART_MspInit(&uart);
  EXPECT_TRUE(fw.board().rcc().apb1_enabled(21));
  EXPECT_TRUE(fw.board().rcc().apb1_enabled(17));
  EXPECT_EQ(fw.board().gpio('B').alternate(9), 4u);
  EXPECT_EQ(fw.board().gpio('A').alternate(2), 7u);
}

// HAL_Init calls the board's HAL_MspInit, which switches on SYSCFG and PWR.
TEST(MspHooks, HalInitEnablesSyscfgAndPwrClocks) {
  FirmwareOnBoard fw;
  EXPECT_FALSE(fw.board().rcc().apb2_enabled(14));
  ASSERT_EQ(HAL_Init(), HAL_OK);
  EXPECT_TRUE(fw.board().rcc().apb2_enabled(14));
  EXPECT_TRUE(fw.board().rcc().apb1_enabled(28));
}

// The handles move out of their reset state once: a second init does not
// call the hook again.
TEST(MspHooks, CalledOnlyFromTheResetState) {
  FirmwareOnBoard fw;
  fw.bring_up();
  ASSERT_EQ(hi2c1.State, HAL_I2C_STATE_READY);
  // Take the pins away; a second init must not restore them.
  fw.board().write(GPIOB_BASE + 0x24, 0, 4);
  fw.settle();
  ASSERT_EQ(HAL_I2C_Init(&hi2c1), HAL_OK);
  EXPECT_EQ(fw.board().gpio('B').alternate(8), 0u);
}

}  // namespace init_failure_test
