// The clock tree and the peripheral timing the board configuration gives,
// on the simulated board.
#include <gtest/gtest.h>

#include "firmware_on_board.h"

namespace clock_test {

using hal_test::FirmwareOnBoard;

// HAL_Delay(n) takes n to n + 1 ms of board time.
void expect_delay_takes_its_time(FirmwareOnBoard& fw, uint32_t ms) {
  const double start = fw.seconds();
  HAL_Delay(ms);
  const double took = fw.seconds() - start;
  EXPECT_GE(took, ms * 1e-3) << ms;
  EXPECT_LE(took, (ms + 1) * 1e-3 + 20e-6) << ms;  // plus the loop's own exit
}

TEST(ClockTree, SixteenMegahertzTickThenEightyFourFromThePll) {
  FirmwareOnBoard fw;
  auto& board = fw.board();
  EXPECT_EQ(uwTickPrio, 16u);  // not yet started

  ASSERT_EQ(HAL_Init(), HAL_OK);
  EXPECT_EQ(SystemCoreClock, 16000000u);
  EXPECT_EQ(board.systick().reload(), 15999u);
  EXPECT_EQ(uwTickPrio, TICK_INT_PRIORITY);
  EXPECT_EQ(board.scb().priority(15), 0u);
  EXPECT_EQ(board.scb().priority_group(), NVIC_PRIORITYGROUP_4);
  // Prefetch and both caches on.
  EXPECT_EQ(fw.peek(FLASH_R_BASE) & 0x700u, 0x700u);
  expect_delay_takes_its_time(fw, 5);

  SystemClock_Config();
  EXPECT_EQ(SystemCoreClock, 84000000u);
  EXPECT_EQ(board.systick().reload(), 83999u);
  EXPECT_EQ(board.scb().priority(15), 0u);
  EXPECT_EQ(board.rcc().sysclk_hz(), 84000000u);
  EXPECT_EQ(board.rcc().system_clock_source(), 2u);
  EXPECT_EQ(HAL_RCC_GetSysClockFreq(), 84000000u);
  EXPECT_EQ(HAL_RCC_GetHCLKFreq(), 84000000u);
  EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), 42000000u);
  EXPECT_EQ(HAL_RCC_GetPCLK2Freq(), 84000000u);
  EXPECT_EQ(board.rcc().pclk1_hz(), 42000000u);
  EXPECT_EQ(board.rcc().pclk2_hz(), 84000000u);
  // Two wait states, regulator scale 2.
  EXPECT_EQ(fw.peek(FLASH_R_BASE) & 0xFu, 2u);
  EXPECT_EQ(fw.peek(PWR_BASE) & 0xC000u, 0x8000u);
  // The tick stays at 1 ms across the switch.
  expect_delay_takes_its_time(fw, 5);
  expect_delay_takes_its_time(fw, 0);
}

TEST(ClockTree, FrequenciesFollowTheRegisters) {
  FirmwareOnBoard fw;
  // At reset: HSI, no dividers.
  EXPECT_EQ(HAL_RCC_GetSysClockFreq(), 16000000u);
  EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), 16000000u);
  ASSERT_EQ(HAL_Init(), HAL_OK);

  RCC_OscInitTypeDef osc{};
  osc.OscillatorType = RCC_OSCILLATORTYPE_HSI;
  osc.HSIState = RCC_HSI_ON;
  osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
  osc.PLL = {RCC_PLL_ON, RCC_PLLSOURCE_HSI, 8, 168, RCC_PLLP_DIV4, 7};  // 84 MHz another way
  ASSERT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
  RCC_ClkInitTypeDef clk{RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2,
                         RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV2, RCC_HCLK_DIV4, RCC_HCLK_DIV2};
  ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2), HAL_OK);
  EXPECT_EQ(HAL_RCC_GetSysClockFreq(), 84000000u);
  EXPECT_EQ(SystemCoreClock, 42000000u);
  EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), 10500000u);
  EXPECT_EQ(HAL_RCC_GetPCLK2Freq(), 21000000u);
  EXPECT_EQ(fw.board().rcc().hclk_hz(), 42000000u);
  EXPECT_EQ(fw.board().systick().reload(), 41999u);
}

TEST(ClockTree, SwitchToAPllThatDoesNotRunIsRefusedAndChangesNothing) {
  FirmwareOnBoard fw;
  ASSERT_EQ(HAL_Init(), HAL_OK);
  RCC_ClkInitTypeDef clk{RCC_CLOCKTYPE_SYSCLK, RCC_SYSCLKSOURCE_PLLCLK, RCC_SYSCLK_DIV1, RCC_HCLK_DIV1, RCC_HCLK_DIV1};
  EXPECT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2), HAL_ERROR);
  EXPECT_EQ(SystemCoreClock, 16000000u);
  EXPECT_EQ(fw.board().rcc().system_clock_source(), 0u);
  EXPECT_EQ(fw.board().systick().reload(), 15999u);
}

