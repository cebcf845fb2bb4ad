#include "emulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "gdb/gdb_server.h"
#include "hex.h"
#include "sim/core.h"
#include "sim/power.h"

namespace emu {
namespace {

constexpr uint64_t kLookInterval = 4096;  // cycles between two looks at the board at most

// The IT state lives in xPSR bits 26:25 and 15:10 (the engine's ITSTATE
// register cannot be read in this version).
constexpr uint32_t kXpsrItState = 0x0600FC00u;

EmuOptions checked(EmuOptions options) {
  if (options.cycles_per_instruction > 100) throw CpuError("cycles per instruction must be at most 100");
  return options;
}

}  // namespace

Emulator::Emulator(const elf::ElfImage& image, sim::Board& board, EmuOptions options)
    : image_(image),
      board_(board),
      options_(checked(std::move(options))),
      memory_(cpu_, image_, options_.ram_fill),
      timing_(cpu_, memory_, board_, options_.cycles_per_instruction),
      exceptions_(cpu_, memory_, board_, image_),
      fpu_(cpu_, board_, image_),
      bridge_(board_, timing_, image_, *this, options_.trace_bus ? options_.trace : nullptr),
      watches_(image_, cpu_, timing_, exceptions_, options_),
      fast_forward_(cpu_, memory_, timing_, board_, exceptions_, recent_, watches_, options_),
      precise_(cpu_, memory_, board_, image_),
      sleep_(timing_, board_, exceptions_),
      loop_acceleration_(cpu_, memory_, timing_, board_, exceptions_, watches_, options_) {
  memory_.map(bridge_.peripherals(), bridge_.ppb());
  board_.set_core_resets(true);  // warm_reset.cpp
  add_hooks();
  bridge_.add_hooks(cpu_);
  // No exit address: runs end only when a hook stops them.
  Cpu::check(uc_ctl_exits_enable(cpu_.uc()), "enabling exits");
  if (options_.gdb_port >= 0)
    gdb_ = std::make_unique<gdb::GdbServer>(*this, static_cast<uint16_t>(options_.gdb_port), options_.gdb_wait);
}

Emulator::~Emulator() = default;

bool Emulator::debug_breakpoint_in(uint32_t lo, uint32_t hi) const { return gdb_ && gdb_->any_breakpoint_in(lo, hi); }
bool Emulator::debug_watchpoint_set() const { return gdb_ && gdb_->any_watchpoint(); }

void Emulator::add_hooks() {
  Cpu::check(
      uc_hook_add(cpu_.uc(), &hooks_[0], UC_HOOK_BLOCK, reinterpret_cast<void*>(&Emulator::block_hook), this, 1, 0),
      "adding the block hook");
  Cpu::check(
      uc_hook_add(cpu_.uc(), &hooks_[1], UC_HOOK_INTR, reinterpret_cast<void*>(&Emulator::interrupt_hook), this, 1, 0),
      "adding the exception hook");
  Cpu::check(uc_hook_add(cpu_.uc(), &hooks_[2], UC_HOOK_MEM_INVALID,
                         reinterpret_cast<void*>(&Emulator::invalid_access_hook), this, 1, 0),
             "adding the invalid-access hook");
}

void Emulator::reset() {
  memory_.fill_ram();
  const uint32_t sp = image_.initial_sp();
  const uint32_t pc = image_.reset_vector();
  cpu_.set_reg(UC_ARM_REG_MSP, sp);
  cpu_.set_reg(UC_ARM_REG_SP, sp);
  cpu_.set_reg(UC_ARM_REG_LR, 0xFFFFFFFFu);
  cpu_.set_reg(UC_ARM_REG_PRIMASK, 0);
  cpu_.set_reg(UC_ARM_REG_CONTROL, 0);
  resume_pc_ = pc & ~1u;
  look_at_ = 0;
}

// --- engine hooks -----------------------------------------------------------

void Emulator::block_hook(uc_engine*, uint64_t address, uint32_t size, void* self) {
  static_cast<Emulator*>(self)->on_block(static_cast<uint32_t>(address), size);
}

void Emulator::on_block(uint32_t address, uint32_t size) {
  if (step_.active && !step_.started && address == step_.block) [[unlikely]] {
    // The first instructions of a block the checks already passed.
    step_.started = true;
    block_size_ = size;
    timing_.start_block(address, step_.bytes, exceptions_.in_handler());
    return;
  }
  uint8_t notes = timing_.start_block(address, size, exceptions_.in_handler());
  if (!notes && (notes = precise_.notes(address, size))) timing_.set_notes(address, size, notes);
  if (gdb_ && gdb_->halt_before_block(address)) [[unlikely]] {
    pause_before_block(address, Pause::Halt);
    return;
  }
  recent_.push(address);
  block_size_ = size;
  if (watches_.watched_at(address)) [[unlikely]]
    watched_block(address);
  if (pause_ != Pause::None) [[unlikely]]
    return;
  if (!precise_checks(address, size, notes)) [[unlikely]]
    return;
  if (fpu_.watching() && fpu_denied_before(address)) [[unlikely]]
    return;
  if (options_.loop_acceleration && loop_acceleration_.block_started(address, size)) look_at_ = timing_.cycles();
  if (fast_forward_.at_loop_head(address)) look_at_ = timing_.cycles();
  if (timing_.cycles() >= look_at_) look(address);
}

void Emulator::watched_block(uint32_t address) {
  const WatchHit hit = watches_.block_started(address, recent_.previous());
  if (hit.call_entered) fast_forward_.forget_head();
  if (hit.stop != StopReason::None) stop_before_block(address, hit.stop, hit.text);
}

bool Emulator::fpu_denied_before(uint32_t address) {
  const std::optional<std::string> violation = fpu_.check_block(recent_.previous());
  if (!violation) return false;
  pending_fault_ = *violation;
  fault_status_ = fault_status_of_denied_coprocessor();
  pause_before_block(address, Pause::Fault);
  return true;
}

bool Emulator::checks_at_block(uint32_t address, uint32_t size) {
  const uint64_t max = options_.max_instructions;
  // Instructions left before the limit (the held block has not run yet).
  const uint64_t done = timing_.instructions();
  const uint64_t left = max == 0 ? UINT64_MAX : (max > done ? max - done : 0);
  if (left == 0) {
    stop_before_block(address, StopReason::InstructionLimit, "limit: " + std::to_string(max) + " instructions");
    return false;
  }
  const BlockVerdict v = precise_.at_block(address, size);
  if (v.sends_event) sleep_.send_event();
  auto limit_step = [&] {
    step_ = Step{true, false, true, address, static_cast<uint32_t>(left), precise_.bytes_of(address, size, left)};
    pause_before_block(address, Pause::Step);
    return false;
  };
  switch (v.act) {
    case BlockVerdict::Act::Run: break;
    case BlockVerdict::Act::Fault:
      usage_fault_ = v.fault;
      pause_before_block(address, Pause::UsageFault);
      return false;
    case BlockVerdict::Act::Step:
      // The limit may fall before the instruction the step runs up to.
      if (left < v.steps) return limit_step();
      step_ = Step{true, false, false, address, v.steps, v.step_bytes};
      pause_before_block(address, Pause::Step);
      return false;
    case BlockVerdict::Act::Retranslate: pause_before_block(address, Pause::Retranslate); return false;
  }
  // The instruction limit falls inside this block: run up to it exactly.
  if (timing_.held_instructions() > left) return limit_step();
  return true;
}

void Emulator::look(uint32_t address) {
  timing_.sync_board();
  if (gdb_) gdb_->poll();
  fast_forward_.look(address);
  if (board_.stop_requested()) {
    stop_before_block(address);
    return;
  }
  if (board_.reset_requested()) {
    pause_before_block(address, Pause::WarmReset);
    return;
  }
  if (options_.max_instructions && timing_.instructions() >= options_.max_instructions) {
    stop_before_block(address, StopReason::InstructionLimit,
                      "limit: " + std::to_string(options_.max_instructions) + " instructions");
    return;
  }
  uint64_t next = board_.cycles_to_next_event();
  if (!skip_exception_check_ && board_.any_exception_pending()) {
    if (auto p = board_.pending_exception()) {
      if (exceptions_.can_preempt(p->priority)) {
        pause_before_block(address, Pause::Exception);
        return;
      }
      next = 0;  // masked: look again at every block until it can be taken
    }
  }
  skip_exception_check_ = false;
  look_at_ = timing_.cycles() + std::clamp<uint64_t>(next, 1, kLookInterval);
}

void Emulator::interrupt_hook(uc_engine*, uint32_t intno, void* self) {
  auto* e = static_cast<Emulator*>(self);
  const uint32_t pc = e->cpu_.reg(UC_ARM_REG_PC);
  if (pc >= 0xFFFFFF00u && e->exceptions_.in_handler()) {
    // Branch to an EXC_RETURN value in handler mode.
    e->resume_pc_ = pc | 1u;
    e->pause(Pause::Return);
    return;
  }
  constexpr uint32_t kSvc = 2;  // the engine's number for SVC
  e->pending_fault_ = interrupt_cause(intno);
  if (intno != kSvc) e->fault_status_ = fault_status_of_interrupt(intno);
  e->svc_raised_ = intno == kSvc;
  e->resume_pc_ = pc;
  e->pause(intno == kSvc ? Pause::Exception : Pause::Fault);
}

bool Emulator::invalid_access_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self) {
  auto* e = static_cast<Emulator*>(self);
  const char* what = "access";
  switch (type) {
    case UC_MEM_READ_UNMAPPED:
    case UC_MEM_READ_PROT: what = "read"; break;
    case UC_MEM_WRITE_UNMAPPED:
    case UC_MEM_WRITE_PROT: what = "write"; break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT: what = "fetch"; break;
    default: break;
  }
  e->pending_fault_ =
      std::string(what) + " of " + std::to_string(size) + " bytes at " + text::hex(static_cast<uint32_t>(address));
  e->fault_pc_ = e->cpu_.reg(UC_ARM_REG_PC);
  e->fault_address_ = static_cast<uint32_t>(address);
  e->fault_type_ = type;
  return false;  // the engine stops with the matching error
}

