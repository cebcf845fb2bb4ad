#include "exception_model.h"

#include <algorithm>
#include <cstring>

#include "hex.h"
#include "sim/core.h"

namespace emu {
namespace {

using text::hex;

// The core registers of the frame, in stacking order before the return
// address and xPSR.
constexpr int kStackedCore[] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};

constexpr uint32_t kXpsrRealigned = 1u << 9;  // a padding word sits above the frame
constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kControlSpsel = 1u << 1;  // thread mode runs on the process stack
constexpr uint32_t kControlFpca = 1u << 2;   // floating point used since the last entry

// Group priority: the bits above PRIGROUP's subpriority field.
int group_priority(int priority, unsigned priority_group) {
  const int mask = static_cast<int>(0xFFu << (priority_group + 1)) & 0xFF;
  return priority < 0 ? priority : (priority & mask);
}

ExceptionOutcome lockup(std::string text, uint32_t pc) {
  ExceptionOutcome o;
  o.lockup = true;
  o.pc = pc;
  o.text = std::move(text);
  return o;
}

ExceptionOutcome resume(uint32_t pc) {
  ExceptionOutcome o;
  o.pc = pc;
  return o;
}

}  // namespace

ExceptionModel::ExceptionModel(Cpu& cpu, MemoryMap& memory, sim::Board& board, const elf::ElfImage& image)
    : cpu_(cpu), memory_(memory), board_(board), image_(image) {}

int ExceptionModel::execution_priority(bool with_primask) const {
  int prio = 256;
  const unsigned group = board_.scb().priority_group();
  for (const Active& a : active_) prio = std::min(prio, group_priority(a.priority, group));
  const uint32_t basepri = cpu_.reg(UC_ARM_REG_BASEPRI) & 0xF0u;  // four priority bits implemented
  if (basepri) prio = std::min(prio, group_priority(static_cast<int>(basepri), group));
  if (with_primask && (cpu_.reg(UC_ARM_REG_PRIMASK) & 1u)) prio = std::min(prio, 0);
  return prio;
}

bool ExceptionModel::can_preempt(int priority) const {
  return group_priority(priority, board_.scb().priority_group()) < execution_priority();
}

bool ExceptionModel::would_preempt_unmasked(int priority) const {
  return group_priority(priority, board_.scb().priority_group()) < execution_priority(false);
}

ExceptionOutcome ExceptionModel::enter(int number, int priority, uint32_t return_pc, uint64_t cycle) {
  const uint32_t control = cpu_.reg(UC_ARM_REG_CONTROL);
  if (active_.empty() && (control & kControlSpsel))
    return lockup(
        "exception " + std::to_string(number) + " taken on the process stack, which this emulator does not model",
        return_pc);
  const bool fp_frame = control & kControlFpca;
  const uint32_t words = fp_frame ? kExtendedFrameWords : kBasicFrameWords;
  const uint32_t sp = cpu_.reg(UC_ARM_REG_SP);
  const uint32_t frame_sp = (sp - words * 4) & ~7u;
  const bool realigned = ((sp - words * 4) & 4u) != 0;
  if (!MemoryMap::in_ram(frame_sp, words * 4))
    return lockup("stack overflow: the exception frame of exception " + std::to_string(number) + " at " +
                      hex(frame_sp) + " lies outside RAM",
                  return_pc);
  uint32_t frame[kExtendedFrameWords] = {};
  for (size_t i = 0; i < std::size(kStackedCore); ++i) frame[i] = cpu_.reg(kStackedCore[i]);
  frame[6] = return_pc & ~1u;
  const uint32_t xpsr = cpu_.reg(UC_ARM_REG_XPSR);
  frame[7] = (xpsr & ~kXpsrRealigned) | (realigned ? kXpsrRealigned : 0u) | kXpsrThumb;
  if (fp_frame) {
    for (int i = 0; i < 16; ++i) frame[8 + i] = cpu_.reg(UC_ARM_REG_S0 + i);
    frame[24] = cpu_.reg(UC_ARM_REG_FPSCR);
    frame[25] = 0;
  }
  std::memcpy(memory_.ram_at(frame_sp), frame, words * 4);

  const uint32_t vtor = board_.scb().reg(sim::Scb::VTOR);
  const uint32_t vector = memory_.read_word(vtor + 4u * static_cast<uint32_t>(number));
  const bool to_thread = active_.empty();
  cpu_.set_reg(UC_ARM_REG_SP, frame_sp);
  cpu_.set_reg(UC_ARM_REG_LR,
               fp_frame ? (to_thread ? 0xFFFFFFE9u : 0xFFFFFFE1u) : (to_thread ? 0xFFFFFFF9u : 0xFFFFFFF1u));
  cpu_.set_reg(UC_ARM_REG_CONTROL, control & ~kControlFpca);
  cpu_.set_ipsr(static_cast<uint32_t>(number));
  active_.push_back(Active{number, priority});
  board_.set_active_exception(number);
  if (static_cast<size_t>(number) < taken_.size()) {
    ++taken_[static_cast<size_t>(number)];
    ++taken_total_;
  }
  if (!(vector & 1u) || vector == 0) {
    // A vector without the Thumb bit faults at once (INVSTATE).
    return escalate("exception " + std::to_string(number) + " has vector " + hex(vector) + ", not a Thumb code address",
                    vector, cycle);
  }
  return resume(vector & ~1u);
}

