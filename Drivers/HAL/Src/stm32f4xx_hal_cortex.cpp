/*
 * Core peripherals: priority grouping, exception and interrupt priorities,
 * interrupt enables and the SysTick timer.
 */
#include "stm32f4xx_hal.h"

namespace {

// Priority byte (upper __NVIC_PRIO_BITS bits significant) for a pre-emption
// and sub-priority under the given grouping.
uint32_t encode_priority(uint32_t group, uint32_t preempt, uint32_t sub) {
  const uint32_t g = group & 0x7U;
  const uint32_t preempt_bits = (7U - g) > __NVIC_PRIO_BITS ? __NVIC_PRIO_BITS : 7U - g;
  const uint32_t sub_bits = (g + __NVIC_PRIO_BITS) < 7U ? 0U : (g + __NVIC_PRIO_BITS) - 7U;
  const uint32_t value = ((preempt & ((1UL << preempt_bits) - 1U)) << sub_bits) | (sub & ((1UL << sub_bits) - 1U));
  return (value << (8U - __NVIC_PRIO_BITS)) & 0xFFU;
}

// Writes one priority byte into a register holding four of them.
void set_priority_byte(uint32_t addr, uint32_t byte_index, uint32_t prio) {
  const uint32_t shift = 8U * (byte_index & 3U);
  const uint32_t value = reg_read32(addr);
  reg_write32(addr, (value & ~(0xFFUL << shift)) | (prio << shift));
}

}  // namespace

extern "C" {

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  // AIRCR only takes a write that carries the key.
  REG_MODIFY(SCB, AIRCR, SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk,
             (SCB_AIRCR_VECTKEY_VALUE << SCB_AIRCR_VECTKEY_Pos) | ((PriorityGroup & 0x7U) << SCB_AIRCR_PRIGROUP_Pos));
}

uint32_t HAL_NVIC_GetPriorityGrouping(void) {
  return (REG_READ(SCB, AIRCR) & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
}

void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority) {
  const uint32_t prio = encode_priority(HAL_NVIC_GetPriorityGrouping(), PreemptPriority, SubPriority);
  const int32_t n = static_cast<int32_t>(IRQn);
  if (n < 0) {
    // System handlers 4..15 live in SHPR1..SHPR3, four per register.
    const uint32_t exception = static_cast<uint32_t>(n + 16);
    if (exception < 4U) {
      return;  // reset, NMI and HardFault have fixed priorities
    }
    const uint32_t index = exception - 4U;
    set_priority_byte(REG_ADDR(SCB, SHPR[0]) + 4U * (index / 4U), index, prio);
  } else {
    const uint32_t index = static_cast<uint32_t>(n);
    set_priority_byte(REG_ADDR(NVIC, IPR[0]) + 4U * (index / 4U), index, prio);
  }
}

void HAL_NVIC_EnableIRQ(IRQn_Type IRQn) {
  const int32_t n = static_cast<int32_t>(IRQn);
  if (n >= 0) {
    const uint32_t index = static_cast<uint32_t>(n);
    reg_write32(REG_ADDR(NVIC, ISER[0]) + 4U * (index / 32U), 1UL << (index % 32U));
  }
}

void HAL_NVIC_DisableIRQ(IRQn_Type IRQn) {
  const int32_t n = static_cast<int32_t>(IRQn);
  if (n >= 0) {
    const uint32_t index = static_cast<uint32_t>(n);
    reg_write32(REG_ADDR(NVIC, ICER[0]) + 4U * (index / 32U), 1UL << (index % 32U));
    __DSB();
    __ISB();
  }
}

uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb) {
  if (TicksNumb == 0U || (TicksNumb - 1U) > SysTick_LOAD_RELOAD_Msk) {
    return 1U;
  }
  REG_WRITE(SysTick, LOAD, TicksNumb - 1U);
  HAL_NVIC_SetPriority(SysTick_IRQn, (1UL << __NVIC_PRIO_BITS) - 1U, 0U);
  REG_WRITE(SysTick, VAL, 0U);
  REG_WRITE(SysTick, CTRL, SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk);
  return 0U;
}

}  // extern "C"
