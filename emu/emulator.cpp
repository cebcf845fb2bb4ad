#include "emulator.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "sim/core.h"

namespace emu {
namespace {

// The memory map the image is checked against when it is read.
using elf::kFlashBase;
using elf::kFlashSize;
using elf::kRamBase;
using elf::kRamSize;

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kPeriphBase = 0x40000000, kPeriphSize = 0x20000000;
constexpr uint32_t kPpbBase = 0xE0000000, kPpbSize = 0x00100000;
constexpr uint64_t kCheckInterval = 4096;  // cycles between two looks at the board at most
constexpr uint32_t kStackPage = 0x1000;

// Watch flags, per halfword of flash.
constexpr uint8_t kWatchCall = 1;    // entry of a profiled or traced function
constexpr uint8_t kWatchPark = 2;    // inside an endless-stop function
constexpr uint8_t kWatchMain = 4;    // entry of main
constexpr uint8_t kWatchReturn = 8;  // main's return point
constexpr uint8_t kWatchBreak = 16;  // entry of a break_at function

const char* const kParkSymbols[] = {"Error_Handler",    "HardFault_Handler",  "NMI_Handler",    "MemManage_Handler",
                                    "BusFault_Handler", "UsageFault_Handler", "Default_Handler"};
const char* const kTracedCalls[] = {"_write", "_sbrk", "_fstat", "_isatty", "_read", "_close", "_lseek"};

std::string hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08" PRIx32, v);
  return b;
}

bool is_32bit_thumb(uint16_t first) { return (first >> 11) >= 0x1D; }

}  // namespace

const char* stop_reason_name(StopReason r) {
  switch (r) {
    case StopReason::None: return "none";
    case StopReason::Limit: return "limit";
    case StopReason::Park: return "park";
    case StopReason::MainReturned: return "main returned";
    case StopReason::Lockup: return "lockup";
    case StopReason::ModelError: return "model error";
    case StopReason::InstructionLimit: return "instruction limit";
    case StopReason::Breakpoint: return "breakpoint";
  }
  return "?";
}

Emulator::Emulator(const elf::ElfImage& image, sim::Board& board, EmuOptions options)
    : image_(image), board_(board), options_(std::move(options)) {
  if (options_.cycles_per_instruction == 0) throw CpuError("cycles per instruction must be at least 1");
  // Flash and RAM in one page-aligned host block.
  const size_t total = kFlashSize + kRamSize + kPage;
  memory_ = std::make_unique<uint8_t[]>(total);
  uint8_t* base = memory_.get();
  base += (kPage - (reinterpret_cast<uintptr_t>(base) & (kPage - 1))) & (kPage - 1);
  flash_ = base;
  ram_ = base + kFlashSize;
  std::memcpy(flash_, image_.flash().data(), kFlashSize);
  block_count_.assign(kFlashSize / 2, 0);
  block_size_.assign(kFlashSize / 2, 0);
  watch_.assign(kFlashSize / 2, 0);
  map_memory();
  build_watch_table();
}

Emulator::~Emulator() = default;

void Emulator::map_memory() {
  // Flash at its address and aliased at 0 (boot from main flash); the core
  // cannot write it.
  cpu_.map_ptr(kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash_);
  cpu_.map_ptr(0, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash_);
  // The top page of RAM, where the stack lives, goes through callbacks onto
  // the same host memory: in this engine version every store to plain RAM
  // takes a slow path (several times the cost of a callback), and the
  // firmware's busy-wait loop stores to the stack in every iteration.
  cpu_.map_ptr(kRamBase, kRamSize - kStackPage, UC_PROT_ALL, ram_);
  Cpu::check(uc_mmio_map(cpu_.uc(), kRamBase + kRamSize - kStackPage, kStackPage, &Emulator::stack_read, this,
                         &Emulator::stack_write, this),
             "mapping the stack page");
  Cpu::check(uc_mmio_map(cpu_.uc(), kPeriphBase, kPeriphSize, &Emulator::mmio_read, this, &Emulator::mmio_write, this),
             "mapping the peripheral region");
  Cpu::check(uc_mmio_map(cpu_.uc(), kPpbBase, kPpbSize, &Emulator::scs_read, this, &Emulator::scs_write, this),
             "mapping the system control space");
  Cpu::check(
      uc_hook_add(cpu_.uc(), &hooks_[0], UC_HOOK_BLOCK, reinterpret_cast<void*>(&Emulator::block_hook), this, 1, 0),
      "adding the block hook");
  Cpu::check(
      uc_hook_add(cpu_.uc(), &hooks_[1], UC_HOOK_INTR, reinterpret_cast<void*>(&Emulator::intr_hook), this, 1, 0),
      "adding the exception hook");
  Cpu::check(uc_hook_add(cpu_.uc(), &hooks_[2], UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Emulator::invalid_hook),
                         this, 1, 0),
             "adding the invalid-access hook");
  // Stores to RAM below the stack page are counted (stores to the stack
  // page are counted by its callback), so that a polling loop that writes
  // nothing is recognised without comparing RAM.
  Cpu::check(uc_hook_add(cpu_.uc(), &hooks_[3], UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Emulator::ram_write_hook),
                         this, kRamBase, kRamBase + kRamSize - kStackPage - 1),
             "adding the RAM write hook");
  if (options_.trace_bus) {
    // The engine's PC is not kept exact inside a block; for the bus trace a
    // hook on every instruction records where each access comes from.
    Cpu::check(uc_hook_add(cpu_.uc(), &trace_hooks_[0], UC_HOOK_CODE, reinterpret_cast<void*>(&Emulator::insn_hook),
                           this, 1, 0),
               "adding the bus trace hook");
  }
  // No exit address: runs end only when a hook stops them.
  Cpu::check(uc_ctl_exits_enable(cpu_.uc()), "enabling exits");
}

