// The core's system peripherals: SysTick, the system control block (SCB:
// CPUID, ICSR, VTOR, AIRCR, SCR, CCR, SHPR1-3, SHCSR, CPACR) and the NVIC
// (ISER, ICER, ISPR, ICPR, IABR, IPR) with the STM32F401's 85 interrupt
// positions and 4 priority bits.
#pragma once

#include "sim/peripheral.h"

namespace sim {

// SysTick counts core (HCLK) cycles, or HCLK/8 with CLKSOURCE clear. Its
// state is computed from the board's cycle count when it is looked at.
// (Named SysTickTimer so that a device header's SysTick macro cannot rename it.)
class SysTickTimer : public TablePeripheral<SysTickTimer> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::SysTick).base;
  static constexpr uint32_t CTRL = 0x00, LOAD = 0x04, VAL = 0x08, CALIB = 0x0C;
  explicit SysTickTimer(Board& board);

  // Brings the counter up to the board's current cycle.
  void sync();
  bool pending() {
    if (!pending_ && board_cycles() < next_wrap_) return false;
    sync();
    return pending_;
  }
  void set_pending(bool on) {
    sync();
    pending_ = on;
  }
  // Cycle count at which the counter next wraps (kNever if stopped).
  uint64_t next_wrap_cycle();
  // Counting with TICKINT: a wrap pends the SysTick exception.
  bool interrupts_on_wrap() const { return (ctrl_ & 3u) == 3u; }
  uint64_t wraps() {
    sync();
    return wraps_;
  }
  uint32_t reload() const { return reg(LOAD); }

 public:
  // Register hooks, named in the model's register table.
  uint32_t read_ctrl(uint32_t offset, uint32_t stored);
  void ctrl_written(const Write& w);
  uint32_t read_val(uint32_t offset, uint32_t stored);
  void val_written(const Write& w);
  void load_written(const Write& w);

 private:
  uint64_t divider() const { return (ctrl_ & 4u) ? 1u : 8u; }
  bool enabled() const { return ctrl_ & 1u; }

  // The board's cycle count, read through a pointer so that the check
  // of pending() stays inline (it runs after every access).
  uint64_t board_cycles() const { return *board_cycles_; }
  const uint64_t* board_cycles_;
  // CTRL and LOAD as the counter has counted them since `at_`: a write
  // takes effect once the counter is brought up to the moment of it.
  uint32_t ctrl_ = 0;
  uint32_t load_ = 0;
  uint64_t next_wrap_ = 0;  // board cycle of the next wrap (kNever when stopped), as of the last sync
  uint32_t val_ = 0;        // counter at `at_` (in counter clocks)
  uint64_t at_ = 0;         // counter clock index of `val_`
  bool countflag_ = false;
  bool pending_ = false;
  uint64_t wraps_ = 0;
};

class Scb : public TablePeripheral<Scb> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::Scb).base;
  static constexpr uint32_t CPUID = 0x00, ICSR = 0x04, VTOR = 0x08, AIRCR = 0x0C, SCR = 0x10, CCR = 0x14, SHPR1 = 0x18,
                            SHPR2 = 0x1C, SHPR3 = 0x20, SHCSR = 0x24, CFSR = 0x28, HFSR = 0x2C, MMFAR = 0x34,
                            BFAR = 0x38, CPACR = 0x88;
  explicit Scb(Board& board);
  // Priority of a system exception (4..15) from SHPR1-3.
  uint8_t priority(int exception) const;
  unsigned priority_group() const { return (reg(AIRCR) >> 8) & 7u; }
  bool pendsv_pending() const { return pendsv_; }
  void set_pendsv(bool on) { pendsv_ = on; }
  // CP10 and CP11 full access: the floating-point unit may be used.
  bool fpu_enabled() const { return (reg(CPACR) & 0x00F00000u) == 0x00F00000u; }
  // The core took a fault: its status bits in CFSR (UFSR NOCP, UNALIGNED,
  // ...), and HFSR FORCED when it was escalated to HardFault.
  void record_fault(uint32_t cfsr_bits, bool forced) { latch_fault(cfsr_bits, forced ? 1u << 30 : 0u, 0, 0); }
  // The same with HFSR's bits and the fault addresses: MMFAR is written
  // only when MMARVALID comes with the fault, BFAR only with BFARVALID;
  // the status bits stay set until software writes 1 to them.
  void latch_fault(uint32_t cfsr_bits, uint32_t hfsr_bits, uint32_t mmfar, uint32_t bfar) {
    reg(CFSR) |= cfsr_bits;
    reg(HFSR) |= hfsr_bits;
    if (cfsr_bits & (1u << 7)) reg(MMFAR) = mmfar;
    if (cfsr_bits & (1u << 15)) reg(BFAR) = bfar;
  }
  // SHCSR USGFAULTENA: UsageFault is taken as itself, not as HardFault.
  bool usage_fault_enabled() const { return (reg(SHCSR) & (1u << 18)) != 0; }

 public:
  // Register hooks, named in the model's register table.
  uint32_t read_icsr(uint32_t offset, uint32_t stored);
  void icsr_written(const Write& w);
  void aircr_written(const Write& w);

 private:
  bool pendsv_ = false;
};

class Nvic : public TablePeripheral<Nvic> {
 public:
  static constexpr uint32_t kBase = block_of(BlockId::Nvic).base;
  static constexpr uint32_t ISER = 0x000, ICER = 0x080, ISPR = 0x100, ICPR = 0x180, IABR = 0x200, IPR = 0x300;
  static constexpr int kIrqs = 85;
  explicit Nvic(Board& board);
  bool enabled(int irq) const;
  bool any_enabled_pending() const {
    return (enable_[0] & pend_[0]) | (enable_[1] & pend_[1]) | (enable_[2] & pend_[2]);
  }
  bool pending(int irq) const;
  void set_pending(int irq, bool on);
  uint8_t priority(int irq) const;

 public:
  // Register hooks, named in the model's register table.
  // ISER/ICER and ISPR/ICPR are two views of one state each: the hooks
  // keep it here, whatever the offset.
  void bits_written(const Write& w);
  uint32_t read_bits(uint32_t offset, uint32_t stored);

 private:
  uint32_t enable_[3] = {};
  uint32_t pend_[3] = {};
};

}  // namespace sim