// --- peripheral accesses ------------------------------------------------------

bool Emulator::before_write(uint32_t address) {
  // Floating point ran earlier in this block, before this write to the SCB.
  const uint32_t block = recent_.newest();
  if (const std::optional<std::string> violation = fpu_.check_write(address, block)) {
    pending_fault_ = *violation;
    fault_status_ = fault_status_of_denied_coprocessor();
    resume_pc_ = block;
    pause(Pause::Fault);
    return false;
  }
  return true;
}

void Emulator::after_access(bool write, uint32_t address, uint32_t value) {
  loop_acceleration_.peripheral_access();
  // FLASH ACR and CPACR are read again after a write to them, or to the
  // SCB, whose AIRCR may reset the system.
  const bool scb = address - sim::Scb::kBase < sim::block_of(sim::BlockId::Scb).size;
  if (write && (scb || address - sim::Flash::kBase < sim::block_of(sim::BlockId::Flash).size)) timing_.flash_changed();
  if (write && scb) precise_.cpacr_changed();
  if (write) {
    fast_forward_.peripheral_write();
    fpu_.written(address);
  } else {
    fast_forward_.peripheral_read(address, value);
  }
  look_at_ = timing_.cycles();  // the access may have changed what is pending or due
  if (board_.stop_requested()) {
    // The engine's PC is the block's start: the instruction is the one
    // whose address is this access's.
    if (!access_pc_) access_pc_ = precise_.locate(recent_.newest(), block_size_, address, write);
    pause(Pause::Stop);
  }
}