void Emulator::build_watch_table() {
  auto flag_range = [&](uint32_t start, uint32_t size, uint8_t flag) {
    for (uint32_t a = start; a < start + std::max<uint32_t>(size, 2); a += 2)
      if (a - kFlashBase < kFlashSize) watch_[(a - kFlashBase) / 2] |= flag;
  };
  for (const char* name : kParkSymbols) {
    const elf::Symbol* s = image_.find(name);
    if (!s) continue;
    uint32_t size = s->size;
    if (size == 0) {  // an assembler label: up to the next symbol
      const elf::Symbol* next = nullptr;
      for (const elf::Symbol& o : image_.symbols())
        if (o.address > s->address && (!next || o.address < next->address)) next = &o;
      size = next ? std::min<uint32_t>(next->address - s->address, 64) : 2;
    }
    flag_range(s->address, size, kWatchPark);
    park_ranges_.push_back({s->address, std::max<uint32_t>(size, 2), name});
  }
  if (auto m = image_.address_of("main")) {
    main_entry_ = *m;
    flag_range(*m, 2, kWatchMain);
  }
  auto watch_call = [&](const std::string& name, bool traced, int profile_index) {
    const elf::Symbol* s = image_.find(name);
    if (!s || !s->function) return false;
    for (size_t i = 0; i < watched_addr_.size(); ++i) {
      if (watched_addr_[i] == s->address) {
        watched_[i].traced |= traced;
        if (profile_index >= 0) watched_[i].profile_index = profile_index;
        return true;
      }
    }
    watched_.push_back(Watched{name, traced, profile_index});
    watched_addr_.push_back(s->address);
    flag_range(s->address, 2, kWatchCall);
    return true;
  };
  for (const std::string& name : options_.profile) {
    const int index = static_cast<int>(profile_.size());
    if (!watch_call(name, false, index)) throw CpuError("--profile: no function '" + name + "' in " + image_.path());
    ProfileEntry e;
    e.name = name;
    profile_.push_back(e);
  }
  for (const char* name : kTracedCalls) watch_call(name, true, -1);
  for (const std::string& name : options_.break_at) {
    const elf::Symbol* s = image_.find(name);
    if (!s) throw CpuError("break: no symbol '" + name + "' in " + image_.path());
    flag_range(s->address, 2, kWatchBreak);
  }
}

void Emulator::reset() {
  // RAM holds the fill pattern (power-up contents are arbitrary).
  for (uint32_t i = 0; i < kRamSize; i += 4) std::memcpy(ram_ + i, &options_.ram_fill, 4);
  const uint32_t sp = image_.initial_sp();
  const uint32_t pc = image_.reset_vector();
  cpu_.set_reg(UC_ARM_REG_MSP, sp);
  cpu_.set_reg(UC_ARM_REG_SP, sp);
  cpu_.set_reg(UC_ARM_REG_LR, 0xFFFFFFFFu);
  cpu_.set_reg(UC_ARM_REG_PRIMASK, 0);
  cpu_.set_reg(UC_ARM_REG_CONTROL, 0);
  resume_pc_ = pc & ~1u;
  check_at_ = 0;
}

bool Emulator::read_memory(uint32_t address, void* out, size_t size) const {
  if (address - kRamBase < kRamSize && size <= kRamSize - (address - kRamBase)) {
    std::memcpy(out, ram_ + (address - kRamBase), size);
    return true;
  }
  return uc_mem_read(cpu_.uc(), address, out, size) == UC_ERR_OK;
}

uint32_t Emulator::read_word(uint32_t address) const {
  uint32_t v = 0;
  if (address - kRamBase <= kRamSize - 4)
    std::memcpy(&v, ram_ + (address - kRamBase), 4);
  else if (address - kFlashBase <= kFlashSize - 4)
    std::memcpy(&v, flash_ + (address - kFlashBase), 4);
  else if (address <= kFlashSize - 4)
    std::memcpy(&v, flash_ + address, 4);  // boot alias
  return v;
}

// --- time and blocks ------------------------------------------------------

uint32_t Emulator::count_instructions(uint32_t addr, uint32_t size) {
  const uint32_t off = addr - kFlashBase;
  const uint32_t phys = off < kFlashSize ? off : (addr < kFlashSize ? addr : UINT32_MAX);
  if (phys != UINT32_MAX && size < 0x10000) {
    const uint32_t idx = phys / 2;
    if (block_size_[idx] == size && block_count_[idx]) return block_count_[idx];
    uint32_t n = 0;
    for (uint32_t p = phys; p < phys + size && p + 1 < kFlashSize;) {
      uint16_t hw;
      std::memcpy(&hw, flash_ + p, 2);
      p += is_32bit_thumb(hw) ? 4 : 2;
      ++n;
    }
    block_size_[idx] = static_cast<uint16_t>(size);
    block_count_[idx] = static_cast<uint16_t>(n);
    return n;
  }
  // Code outside flash (RAM): decode from the engine's memory.
  uint32_t n = 0;
  for (uint32_t p = addr; p < addr + size;) {
    uint16_t hw = 0;
    if (uc_mem_read(cpu_.uc(), p, &hw, 2) != UC_ERR_OK) break;
    p += is_32bit_thumb(hw) ? 4 : 2;
    ++n;
  }
  return n;
}

void Emulator::block_hook(uc_engine*, uint64_t addr, uint32_t size, void* self) {
  static_cast<Emulator*>(self)->on_block(static_cast<uint32_t>(addr), size);
}

void Emulator::on_block(uint32_t addr, uint32_t size) {
  // The previous block ran to its end.
  instructions_ += held_count_;
  cycles_ += static_cast<uint64_t>(held_count_) * options_.cycles_per_instruction;
  if (held_in_handler_) handler_instructions_ += held_count_;
  held_count_ = count_instructions(addr, size);
  held_in_handler_ = !active_.empty();

  ring_[ring_pos_++ % kRing] = addr;
  const uint32_t off = addr - kFlashBase;
  const uint8_t flags = off < kFlashSize ? watch_[off / 2] : 0;
  if (flags) on_watch(addr, flags);
  if (addr == return_watch_) on_return_point(addr);
  last_block_ = addr;
  if (pause_ != Pause::None) return;

  if (fpu_watch_ && (cpu_.reg(UC_ARM_REG_CONTROL) & 4u)) {
    // A floating-point instruction has run (CONTROL.FPCA is set by the first
    // one since reset or exception entry).
    if (!cpacr_at_first_fp_) cpacr_at_first_fp_ = board_.scb().reg(sim::Scb::CPACR);
    if (!board_.scb().fpu_enabled()) {
      const uint32_t at = ring_[(ring_pos_ + kRing - 2) % kRing];
      const std::string text = "floating-point instruction in the block at " + hex32(at) + " (" + image_.describe(at) +
                               ") while CPACR " + hex32(board_.scb().reg(sim::Scb::CPACR)) + " denies CP10/CP11 access";
      if (!fpu_violation_) fpu_violation_ = text;
      // On the chip this is a usage fault (NOCP), escalated to HardFault.
      held_count_ = 0;
      pending_fault_ = text;
      resume_pc_ = addr;
      pause(Pause::Fault);
      return;
    }
    fpu_watch_ = false;
  }
  if (addr == loop_head_) {
    loop_hit_ = true;
    check_at_ = cycles_;
  }
  if (cycles_ >= check_at_) slow_path(addr);
}

