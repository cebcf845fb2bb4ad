/*
 * I2C master, polled: initialisation and memory-style transfers.
 *
 * A memory write is START, address (write), register address, data bytes,
 * STOP. A memory read is START, address (write), register address,
 * repeated START, address (read), data bytes with the last one not
 * acknowledged, STOP. Every wait is bounded by the caller's timeout,
 * counted from the start of the call; a missing acknowledge ends the
 * transfer with STOP and HAL_I2C_ERROR_AF.
 */
#include "hal_wait.h"
#include "stm32f4xx_hal.h"

namespace {

// SR1 flags that software clears by writing 0 to them (writing 1 leaves
// them alone).
constexpr uint32_t kSr1ClearableFlags =
    I2C_SR1_BERR | I2C_SR1_ARLO | I2C_SR1_AF | I2C_SR1_OVR | I2C_SR1_PECERR | I2C_SR1_TIMEOUT | I2C_SR1_SMBALERT;

void clear_sr1_flag(I2C_TypeDef* i2c, uint32_t flag) { REG_WRITE(i2c, SR1, kSr1ClearableFlags & ~flag); }

// ADDR clears when SR1 is read and then SR2.
void clear_addr_flag(I2C_TypeDef* i2c) {
  uint32_t tmp = REG_READ(i2c, SR1);
  tmp = REG_READ(i2c, SR2);
  (void)tmp;
}

// Ends a failed transfer: the handle is ready again with the error bits
// added. Returns HAL_ERROR.
HAL_StatusTypeDef fail(I2C_HandleTypeDef* hi2c, uint32_t error) {
  hi2c->PreviousState = HAL_I2C_MODE_NONE;
  hi2c->State = HAL_I2C_STATE_READY;
  hi2c->Mode = HAL_I2C_MODE_NONE;
  hi2c->ErrorCode |= error;
  __HAL_UNLOCK(hi2c);
  return HAL_ERROR;
}

// Bus faults that end a master transfer at once: no acknowledge, lost
// arbitration or a misplaced START/STOP. STOP is requested for each: after
// a missing acknowledge or a bus error the interface is still master and
// holds the lines, and after lost arbitration a START requested meanwhile
// is still carried out once the bus is free, making it master again (in
// slave mode the request only releases the lines). HAL_OK when none.
HAL_StatusTypeDef check_bus_faults(I2C_HandleTypeDef* hi2c, uint32_t sr1) {
  I2C_TypeDef* i2c = hi2c->Instance;
  if ((sr1 & I2C_SR1_AF) != 0U) {
    REG_SET(i2c, CR1, I2C_CR1_STOP);
    clear_sr1_flag(i2c, I2C_SR1_AF);
    return fail(hi2c, HAL_I2C_ERROR_AF);
  }
  if ((sr1 & I2C_SR1_ARLO) != 0U) {
    REG_SET(i2c, CR1, I2C_CR1_STOP);
    clear_sr1_flag(i2c, I2C_SR1_ARLO);
    return fail(hi2c, HAL_I2C_ERROR_ARLO);
  }
  if ((sr1 & I2C_SR1_BERR) != 0U) {
    REG_SET(i2c, CR1, I2C_CR1_STOP);
    clear_sr1_flag(i2c, I2C_SR1_BERR);
    return fail(hi2c, HAL_I2C_ERROR_BERR);
  }
  return HAL_OK;
}

// The bus faults a wait watches for. Transmitting (address, register
// address, data written): all of them. Receiving: a lost arbitration only,
// since the interface then leaves master mode and no further byte comes;
// the master itself acknowledges, and after a bus error in master mode the
// reception goes on. SB comes before any acknowledge: none.
constexpr uint32_t kTransmitFaults = I2C_SR1_AF | I2C_SR1_ARLO | I2C_SR1_BERR;
constexpr uint32_t kReceiveFaults = I2C_SR1_ARLO;
constexpr uint32_t kNoFaults = 0U;

// Waits for an SR1 event flag of a master transfer, watching for the bus
// faults given.
HAL_StatusTypeDef wait_sr1(I2C_HandleTypeDef* hi2c, uint32_t flag, uint32_t faults, uint32_t timeout,
                           uint32_t tickstart) {
  for (;;) {
    const uint32_t sr1 = REG_READ(hi2c->Instance, SR1);
    if ((sr1 & flag) != 0U) {
      return HAL_OK;
    }
    if ((sr1 & faults) != 0U && check_bus_faults(hi2c, sr1 & faults) != HAL_OK) {
      return HAL_ERROR;
    }
    if (hal::timed_out(tickstart, timeout)) {
      return fail(hi2c, HAL_I2C_ERROR_TIMEOUT);
    }
    board_wait_point();
  }
}

// Waits until the bus is free. On timeout the error bit is added but the
// handle's state is left alone (the transfer has not started).
HAL_StatusTypeDef wait_bus_free(I2C_HandleTypeDef* hi2c, uint32_t tickstart) {
  if (hal::wait_for_bits(REG_ADDR(hi2c->Instance, SR2), I2C_SR2_BUSY, 0U, tickstart, I2C_TIMEOUT_BUSY_FLAG) != HAL_OK) {
    hi2c->ErrorCode |= HAL_I2C_ERROR_TIMEOUT;
    return HAL_ERROR;
  }
  return HAL_OK;
}

// START, then the device address with bit 0 as given.
HAL_StatusTypeDef send_start_and_address(I2C_HandleTypeDef* hi2c, uint32_t address_byte, uint32_t timeout,
                                         uint32_t tickstart) {
  I2C_TypeDef* i2c = hi2c->Instance;
  REG_SET(i2c, CR1, I2C_CR1_START);
  if (wait_sr1(hi2c, I2C_SR1_SB, kNoFaults, timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }
  REG_WRITE(i2c, DR, address_byte & 0xFFU);
  return wait_sr1(hi2c, I2C_SR1_ADDR, kTransmitFaults, timeout, tickstart);
}

// Write phase shared by reads and writes: START, address with bit 0
// cleared, the register address (MSB first when 16-bit). Leaves TXE set
// after the last register address byte.
HAL_StatusTypeDef send_memory_address(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                      uint16_t MemAddSize, uint32_t timeout, uint32_t tickstart) {
  I2C_TypeDef* i2c = hi2c->Instance;
  if (send_start_and_address(hi2c, DevAddress & ~1U, timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }
  clear_addr_flag(i2c);
  if (wait_sr1(hi2c, I2C_SR1_TXE, kTransmitFaults, timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }
  if (MemAddSize == I2C_MEMADD_SIZE_16BIT) {
    REG_WRITE(i2c, DR, (MemAddress >> 8U) & 0xFFU);
    if (wait_sr1(hi2c, I2C_SR1_TXE, kTransmitFaults, timeout, tickstart) != HAL_OK) {
      return HAL_ERROR;
    }
  }
  REG_WRITE(i2c, DR, MemAddress & 0xFFU);
  return wait_sr1(hi2c, I2C_SR1_TXE, kTransmitFaults, timeout, tickstart);
}

// Common start of a transfer: data given, handle ready, bus free, lock
// taken, error bits cleared. HAL_OK when the transfer may proceed.
HAL_StatusTypeDef begin_transfer(I2C_HandleTypeDef* hi2c, HAL_I2C_StateTypeDef state, uint16_t DevAddress,
                                 uint16_t MemAddress, uint16_t MemAddSize, uint8_t* pData, uint16_t Size,
                                 uint32_t tickstart) {
  if (pData == nullptr && Size != 0U) {
    return HAL_ERROR;
  }
  if (hi2c->State != HAL_I2C_STATE_READY) {
    return HAL_BUSY;
  }
  if (wait_bus_free(hi2c, tickstart) != HAL_OK) {
    return HAL_BUSY;
  }
  if (hi2c->Lock == HAL_LOCKED) {
    return HAL_BUSY;
  }
  hi2c->Lock = HAL_LOCKED;

  I2C_TypeDef* i2c = hi2c->Instance;
  if ((REG_READ(i2c, CR1) & I2C_CR1_PE) == 0U) {
    REG_SET(i2c, CR1, I2C_CR1_PE);
  }
  REG_CLEAR(i2c, CR1, I2C_CR1_POS);

  hi2c->State = state;
  hi2c->Mode = HAL_I2C_MODE_MEM;
  hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
  hi2c->pBuffPtr = pData;
  hi2c->XferCount = Size;
  hi2c->XferSize = Size;
  hi2c->Devaddress = DevAddress;
  hi2c->Memaddress = MemAddress;
  hi2c->MemaddSize = MemAddSize;
  return HAL_OK;
}

HAL_StatusTypeDef finish_transfer(I2C_HandleTypeDef* hi2c) {
  hi2c->State = HAL_I2C_STATE_READY;
  hi2c->Mode = HAL_I2C_MODE_NONE;
  __HAL_UNLOCK(hi2c);
  return HAL_OK;
}

void take_byte(I2C_HandleTypeDef* hi2c) {
  *hi2c->pBuffPtr = static_cast<uint8_t>(REG_READ(hi2c->Instance, DR) & 0xFFU);
  hi2c->pBuffPtr++;
  hi2c->XferCount = static_cast<uint16_t>(hi2c->XferCount - 1U);
}

}  // namespace

extern "C" {

__attribute__((weak)) void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c) { (void)hi2c; }

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c) {
  if (hi2c == nullptr) {
    return HAL_ERROR;
  }
  if (hi2c->State == HAL_I2C_STATE_RESET) {
    hi2c->Lock = HAL_UNLOCKED;
    HAL_I2C_MspInit(hi2c);
  }
  hi2c->State = HAL_I2C_STATE_BUSY;
  I2C_TypeDef* i2c = hi2c->Instance;

  // Reset the peripheral so it starts from a known state.
  REG_CLEAR(i2c, CR1, I2C_CR1_PE);
  REG_SET(i2c, CR1, I2C_CR1_SWRST);
  REG_CLEAR(i2c, CR1, I2C_CR1_SWRST);

  const uint32_t pclk1 = HAL_RCC_GetPCLK1Freq();
  const uint32_t speed = hi2c->Init.ClockSpeed;
  const bool standard = speed <= I2C_STANDARD_MODE_MAX_CLK;
  const uint32_t min_pclk = standard ? I2C_MIN_PCLK_FREQ_STANDARD : I2C_MIN_PCLK_FREQ_FAST;
  // The peripheral's clock input runs from 2 to 50 MHz.
  if (speed == 0U || speed > 400000U || pclk1 < min_pclk || pclk1 > 50000000U) {
    // The handle stays busy: it cannot be used until an init succeeds.
    return HAL_ERROR;
  }
  const uint32_t freq_mhz = pclk1 / 1000000U;
  REG_MODIFY(i2c, CR2, I2C_CR2_FREQ, freq_mhz);

  // Maximum rise time: 1000 ns in standard mode, 300 ns in fast mode, in
  // PCLK1 periods plus one.
  const uint32_t trise = standard ? freq_mhz + 1U : ((freq_mhz * 300U) / 1000U) + 1U;
  REG_MODIFY(i2c, TRISE, I2C_TRISE_TRISE_Msk, trise);

  uint32_t ccr = 0U;
  if (standard) {
    // SCL high and low each CCR periods: CCR = PCLK1 / (2 * speed),
    // rounded up, at least 4.
    ccr = ((pclk1 - 1U) / (speed * 2U)) + 1U;
    if (ccr < 4U) {
      ccr = 4U;
    }
  } else if (hi2c->Init.DutyCycle == I2C_DUTYCYCLE_2) {
    // Low twice as long as high: period 3 * CCR.
    ccr = (((pclk1 - 1U) / (speed * 3U)) + 1U) | I2C_CCR_FS;
    if ((ccr & I2C_CCR_CCR) == 0U) {
      ccr |= 1U;
    }
  } else {
    // Low 16/9 of high: period 25 * CCR.
    ccr = (((pclk1 - 1U) / (speed * 25U)) + 1U) | I2C_CCR_FS | I2C_CCR_DUTY;
    if ((ccr & I2C_CCR_CCR) == 0U) {
      ccr |= 1U;
    }
  }
  REG_MODIFY(i2c, CCR, I2C_CCR_FS | I2C_CCR_DUTY | I2C_CCR_CCR, ccr);

  REG_MODIFY(i2c, CR1, I2C_CR1_ENGC | I2C_CR1_NOSTRETCH, hi2c->Init.GeneralCallMode | hi2c->Init.NoStretchMode);
  // OAR1 bit 14 is to be kept at 1 by software; the addressing-mode
  // constants carry it.
  REG_MODIFY(i2c, OAR1, I2C_OAR1_ADDMODE | I2C_OAR1_BIT14 | I2C_OAR1_ADD8_9_Msk | I2C_OAR1_ADD1_7_Msk | I2C_OAR1_ADD0,
             hi2c->Init.AddressingMode | (hi2c->Init.OwnAddress1 & 0x3FFU));
  REG_MODIFY(i2c, OAR2, I2C_OAR2_ENDUAL | I2C_OAR2_ADD2_Msk,
             hi2c->Init.DualAddressMode | (hi2c->Init.OwnAddress2 & I2C_OAR2_ADD2_Msk));
  REG_SET(i2c, CR1, I2C_CR1_PE);

  hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
  hi2c->State = HAL_I2C_STATE_READY;
  hi2c->PreviousState = HAL_I2C_MODE_NONE;
  hi2c->Mode = HAL_I2C_MODE_NONE;
  return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout) {
  const uint32_t tickstart = HAL_GetTick();
  const HAL_StatusTypeDef begun =
      begin_transfer(hi2c, HAL_I2C_STATE_BUSY_TX, DevAddress, MemAddress, MemAddSize, pData, Size, tickstart);
  if (begun != HAL_OK) {
    return begun;
  }
  I2C_TypeDef* i2c = hi2c->Instance;
  if (send_memory_address(hi2c, DevAddress, MemAddress, MemAddSize, Timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }
  while (hi2c->XferCount > 0U) {
    if (wait_sr1(hi2c, I2C_SR1_TXE, kTransmitFaults, Timeout, tickstart) != HAL_OK) {
      return HAL_ERROR;
    }
    REG_WRITE(i2c, DR, *hi2c->pBuffPtr);
    hi2c->pBuffPtr++;
    hi2c->XferCount = static_cast<uint16_t>(hi2c->XferCount - 1U);
  }
  // The last byte has left the shift register once BTF is set.
  if (wait_sr1(hi2c, I2C_SR1_BTF, kTransmitFaults, Timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }
  REG_SET(i2c, CR1, I2C_CR1_STOP);
  return finish_transfer(hi2c);
}

HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                   uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout) {
  const uint32_t tickstart = HAL_GetTick();
  const HAL_StatusTypeDef begun =
      begin_transfer(hi2c, HAL_I2C_STATE_BUSY_RX, DevAddress, MemAddress, MemAddSize, pData, Size, tickstart);
  if (begun != HAL_OK) {
    return begun;
  }
  I2C_TypeDef* i2c = hi2c->Instance;

  // Acknowledge received bytes until told otherwise below.
  REG_SET(i2c, CR1, I2C_CR1_ACK);
  if (send_memory_address(hi2c, DevAddress, MemAddress, MemAddSize, Timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }
  // Repeated START, then the address with bit 0 set.
  if (send_start_and_address(hi2c, DevAddress | 1U, Timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }

  // The receive sequences of the interface, by transfer length. Each must
  // leave the last byte unacknowledged and have STOP requested before the
  // interface would clock in a further byte; and CR1 is never written
  // while START or STOP is pending (set and not yet cleared by the
  // interface), since such a write may request a second START or STOP.
  //
  // No byte: the interface clocks a byte in as soon as ADDR clears, so
  // clear ACK first (the byte is refused), clear ADDR and request STOP at
  // once; the byte left in DR is not wanted.
  if (hi2c->XferCount == 0U) {
    REG_CLEAR(i2c, CR1, I2C_CR1_ACK);
    clear_addr_flag(i2c);
    REG_SET(i2c, CR1, I2C_CR1_STOP);
    return finish_transfer(hi2c);
  }

  // One byte: with ADDR set (SCL held low), clear ACK, since reception
  // starts as ADDR clears and the only byte is the last. Clear ADDR, then
  // request STOP at once, while the byte is still on the wire: the STOP
  // follows it. Wait for RXNE and read the byte.
  if (hi2c->XferCount == 1U) {
    REG_CLEAR(i2c, CR1, I2C_CR1_ACK);
    clear_addr_flag(i2c);
    REG_SET(i2c, CR1, I2C_CR1_STOP);
    if (wait_sr1(hi2c, I2C_SR1_RXNE, kReceiveFaults, Timeout, tickstart) != HAL_OK) {
      return HAL_ERROR;
    }
    take_byte(hi2c);
    return finish_transfer(hi2c);
  }

  // Two bytes: with ADDR set, clear ACK and set POS in one write: with POS
  // set, ACK decides for the byte after the one being received, so the
  // first byte is acknowledged and the second refused. Clear ADDR. Wait
  // for BTF: byte 1 in DR, byte 2 in the shift register, SCL held low, so
  // nothing more is clocked. Request STOP, read both bytes. POS stays set
  // until the next transfer clears it, after the bus is free again: here
  // STOP is still pending.
  if (hi2c->XferCount == 2U) {
    REG_MODIFY(i2c, CR1, I2C_CR1_ACK | I2C_CR1_POS, I2C_CR1_POS);
    clear_addr_flag(i2c);
    if (wait_sr1(hi2c, I2C_SR1_BTF, kReceiveFaults, Timeout, tickstart) != HAL_OK) {
      return HAL_ERROR;
    }
    REG_SET(i2c, CR1, I2C_CR1_STOP);
    take_byte(hi2c);
    take_byte(hi2c);
    return finish_transfer(hi2c);
  }

  // Three or more bytes: clear ADDR with ACK set, read bytes as RXNE rises
  // until three remain. Wait for BTF: byte N-2 in DR, N-1 in the shift
  // register, SCL held low. Clear ACK (no START or STOP pending yet), read
  // N-2: N-1 moves to DR and byte N is clocked in unacknowledged. Wait for
  // BTF again (N-1 in DR, N in the shift register), request STOP, read
  // N-1 and N.
  clear_addr_flag(i2c);
  while (hi2c->XferCount > 3U) {
    if (wait_sr1(hi2c, I2C_SR1_RXNE, kReceiveFaults, Timeout, tickstart) != HAL_OK) {
      return HAL_ERROR;
    }
    take_byte(hi2c);
  }
  if (wait_sr1(hi2c, I2C_SR1_BTF, kReceiveFaults, Timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }
  REG_CLEAR(i2c, CR1, I2C_CR1_ACK);
  take_byte(hi2c);
  if (wait_sr1(hi2c, I2C_SR1_BTF, kReceiveFaults, Timeout, tickstart) != HAL_OK) {
    return HAL_ERROR;
  }
  REG_SET(i2c, CR1, I2C_CR1_STOP);
  take_byte(hi2c);
  take_byte(hi2c);
  return finish_transfer(hi2c);
}

HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef* hi2c) { return hi2c->State; }

uint32_t HAL_I2C_GetError(I2C_HandleTypeDef* hi2c) { return hi2c->ErrorCode; }

}  // extern "C"
