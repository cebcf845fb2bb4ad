/*
 * Register definitions of the STM32F401xE for what this firmware touches:
 * RCC, PWR, the flash interface, GPIOA/B/C/D/E/H, SYSCFG, EXTI, I2C1,
 * USART2, and on the Cortex-M4 core SysTick, the system control block and
 * the NVIC. Register and bit names follow the reference manual.
 *
 * The structs describe the register layout only; the code never
 * dereferences a peripheral pointer itself but goes through reg_access.h,
 * which turns (peripheral, register) into an address.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define __CM4_REV 0x0001U
#define __MPU_PRESENT 1U
#define __NVIC_PRIO_BITS 4U
#define __FPU_PRESENT 1U

/* Exception and interrupt numbers (negative: core exceptions). */
typedef enum {
  NonMaskableInt_IRQn = -14,
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  WWDG_IRQn = 0,
  PVD_IRQn = 1,
  TAMP_STAMP_IRQn = 2,
  RTC_WKUP_IRQn = 3,
  FLASH_IRQn = 4,
  RCC_IRQn = 5,
  EXTI0_IRQn = 6,
  EXTI1_IRQn = 7,
  EXTI2_IRQn = 8,
  EXTI3_IRQn = 9,
  EXTI4_IRQn = 10,
  EXTI9_5_IRQn = 23,
  I2C1_EV_IRQn = 31,
  I2C1_ER_IRQn = 32,
  USART2_IRQn = 38,
  EXTI15_10_IRQn = 40,
  FPU_IRQn = 81,
  SPI4_IRQn = 84
} IRQn_Type;

/* ---------------------------------------------------------------------
 * Register layouts
 * ------------------------------------------------------------------- */

typedef struct {
  volatile uint32_t CR;         /* 0x00 clock control */
  volatile uint32_t PLLCFGR;    /* 0x04 PLL configuration */
  volatile uint32_t CFGR;       /* 0x08 clock configuration */
  volatile uint32_t CIR;        /* 0x0C clock interrupt */
  volatile uint32_t AHB1RSTR;   /* 0x10 */
  volatile uint32_t AHB2RSTR;   /* 0x14 */
  uint32_t RESERVED0[2];        /* 0x18, 0x1C */
  volatile uint32_t APB1RSTR;   /* 0x20 */
  volatile uint32_t APB2RSTR;   /* 0x24 */
  uint32_t RESERVED1[2];        /* 0x28, 0x2C */
  volatile uint32_t AHB1ENR;    /* 0x30 */
  volatile uint32_t AHB2ENR;    /* 0x34 */
  uint32_t RESERVED2[2];        /* 0x38, 0x3C */
  volatile uint32_t APB1ENR;    /* 0x40 */
  volatile uint32_t APB2ENR;    /* 0x44 */
  uint32_t RESERVED3[2];        /* 0x48, 0x4C */
  volatile uint32_t AHB1LPENR;  /* 0x50 */
  volatile uint32_t AHB2LPENR;  /* 0x54 */
  uint32_t RESERVED4[2];        /* 0x58, 0x5C */
  volatile uint32_t APB1LPENR;  /* 0x60 */
  volatile uint32_t APB2LPENR;  /* 0x64 */
  uint32_t RESERVED5[2];        /* 0x68, 0x6C */
  volatile uint32_t BDCR;       /* 0x70 backup domain control */
  volatile uint32_t CSR;        /* 0x74 control/status */
  uint32_t RESERVED6[2];        /* 0x78, 0x7C */
  volatile uint32_t SSCGR;      /* 0x80 spread spectrum */
  volatile uint32_t PLLI2SCFGR; /* 0x84 */
  uint32_t RESERVED7;           /* 0x88 */
  volatile uint32_t DCKCFGR;    /* 0x8C dedicated clocks */
} RCC_TypeDef;

typedef struct {
  volatile uint32_t CR;  /* 0x00 power control */
  volatile uint32_t CSR; /* 0x04 power control/status */
} PWR_TypeDef;