void Emulator::sync_board() {
  const uint64_t now = board_.cycles();
  if (cycles_ > now) board_.advance_cycles(cycles_ - now);
}

void Emulator::pause(Pause why) {
  if (pause_ == Pause::None) pause_ = why;
  uc_emu_stop(cpu_.uc());
}

void Emulator::slow_path(uint32_t addr) {
  sync_board();
  if (after_read_) {
    after_read_ = false;
    if (options_.fast_forward && active_.empty()) poll_visit(addr);
  }
  if (options_.fast_forward && active_.empty()) {
    constexpr uint64_t kStale = 4000;
    if (loop_hit_) {
      // A loop found from the recent blocks (one that reads no peripheral,
      // such as a wait on the millisecond tick): visit its head.
      loop_hit_ = false;
      if (poll_visit(addr)) {
        loop_misses_ = 0;
      } else if (++loop_misses_ >= 4) {
        // Changes in every iteration: not a wait (a tick costs a wait up to
        // three misses: the event, the iteration it interrupts and the next,
        // which sees its effect). Look again later.
        loop_head_ = 0xFFFFFFFFu;
        loop_misses_ = 0;
        loop_cooldown_until_ = cycles_ + 1'000'000;
      }
    } else if (loop_head_ != 0xFFFFFFFFu && cycles_ - poll_.cycle_at_head > kStale) {
      loop_head_ = 0xFFFFFFFFu;
    } else if (loop_head_ == 0xFFFFFFFFu && cycles_ >= loop_cooldown_until_ && ring_pos_ >= kRing &&
               (poll_.head == 0xFFFFFFFFu || cycles_ - poll_.cycle_at_head > kStale)) {
      // The last blocks repeat with a short period ending at this block.
      for (uint64_t p = 1; p <= 8; ++p) {
        bool periodic = true;
        for (uint64_t i = 0; i + p < kRing && periodic; ++i)
          periodic = ring_[(ring_pos_ - 1 - i) % kRing] == ring_[(ring_pos_ - 1 - i - p) % kRing];
        if (periodic) {
          loop_head_ = addr;
          loop_misses_ = 0;
          poll_reset(addr);
          break;
        }
      }
    }
  }
  if (board_.stop_requested()) {
    held_count_ = 0;  // this block does not run
    resume_pc_ = addr;
    pause(Pause::Stop);
    return;
  }
  if (options_.max_instructions && instructions_ >= options_.max_instructions) {
    held_count_ = 0;
    resume_pc_ = addr;
    set_stop(StopReason::InstructionLimit, "limit: " + std::to_string(options_.max_instructions) + " instructions",
             addr);
    pause(Pause::Stop);
    return;
  }
  uint64_t next = board_.cycles_to_next_event();
  if (!skip_exception_check_) {
    if (auto p = board_.pending_exception()) {
      if (can_take(p->priority)) {
        held_count_ = 0;
        resume_pc_ = addr;
        pause(Pause::Exception);
        return;
      }
      next = 0;  // masked: look again at every block until it can be taken
    }
  }
  skip_exception_check_ = false;
  check_at_ = cycles_ + std::clamp<uint64_t>(next, 1, kCheckInterval);
}

// --- watched calls and stops ----------------------------------------------

void Emulator::on_watch(uint32_t addr, uint8_t flags) {
  if (flags & kWatchPark) {
    // A branch to itself inside an endless-stop function: the firmware has
    // parked there for good.
    if (addr == last_block_ && park_since_ == UINT64_MAX) park_since_ = cycles_;
    if (addr == last_block_ && cycles_ - park_since_ >= options_.park_grace_cycles) {
      std::string name = hex32(addr);
      for (const ParkRange& r : park_ranges_)
        if (addr - r.start < r.size) name = r.name;
      std::string text = "stopped in " + name;
      if (!faults_.empty() && name != "Error_Handler") text += " after " + faults_.back().text;
      held_count_ = 0;
      resume_pc_ = addr;
      set_stop(StopReason::Park, text, addr);
      pause(Pause::Stop);
      return;
    }
  }
  if (flags & kWatchBreak) {
    if (addr == resume_break_) {
      resume_break_ = 0xFFFFFFFFu;
    } else {
      held_count_ = 0;
      resume_pc_ = addr;
      resume_break_ = addr;
      set_stop(StopReason::Breakpoint, "entered " + image_.describe(addr), addr);
      pause(Pause::Stop);
      return;
    }
  }
  if ((flags & kWatchMain) && addr == main_entry_ && !main_entered_) {
    main_entered_ = true;
    main_return_ = cpu_.reg(UC_ARM_REG_LR) & ~1u;
    if (main_return_ - kFlashBase < kFlashSize) watch_[(main_return_ - kFlashBase) / 2] |= kWatchReturn;
  }
  if ((flags & kWatchReturn) && addr == main_return_ && main_entered_) {
    held_count_ = 0;
    resume_pc_ = addr;
    set_stop(StopReason::MainReturned, "main returned to " + image_.describe(addr), addr);
    pause(Pause::Stop);
    return;
  }
  if (flags & kWatchCall) {
    for (size_t i = 0; i < watched_addr_.size(); ++i) {
      if (watched_addr_[i] != addr) continue;
      const Watched& w = watched_[i];
      Frame f{};
      f.watched = i;
      f.return_addr = cpu_.reg(UC_ARM_REG_LR) & ~1u;
      f.sp = cpu_.reg(UC_ARM_REG_SP);
      f.thread_instructions_at_entry = instructions_ - handler_instructions_;
      f.call_record = SIZE_MAX;
      if (w.traced) {
        CallRecord r{};
        r.name = w.name;
        r.args[0] = cpu_.reg(UC_ARM_REG_R0);
        r.args[1] = cpu_.reg(UC_ARM_REG_R1);
        r.args[2] = cpu_.reg(UC_ARM_REG_R2);
        r.cycle = cycles_;
        sync_board();
        r.time_ps = board_.now_ps();
        f.call_record = calls_.size();
        calls_.push_back(r);
      }
      if (w.profile_index >= 0) ++profile_[static_cast<size_t>(w.profile_index)].calls;
      poll_.head = 0xFFFFFFFFu;  // a watched call inside a loop keeps it from being skipped
      frames_.push_back(f);
      return_watch_ = f.return_addr;
      break;
    }
  }
}