// --- stops --------------------------------------------------------------------

void Emulator::pause(Pause why) {
  if (pause_ == Pause::None) pause_ = why;
  uc_emu_stop(cpu_.uc());
}

void Emulator::pause_before_block(uint32_t address, Pause why) {
  timing_.drop_held();
  resume_pc_ = address;
  pause(why);
}

void Emulator::stop_before_block(uint32_t address, StopReason reason, const std::string& text) {
  if (reason != StopReason::None) set_stop(reason, text, address);
  pause_before_block(address, Pause::Stop);
}

void Emulator::set_stop(StopReason reason, const std::string& text, uint32_t pc) {
  if (stop_.reason != StopReason::None) return;
  stop_.reason = reason;
  stop_.text = text;
  stop_.pc = pc;
  stop_.where = image_.describe(pc);
}

void Emulator::follow(const ExceptionOutcome& outcome) {
  sleep_.send_event();  // B1.5.18: exception entry and return set the event register
  if (outcome.lockup) {
    set_stop(StopReason::Lockup, outcome.text, outcome.pc);
    return;
  }
  resume_pc_ = outcome.pc;
  // Stacking or unstacking the frame takes the core's cycles too.
  if (options_.cycles_per_instruction == 0)
    timing_.charge_exception(outcome.returned ? CycleModel::kExceptionReturnCycles : CycleModel::kExceptionEntryCycles);
}

void Emulator::escalate(const std::string& what, uint32_t pc) {
  // The fault's status as the chip latches it, for the handler to read.
  board_.scb().latch_fault(fault_status_.cfsr, fault_status_.hfsr, fault_status_.mmfar, fault_status_.bfar);
  follow(exceptions_.escalate(what, pc, timing_.cycles()));
  if (exceptions_.faults().total() >= kFaultStormLimit)
    set_stop(StopReason::FaultStorm,
             "fault storm: " + std::to_string(exceptions_.faults().total()) + " faults, the latest " + what, pc);
}