typedef struct {
  volatile uint32_t ACR;     /* 0x00 access control */
  volatile uint32_t KEYR;    /* 0x04 */
  volatile uint32_t OPTKEYR; /* 0x08 */
  volatile uint32_t SR;      /* 0x0C */
  volatile uint32_t CR;      /* 0x10 */
  volatile uint32_t OPTCR;   /* 0x14 */
} FLASH_TypeDef;

typedef struct {
  volatile uint32_t MODER;   /* 0x00 mode */
  volatile uint32_t OTYPER;  /* 0x04 output type */
  volatile uint32_t OSPEEDR; /* 0x08 output speed */
  volatile uint32_t PUPDR;   /* 0x0C pull-up/pull-down */
  volatile uint32_t IDR;     /* 0x10 input data */
  volatile uint32_t ODR;     /* 0x14 output data */
  volatile uint32_t BSRR;    /* 0x18 bit set/reset */
  volatile uint32_t LCKR;    /* 0x1C configuration lock */
  volatile uint32_t AFR[2];  /* 0x20 AFRL, 0x24 AFRH alternate function */
} GPIO_TypeDef;

typedef struct {
  volatile uint32_t MEMRMP;    /* 0x00 memory remap */
  volatile uint32_t PMC;       /* 0x04 peripheral mode configuration */
  volatile uint32_t EXTICR[4]; /* 0x08..0x14 external interrupt configuration */
  uint32_t RESERVED[2];        /* 0x18, 0x1C */
  volatile uint32_t CMPCR;     /* 0x20 compensation cell control */
} SYSCFG_TypeDef;

typedef struct {
  volatile uint32_t IMR;   /* 0x00 interrupt mask */
  volatile uint32_t EMR;   /* 0x04 event mask */
  volatile uint32_t RTSR;  /* 0x08 rising trigger selection */
  volatile uint32_t FTSR;  /* 0x0C falling trigger selection */
  volatile uint32_t SWIER; /* 0x10 software interrupt event */
  volatile uint32_t PR;    /* 0x14 pending */
} EXTI_TypeDef;

typedef struct {
  volatile uint32_t CR1;   /* 0x00 control 1 */
  volatile uint32_t CR2;   /* 0x04 control 2 */
  volatile uint32_t OAR1;  /* 0x08 own address 1 */
  volatile uint32_t OAR2;  /* 0x0C own address 2 */
  volatile uint32_t DR;    /* 0x10 data */
  volatile uint32_t SR1;   /* 0x14 status 1 */
  volatile uint32_t SR2;   /* 0x18 status 2 */
  volatile uint32_t CCR;   /* 0x1C clock control */
  volatile uint32_t TRISE; /* 0x20 rise time */
  volatile uint32_t FLTR;  /* 0x24 noise filter */
} I2C_TypeDef;

typedef struct {
  volatile uint32_t SR;   /* 0x00 status */
  volatile uint32_t DR;   /* 0x04 data */
  volatile uint32_t BRR;  /* 0x08 baud rate */
  volatile uint32_t CR1;  /* 0x0C control 1 */
  volatile uint32_t CR2;  /* 0x10 control 2 */
  volatile uint32_t CR3;  /* 0x14 control 3 */
  volatile uint32_t GTPR; /* 0x18 guard time and prescaler */
} USART_TypeDef;

/* Core: SysTick timer. */
typedef struct {
  volatile uint32_t CTRL;  /* 0x00 control and status */
  volatile uint32_t LOAD;  /* 0x04 reload value */
  volatile uint32_t VAL;   /* 0x08 current value */
  volatile uint32_t CALIB; /* 0x0C calibration */
} SysTick_Type;