void Emulator::on_return_point(uint32_t addr) {
  // Close every watched call that returns here (a tail call shares the
  // return point with its caller).
  while (!frames_.empty() && frames_.back().return_addr == addr) {
    const Frame f = frames_.back();
    if (cpu_.reg(UC_ARM_REG_SP) < f.sp) break;  // a deeper call reached the same address
    frames_.pop_back();
    const Watched& w = watched_[f.watched];
    if (w.profile_index >= 0) {
      ProfileEntry& e = profile_[static_cast<size_t>(w.profile_index)];
      const uint64_t n = instructions_ - handler_instructions_ - f.thread_instructions_at_entry;
      e.instructions += n;
      e.max_per_call = std::max(e.max_per_call, n);
      e.min_per_call = e.calls == 1 ? n : std::min(e.min_per_call, n);
    }
    if (f.call_record != SIZE_MAX) {
      CallRecord& r = calls_[f.call_record];
      r.result = cpu_.reg(UC_ARM_REG_R0);
      if (options_.trace_calls && options_.trace) {
        sync_board();
        std::fprintf(options_.trace, "call t=%.9f s: %s(", static_cast<double>(r.time_ps) * 1e-12, r.name.c_str());
        if (r.name == "_write" || r.name == "_read")
          std::fprintf(options_.trace, "%" PRId32 ", %s, %" PRId32 ")", static_cast<int32_t>(r.args[0]),
                       hex32(r.args[1]).c_str(), static_cast<int32_t>(r.args[2]));
        else if (r.name == "_sbrk")
          std::fprintf(options_.trace, "%" PRId32 ")", static_cast<int32_t>(r.args[0]));
        else
          std::fprintf(options_.trace, "%" PRId32 ")", static_cast<int32_t>(r.args[0]));
        if (r.name == "_sbrk")
          std::fprintf(options_.trace, " = %s\n", hex32(*r.result).c_str());
        else
          std::fprintf(options_.trace, " = %" PRId32 "\n", static_cast<int32_t>(*r.result));
      }
    }
  }
  return_watch_ = frames_.empty() ? 0xFFFFFFFFu : frames_.back().return_addr;
}

void Emulator::set_stop(StopReason reason, const std::string& text, uint32_t pc) {
  if (stop_.reason != StopReason::None) return;
  stop_.reason = reason;
  stop_.text = text;
  stop_.pc = pc;
  stop_.where = image_.describe(pc);
}

// --- peripherals ----------------------------------------------------------

uint64_t Emulator::mmio_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
  auto* e = static_cast<Emulator*>(self);
  return e->bus_read(kPeriphBase + static_cast<uint32_t>(offset), size);
}
void Emulator::mmio_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  static_cast<Emulator*>(self)->bus_write(kPeriphBase + static_cast<uint32_t>(offset), size,
                                          static_cast<uint32_t>(value));
}
uint64_t Emulator::scs_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
  return static_cast<Emulator*>(self)->bus_read(kPpbBase + static_cast<uint32_t>(offset), size);
}
void Emulator::scs_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  static_cast<Emulator*>(self)->bus_write(kPpbBase + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
}

uint64_t Emulator::stack_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
  auto* e = static_cast<Emulator*>(self);
  uint64_t v = 0;
  if (offset + size <= kStackPage && size <= 8) std::memcpy(&v, e->ram_ + (kRamSize - kStackPage) + offset, size);
  return v;
}

void Emulator::insn_hook(uc_engine*, uint64_t addr, uint32_t, void* self) {
  static_cast<Emulator*>(self)->insn_pc_ = static_cast<uint32_t>(addr);
}

bool Emulator::ram_write_hook(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) {
  ++static_cast<Emulator*>(self)->ram_writes_;
  return true;
}

void Emulator::stack_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  auto* e = static_cast<Emulator*>(self);
  ++e->stack_writes_;
  if (offset + size <= kStackPage && size <= 8) std::memcpy(e->ram_ + (kRamSize - kStackPage) + offset, &value, size);
}

uint32_t Emulator::bus_read(uint32_t addr, unsigned size) {
  sync_board();
  const uint32_t v = board_.read(addr, size);
  if (options_.trace_bus && options_.trace) {
    const uint32_t pc = insn_pc_;
    std::fprintf(options_.trace, "bus %s pc=%s (%s): read  %-14s %s = %s\n", board_.time_text().c_str(),
                 hex32(pc).c_str(), image_.describe(pc).c_str(), board_.register_name(addr).c_str(),
                 hex32(addr).c_str(), hex32(v).c_str());
  }
  if (poll_.reads.size() < 64)
    poll_.reads.emplace_back(addr, v);
  else
    poll_.head = 0xFFFFFFFFu;
  after_read_ = true;
  check_at_ = cycles_;  // the access may have changed what is pending or due
  if (board_.stop_requested()) pause(Pause::Stop);
  return v;
}

