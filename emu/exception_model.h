// The Cortex-M4's exception model on top of the engine, which has none of
// its own in this version: entry (the stacked frame, EXC_RETURN, IPSR),
// return, the execution priority that decides preemption, the escalation
// of every fault to HardFault, and lock-up. Only the main stack is
// modelled. The section numbers below are those of the ARMv7-M
// Architecture Reference Manual.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cortex_m4.h"
#include "elf_image.h"
#include "fault_log.h"
#include "memory_map.h"
#include "sim/board.h"

namespace emu {

// What the run goes on with after an exception event.
struct ExceptionOutcome {
  bool lockup = false;    // the core cannot go on: the run stops
  uint32_t pc = 0;        // where execution goes on, or (lockup) where the stop is reported
  std::string text;       // lockup: why
  bool returned = false;  // an exception return completed: a pending exception may follow at once
};

class ExceptionModel {
 public:
  static constexpr int kNmi = 2;
  static constexpr int kHardFault = 3;
  static constexpr int kUsageFault = 6;
  static constexpr int kSvCall = 11;

  ExceptionModel(Cpu& cpu, MemoryMap& memory, sim::Board& board, const elf::ElfImage& image);

  bool in_handler() const { return !active_.empty(); }
  // Exceptions active now (nested ones each count).
  size_t depth() const { return active_.size(); }
  // B1.5.5 Reset behavior: no exception is active any more (the counts of
  // those taken are kept).
  void reset_active() {
    active_.clear();
    board_.set_active_exception(0);
  }

  // B1.5.4 Exception priorities and preemption: the execution priority is
  // the highest (numerically lowest) group priority of the active
  // exceptions, BASEPRI and PRIMASK (which raises it to 0); 256 in thread
  // mode with nothing masked. An exception preempts when its group
  // priority is higher than the execution priority.
  int execution_priority(bool with_primask = true) const;
  bool can_preempt(int priority) const;
  // B1.5.19 Wait For Interrupt: an exception that would preempt were
  // PRIMASK clear wakes the core.
  bool would_preempt_unmasked(int priority) const;

  // B1.5.6 Exception entry behavior: pushes the basic frame (r0-r3, r12,
  // lr, the return address, xPSR), or the extended one with s0-s15 and
  // FPSCR after them when CONTROL.FPCA is set (stored at once, not lazily:
  // the program sees the same values). B1.5.7 Stack alignment on exception
  // entry: the frame starts 8-byte aligned, xPSR bit 9 saying a padding
  // word was put in. LR becomes EXC_RETURN (bit 4 clear for the extended
  // frame, bit 3 set for a return to thread mode), IPSR the exception
  // number, CONTROL.FPCA is cleared, and execution goes on at the vector.
  ExceptionOutcome enter(int number, int priority, uint32_t return_pc, uint64_t cycle);

  // B1.5.8 Exception return behavior: a branch to an EXC_RETURN value in
  // handler mode pops the frame the value names (basic or extended, with
  // the padding word of bit 9), restores CONTROL.FPCA and the flags and
  // returns to the stacked address. A value that does not match the active
  // exceptions is a fault (INVPC).
  ExceptionOutcome exception_return(uint32_t exc_return, uint64_t cycle);

  // B1.5.4 priority escalation: nothing enables the configurable fault
  // handlers, so every fault is taken as HardFault (priority -1).
  // B1.5.15 Unrecoverable exception cases: a fault while HardFault or NMI
  // is active is a lockup.
  ExceptionOutcome escalate(const std::string& what, uint32_t pc, uint64_t cycle);

  // B3.2.15 Configurable Fault Status Register: a UsageFault sets its UFSR
  // bit (`ufsr_bit`: NOCP 19, UNALIGNED 24 of CFSR). B1.5.4: it is taken
  // as UsageFault when SHCSR enables it and its priority preempts the
  // current execution priority; otherwise it escalates to HardFault
  // (HFSR FORCED).
  ExceptionOutcome usage_fault(const std::string& what, uint32_t ufsr_bit, uint32_t pc, uint64_t cycle);

  // Exceptions taken, by number, and in all.
  const std::array<uint64_t, 128>& taken() const { return taken_; }
  uint64_t taken_total() const { return taken_total_; }
  const FaultLog& faults() const { return faults_; }

 private:
  // The frame's words: r0-r3, r12, lr, return address, xPSR, then for the
  // extended frame s0-s15, FPSCR and a reserved word.
  static constexpr uint32_t kBasicFrameWords = 8;
  static constexpr uint32_t kExtendedFrameWords = 26;

  Cpu& cpu_;
  MemoryMap& memory_;
  sim::Board& board_;
  const elf::ElfImage& image_;

  // Exceptions the core is running, innermost last.
  struct Active {
    int number;
    int priority;
  };
  std::vector<Active> active_;
  std::array<uint64_t, 128> taken_{};
  uint64_t taken_total_ = 0;
  FaultLog faults_;
};

}  // namespace emu