/* Core: system control block. */
typedef struct {
  volatile uint32_t CPUID;   /* 0x00 */
  volatile uint32_t ICSR;    /* 0x04 interrupt control and state */
  volatile uint32_t VTOR;    /* 0x08 vector table offset */
  volatile uint32_t AIRCR;   /* 0x0C application interrupt and reset control */
  volatile uint32_t SCR;     /* 0x10 system control */
  volatile uint32_t CCR;     /* 0x14 configuration and control */
  volatile uint32_t SHPR[3]; /* 0x18 SHPR1, 0x1C SHPR2, 0x20 SHPR3 */
  volatile uint32_t SHCSR;   /* 0x24 system handler control and state */
  volatile uint32_t CFSR;    /* 0x28 configurable fault status */
  volatile uint32_t HFSR;    /* 0x2C hard fault status */
  volatile uint32_t DFSR;    /* 0x30 debug fault status */
  volatile uint32_t MMFAR;   /* 0x34 */
  volatile uint32_t BFAR;    /* 0x38 */
  volatile uint32_t AFSR;    /* 0x3C */
  volatile uint32_t PFR[2];  /* 0x40 */
  volatile uint32_t DFR;     /* 0x48 */
  volatile uint32_t ADR;     /* 0x4C */
  volatile uint32_t MMFR[4]; /* 0x50 */
  volatile uint32_t ISAR[5]; /* 0x60 */
  uint32_t RESERVED0[5];     /* 0x74..0x84 */
  volatile uint32_t CPACR;   /* 0x88 coprocessor access control */
} SCB_Type;

/* Core: nested vectored interrupt controller. Priorities are accessed as
 * words, four interrupts per word (IPR0..IPR59). */
typedef struct {
  volatile uint32_t ISER[8]; /* 0x000 set-enable */
  uint32_t RESERVED0[24];
  volatile uint32_t ICER[8]; /* 0x080 clear-enable */
  uint32_t RESERVED1[24];
  volatile uint32_t ISPR[8]; /* 0x100 set-pending */
  uint32_t RESERVED2[24];
  volatile uint32_t ICPR[8]; /* 0x180 clear-pending */
  uint32_t RESERVED3[24];
  volatile uint32_t IABR[8]; /* 0x200 active bit */
  uint32_t RESERVED4[56];
  volatile uint32_t IPR[60]; /* 0x300 priority */
} NVIC_Type;

/* The layouts above must put every register at the manual's offset. */
#ifdef __cplusplus
#define STM32F401XE_LAYOUT_CHECK(c, m) static_assert(c, m)
#else
#define STM32F401XE_LAYOUT_CHECK(c, m) _Static_assert(c, m)
#endif
STM32F401XE_LAYOUT_CHECK(offsetof(RCC_TypeDef, AHB1ENR) == 0x30, "RCC AHB1ENR");
STM32F401XE_LAYOUT_CHECK(offsetof(RCC_TypeDef, APB1ENR) == 0x40, "RCC APB1ENR");
STM32F401XE_LAYOUT_CHECK(offsetof(RCC_TypeDef, APB2ENR) == 0x44, "RCC APB2ENR");
STM32F401XE_LAYOUT_CHECK(offsetof(RCC_TypeDef, BDCR) == 0x70, "RCC BDCR");
STM32F401XE_LAYOUT_CHECK(offsetof(RCC_TypeDef, DCKCFGR) == 0x8C, "RCC DCKCFGR");
STM32F401XE_LAYOUT_CHECK(offsetof(GPIO_TypeDef, AFR) == 0x20, "GPIO AFR");
STM32F401XE_LAYOUT_CHECK(offsetof(SYSCFG_TypeDef, CMPCR) == 0x20, "SYSCFG CMPCR");
STM32F401XE_LAYOUT_CHECK(offsetof(EXTI_TypeDef, PR) == 0x14, "EXTI PR");
STM32F401XE_LAYOUT_CHECK(offsetof(I2C_TypeDef, FLTR) == 0x24, "I2C FLTR");
STM32F401XE_LAYOUT_CHECK(offsetof(USART_TypeDef, GTPR) == 0x18, "USART GTPR");
STM32F401XE_LAYOUT_CHECK(offsetof(SCB_Type, SHPR) == 0x18, "SCB SHPR");
STM32F401XE_LAYOUT_CHECK(offsetof(SCB_Type, CPACR) == 0x88, "SCB CPACR");
STM32F401XE_LAYOUT_CHECK(offsetof(NVIC_Type, ICER) == 0x80, "NVIC ICER");
STM32F401XE_LAYOUT_CHECK(offsetof(NVIC_Type, IPR) == 0x200 + 0x100, "NVIC IPR");
#undef STM32F401XE_LAYOUT_CHECK