void Emulator::bus_write(uint32_t addr, unsigned size, uint32_t value) {
  sync_board();
  if (options_.trace_bus && options_.trace) {
    const uint32_t pc = insn_pc_;
    std::fprintf(options_.trace, "bus %s pc=%s (%s): write %-14s %s = %s\n", board_.time_text().c_str(),
                 hex32(pc).c_str(), image_.describe(pc).c_str(), board_.register_name(addr).c_str(),
                 hex32(addr).c_str(), hex32(value).c_str());
  }
  if (fpu_watch_ && addr - sim::Scb::kBase < 0x100 && !board_.scb().fpu_enabled() &&
      (cpu_.reg(UC_ARM_REG_CONTROL) & 4u)) {
    // Floating point ran earlier in this block, before this write to the SCB.
    const uint32_t at = last_block_;
    const std::string text = "floating-point instruction in the block at " + hex32(at) + " (" + image_.describe(at) +
                             ") while CPACR " + hex32(board_.scb().reg(sim::Scb::CPACR)) + " denies CP10/CP11 access";
    if (!fpu_violation_) fpu_violation_ = text;
    if (!cpacr_at_first_fp_) cpacr_at_first_fp_ = board_.scb().reg(sim::Scb::CPACR);
    pending_fault_ = text;
    resume_pc_ = at;
    pause(Pause::Fault);
    return;  // the fault comes first: this write does not happen
  }
  board_.write(addr, value, size);
  poll_.writes = true;
  if (addr - sim::Scb::kBase < 0x100) fpu_watch_ = !board_.scb().fpu_enabled() || !cpacr_at_first_fp_;
  check_at_ = cycles_;
  if (board_.stop_requested()) pause(Pause::Stop);
}

// --- exceptions -----------------------------------------------------------

int Emulator::execution_priority() const {
  int prio = 256;
  const unsigned group = board_.scb().priority_group();
  const int mask = static_cast<int>(0xFFu << (group + 1)) & 0xFF;
  for (const Active& a : active_) prio = std::min(prio, a.priority < 0 ? a.priority : (a.priority & mask));
  const uint32_t basepri = cpu_.reg(UC_ARM_REG_BASEPRI) & 0xF0u;
  if (basepri) prio = std::min(prio, static_cast<int>(basepri) & mask);
  if (cpu_.reg(UC_ARM_REG_PRIMASK) & 1u) prio = std::min(prio, 0);
  return prio;
}

bool Emulator::can_take(int priority) const {
  const unsigned group = board_.scb().priority_group();
  const int mask = static_cast<int>(0xFFu << (group + 1)) & 0xFF;
  return (priority & mask) < execution_priority();
}

