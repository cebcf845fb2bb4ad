/*
 * Reset and clock control: oscillators, main PLL, system clock switch and
 * bus dividers, clock frequencies.
 */
#include "hal_wait.h"
#include "stm32f4xx_hal.h"

namespace {

// Waits until the ready flag `mask` of the register at addr is set
// (want_set) or clear, for at most timeout ms of the tick from now.
// HAL_TIMEOUT when it is not.
HAL_StatusTypeDef wait_flag(uint32_t addr, uint32_t mask, bool want_set, uint32_t timeout) {
  return hal::wait_for_bits(addr, mask, want_set ? mask : 0U, HAL_GetTick(), timeout);
}

uint32_t sysclk_status() { return REG_READ(RCC, CFGR) & RCC_CFGR_SWS; }

bool pll_is_sysclk() { return sysclk_status() == RCC_CFGR_SWS_PLL; }

uint32_t pll_source() { return REG_READ(RCC, PLLCFGR) & RCC_PLLCFGR_PLLSRC; }

HAL_StatusTypeDef config_hse(const RCC_OscInitTypeDef* osc) {
  const bool in_use =
      sysclk_status() == RCC_CFGR_SWS_HSE || (pll_is_sysclk() && pll_source() == RCC_PLLCFGR_PLLSRC_HSE);
  if (in_use) {
    // The system clock runs on it: it may not be switched off.
    return osc->HSEState == RCC_HSE_OFF ? HAL_ERROR : HAL_OK;
  }
  REG_CLEAR(RCC, CR, RCC_CR_HSEON | RCC_CR_HSEBYP);
  if (osc->HSEState == RCC_HSE_OFF) {
    return wait_flag(REG_ADDR(RCC, CR), RCC_CR_HSERDY, false, HSE_TIMEOUT_VALUE);
  }
  if ((osc->HSEState & RCC_CR_HSEBYP) != 0U) {
    REG_SET(RCC, CR, RCC_CR_HSEBYP);
  }
  REG_SET(RCC, CR, RCC_CR_HSEON);
  return wait_flag(REG_ADDR(RCC, CR), RCC_CR_HSERDY, true, HSE_TIMEOUT_VALUE);
}

HAL_StatusTypeDef config_hsi(const RCC_OscInitTypeDef* osc) {
  const uint32_t trim = (osc->HSICalibrationValue << RCC_CR_HSITRIM_Pos) & RCC_CR_HSITRIM_Msk;
  const bool in_use =
      sysclk_status() == RCC_CFGR_SWS_HSI || (pll_is_sysclk() && pll_source() == RCC_PLLCFGR_PLLSRC_HSI);
  if (in_use) {
    // Running the system clock: only the trim may change.
    if (osc->HSIState == RCC_HSI_OFF) {
      return HAL_ERROR;
    }
    REG_MODIFY(RCC, CR, RCC_CR_HSITRIM_Msk, trim);
    return HAL_OK;
  }
  if (osc->HSIState == RCC_HSI_OFF) {
    REG_CLEAR(RCC, CR, RCC_CR_HSION);
    return wait_flag(REG_ADDR(RCC, CR), RCC_CR_HSIRDY, false, HSI_TIMEOUT_VALUE);
  }
  REG_SET(RCC, CR, RCC_CR_HSION);
  const HAL_StatusTypeDef status = wait_flag(REG_ADDR(RCC, CR), RCC_CR_HSIRDY, true, HSI_TIMEOUT_VALUE);
  if (status != HAL_OK) {
    return status;
  }
  REG_MODIFY(RCC, CR, RCC_CR_HSITRIM_Msk, trim);
  return HAL_OK;
}

HAL_StatusTypeDef config_lsi(const RCC_OscInitTypeDef* osc) {
  if (osc->LSIState == RCC_LSI_OFF) {
    REG_CLEAR(RCC, CSR, RCC_CSR_LSION);
    return wait_flag(REG_ADDR(RCC, CSR), RCC_CSR_LSIRDY, false, LSI_TIMEOUT_VALUE);
  }
  REG_SET(RCC, CSR, RCC_CSR_LSION);
  return wait_flag(REG_ADDR(RCC, CSR), RCC_CSR_LSIRDY, true, LSI_TIMEOUT_VALUE);
}

HAL_StatusTypeDef config_lse(const RCC_OscInitTypeDef* osc) {
  // The LSE sits in the backup domain, which is write-protected until the
  // power controller grants access.
  const bool pwr_clock_was_off = (REG_READ(RCC, APB1ENR) & RCC_APB1ENR_PWREN) == 0U;
  if (pwr_clock_was_off) {
    __HAL_RCC_PWR_CLK_ENABLE();
  }
  HAL_StatusTypeDef status = HAL_OK;
  if ((REG_READ(PWR, CR) & PWR_CR_DBP) == 0U) {
    REG_SET(PWR, CR, PWR_CR_DBP);
    status = wait_flag(REG_ADDR(PWR, CR), PWR_CR_DBP, true, RCC_DBP_TIMEOUT_VALUE);
  }
  if (status == HAL_OK) {
    REG_CLEAR(RCC, BDCR, RCC_BDCR_LSEON | RCC_BDCR_LSEBYP);
    if (osc->LSEState == RCC_LSE_OFF) {
      status = wait_flag(REG_ADDR(RCC, BDCR), RCC_BDCR_LSERDY, false, RCC_LSE_TIMEOUT_VALUE);
    } else {
      if ((osc->LSEState & RCC_BDCR_LSEBYP) != 0U) {
        REG_SET(RCC, BDCR, RCC_BDCR_LSEBYP);
      }
      REG_SET(RCC, BDCR, RCC_BDCR_LSEON);
      status = wait_flag(REG_ADDR(RCC, BDCR), RCC_BDCR_LSERDY, true, RCC_LSE_TIMEOUT_VALUE);
    }
  }
  if (pwr_clock_was_off) {
    __HAL_RCC_PWR_CLK_DISABLE();
  }
  return status;
}

uint32_t pllcfgr_value(const RCC_PLLInitTypeDef* pll) {
  // PLLP 2, 4, 6, 8 is encoded 0 to 3.
  const uint32_t p = ((pll->PLLP >> 1U) - 1U) & 0x3U;
  return (pll->PLLSource & RCC_PLLCFGR_PLLSRC) | ((pll->PLLM << RCC_PLLCFGR_PLLM_Pos) & RCC_PLLCFGR_PLLM_Msk) |
         ((pll->PLLN << RCC_PLLCFGR_PLLN_Pos) & RCC_PLLCFGR_PLLN_Msk) | (p << RCC_PLLCFGR_PLLP_Pos) |
         ((pll->PLLQ << RCC_PLLCFGR_PLLQ_Pos) & RCC_PLLCFGR_PLLQ_Msk);
}

constexpr uint32_t kPllFields =
    RCC_PLLCFGR_PLLSRC | RCC_PLLCFGR_PLLM_Msk | RCC_PLLCFGR_PLLN_Msk | RCC_PLLCFGR_PLLP_Msk | RCC_PLLCFGR_PLLQ_Msk;

HAL_StatusTypeDef config_pll(const RCC_PLLInitTypeDef* pll) {
  if (pll_is_sysclk()) {
    // The system clock runs on the PLL: it can be neither stopped nor
    // reprogrammed, only confirmed as it is.
    if (pll->PLLState == RCC_PLL_OFF) {
      return HAL_ERROR;
    }
    return (REG_READ(RCC, PLLCFGR) & kPllFields) == pllcfgr_value(pll) ? HAL_OK : HAL_ERROR;
  }
  // The PLL must be stopped before its configuration can change.
  REG_CLEAR(RCC, CR, RCC_CR_PLLON);
  HAL_StatusTypeDef status = wait_flag(REG_ADDR(RCC, CR), RCC_CR_PLLRDY, false, PLL_TIMEOUT_VALUE);
  if (status != HAL_OK || pll->PLLState != RCC_PLL_ON) {
    return status;
  }
  if (pll->PLLM < 2U || pll->PLLM > 63U || pll->PLLN < 50U || pll->PLLN > 432U || pll->PLLQ < 2U || pll->PLLQ > 15U ||
      (pll->PLLP != RCC_PLLP_DIV2 && pll->PLLP != RCC_PLLP_DIV4 && pll->PLLP != RCC_PLLP_DIV6 &&
       pll->PLLP != RCC_PLLP_DIV8)) {
    return HAL_ERROR;
  }
  REG_MODIFY(RCC, PLLCFGR, kPllFields, pllcfgr_value(pll));
  REG_SET(RCC, CR, RCC_CR_PLLON);
  return wait_flag(REG_ADDR(RCC, CR), RCC_CR_PLLRDY, true, PLL_TIMEOUT_VALUE);
}

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct) {
  if (RCC_OscInitStruct == nullptr) {
    return HAL_ERROR;
  }
  const RCC_OscInitTypeDef* osc = RCC_OscInitStruct;
  HAL_StatusTypeDef status = HAL_OK;
  if ((osc->OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0U && (status = config_hse(osc)) != HAL_OK) {
    return status;
  }
  if ((osc->OscillatorType & RCC_OSCILLATORTYPE_HSI) != 0U && (status = config_hsi(osc)) != HAL_OK) {
    return status;
  }
  if ((osc->OscillatorType & RCC_OSCILLATORTYPE_LSI) != 0U && (status = config_lsi(osc)) != HAL_OK) {
    return status;
  }
  if ((osc->OscillatorType & RCC_OSCILLATORTYPE_LSE) != 0U && (status = config_lse(osc)) != HAL_OK) {
    return status;
  }
  if (osc->PLL.PLLState != RCC_PLL_NONE) {
    status = config_pll(&osc->PLL);
  }
  return status;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency) {
  if (RCC_ClkInitStruct == nullptr) {
    return HAL_ERROR;
  }
  const RCC_ClkInitTypeDef* clk = RCC_ClkInitStruct;

  // More wait states first, so the flash keeps up with the faster clock.
  if (FLatency > __HAL_FLASH_GET_LATENCY()) {
    __HAL_FLASH_SET_LATENCY(FLatency);
    if (__HAL_FLASH_GET_LATENCY() != FLatency) {
      return HAL_ERROR;
    }
  }

  if ((clk->ClockType & RCC_CLOCKTYPE_HCLK) != 0U) {
    // Both APB buses at their slowest while HCLK changes, so neither runs
    // above its limit in between; their real dividers follow below.
    if ((clk->ClockType & RCC_CLOCKTYPE_PCLK1) != 0U) {
      REG_MODIFY(RCC, CFGR, RCC_CFGR_PPRE1, RCC_HCLK_DIV16);
    }
    if ((clk->ClockType & RCC_CLOCKTYPE_PCLK2) != 0U) {
      REG_MODIFY(RCC, CFGR, RCC_CFGR_PPRE2, RCC_HCLK_DIV16 << 3U);
    }
    REG_MODIFY(RCC, CFGR, RCC_CFGR_HPRE, clk->AHBCLKDivider & RCC_CFGR_HPRE);
  }

  if ((clk->ClockType & RCC_CLOCKTYPE_SYSCLK) != 0U) {
    uint32_t ready = 0U;
    switch (clk->SYSCLKSource) {
      case RCC_SYSCLKSOURCE_HSE: ready = REG_READ(RCC, CR) & RCC_CR_HSERDY; break;
      case RCC_SYSCLKSOURCE_PLLCLK: ready = REG_READ(RCC, CR) & RCC_CR_PLLRDY; break;
      case RCC_SYSCLKSOURCE_HSI: ready = REG_READ(RCC, CR) & RCC_CR_HSIRDY; break;
      default: return HAL_ERROR;
    }
    if (ready == 0U) {
      return HAL_ERROR;
    }
    REG_MODIFY(RCC, CFGR, RCC_CFGR_SW, clk->SYSCLKSource);
    // The switch is done once the status field names the new source.
    if (hal::wait_for_bits(REG_ADDR(RCC, CFGR), RCC_CFGR_SWS, clk->SYSCLKSource << RCC_CFGR_SWS_Pos, HAL_GetTick(),
                           CLOCKSWITCH_TIMEOUT_VALUE) != HAL_OK) {
      return HAL_TIMEOUT;
    }
  }

  // Fewer wait states only once the slower clock is in place.
  if (FLatency < __HAL_FLASH_GET_LATENCY()) {
    __HAL_FLASH_SET_LATENCY(FLatency);
    if (__HAL_FLASH_GET_LATENCY() != FLatency) {
      return HAL_ERROR;
    }
  }

  if ((clk->ClockType & RCC_CLOCKTYPE_PCLK1) != 0U) {
    REG_MODIFY(RCC, CFGR, RCC_CFGR_PPRE1, clk->APB1CLKDivider & RCC_CFGR_PPRE1);
  }
  if ((clk->ClockType & RCC_CLOCKTYPE_PCLK2) != 0U) {
    REG_MODIFY(RCC, CFGR, RCC_CFGR_PPRE2, (clk->APB2CLKDivider << 3U) & RCC_CFGR_PPRE2);
  }

  // The core clock as the registers now say, and the tick re-derived from
  // it at the priority already in force.
  SystemCoreClock =
      HAL_RCC_GetSysClockFreq() >> AHBPrescTable[(REG_READ(RCC, CFGR) & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
  return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetSysClockFreq(void) {
  switch (sysclk_status()) {
    case RCC_CFGR_SWS_HSE: return HSE_VALUE;
    case RCC_CFGR_SWS_PLL: {
      const uint32_t cfg = REG_READ(RCC, PLLCFGR);
      const uint32_t m = (cfg & RCC_PLLCFGR_PLLM_Msk) >> RCC_PLLCFGR_PLLM_Pos;
      const uint32_t n = (cfg & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
      const uint32_t p = (((cfg & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos) + 1U) * 2U;
      if (m == 0U) {
        return 0U;  // not a valid configuration: no clock to report
      }
      const uint32_t input = (cfg & RCC_PLLCFGR_PLLSRC) != 0U ? HSE_VALUE : HSI_VALUE;
      // input * n / m without a 64-bit product: (input % m) * n stays
      // small (m < 64, n < 512) and the whole part fits for every input
      // up to 2^32 / 512 * 64 Hz.
      const uint32_t vco = (input / m) * n + ((input % m) * n) / m;
      return vco / p;
    }
    case RCC_CFGR_SWS_HSI:
    default: return HSI_VALUE;
  }
}

uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }

uint32_t HAL_RCC_GetPCLK1Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(REG_READ(RCC, CFGR) & RCC_CFGR_PPRE1) >> RCC_CFGR_PPRE1_Pos];
}

uint32_t HAL_RCC_GetPCLK2Freq(void) {
  return HAL_RCC_GetHCLKFreq() >> APBPrescTable[(REG_READ(RCC, CFGR) & RCC_CFGR_PPRE2) >> RCC_CFGR_PPRE2_Pos];
}

}  // extern "C"