/* ---------------------------------------------------------------------
 * Memory map
 * ------------------------------------------------------------------- */

#define FLASH_BASE 0x08000000UL
#define SRAM1_BASE 0x20000000UL
#define PERIPH_BASE 0x40000000UL
#define APB1PERIPH_BASE PERIPH_BASE
#define APB2PERIPH_BASE (PERIPH_BASE + 0x00010000UL)
#define AHB1PERIPH_BASE (PERIPH_BASE + 0x00020000UL)

#define PWR_BASE (APB1PERIPH_BASE + 0x7000UL)     /* 0x40007000 */
#define USART2_BASE (APB1PERIPH_BASE + 0x4400UL)  /* 0x40004400 */
#define I2C1_BASE (APB1PERIPH_BASE + 0x5400UL)    /* 0x40005400 */
#define I2C2_BASE (APB1PERIPH_BASE + 0x5800UL)    /* 0x40005800 */
#define I2C3_BASE (APB1PERIPH_BASE + 0x5C00UL)    /* 0x40005C00 */
#define USART1_BASE (APB2PERIPH_BASE + 0x1000UL)  /* 0x40011000 */
#define USART6_BASE (APB2PERIPH_BASE + 0x1400UL)  /* 0x40011400 */
#define SYSCFG_BASE (APB2PERIPH_BASE + 0x3800UL)  /* 0x40013800 */
#define EXTI_BASE (APB2PERIPH_BASE + 0x3C00UL)    /* 0x40013C00 */
#define GPIOA_BASE (AHB1PERIPH_BASE + 0x0000UL)   /* 0x40020000 */
#define GPIOB_BASE (AHB1PERIPH_BASE + 0x0400UL)   /* 0x40020400 */
#define GPIOC_BASE (AHB1PERIPH_BASE + 0x0800UL)   /* 0x40020800 */
#define GPIOD_BASE (AHB1PERIPH_BASE + 0x0C00UL)   /* 0x40020C00 */
#define GPIOE_BASE (AHB1PERIPH_BASE + 0x1000UL)   /* 0x40021000 */
#define GPIOH_BASE (AHB1PERIPH_BASE + 0x1C00UL)   /* 0x40021C00 */
#define RCC_BASE (AHB1PERIPH_BASE + 0x3800UL)     /* 0x40023800 */
#define FLASH_R_BASE (AHB1PERIPH_BASE + 0x3C00UL) /* 0x40023C00 */

#define SCS_BASE 0xE000E000UL
#define SysTick_BASE (SCS_BASE + 0x0010UL) /* 0xE000E010 */
#define NVIC_BASE (SCS_BASE + 0x0100UL)    /* 0xE000E100 */
#define SCB_BASE (SCS_BASE + 0x0D00UL)     /* 0xE000ED00 */

/* Peripheral pointers. They only carry the address and the layout's type;
 * every access goes through reg_access.h. */
#define PWR ((PWR_TypeDef*)PWR_BASE)
#define USART2 ((USART_TypeDef*)USART2_BASE)
#define USART1 ((USART_TypeDef*)USART1_BASE)
#define USART6 ((USART_TypeDef*)USART6_BASE)
#define I2C1 ((I2C_TypeDef*)I2C1_BASE)
#define I2C2 ((I2C_TypeDef*)I2C2_BASE)
#define I2C3 ((I2C_TypeDef*)I2C3_BASE)
#define SYSCFG ((SYSCFG_TypeDef*)SYSCFG_BASE)
#define EXTI ((EXTI_TypeDef*)EXTI_BASE)
#define GPIOA ((GPIO_TypeDef*)GPIOA_BASE)
#define GPIOB ((GPIO_TypeDef*)GPIOB_BASE)
#define GPIOC ((GPIO_TypeDef*)GPIOC_BASE)
#define GPIOD ((GPIO_TypeDef*)GPIOD_BASE)
#define GPIOE ((GPIO_TypeDef*)GPIOE_BASE)
#define GPIOH ((GPIO_TypeDef*)GPIOH_BASE)
#define RCC ((RCC_TypeDef*)RCC_BASE)
#define FLASH ((FLASH_TypeDef*)FLASH_R_BASE)
#define SysTick ((SysTick_Type*)SysTick_BASE)
#define NVIC ((NVIC_Type*)NVIC_BASE)
#define SCB ((SCB_Type*)SCB_BASE)