TEST(ClockTree, PllThatNeverLocksTimesOut) {
  sim::BoardOptions options;
  options.faults = hal_test::faults({"pll-no-lock"});
  FirmwareOnBoard fw(options);
  ASSERT_EQ(HAL_Init(), HAL_OK);
  RCC_OscInitTypeDef osc{};
  osc.OscillatorType = RCC_OSCILLATORTYPE_HSI;
  osc.HSIState = RCC_HSI_ON;
  osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
  osc.PLL = {RCC_PLL_ON, RCC_PLLSOURCE_HSI, 16, 336, RCC_PLLP_DIV4, 7};
  const double start = fw.seconds();
  EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_TIMEOUT);
  const double took = fw.seconds() - start;
  EXPECT_GT(took, 0.002);
  EXPECT_LT(took, 0.0035);
}

// The application's own configuration, run through main up to its first
// buffer: the timing registers of I2C1 and USART2 at PCLK1 = 42 MHz, the
// LED and the button.
TEST(BoardConfiguration, MainSetsTheTimingForOneHundredKilohertzAndTheConsoleBaudRate) {
  sim::BoardOptions options;
  options.button_presses = {0.1};  // B1 pressed while the first buffer fills
  FirmwareOnBoard fw(options);
  hal_test::ConsoleOnUart console;
  fw.board().set_time_limit_ps(300'000'000'000ull);  // 0.3 s: inside the first buffer
  EXPECT_EQ(fw.run_main().find("limit"), 0u);
  EXPECT_EQ(fw.board().console(), "Hello World !!!\r\nLearning process (0)\r\n");

  // I2C1: FREQ 42 (MHz), CCR 210 = 42 MHz / (2 * 100 kHz) in standard
  // mode, TRISE 43 = 1000 ns of rise time in 42 MHz periods plus one.
  EXPECT_EQ(fw.peek(I2C1_BASE + 0x04) & 0x3Fu, 42u);
  EXPECT_EQ(fw.peek(I2C1_BASE + 0x1C), 210u);
  EXPECT_EQ(fw.peek(I2C1_BASE + 0x20), 43u);
  EXPECT_EQ(fw.peek(I2C1_BASE + 0x00) & 0x1u, 1u);  // enabled
  // USART2: 42 MHz / (16 * 115200) = 22.786 -> mantissa 22, fraction
  // 12/16; transmitter, receiver and the USART enabled, 8N1.
  EXPECT_EQ(fw.peek(USART2_BASE + 0x08), 0x16Cu);
  EXPECT_EQ(fw.peek(USART2_BASE + 0x0C), USART_CR1_UE | USART_CR1_TE | USART_CR1_RE);
  EXPECT_EQ(fw.peek(USART2_BASE + 0x10) & USART_CR2_STOP, 0u);

  auto& a = fw.board().gpio('A');
  EXPECT_EQ(a.mode(5), 1u);
  EXPECT_EQ(a.mode(2), 2u);
  EXPECT_EQ(a.alternate(2), 7u);
  EXPECT_EQ(a.alternate(3), 7u);
  auto& b = fw.board().gpio('B');
  EXPECT_EQ(b.mode(8), 2u);
  EXPECT_EQ(b.alternate(8), 4u);
  EXPECT_EQ(b.alternate(9), 4u);
  EXPECT_EQ(fw.peek(GPIOB_BASE + 0x04) & 0x300u, 0x300u);  // open drain
  // B1: PC13 an input routed to EXTI line 13 on its falling edge, line
  // unmasked, its NVIC interrupt left disabled.
  EXPECT_EQ(fw.board().gpio('C').mode(13), 0u);
  EXPECT_EQ(fw.board().syscfg().port_of_line(13), 'C');
  EXPECT_EQ(fw.peek(EXTI_BASE + 0x0C) & (1u << 13), 1u << 13);
  EXPECT_EQ(fw.peek(EXTI_BASE + 0x08) & (1u << 13), 0u);
  EXPECT_EQ(fw.peek(EXTI_BASE + 0x00) & (1u << 13), 1u << 13);
  EXPECT_FALSE(fw.board().nvic().enabled(EXTI15_10_IRQn));
  // The press set line 13's pending bit and nothing else happened: no
  // interrupt was taken (the board would report one without a handler).
  EXPECT_EQ(fw.board().exti().pending(), 1u << 13);
  EXPECT_EQ(fw.board().error_count(), 0u);
}

}  // namespace clock_test