std::string Emulator::registers_text() const {
  return emu::registers_text(cpu_, stop_.reason != StopReason::None ? stop_.pc : resume_pc_, image_);
}

// --- sleep and the stack page ---------------------------------------------------

bool Emulator::sleep_after(uint32_t pc, bool wait_for_event) {
  // T1 encodings WFI 0xBF30 and WFE 0xBF20, T2 0xF3AF 0x8003 and 0x8002;
  // the engine leaves the PC after the instruction.
  const uint16_t narrow = wait_for_event ? 0xBF20 : 0xBF30, wide = wait_for_event ? 0x8002 : 0x8003;
  uint16_t h[2] = {};
  const bool is_narrow = memory_.read(pc - 2, &h[1], 2) && h[1] == narrow;
  const bool is_wide = !is_narrow && memory_.read(pc - 4, h, 4) && h[0] == 0xF3AF && h[1] == wide;
  if (!is_narrow && !is_wide) return false;
  resume_pc_ = pc;
  if (wait_for_event && sleep_.take_event()) return true;
  const uint32_t at = pc - (is_narrow ? 2u : 4u);
  switch (sleep_.sleep(wait_for_event)) {
    case CoreSleep::Wake::Woken: look_at_ = timing_.cycles(); break;
    case CoreSleep::Wake::Stop: {
      const sim::StopState& s = board_.stop_state();
      set_stop(s.kind == sim::StopKind::ModelError ? StopReason::ModelError : StopReason::Limit,
               s.text.empty() ? "stopped" : s.text, pc);
      break;
    }
    case CoreSleep::Wake::Never:
      set_stop(StopReason::Park,
               std::string("asleep in ") + (wait_for_event ? "WFE" : "WFI") + " at " + image_.address_and_name(at) +
                   " with no wake-up source: no model event is scheduled and SysTick does not interrupt",
               at);
      break;
  }
  return true;
}

// --- the run loop -------------------------------------------------------------