/* ---------------------------------------------------------------------
 * RCC bits
 * ------------------------------------------------------------------- */

#define RCC_CR_HSION (1UL << 0)
#define RCC_CR_HSIRDY (1UL << 1)
#define RCC_CR_HSITRIM_Pos 3U
#define RCC_CR_HSITRIM_Msk (0x1FUL << RCC_CR_HSITRIM_Pos)
#define RCC_CR_HSITRIM RCC_CR_HSITRIM_Msk
#define RCC_CR_HSICAL_Pos 8U
#define RCC_CR_HSICAL_Msk (0xFFUL << RCC_CR_HSICAL_Pos)
#define RCC_CR_HSEON (1UL << 16)
#define RCC_CR_HSERDY (1UL << 17)
#define RCC_CR_HSEBYP (1UL << 18)
#define RCC_CR_CSSON (1UL << 19)
#define RCC_CR_PLLON (1UL << 24)
#define RCC_CR_PLLRDY (1UL << 25)
#define RCC_CR_PLLI2SON (1UL << 26)
#define RCC_CR_PLLI2SRDY (1UL << 27)

#define RCC_PLLCFGR_PLLM_Pos 0U
#define RCC_PLLCFGR_PLLM_Msk (0x3FUL << RCC_PLLCFGR_PLLM_Pos)
#define RCC_PLLCFGR_PLLM RCC_PLLCFGR_PLLM_Msk
#define RCC_PLLCFGR_PLLN_Pos 6U
#define RCC_PLLCFGR_PLLN_Msk (0x1FFUL << RCC_PLLCFGR_PLLN_Pos)
#define RCC_PLLCFGR_PLLN RCC_PLLCFGR_PLLN_Msk
#define RCC_PLLCFGR_PLLP_Pos 16U
#define RCC_PLLCFGR_PLLP_Msk (0x3UL << RCC_PLLCFGR_PLLP_Pos)
#define RCC_PLLCFGR_PLLP RCC_PLLCFGR_PLLP_Msk
#define RCC_PLLCFGR_PLLSRC_Pos 22U
#define RCC_PLLCFGR_PLLSRC (1UL << RCC_PLLCFGR_PLLSRC_Pos)
#define RCC_PLLCFGR_PLLSRC_HSE RCC_PLLCFGR_PLLSRC
#define RCC_PLLCFGR_PLLSRC_HSI 0UL
#define RCC_PLLCFGR_PLLQ_Pos 24U
#define RCC_PLLCFGR_PLLQ_Msk (0xFUL << RCC_PLLCFGR_PLLQ_Pos)
#define RCC_PLLCFGR_PLLQ RCC_PLLCFGR_PLLQ_Msk