bool Emulator::enter_exception(int number, int priority, uint32_t return_pc) {
  const uint32_t control = cpu_.reg(UC_ARM_REG_CONTROL);
  if (active_.empty() && (control & 2u)) {
    set_stop(StopReason::Lockup,
             "exception " + std::to_string(number) + " taken on the process stack, which this emulator does not model",
             return_pc);
    return false;
  }
  const bool fp_frame = control & 4u;
  const uint32_t words = fp_frame ? 26 : 8;
  const uint32_t sp = cpu_.reg(UC_ARM_REG_SP);
  const uint32_t frame_sp = (sp - words * 4) & ~7u;
  const bool realigned = ((sp - words * 4) & 4u) != 0;
  if (frame_sp < kRamBase || frame_sp + words * 4 > kRamBase + kRamSize) {
    set_stop(StopReason::Lockup,
             "stack overflow: the exception frame of exception " + std::to_string(number) + " at " + hex32(frame_sp) +
                 " lies outside RAM",
             return_pc);
    return false;
  }
  uint32_t frame[26] = {};
  static const int core[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
  for (int i = 0; i < 6; ++i) frame[i] = cpu_.reg(core[i]);
  frame[6] = return_pc & ~1u;
  const uint32_t xpsr = cpu_.reg(UC_ARM_REG_XPSR);
  frame[7] = (xpsr & ~(1u << 9)) | (realigned ? (1u << 9) : 0u) | (1u << 24);
  if (fp_frame) {
    for (int i = 0; i < 16; ++i) frame[8 + i] = cpu_.reg(UC_ARM_REG_S0 + i);
    frame[24] = cpu_.reg(UC_ARM_REG_FPSCR);
    frame[25] = 0;
  }
  std::memcpy(ram_ + (frame_sp - kRamBase), frame, words * 4);

  const uint32_t vtor = board_.scb().reg(sim::Scb::VTOR);
  const uint32_t vector = read_word(vtor + 4u * static_cast<uint32_t>(number));
  const bool in_thread = active_.empty();
  cpu_.set_reg(UC_ARM_REG_SP, frame_sp);
  cpu_.set_reg(UC_ARM_REG_LR,
               fp_frame ? (in_thread ? 0xFFFFFFE9u : 0xFFFFFFE1u) : (in_thread ? 0xFFFFFFF9u : 0xFFFFFFF1u));
  cpu_.set_reg(UC_ARM_REG_CONTROL, control & ~4u);
  cpu_.set_ipsr(static_cast<uint32_t>(number));
  active_.push_back(Active{number, priority});
  board_.set_active_exception(number);
  if (static_cast<size_t>(number) < exceptions_taken_.size()) ++exceptions_taken_[static_cast<size_t>(number)];
  if (!(vector & 1u) || vector == 0) {
    // A vector without the Thumb bit faults at once (INVSTATE).
    escalate_fault(
        "exception " + std::to_string(number) + " has vector " + hex32(vector) + ", not a Thumb code address", vector);
    return stop_.reason == StopReason::None;
  }
  resume_pc_ = vector & ~1u;
  return true;
}

void Emulator::exception_return(uint32_t exc_return) {
  const bool valid = (exc_return | 0x10u) == 0xFFFFFFF1u || (exc_return | 0x10u) == 0xFFFFFFF9u;
  if (active_.empty() || !valid || ((exc_return & 8u) != 0) != (active_.size() == 1)) {
    escalate_fault("exception return with " + hex32(exc_return) + " that does not match the active exceptions",
                   exc_return);
    return;
  }
  const bool fp_frame = !(exc_return & 0x10u);
  const uint32_t words = fp_frame ? 26 : 8;
  const uint32_t sp = cpu_.reg(UC_ARM_REG_SP);
  if (sp < kRamBase || sp + words * 4 > kRamBase + kRamSize) {
    set_stop(StopReason::Lockup, "exception return: the frame at " + hex32(sp) + " lies outside RAM", sp);
    return;
  }
  uint32_t frame[26];
  std::memcpy(frame, ram_ + (sp - kRamBase), words * 4);
  static const int core[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
  for (int i = 0; i < 6; ++i) cpu_.set_reg(core[i], frame[i]);
  if (fp_frame) {
    for (int i = 0; i < 16; ++i) cpu_.set_reg(UC_ARM_REG_S0 + i, frame[8 + i]);
    cpu_.set_reg(UC_ARM_REG_FPSCR, frame[24]);
  }
  uint32_t new_sp = sp + words * 4;
  if (frame[7] & (1u << 9)) new_sp += 4;
  active_.pop_back();
  const int now_active = active_.empty() ? 0 : active_.back().number;
  board_.set_active_exception(now_active);
  cpu_.set_reg(UC_ARM_REG_SP, new_sp);
  const uint32_t control = cpu_.reg(UC_ARM_REG_CONTROL);
  cpu_.set_reg(UC_ARM_REG_CONTROL, fp_frame ? (control | 4u) : (control & ~4u));
  cpu_.set_reg(UC_ARM_REG_APSR, frame[7] & 0xF80F0000u);
  cpu_.set_ipsr(static_cast<uint32_t>(now_active));
  resume_pc_ = frame[6] & ~1u;
  // A pending exception may be taken straight away (tail-chaining).
  check_at_ = cycles_;
}

void Emulator::escalate_fault(const std::string& what, uint32_t pc) {
  FaultRecord r{what, pc, cycles_};
  faults_.push_back(r);
  for (const Active& a : active_) {
    if (a.number == 3 || a.number == 2) {
      set_stop(StopReason::Lockup,
               "lockup: " + what + " inside " + (a.number == 3 ? "HardFault" : "NMI") + " handling, at " +
                   image_.describe(pc),
               pc);
      return;
    }
  }
  // Nothing enables the configurable fault handlers: every fault is a
  // HardFault (priority -1).
  enter_exception(3, -1, pc);
}

std::string Emulator::fault_text(uc_err err, uint32_t pc) const {
  std::string base;
  switch (err) {
    case UC_ERR_INSN_INVALID: base = "undefined instruction"; break;
    case UC_ERR_READ_UNMAPPED: base = "read of unmapped memory"; break;
    case UC_ERR_WRITE_UNMAPPED: base = "write to unmapped memory"; break;
    case UC_ERR_FETCH_UNMAPPED: base = "instruction fetch from unmapped memory"; break;
    case UC_ERR_WRITE_PROT: base = "write to read-only memory"; break;
    case UC_ERR_READ_PROT: base = "read of protected memory"; break;
    case UC_ERR_FETCH_PROT: base = "instruction fetch from non-executable memory"; break;
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED: base = "unaligned access"; break;
    default: base = uc_strerror(err); break;
  }
  if (!pending_fault_.empty()) base += " (" + pending_fault_ + ")";
  // The engine reports the start of the block that faulted, not the
  // instruction itself.
  return base + " in the block at " + hex32(pc) + " (" + image_.describe(pc) + ")";
}

void Emulator::intr_hook(uc_engine*, uint32_t intno, void* self) {
  auto* e = static_cast<Emulator*>(self);
  const uint32_t pc = e->cpu_.reg(UC_ARM_REG_PC);
  if (pc >= 0xFFFFFF00u && !e->active_.empty()) {
    // Branch to an EXC_RETURN value in handler mode.
    e->resume_pc_ = pc | 1u;
    e->pause(Pause::Return);
    return;
  }
  switch (intno) {
    case 1: e->pending_fault_ = "undefined instruction"; break;
    case 2: e->pending_fault_ = "SVC"; break;
    case 3: e->pending_fault_ = "instruction fetch fault"; break;
    case 4: e->pending_fault_ = "data access fault"; break;
    case 7: e->pending_fault_ = "breakpoint (BKPT) with no debugger attached"; break;
    case 17: e->pending_fault_ = "coprocessor access denied"; break;
    case 18: e->pending_fault_ = "invalid state (Thumb bit clear)"; break;
    case 22: e->pending_fault_ = "unaligned access"; break;
    default: e->pending_fault_ = "processor exception " + std::to_string(intno); break;
  }
  e->resume_pc_ = pc;
  e->pause(intno == 2 ? Pause::Exception : Pause::Fault);
  if (intno == 2) e->pending_fault_ = "SVC";
}

bool Emulator::invalid_hook(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t, void* self) {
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
      std::string(what) + " of " + std::to_string(size) + " bytes at " + hex32(static_cast<uint32_t>(addr));
  e->fault_pc_ = e->cpu_.reg(UC_ARM_REG_PC);
  return false;  // the engine stops with the matching error
}

// --- run ------------------------------------------------------------------

const StopInfo& Emulator::run() {
  if (!started_) {
    reset();
    started_ = true;
  } else if (stop_.reason == StopReason::Breakpoint) {
    stop_ = StopInfo{};
  }
  while (stop_.reason == StopReason::None) {
    pause_ = Pause::None;
    pending_fault_.clear();
    held_count_ = 0;
    const uint32_t start = resume_pc_;
    const uc_err err = uc_emu_start(cpu_.uc(), start | 1u, 0, 0, 0);
    // The last block that started has run to its end unless a hook
    // stopped it before it began (held_count_ is cleared then).
    instructions_ += held_count_;
    cycles_ += static_cast<uint64_t>(held_count_) * options_.cycles_per_instruction;
    if (held_in_handler_) handler_instructions_ += held_count_;
    held_count_ = 0;

    if (err != UC_ERR_OK && pause_ != Pause::Return) {
      const uint32_t pc = fault_pc_ != 0xFFFFFFFFu ? fault_pc_ : cpu_.reg(UC_ARM_REG_PC);
      fault_pc_ = 0xFFFFFFFFu;
      const std::string text = fault_text(err, pc);
      escalate_fault(text, pc);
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
          sync_board();
          const sim::StopState& s = board_.stop_state();
          set_stop(s.kind == sim::StopKind::ModelError ? StopReason::ModelError : StopReason::Limit,
                   s.text.empty() ? "stopped" : s.text, resume_pc_);
        }
        break;
      case Pause::Exception: {
        if (pending_fault_ == "SVC") {
          // SVC: taken at once, returning past the instruction.
          enter_exception(11, board_.scb().priority(11), cpu_.reg(UC_ARM_REG_PC));
          break;
        }
        // The IT state lives in xPSR bits 26:25 and 15:10 (the engine's
        // ITSTATE register cannot be read in this version).
        if (cpu_.reg(UC_ARM_REG_XPSR) & 0x0600FC00u) {
          // Inside an IT block: take it at the next boundary outside.
          skip_exception_check_ = true;
          check_at_ = cycles_;
          break;
        }
        sync_board();
        const auto p = board_.pending_exception();
        if (p && can_take(p->priority)) {
          board_.acknowledge_exception(p->number);
          enter_exception(p->number, p->priority, resume_pc_);
        }
        break;
      }
      case Pause::Return: exception_return(resume_pc_); break;
      case Pause::Fault: {
        const uint32_t pc = resume_pc_;
        escalate_fault(pending_fault_ + " at " + hex32(pc) + " (" + image_.describe(pc) + ")", pc);
        break;
      }
    }
  }
  sync_board();
  return stop_;
}

// --- fast-forward of polling loops ------------------------------------------

uint64_t Emulator::exceptions_total() const {
  uint64_t n = 0;
  for (uint64_t c : exceptions_taken_) n += c;
  return n;
}

void Emulator::poll_reset(uint32_t addr) {
  poll_.head = addr;
  poll_.cycle_at_head = cycles_;
  poll_.instructions_at_head = instructions_;
  poll_.exceptions_at_head = exceptions_total();
  poll_.last_cycles = 0;
  poll_.event_at = 0;
  poll_.reads.clear();
  poll_.last_reads.clear();
  poll_.writes = false;
  poll_.ram_valid = false;
  poll_.stack_valid = false;
  poll_.ram_writes_at_head = ram_writes_;
  poll_.stack_writes_at_head = stack_writes_;
}

bool Emulator::poll_visit(uint32_t addr) {
  constexpr uint64_t kMaxIteration = 4000;  // cycles: longer loops are not polls
  if (addr != poll_.head) {
    // A read elsewhere in the same iteration keeps the head; otherwise this
    // block becomes the new candidate.
    if (poll_.head == 0xFFFFFFFFu || cycles_ - poll_.cycle_at_head > kMaxIteration) poll_reset(addr);
    return true;
  }
  const bool first_visit = poll_.last_cycles == 0;
  static const int ids[kPollRegs] = {
      UC_ARM_REG_R0,      UC_ARM_REG_R1,    UC_ARM_REG_R2,  UC_ARM_REG_R3,   UC_ARM_REG_R4,      UC_ARM_REG_R5,
      UC_ARM_REG_R6,      UC_ARM_REG_R7,    UC_ARM_REG_R8,  UC_ARM_REG_R9,   UC_ARM_REG_R10,     UC_ARM_REG_R11,
      UC_ARM_REG_R12,     UC_ARM_REG_SP,    UC_ARM_REG_LR,  UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI,
      UC_ARM_REG_CONTROL, UC_ARM_REG_FPSCR, UC_ARM_REG_S0,  UC_ARM_REG_S1,   UC_ARM_REG_S2,      UC_ARM_REG_S3,
      UC_ARM_REG_S4,      UC_ARM_REG_S5,    UC_ARM_REG_S6,  UC_ARM_REG_S7,   UC_ARM_REG_S8,      UC_ARM_REG_S9,
      UC_ARM_REG_S10,     UC_ARM_REG_S11,   UC_ARM_REG_S12, UC_ARM_REG_S13,  UC_ARM_REG_S14,     UC_ARM_REG_S15,
      UC_ARM_REG_S16,     UC_ARM_REG_S17,   UC_ARM_REG_S18, UC_ARM_REG_S19,  UC_ARM_REG_S20,     UC_ARM_REG_S21,
      UC_ARM_REG_S22,     UC_ARM_REG_S23,   UC_ARM_REG_S24, UC_ARM_REG_S25,  UC_ARM_REG_S26,     UC_ARM_REG_S27,
      UC_ARM_REG_S28,     UC_ARM_REG_S29,   UC_ARM_REG_S30, UC_ARM_REG_S31,  UC_ARM_REG_MSP,     UC_ARM_REG_PSP};
  uint32_t regs[kPollRegs] = {};
  void* ptrs[kPollRegs];
  for (int i = 0; i < kPollRegs; ++i) ptrs[i] = &regs[i];
  uc_reg_read_batch(cpu_.uc(), const_cast<int*>(ids), ptrs, kPollRegs);

  const uint64_t n_cycles = cycles_ - poll_.cycle_at_head;
  const uint64_t n_instr = instructions_ - poll_.instructions_at_head;
  // The board's next event, as an absolute cycle: unchanged since the last
  // visit means no event ran during the iteration (one may run after the
  // iteration's last read, and the next read would see it).
  const uint64_t to_event = board_.cycles_to_next_event();
  const uint64_t event_at = to_event == sim::kNever ? sim::kNever : cycles_ + to_event;
  const bool same = event_at == poll_.event_at && n_cycles == poll_.last_cycles && n_instr == poll_.last_instructions &&
                    !poll_.writes && exceptions_total() == poll_.exceptions_at_head &&
                    poll_.reads == poll_.last_reads && std::memcmp(regs, poll_.regs, sizeof regs) == 0;
  bool skip = false;
  const bool ram_written = ram_writes_ != poll_.ram_writes_at_head;
  const bool stack_written = stack_writes_ != poll_.stack_writes_at_head;
  if (!same) {
    poll_.ram_valid = false;
  } else if (!ram_written && !stack_written) {
    skip = true;  // nothing stored: RAM is unchanged
  } else if (!ram_written) {
    // Only the stack page was stored to: compare that page alone.
    const uint8_t* page = ram_ + (kRamSize - kStackPage);
    if (poll_.stack_valid && std::memcmp(poll_.stack.data(), page, kStackPage) == 0) skip = true;
    poll_.stack.assign(page, page + kStackPage);
    poll_.stack_valid = true;
  } else if (poll_.backoff) {
    --poll_.backoff;
  } else if (!poll_.ram_valid) {
    poll_.ram.assign(ram_, ram_ + kRamSize);
    poll_.ram_valid = true;
  } else if (std::memcmp(poll_.ram.data(), ram_, kRamSize) == 0) {
    skip = true;  // one whole iteration changed nothing but the time
  } else {
    poll_.ram_valid = false;
    poll_.backoff = 64;
  }

  if (skip && n_cycles > 0) {
    // Iteration j of k skipped ones reads at most n_cycles - 1 cycles after
    // it starts; all those reads must come before the next event.
    uint64_t room = to_event;
    const uint64_t now = board_.now_ps();
    if (options_.time_limit_ps)
      room = std::min(room, now >= options_.time_limit_ps ? 0 : board_.cycles_for_ps(options_.time_limit_ps - now));
    // An injected fault that starts later changes what the models answer
    // without an event of its own.
    for (const sim::Fault& f : board_.faults().all())
      if (f.from_ps > now) room = std::min(room, board_.cycles_for_ps(f.from_ps - now));
    uint64_t k = room == sim::kNever ? 0 : room / n_cycles;
    if (k > 0) --k;  // keep one iteration before the event to run for real
    if (options_.max_instructions) {
      const uint64_t left = options_.max_instructions > instructions_ ? options_.max_instructions - instructions_ : 0;
      k = std::min(k, n_instr ? left / n_instr : 0);
    }
    if (k > 0) {
      cycles_ += k * n_cycles;
      instructions_ += k * n_instr;
      skipped_cycles_ += k * n_cycles;
      sync_board();
      poll_.ram_valid = false;
      poll_.stack_valid = false;
    }
  }
  poll_.ram_writes_at_head = ram_writes_;
  poll_.stack_writes_at_head = stack_writes_;
  poll_.cycle_at_head = cycles_;
  poll_.instructions_at_head = instructions_;
  poll_.exceptions_at_head = exceptions_total();
  poll_.last_cycles = n_cycles;
  poll_.last_instructions = n_instr;
  poll_.event_at = cycles_ + board_.cycles_to_next_event();
  if (board_.cycles_to_next_event() == sim::kNever) poll_.event_at = sim::kNever;
  std::memcpy(poll_.regs, regs, sizeof regs);
  poll_.last_reads.swap(poll_.reads);
  poll_.reads.clear();
  poll_.writes = false;
  return same || first_visit;
}

// --- reports ----------------------------------------------------------------

std::vector<ProfileEntry> Emulator::profile() const {
  // Calls still running (main, or where the run stopped) count what they
  // have executed so far.
  std::vector<ProfileEntry> out = profile_;
  for (const Frame& f : frames_) {
    const Watched& w = watched_[f.watched];
    if (w.profile_index >= 0)
      out[static_cast<size_t>(w.profile_index)].instructions +=
          instructions_ - handler_instructions_ - f.thread_instructions_at_entry;
  }
  return out;
}

uint32_t Emulator::stack_low_water() const {
  // Lowest word between the heap break and the top of RAM that no longer
  // holds the fill pattern.
  uint32_t from = heap_break();
  if (from < kRamBase || from >= kRamBase + kRamSize) {
    const auto end = image_.address_of("_end");
    from = end ? *end : kRamBase;
  }
  from = (from + 3u) & ~3u;
  for (uint32_t a = from; a < kRamBase + kRamSize; a += 4) {
    uint32_t v;
    std::memcpy(&v, ram_ + (a - kRamBase), 4);
    if (v != options_.ram_fill) return a;
  }
  return kRamBase + kRamSize;
}

uint32_t Emulator::heap_break() const {
  const elf::Symbol* s = image_.find("__sbrk_heap_end");
  if (!s) return 0;
  uint32_t brk = read_word(s->address);
  if (brk == 0 || brk == options_.ram_fill) {
    // Never called: the heap starts at _end.
    if (auto end = image_.address_of("_end")) return *end;
    return 0;
  }
  return brk;
}

std::string Emulator::registers_text() const {
  static const std::pair<const char*, int> regs[] = {
      {"r0", UC_ARM_REG_R0},           {"r1", UC_ARM_REG_R1},          {"r2", UC_ARM_REG_R2},
      {"r3", UC_ARM_REG_R3},           {"r4", UC_ARM_REG_R4},          {"r5", UC_ARM_REG_R5},
      {"r6", UC_ARM_REG_R6},           {"r7", UC_ARM_REG_R7},          {"r8", UC_ARM_REG_R8},
      {"r9", UC_ARM_REG_R9},           {"r10", UC_ARM_REG_R10},        {"r11", UC_ARM_REG_R11},
      {"r12", UC_ARM_REG_R12},         {"sp", UC_ARM_REG_SP},          {"lr", UC_ARM_REG_LR},
      {"pc", UC_ARM_REG_PC},           {"xpsr", UC_ARM_REG_XPSR},      {"primask", UC_ARM_REG_PRIMASK},
      {"basepri", UC_ARM_REG_BASEPRI}, {"control", UC_ARM_REG_CONTROL}};
  std::string out;
  int col = 0;
  for (const auto& [name, id] : regs) {
    char b[40];
    uint32_t v = cpu_.reg(id);
    if (id == UC_ARM_REG_PC) v = stop_.reason != StopReason::None ? stop_.pc : resume_pc_;
    std::snprintf(b, sizeof b, "%8s %08" PRIx32, name, v);
    out += b;
    if (++col % 4 == 0) out += "\n";
  }
  if (col % 4) out += "\n";
  return out;
}

std::string Emulator::recent_blocks_text() const {
  std::string out;
  const uint64_t n = std::min<uint64_t>(ring_pos_, kRing);
  for (uint64_t i = ring_pos_ - n; i < ring_pos_; ++i) {
    const uint32_t a = ring_[i % kRing];
    out += "  " + hex32(a) + " " + image_.describe(a) + "\n";
  }
  return out;
}

}  // namespace emu
