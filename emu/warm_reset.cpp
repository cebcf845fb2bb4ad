// A system reset of the emulated chip with RAM kept (a warm reset: the
// NRST pin or SYSRESETREQ). ARMv7-M Architecture Reference Manual B1.5.5
// Reset behavior: the core takes SP_main from vector word 0 and the PC
// from word 1, runs in Thread mode with no exception active, PRIMASK,
// FAULTMASK, BASEPRI and CONTROL clear, the IT state and IPSR 0, EPSR.T
// set; the system control space (SCB with CPACR, NVIC, SysTick) and every
// peripheral, RCC included, return to their reset values (the board's
// part). SRAM and flash keep their contents, so start-up runs again over
// the previous run's RAM.
#include "emulator.h"

namespace emu {

void Emulator::warm_reset() {
  timing_.sync_board();
  board_.warm_reset();

  // r0-r12 and the FP registers are UNKNOWN after a reset: zero here, so
  // that runs stay deterministic.
  static constexpr int kCore[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,
                                  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,
                                  UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12};
  for (int r : kCore) cpu_.set_reg(r, 0);
  for (int i = 0; i < 32; ++i) cpu_.set_reg(UC_ARM_REG_S0 + i, 0);
  cpu_.set_reg(UC_ARM_REG_FPSCR, 0);
  exceptions_.reset_active();
  cpu_.set_reg(UC_ARM_REG_CONTROL, 0);  // main stack, privileged, FPCA clear
  cpu_.set_reg(UC_ARM_REG_PRIMASK, 0);
  cpu_.set_reg(UC_ARM_REG_BASEPRI, 0);
  cpu_.set_reg(UC_ARM_REG_FAULTMASK, 0);
  cpu_.set_reg(UC_ARM_REG_XPSR, 0x01000000u);  // T set, IT and flags clear
  cpu_.set_ipsr(0);
  cpu_.set_reg(UC_ARM_REG_PSP, 0);
  const uint32_t sp = image_.initial_sp();
  cpu_.set_reg(UC_ARM_REG_MSP, sp);
  cpu_.set_reg(UC_ARM_REG_SP, sp);
  cpu_.set_reg(UC_ARM_REG_LR, 0xFFFFFFFFu);
  resume_pc_ = image_.reset_vector() & ~1u;

  // What the emulator worked out from the state before: the loops it was
  // following, the event register (B1.5.18: clear at reset), CPACR's
  // watch, the fault status (CFSR and HFSR are SCB registers) and the
  // translated code, which the engine built for the old mode and state.
  fpu_.core_reset();
  (void)sleep_.take_event();
  fast_forward_.forget_head();
  loop_acceleration_.peripheral_access();
  watches_.core_reset();
  fault_status_ = FaultStatus{};
  step_ = Step{};
  skip_exception_check_ = false;
  Cpu::check(uc_ctl(cpu_.uc(), UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0)), "dropping the translated code");
  look_at_ = timing_.cycles();
}

}  // namespace emu