#define RCC_CFGR_SW_Pos 0U
#define RCC_CFGR_SW_Msk (0x3UL << RCC_CFGR_SW_Pos)
#define RCC_CFGR_SW RCC_CFGR_SW_Msk
#define RCC_CFGR_SW_HSI 0x0UL
#define RCC_CFGR_SW_HSE 0x1UL
#define RCC_CFGR_SW_PLL 0x2UL
#define RCC_CFGR_SWS_Pos 2U
#define RCC_CFGR_SWS_Msk (0x3UL << RCC_CFGR_SWS_Pos)
#define RCC_CFGR_SWS RCC_CFGR_SWS_Msk
#define RCC_CFGR_SWS_HSI 0x0UL
#define RCC_CFGR_SWS_HSE 0x4UL
#define RCC_CFGR_SWS_PLL 0x8UL
#define RCC_CFGR_HPRE_Pos 4U
#define RCC_CFGR_HPRE_Msk (0xFUL << RCC_CFGR_HPRE_Pos)
#define RCC_CFGR_HPRE RCC_CFGR_HPRE_Msk
#define RCC_CFGR_HPRE_DIV1 0x00UL
#define RCC_CFGR_HPRE_DIV2 0x80UL
#define RCC_CFGR_HPRE_DIV512 0xF0UL
#define RCC_CFGR_PPRE1_Pos 10U
#define RCC_CFGR_PPRE1_Msk (0x7UL << RCC_CFGR_PPRE1_Pos)
#define RCC_CFGR_PPRE1 RCC_CFGR_PPRE1_Msk
#define RCC_CFGR_PPRE1_DIV1 0x0000UL
#define RCC_CFGR_PPRE1_DIV2 0x1000UL
#define RCC_CFGR_PPRE1_DIV4 0x1400UL
#define RCC_CFGR_PPRE1_DIV8 0x1800UL
#define RCC_CFGR_PPRE1_DIV16 0x1C00UL
#define RCC_CFGR_PPRE2_Pos 13U
#define RCC_CFGR_PPRE2_Msk (0x7UL << RCC_CFGR_PPRE2_Pos)
#define RCC_CFGR_PPRE2 RCC_CFGR_PPRE2_Msk
#define RCC_CFGR_PPRE2_DIV1 0x0000UL
#define RCC_CFGR_PPRE2_DIV16 0xE000UL

#define RCC_AHB1ENR_GPIOAEN (1UL << 0)
#define RCC_AHB1ENR_GPIOBEN (1UL << 1)
#define RCC_AHB1ENR_GPIOCEN (1UL << 2)
#define RCC_AHB1ENR_GPIODEN (1UL << 3)
#define RCC_AHB1ENR_GPIOEEN (1UL << 4)
#define RCC_AHB1ENR_GPIOHEN (1UL << 7)
#define RCC_AHB1ENR_CRCEN (1UL << 12)
#define RCC_AHB1ENR_DMA1EN (1UL << 21)
#define RCC_AHB1ENR_DMA2EN (1UL << 22)

#define RCC_APB1ENR_TIM2EN (1UL << 0)
#define RCC_APB1ENR_WWDGEN (1UL << 11)
#define RCC_APB1ENR_USART2EN (1UL << 17)
#define RCC_APB1ENR_I2C1EN (1UL << 21)
#define RCC_APB1ENR_I2C2EN (1UL << 22)
#define RCC_APB1ENR_I2C3EN (1UL << 23)
#define RCC_APB1ENR_PWREN (1UL << 28)

#define RCC_APB2ENR_TIM1EN (1UL << 0)
#define RCC_APB2ENR_USART1EN (1UL << 4)
#define RCC_APB2ENR_USART6EN (1UL << 5)
#define RCC_APB2ENR_SYSCFGEN (1UL << 14)

#define RCC_BDCR_LSEON (1UL << 0)
#define RCC_BDCR_LSERDY (1UL << 1)
#define RCC_BDCR_LSEBYP (1UL << 2)

#define RCC_CSR_LSION (1UL << 0)
#define RCC_CSR_LSIRDY (1UL << 1)

/* ---------------------------------------------------------------------
 * PWR bits
 * ------------------------------------------------------------------- */

#define PWR_CR_DBP (1UL << 8)
#define PWR_CR_VOS_Pos 14U
#define PWR_CR_VOS_Msk (0x3UL << PWR_CR_VOS_Pos)
#define PWR_CR_VOS PWR_CR_VOS_Msk
#define PWR_CR_VOS_0 (0x1UL << PWR_CR_VOS_Pos) /* 0x4000 */
#define PWR_CR_VOS_1 (0x2UL << PWR_CR_VOS_Pos) /* 0x8000 */
#define PWR_CSR_VOSRDY (1UL << 14)

/* ---------------------------------------------------------------------
 * Flash interface bits
 * ------------------------------------------------------------------- */

#define FLASH_ACR_LATENCY_Pos 0U
#define FLASH_ACR_LATENCY_Msk (0xFUL << FLASH_ACR_LATENCY_Pos)
#define FLASH_ACR_LATENCY FLASH_ACR_LATENCY_Msk
#define FLASH_ACR_PRFTEN (1UL << 8)
#define FLASH_ACR_ICEN (1UL << 9)
#define FLASH_ACR_DCEN (1UL << 10)
#define FLASH_ACR_ICRST (1UL << 11)
#define FLASH_ACR_DCRST (1UL << 12)

