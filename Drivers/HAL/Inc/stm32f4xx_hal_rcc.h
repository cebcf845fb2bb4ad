/*
 * Reset and clock control: oscillators, the main PLL, the system clock
 * switch with the bus dividers, the clock frequencies, and the peripheral
 * clock-enable macros.
 */
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t PLLState;  /* RCC_PLL_NONE, RCC_PLL_OFF or RCC_PLL_ON */
  uint32_t PLLSource; /* RCC_PLLSOURCE_HSI or RCC_PLLSOURCE_HSE */
  uint32_t PLLM;      /* input divider, 2 to 63 */
  uint32_t PLLN;      /* VCO multiplier, 50 to 432 */
  uint32_t PLLP;      /* system clock divider: RCC_PLLP_DIV2/4/6/8 */
  uint32_t PLLQ;      /* 48 MHz clock divider, 2 to 15 */
} RCC_PLLInitTypeDef;

typedef struct {
  uint32_t OscillatorType;      /* RCC_OSCILLATORTYPE_* ORed together */
  uint32_t HSEState;            /* RCC_HSE_OFF, RCC_HSE_ON, RCC_HSE_BYPASS */
  uint32_t LSEState;            /* RCC_LSE_OFF, RCC_LSE_ON, RCC_LSE_BYPASS */
  uint32_t HSIState;            /* RCC_HSI_OFF, RCC_HSI_ON */
  uint32_t HSICalibrationValue; /* trim, 0 to 31 */
  uint32_t LSIState;            /* RCC_LSI_OFF, RCC_LSI_ON */
  RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

typedef struct {
  uint32_t ClockType;      /* RCC_CLOCKTYPE_* ORed together */
  uint32_t SYSCLKSource;   /* RCC_SYSCLKSOURCE_* */
  uint32_t AHBCLKDivider;  /* RCC_SYSCLK_DIV* */
  uint32_t APB1CLKDivider; /* RCC_HCLK_DIV* */
  uint32_t APB2CLKDivider; /* RCC_HCLK_DIV* */
} RCC_ClkInitTypeDef;

#define RCC_OSCILLATORTYPE_NONE 0x00000000U
#define RCC_OSCILLATORTYPE_HSE 0x00000001U
#define RCC_OSCILLATORTYPE_HSI 0x00000002U
#define RCC_OSCILLATORTYPE_LSE 0x00000004U
#define RCC_OSCILLATORTYPE_LSI 0x00000008U

#define RCC_HSE_OFF 0x00000000U
#define RCC_HSE_ON RCC_CR_HSEON
#define RCC_HSE_BYPASS (RCC_CR_HSEBYP | RCC_CR_HSEON)
#define RCC_LSE_OFF 0x00000000U
#define RCC_LSE_ON RCC_BDCR_LSEON
#define RCC_LSE_BYPASS (RCC_BDCR_LSEBYP | RCC_BDCR_LSEON)
#define RCC_HSI_OFF 0x00000000U
#define RCC_HSI_ON 0x00000001U
#define RCC_HSICALIBRATION_DEFAULT 0x10U
#define RCC_LSI_OFF 0x00000000U
#define RCC_LSI_ON 0x00000001U

#define RCC_PLL_NONE 0x00000000U
#define RCC_PLL_OFF 0x00000001U
#define RCC_PLL_ON 0x00000002U
#define RCC_PLLSOURCE_HSI RCC_PLLCFGR_PLLSRC_HSI
#define RCC_PLLSOURCE_HSE RCC_PLLCFGR_PLLSRC_HSE
#define RCC_PLLP_DIV2 0x00000002U
#define RCC_PLLP_DIV4 0x00000004U
#define RCC_PLLP_DIV6 0x00000006U
#define RCC_PLLP_DIV8 0x00000008U

#define RCC_CLOCKTYPE_SYSCLK 0x00000001U
#define RCC_CLOCKTYPE_HCLK 0x00000002U
#define RCC_CLOCKTYPE_PCLK1 0x00000004U
#define RCC_CLOCKTYPE_PCLK2 0x00000008U

#define RCC_SYSCLKSOURCE_HSI RCC_CFGR_SW_HSI
#define RCC_SYSCLKSOURCE_HSE RCC_CFGR_SW_HSE
#define RCC_SYSCLKSOURCE_PLLCLK RCC_CFGR_SW_PLL
#define RCC_SYSCLKSOURCE_STATUS_HSI RCC_CFGR_SWS_HSI
#define RCC_SYSCLKSOURCE_STATUS_HSE RCC_CFGR_SWS_HSE
#define RCC_SYSCLKSOURCE_STATUS_PLLCLK RCC_CFGR_SWS_PLL

/* AHB divider values, already at the HPRE field's position. */
#define RCC_SYSCLK_DIV1 0x00000000U
#define RCC_SYSCLK_DIV2 0x00000080U
#define RCC_SYSCLK_DIV4 0x00000090U
#define RCC_SYSCLK_DIV8 0x000000A0U
#define RCC_SYSCLK_DIV16 0x000000B0U
#define RCC_SYSCLK_DIV64 0x000000C0U
#define RCC_SYSCLK_DIV128 0x000000D0U
#define RCC_SYSCLK_DIV256 0x000000E0U
#define RCC_SYSCLK_DIV512 0x000000F0U

/* APB divider values at the PPRE1 field's position; APB2 takes them
 * shifted left by 3 into PPRE2. */
#define RCC_HCLK_DIV1 0x00000000U
#define RCC_HCLK_DIV2 0x00001000U
#define RCC_HCLK_DIV4 0x00001400U
#define RCC_HCLK_DIV8 0x00001800U
#define RCC_HCLK_DIV16 0x00001C00U

/* How long each step may take, in milliseconds of the tick. */
#define HSI_TIMEOUT_VALUE 2U
#define PLL_TIMEOUT_VALUE 2U
#define LSI_TIMEOUT_VALUE 2U
#define HSE_TIMEOUT_VALUE HSE_STARTUP_TIMEOUT
#define RCC_LSE_TIMEOUT_VALUE LSE_STARTUP_TIMEOUT
#define RCC_DBP_TIMEOUT_VALUE 2U
#define CLOCKSWITCH_TIMEOUT_VALUE 5000U

/* Peripheral clock enables: set the enable bit, then read the register back
 * so the clock runs before the peripheral is first accessed. */
#define RCC_CLK_ENABLE_(reg, bit)                  \
  do {                                             \
    REG_SET(RCC, reg, (bit));                      \
    uint32_t tmpreg_ = REG_READ(RCC, reg) & (bit); \
    (void)tmpreg_;                                 \
  } while (0)
#define RCC_CLK_DISABLE_(reg, bit) REG_CLEAR(RCC, reg, (bit))

#define __HAL_RCC_GPIOA_CLK_ENABLE() RCC_CLK_ENABLE_(AHB1ENR, RCC_AHB1ENR_GPIOAEN)
#define __HAL_RCC_GPIOB_CLK_ENABLE() RCC_CLK_ENABLE_(AHB1ENR, RCC_AHB1ENR_GPIOBEN)
#define __HAL_RCC_GPIOC_CLK_ENABLE() RCC_CLK_ENABLE_(AHB1ENR, RCC_AHB1ENR_GPIOCEN)
#define __HAL_RCC_GPIOD_CLK_ENABLE() RCC_CLK_ENABLE_(AHB1ENR, RCC_AHB1ENR_GPIODEN)
#define __HAL_RCC_GPIOE_CLK_ENABLE() RCC_CLK_ENABLE_(AHB1ENR, RCC_AHB1ENR_GPIOEEN)
#define __HAL_RCC_GPIOH_CLK_ENABLE() RCC_CLK_ENABLE_(AHB1ENR, RCC_AHB1ENR_GPIOHEN)
#define __HAL_RCC_USART2_CLK_ENABLE() RCC_CLK_ENABLE_(APB1ENR, RCC_APB1ENR_USART2EN)
#define __HAL_RCC_I2C1_CLK_ENABLE() RCC_CLK_ENABLE_(APB1ENR, RCC_APB1ENR_I2C1EN)
#define __HAL_RCC_PWR_CLK_ENABLE() RCC_CLK_ENABLE_(APB1ENR, RCC_APB1ENR_PWREN)
#define __HAL_RCC_SYSCFG_CLK_ENABLE() RCC_CLK_ENABLE_(APB2ENR, RCC_APB2ENR_SYSCFGEN)

#define __HAL_RCC_GPIOA_CLK_DISABLE() RCC_CLK_DISABLE_(AHB1ENR, RCC_AHB1ENR_GPIOAEN)
#define __HAL_RCC_GPIOB_CLK_DISABLE() RCC_CLK_DISABLE_(AHB1ENR, RCC_AHB1ENR_GPIOBEN)
#define __HAL_RCC_GPIOC_CLK_DISABLE() RCC_CLK_DISABLE_(AHB1ENR, RCC_AHB1ENR_GPIOCEN)
#define __HAL_RCC_GPIOH_CLK_DISABLE() RCC_CLK_DISABLE_(AHB1ENR, RCC_AHB1ENR_GPIOHEN)
#define __HAL_RCC_USART2_CLK_DISABLE() RCC_CLK_DISABLE_(APB1ENR, RCC_APB1ENR_USART2EN)
#define __HAL_RCC_I2C1_CLK_DISABLE() RCC_CLK_DISABLE_(APB1ENR, RCC_APB1ENR_I2C1EN)
#define __HAL_RCC_PWR_CLK_DISABLE() RCC_CLK_DISABLE_(APB1ENR, RCC_APB1ENR_PWREN)
#define __HAL_RCC_SYSCFG_CLK_DISABLE() RCC_CLK_DISABLE_(APB2ENR, RCC_APB2ENR_SYSCFGEN)

/* Turns on the oscillators and the PLL the record names. HAL_OK once each
 * is ready; HAL_TIMEOUT when one does not become ready in time; HAL_ERROR
 * for a null record or for a change to an oscillator that the system
 * clock currently runs on. */
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct);

/* Switches the system clock and sets the bus dividers. The flash latency
 * is raised before a faster clock takes over and lowered only after a
 * slower one has. On success SystemCoreClock holds the new core clock and
 * the tick is restarted from it at priority uwTickPrio. HAL_ERROR for a
 * null record, a latency that does not stick or a source that is not
 * ready; HAL_TIMEOUT when the switch is not confirmed in time. */
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency);

/* Frequencies computed from the registers' current contents. */
uint32_t HAL_RCC_GetSysClockFreq(void);
uint32_t HAL_RCC_GetHCLKFreq(void);
uint32_t HAL_RCC_GetPCLK1Freq(void);
uint32_t HAL_RCC_GetPCLK2Freq(void);

#ifdef __cplusplus
}
#endif