const StopInfo& Emulator::run() {
  if (!started_) {
    reset();
    started_ = true;
    if (gdb_) gdb_->started();
  } else if (stop_.reason == StopReason::Breakpoint) {
    stop_ = StopInfo{};
  }
  while (stop_.reason == StopReason::None) {
    pause_ = Pause::None;
    pending_fault_.clear();
    svc_raised_ = false;
    timing_.drop_held();
    const Step step = step_;
    uint64_t step_exit = 0;
    if (step.active) {
      // An exit at the instruction the step ends before: the engine ends
      // the block's translation there and stops (its instruction count
      // would flush every translation when it is turned off again).
      step_exit = step.block + step.bytes;
      Cpu::check(uc_ctl_set_exits(cpu_.uc(), &step_exit, 1), "setting the step's exit");
      Cpu::check(uc_ctl_remove_cache(cpu_.uc(), step.block, step.block + block_size_), "dropping a translated block");
    }
    // The debugger or a reset may have written FLASH ACR or CPACR meanwhile.
    timing_.flash_changed();
    precise_.cpacr_changed();
    const uc_err err = uc_emu_start(cpu_.uc(), resume_pc_ | 1u, 0, 0, 0);
    // The last block that started has run to its end unless a hook
    // stopped the engine before it began (and dropped it), or one of its
    // instructions faulted: then those before it ran, not it nor the rest.
    const std::optional<PreciseFault> hook_fault = precise_.take_hook_fault();
    std::optional<uint32_t> fault_at;
    const bool data_fault = err != UC_ERR_OK && pause_ != Pause::Return && fault_pc_ != 0xFFFFFFFFu &&
                            fault_type_ != UC_MEM_FETCH_UNMAPPED && fault_type_ != UC_MEM_FETCH_PROT &&
                            fault_type_ != UC_MEM_FETCH;
    if (data_fault) {
      // The engine leaves its PC at the block's start; the registers are
      // those before the faulting instruction, which finds it.
      const bool write = fault_type_ == UC_MEM_WRITE_UNMAPPED || fault_type_ == UC_MEM_WRITE_PROT;
      fault_at = precise_.locate(recent_.newest(), block_size_, fault_address_.value_or(0), write);
    }
    if (hook_fault)
      timing_.charge_held_before(hook_fault->pc);
    else if (fault_at)
      timing_.charge_held_before(*fault_at);
    else
      timing_.charge_held();
    if (step.active) {
      step_ = Step{};
      Cpu::check(uc_ctl_set_exits(cpu_.uc(), &step_exit, 0), "clearing the step's exit");
      Cpu::check(uc_ctl_remove_cache(cpu_.uc(), step.block, step.block + 1), "dropping the cut block");
    }
    if (hook_fault) {
      // A code hook stopped the engine before an unaligned access.
      follow(exceptions_.usage_fault(hook_fault->text, hook_fault->ufsr_bit, hook_fault->pc, timing_.cycles()));
      continue;
    }
    if (step.active && err == UC_ERR_OK && pause_ == Pause::None && cpu_.reg(UC_ARM_REG_PC) == step_exit) {
      // The engine stopped at the step's exit: the PC is exact.
      resume_pc_ = cpu_.reg(UC_ARM_REG_PC);
      if (step.then_limit)
        set_stop(StopReason::InstructionLimit, "limit: " + std::to_string(options_.max_instructions) + " instructions",
                 resume_pc_);
      continue;
    }

    if (err != UC_ERR_OK && pause_ != Pause::Return) {
      if (err == UC_ERR_INSN_INVALID && sleep_after(cpu_.reg(UC_ARM_REG_PC), true)) continue;
      const uint32_t pc = fault_at.value_or(fault_pc_ != 0xFFFFFFFFu ? fault_pc_ : cpu_.reg(UC_ARM_REG_PC));
      fault_pc_ = 0xFFFFFFFFu;
      fault_status_ = fault_status_of_engine_error(err, std::exchange(fault_address_, std::nullopt));
      escalate(engine_error_text(err, pending_fault_, pc, image_), pc);
      continue;
    }
    switch (pause_) {
      case Pause::None:
        if (sleep_after(cpu_.reg(UC_ARM_REG_PC), false)) break;
        // The engine ended without a hook asking (should not happen).
        set_stop(StopReason::Lockup, "the engine stopped by itself at " + image_.describe(cpu_.reg(UC_ARM_REG_PC)),
                 cpu_.reg(UC_ARM_REG_PC));
        break;
      case Pause::UsageFault:
        if (usage_fault_.ufsr_bit == 19) fpu_.denied(usage_fault_.text);
        follow(exceptions_.usage_fault(usage_fault_.text, usage_fault_.ufsr_bit, usage_fault_.pc, timing_.cycles()));
        break;
      case Pause::Step: break;  // the next start runs up to the step's exit
      case Pause::Retranslate: precise_.retranslate(resume_pc_); break;
      case Pause::WarmReset: warm_reset(); break;
      case Pause::Stop:
        if (stop_.reason == StopReason::None) {
          timing_.sync_board();
          const sim::StopState& s = board_.stop_state();
          set_stop(s.kind == sim::StopKind::ModelError ? StopReason::ModelError : StopReason::Limit,
                   s.text.empty() ? "stopped" : s.text, access_pc_.value_or(resume_pc_));
        }
        break;
      case Pause::Exception: {
        if (svc_raised_) {
          // SVC: taken at once, returning past the instruction.
          follow(exceptions_.enter(ExceptionModel::kSvCall, board_.scb().priority(ExceptionModel::kSvCall),
                                   cpu_.reg(UC_ARM_REG_PC), timing_.cycles()));
          break;
        }
        if (cpu_.reg(UC_ARM_REG_XPSR) & kXpsrItState) {
          // Inside an IT block: take it at the next boundary outside.
          skip_exception_check_ = true;
          look_at_ = timing_.cycles();
          break;
        }
        timing_.sync_board();
        const auto p = board_.pending_exception();
        if (p && exceptions_.can_preempt(p->priority)) {
          board_.acknowledge_exception(p->number);
          follow(exceptions_.enter(p->number, p->priority, resume_pc_, timing_.cycles()));
        }
        break;
      }
      case Pause::Return: {
        const ExceptionOutcome outcome = exceptions_.exception_return(resume_pc_, timing_.cycles());
        if (outcome.returned) watches_.exception_returned();
        follow(outcome);
        if (outcome.returned) look_at_ = timing_.cycles();  // a pending exception may follow at once (tail-chaining)
        break;
      }
      case Pause::Fault: escalate(pending_fault_ + " at " + image_.address_and_name(resume_pc_), resume_pc_); break;
      case Pause::Halt:
        fast_forward_.forget_head();  // iterations before the halt do not pair with those after it
        gdb_->halted();
        break;
    }
    if (gdb_ && pause_ != Pause::Halt && pause_ != Pause::Stop) gdb_->control_transferred();
  }
  timing_.sync_board();
  if (gdb_) gdb_->run_ended();
  return stop_;
}

}  // namespace emu