/* ---------------------------------------------------------------------
 * GPIO, SYSCFG and EXTI
 * ------------------------------------------------------------------- */

#define GPIO_MODER_MODER0_Msk 0x3UL
#define GPIO_OSPEEDR_OSPEED0_Msk 0x3UL
#define GPIO_PUPDR_PUPD0_Msk 0x3UL
#define GPIO_OTYPER_OT0_Msk 0x1UL
#define GPIO_AFR_AFSEL0_Msk 0xFUL

#define SYSCFG_EXTICR_EXTI0_Msk 0xFUL

/* ---------------------------------------------------------------------
 * I2C bits
 * ------------------------------------------------------------------- */

#define I2C_CR1_PE (1UL << 0)
#define I2C_CR1_SMBUS (1UL << 1)
#define I2C_CR1_SMBTYPE (1UL << 3)
#define I2C_CR1_ENARP (1UL << 4)
#define I2C_CR1_ENPEC (1UL << 5)
#define I2C_CR1_ENGC (1UL << 6)
#define I2C_CR1_NOSTRETCH (1UL << 7)
#define I2C_CR1_START (1UL << 8)
#define I2C_CR1_STOP (1UL << 9)
#define I2C_CR1_ACK (1UL << 10)
#define I2C_CR1_POS (1UL << 11)
#define I2C_CR1_PEC (1UL << 12)
#define I2C_CR1_ALERT (1UL << 13)
#define I2C_CR1_SWRST (1UL << 15)

#define I2C_CR2_FREQ_Pos 0U
#define I2C_CR2_FREQ_Msk (0x3FUL << I2C_CR2_FREQ_Pos)
#define I2C_CR2_FREQ I2C_CR2_FREQ_Msk
#define I2C_CR2_ITERREN (1UL << 8)
#define I2C_CR2_ITEVTEN (1UL << 9)
#define I2C_CR2_ITBUFEN (1UL << 10)
#define I2C_CR2_DMAEN (1UL << 11)
#define I2C_CR2_LAST (1UL << 12)

#define I2C_OAR1_ADD0 (1UL << 0)
#define I2C_OAR1_ADD1_7_Msk (0x7FUL << 1)
#define I2C_OAR1_ADD8_9_Msk (0x3UL << 8)
#define I2C_OAR1_BIT14 (1UL << 14) /* reserved; software keeps it at 1 */
#define I2C_OAR1_ADDMODE (1UL << 15)

#define I2C_OAR2_ENDUAL (1UL << 0)
#define I2C_OAR2_ADD2_Msk (0x7FUL << 1)

#define I2C_SR1_SB (1UL << 0)
#define I2C_SR1_ADDR (1UL << 1)
#define I2C_SR1_BTF (1UL << 2)
#define I2C_SR1_ADD10 (1UL << 3)
#define I2C_SR1_STOPF (1UL << 4)
#define I2C_SR1_RXNE (1UL << 6)
#define I2C_SR1_TXE (1UL << 7)
#define I2C_SR1_BERR (1UL << 8)
#define I2C_SR1_ARLO (1UL << 9)
#define I2C_SR1_AF (1UL << 10)
#define I2C_SR1_OVR (1UL << 11)
#define I2C_SR1_PECERR (1UL << 12)
#define I2C_SR1_TIMEOUT (1UL << 14)
#define I2C_SR1_SMBALERT (1UL << 15)

#define I2C_SR2_MSL (1UL << 0)
#define I2C_SR2_BUSY (1UL << 1)
#define I2C_SR2_TRA (1UL << 2)
#define I2C_SR2_GENCALL (1UL << 4)
#define I2C_SR2_DUALF (1UL << 7)

#define I2C_CCR_CCR_Pos 0U
#define I2C_CCR_CCR_Msk (0xFFFUL << I2C_CCR_CCR_Pos)
#define I2C_CCR_CCR I2C_CCR_CCR_Msk
#define I2C_CCR_DUTY (1UL << 14)
#define I2C_CCR_FS (1UL << 15)