ExceptionOutcome ExceptionModel::exception_return(uint32_t exc_return, uint64_t cycle) {
  const bool valid = (exc_return | 0x10u) == 0xFFFFFFF1u || (exc_return | 0x10u) == 0xFFFFFFF9u;
  const bool to_thread = (exc_return & 8u) != 0;
  if (active_.empty() || !valid || to_thread != (active_.size() == 1))
    return escalate("exception return with " + hex(exc_return) + " that does not match the active exceptions",
                    exc_return, cycle);
  const bool fp_frame = !(exc_return & 0x10u);
  const uint32_t words = fp_frame ? kExtendedFrameWords : kBasicFrameWords;
  const uint32_t sp = cpu_.reg(UC_ARM_REG_SP);
  if (!MemoryMap::in_ram(sp, words * 4))
    return lockup("exception return: the frame at " + hex(sp) + " lies outside RAM", sp);
  uint32_t frame[kExtendedFrameWords];
  std::memcpy(frame, memory_.ram_at(sp), words * 4);
  for (size_t i = 0; i < std::size(kStackedCore); ++i) cpu_.set_reg(kStackedCore[i], frame[i]);
  if (fp_frame) {
    for (int i = 0; i < 16; ++i) cpu_.set_reg(UC_ARM_REG_S0 + i, frame[8 + i]);
    cpu_.set_reg(UC_ARM_REG_FPSCR, frame[24]);
  }
  uint32_t new_sp = sp + words * 4;
  if (frame[7] & kXpsrRealigned) new_sp += 4;
  active_.pop_back();
  const int now_active = active_.empty() ? 0 : active_.back().number;
  board_.set_active_exception(now_active);
  cpu_.set_reg(UC_ARM_REG_SP, new_sp);
  const uint32_t control = cpu_.reg(UC_ARM_REG_CONTROL);
  cpu_.set_reg(UC_ARM_REG_CONTROL, fp_frame ? (control | kControlFpca) : (control & ~kControlFpca));
  cpu_.set_reg(UC_ARM_REG_APSR, frame[7] & 0xF80F0000u);  // N, Z, C, V, Q and GE
  cpu_.set_ipsr(static_cast<uint32_t>(now_active));
  ExceptionOutcome o = resume(frame[6] & ~1u);
  o.returned = true;
  return o;
}

ExceptionOutcome ExceptionModel::escalate(const std::string& what, uint32_t pc, uint64_t cycle) {
  faults_.push_back(FaultRecord{what, pc, cycle});
  for (const Active& a : active_) {
    if (a.number == kHardFault || a.number == kNmi)
      return lockup("lockup: " + what + " inside " + (a.number == kHardFault ? "HardFault" : "NMI") + " handling, at " +
                        image_.describe(pc),
                    pc);
  }
  return enter(kHardFault, -1, pc, cycle);
}

ExceptionOutcome ExceptionModel::usage_fault(const std::string& what, uint32_t ufsr_bit, uint32_t pc, uint64_t cycle) {
  const int priority = board_.scb().priority(kUsageFault);
  const bool active =
      std::any_of(active_.begin(), active_.end(), [](const Active& a) { return a.number == kUsageFault; });
  const bool taken = board_.scb().usage_fault_enabled() && !active && can_preempt(priority);
  board_.scb().record_fault(1u << ufsr_bit, !taken);
  if (!taken) return escalate(what, pc, cycle);
  faults_.push_back(FaultRecord{what, pc, cycle});
  return enter(kUsageFault, priority, pc, cycle);
}

}  // namespace emu
