#include "emulator.h"

#include <algorithm>
#include <utility>

#include "gdb/gdb_server.h"
#include "hex.h"
#include "sim/core.h"

namespace emu {
namespace {

constexpr uint64_t kLookInterval = 4096;  // cycles between two looks at the board at most

// The IT state lives in xPSR bits 26:25 and 15:10 (the engine's ITSTATE
// register cannot be read in this version).
constexpr uint32_t kXpsrItState = 0x0600FC00u;

EmuOptions checked(EmuOptions options) {
  if (options.cycles_per_instruction == 0) throw CpuError("cycles per instruction must be at least 1");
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
      bridge_(board_, timing_, memory_, image_, *this, options_.trace_bus ? options_.trace : nullptr),
      fast_forward_(cpu_, memory_, timing_, board_, exceptions_, recent_, bridge_, options_),
      watches_(image_, cpu_, timing_, exceptions_, options_) {
  memory_.map(bridge_.stack_page(), bridge_.peripherals(), bridge_.ppb());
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
  timing_.start_block(address, size, exceptions_.in_handler());
  if (gdb_ && gdb_->halt_before_block(address)) {
    pause_before_block(address, Pause::Halt);
    return;
  }
  recent_.push(address);
  const WatchHit hit = watches_.block_started(address, recent_.previous());
  if (hit.call_entered) fast_forward_.forget_head();
  if (hit.stop != StopReason::None) stop_before_block(address, hit.stop, hit.text);
  if (pause_ != Pause::None) return;

  if (const std::optional<std::string> violation = fpu_.check_block(recent_.previous())) {
    pending_fault_ = *violation;
    fault_status_ = fault_status_of_denied_coprocessor();
    pause_before_block(address, Pause::Fault);
    return;
  }
  if (fast_forward_.at_loop_head(address)) look_at_ = timing_.cycles();
  if (timing_.cycles() >= look_at_) look(address);
}

void Emulator::look(uint32_t address) {
  timing_.sync_board();
  if (gdb_) gdb_->poll();
  fast_forward_.look(address);
  if (board_.stop_requested()) {
    stop_before_block(address);
    return;
  }
  if (options_.max_instructions && timing_.instructions() >= options_.max_instructions) {
    stop_before_block(address, StopReason::InstructionLimit,
                      "limit: " + std::to_string(options_.max_instructions) + " instructions");
    return;
  }
  uint64_t next = board_.cycles_to_next_event();
  if (!skip_exception_check_) {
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
  if (write) {
    fast_forward_.peripheral_write();
    fpu_.written(address);
  } else {
    fast_forward_.peripheral_read(address, value);
  }
  look_at_ = timing_.cycles();  // the access may have changed what is pending or due
  if (board_.stop_requested()) pause(Pause::Stop);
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
  if (outcome.lockup)
    set_stop(StopReason::Lockup, outcome.text, outcome.pc);
  else
    resume_pc_ = outcome.pc;
}

void Emulator::escalate(const std::string& what, uint32_t pc) {
  follow(exceptions_.escalate(what, pc, timing_.cycles()));
  if (exceptions_.faults().total() >= kFaultStormLimit)
    set_stop(StopReason::FaultStorm,
             "fault storm: " + std::to_string(exceptions_.faults().total()) + " faults, the latest " + what, pc);
}

std::string Emulator::registers_text() const {
  return emu::registers_text(cpu_, stop_.reason != StopReason::None ? stop_.pc : resume_pc_, image_);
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
    const uc_err err = uc_emu_start(cpu_.uc(), resume_pc_ | 1u, 0, 0, 0);
    // The last block that started has run to its end unless a hook
    // stopped the engine before it began (and dropped it).
    timing_.charge_held();

    if (err != UC_ERR_OK && pause_ != Pause::Return) {
      const uint32_t pc = fault_pc_ != 0xFFFFFFFFu ? fault_pc_ : cpu_.reg(UC_ARM_REG_PC);
      fault_pc_ = 0xFFFFFFFFu;
      fault_status_ = fault_status_of_engine_error(err, std::exchange(fault_address_, std::nullopt));
      escalate(engine_error_text(err, pending_fault_, pc, image_), pc);
      continue;
    }
    switch (pause_) {
      case Pause::None:
        // The engine ended without a hook asking (should not happen).
        set_stop(StopReason::Lockup, "the engine stopped by itself at " + image_.describe(cpu_.reg(UC_ARM_REG_PC)),
                 cpu_.reg(UC_ARM_REG_PC));
        break;
      case Pause::Stop:
        if (stop_.reason == StopReason::None) {
          timing_.sync_board();
          const sim::StopState& s = board_.stop_state();
          set_stop(s.kind == sim::StopKind::ModelError ? StopReason::ModelError : StopReason::Limit,
                   s.text.empty() ? "stopped" : s.text, resume_pc_);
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