#define I2C_TRISE_TRISE_Msk 0x3FUL

/* ---------------------------------------------------------------------
 * USART bits
 * ------------------------------------------------------------------- */

#define USART_SR_PE (1UL << 0)
#define USART_SR_FE (1UL << 1)
#define USART_SR_NE (1UL << 2)
#define USART_SR_ORE (1UL << 3)
#define USART_SR_IDLE (1UL << 4)
#define USART_SR_RXNE (1UL << 5)
#define USART_SR_TC (1UL << 6)
#define USART_SR_TXE (1UL << 7)
#define USART_SR_LBD (1UL << 8)
#define USART_SR_CTS (1UL << 9)

#define USART_DR_DR_Msk 0x1FFUL

#define USART_BRR_DIV_Fraction_Pos 0U
#define USART_BRR_DIV_Fraction_Msk (0xFUL << USART_BRR_DIV_Fraction_Pos)
#define USART_BRR_DIV_Mantissa_Pos 4U
#define USART_BRR_DIV_Mantissa_Msk (0xFFFUL << USART_BRR_DIV_Mantissa_Pos)

#define USART_CR1_SBK (1UL << 0)
#define USART_CR1_RWU (1UL << 1)
#define USART_CR1_RE (1UL << 2)
#define USART_CR1_TE (1UL << 3)
#define USART_CR1_IDLEIE (1UL << 4)
#define USART_CR1_RXNEIE (1UL << 5)
#define USART_CR1_TCIE (1UL << 6)
#define USART_CR1_TXEIE (1UL << 7)
#define USART_CR1_PEIE (1UL << 8)
#define USART_CR1_PS (1UL << 9)
#define USART_CR1_PCE (1UL << 10)
#define USART_CR1_WAKE (1UL << 11)
#define USART_CR1_M (1UL << 12)
#define USART_CR1_UE (1UL << 13)
#define USART_CR1_OVER8 (1UL << 15)

#define USART_CR2_CLKEN (1UL << 11)
#define USART_CR2_STOP_Pos 12U
#define USART_CR2_STOP_Msk (0x3UL << USART_CR2_STOP_Pos)
#define USART_CR2_STOP USART_CR2_STOP_Msk
#define USART_CR2_STOP_0 (0x1UL << USART_CR2_STOP_Pos)
#define USART_CR2_STOP_1 (0x2UL << USART_CR2_STOP_Pos)
#define USART_CR2_LINEN (1UL << 14)

#define USART_CR3_IREN (1UL << 1)
#define USART_CR3_HDSEL (1UL << 3)
#define USART_CR3_SCEN (1UL << 5)
#define USART_CR3_RTSE (1UL << 8)
#define USART_CR3_CTSE (1UL << 9)

/* ---------------------------------------------------------------------
 * Core: SysTick, SCB
 * ------------------------------------------------------------------- */

#define SysTick_CTRL_ENABLE_Msk (1UL << 0)
#define SysTick_CTRL_TICKINT_Msk (1UL << 1)
#define SysTick_CTRL_CLKSOURCE_Msk (1UL << 2)
#define SysTick_CTRL_COUNTFLAG_Msk (1UL << 16)
#define SysTick_LOAD_RELOAD_Msk 0x00FFFFFFUL

#define SCB_AIRCR_VECTKEY_Pos 16U
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFUL << SCB_AIRCR_VECTKEY_Pos)
#define SCB_AIRCR_VECTKEY_VALUE 0x05FAUL
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP_Msk (0x7UL << SCB_AIRCR_PRIGROUP_Pos)
#define SCB_AIRCR_SYSRESETREQ_Msk (1UL << 2)

/* CP10 and CP11: full access to the floating-point unit. */
#define SCB_CPACR_CP10_Pos 20U
#define SCB_CPACR_CP10_Msk (0x3UL << SCB_CPACR_CP10_Pos)
#define SCB_CPACR_CP11_Pos 22U
#define SCB_CPACR_CP11_Msk (0x3UL << SCB_CPACR_CP11_Pos)

#ifdef __cplusplus
}
#endif
