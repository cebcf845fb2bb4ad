/*
 * Builds the text printed at the end of a run from the final state of the emulator and the board.
 * run_report puts the pieces in a fixed order: an optional summary, the stop line, registers and
 * call chain for an abnormal stop, then the fault log and the blocks that ran last. The pieces are
 * string builders that share no state; each reads the emulator, the CPU or the image it is handed.
 * Places in code are named through the image's symbols, and where_text adds source lines.
 */
#include "stop_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "emulator.h"
#include "fault_status.h"
#include "hex.h"
#include "memory_map.h"
#include "source_lines.h"
#include "stack_trace.h"
#include "sim/accelerometer.h"
#include "sim/board.h"
#include "sim/core.h"

namespace emu {
namespace {

using text::hex;

// printf into a std::string.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  // The first call only measures the length, the second writes. A negative result (an encoding
  // error) gives an empty string. The size passed is one more than the string's because snprintf
  // also writes a terminating zero, which lands on the string's own terminator.
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

std::string summary_text(const Emulator& e, sim::Board& board, double wall_s) {
  const double t = board.seconds();
  std::string out = format("vibrane-emu: board time %.6f s (%" PRIu64 " cycles, %" PRIu64 " instructions, %" PRIu64
                           " cycles fast-forwarded, %" PRIu64 " in accelerated loops), %" PRIu64 " samples, %" PRIu64
                           " console lines; %.2f board s per wall s\n",
                           t, board.cycles(), e.instructions(), e.fast_forwarded_cycles(), e.accelerated_cycles(),
                           board.accelerometer().samples(), board.console_lines(), wall_s > 0 ? t / wall_s : 0.0);
  // Zero stands for unknown in low and for no heap in brk. The clamps below keep the unsigned
  // differences from wrapping: a low mark of 0x2001FF00 under a top of 0x20020000 gives 256 bytes
  // used, and a mark at or above the top gives 0.
  const uint32_t low = e.stack_low_water();
  const uint32_t top = e.image().initial_sp();
  const uint32_t brk = e.heap_break();
  const auto end = e.image().address_of("_end");
  if (low)
    out += "vibrane-emu: stack deepest at " + hex(low) + " (" + std::to_string(top > low ? top - low : 0) +
           " bytes used); ";
  else
    out += "vibrane-emu: stack depth unknown (the heap start _end is missing or outside RAM); ";
  if (brk)
    out += "heap break " + hex(brk) + " (" + std::to_string(end && brk >= *end ? brk - *end : 0) + " bytes of heap)\n";
  else
    out += "no heap\n";
  // The instruction total includes calls still running, but min and max cover returned calls only.
  // A function entered once and never left therefore shows a real average beside a min and max of
  // 0.
  for (const ProfileEntry& p : e.profile())
    out += format("vibrane-emu: profile %s: %" PRIu64 " calls, %" PRIu64 " instructions (%.1f per call, min %" PRIu64
                  ", max %" PRIu64 ")\n",
                  p.name.c_str(), p.calls, p.instructions,
                  p.calls ? static_cast<double>(p.instructions) / static_cast<double>(p.calls) : 0.0, p.min_per_call,
                  p.max_per_call);
  if (board.error_count())
    out += format("vibrane-emu: %u model error%s reported\n", board.error_count(), board.error_count() == 1 ? "" : "s");
  return out;
}

// "Error_Handler+0x2 at /src/Core/Src/main.c:312": the symbol, then the
// source line where the image has one.
std::string code_place(const elf::ElfImage& image, const elf::SourceLines& lines, uint32_t address) {
  std::string out = image.describe(address);
  if (const std::optional<std::string> line = lines.at(address)) out += " at " + *line;
  return out;
}

// Where the run stopped: pc and lr with their source lines, and the
// return addresses on the stack (the callers, nearest first).
std::string where_text(const Emulator& e, uint32_t pc) {
  const elf::ElfImage& image = e.image();
  const elf::SourceLines lines(image.path());
  std::string out = "vibrane-emu: pc " + hex(pc) + " " + code_place(image, lines, pc);
  const uint32_t lr = e.reg(UC_ARM_REG_LR);
  // The unsigned subtraction checks both ends of flash at once: an lr below the base wraps to a
  // large number and fails. Stepping back 2 bytes lands in the call itself, in the second half of
  // a 4-byte BL or at the start of a 2-byte BLX, so the place shown is the call's and not the next
  // statement's.
  if ((lr & ~1u) - kFlashBase < kFlashSize)
    out += "; lr " + hex(lr) + " " + code_place(image, lines, (lr & ~1u) - 2);  // the call's line
  out += lines.available() ? "\n" : " (no debugging information in the image: no source lines)\n";
  const uint32_t sp = e.reg(UC_ARM_REG_SP);
  const std::vector<StackReturn> returns = stack_return_addresses(e, sp);
  if (returns.empty()) return out + "vibrane-emu: no return address on the stack from sp " + hex(sp) + "\n";
  out += "vibrane-emu: return addresses on the stack from sp " + hex(sp) + ":\n";
  // The Thumb bit is put back for display, since StackReturn holds the address without it; the
  // place is again looked up 2 bytes earlier, inside the call.
  for (const StackReturn& r : returns)
    out += "  sp+" + hex(r.slot - sp, 1) + " " + hex(r.address | 1u) + " " + code_place(image, lines, r.address - 2) +
           "\n";
  return out;
}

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
    case StopReason::FaultStorm: return "fault storm";
  }
  return "?";
}

bool stopped_for_good(StopReason reason) {
  return reason == StopReason::Park || reason == StopReason::MainReturned || reason == StopReason::Lockup;
}

std::string RecentBlocks::text(const elf::ElfImage& image) const {
  std::string out;
  const uint64_t n = std::min<uint64_t>(count_, kSize);
  // back(0) is the newest block, so counting down from n - 1 prints the oldest first. After 40
  // pushes n is 32 and the first line is back(31), ring slot (40 - 1 - 31) % 32 = 8; with no
  // pushes the text is empty.
  for (uint64_t i = n; i-- > 0;) {
    const uint32_t a = back(i);
    out += "  " + hex(a) + " " + image.describe(a) + "\n";
  }
  return out;
}

std::string registers_text(const Cpu& cpu, uint32_t pc, const elf::ElfImage& image) {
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
    const uint32_t v = id == UC_ARM_REG_PC ? pc : cpu.reg(id);
    out += format("%8s %08" PRIx32, name, v);
    // A return address into code (not an EXC_RETURN value): where it returns to.
    const uint32_t code = v & ~1u;
    if (id == UC_ARM_REG_LR && code - kFlashBase < kFlashSize && image.symbol_at(code))
      out += " (" + image.describe(code) + ")";
    if (++col % 4 == 0) out += "\n";
  }
  // Twenty registers fill five rows exactly, so this newline matters only if the table's length
  // stops being a multiple of four.
  if (col % 4) out += "\n";
  return out;
}

std::string engine_error_text(uc_err err, const std::string& detail, uint32_t pc, const elf::ElfImage& image) {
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
  if (!detail.empty()) base += " (" + detail + ")";
  return base + " at " + image.address_and_name(pc);
}

// The numbers are the engine's own, not Cortex-M exception numbers: 3 is an instruction fetch
// fault here but HardFault in the vector table.
std::string interrupt_cause(uint32_t intno) {
  switch (intno) {
    case 1: return "undefined instruction";
    case 2: return "SVC";
    case 3: return "instruction fetch fault";
    case 4: return "data access fault";
    case 7: return "breakpoint (BKPT) with no debugger attached";
    case 17: return "coprocessor access denied";
    case 18: return "invalid state (Thumb bit clear)";
    case 22: return "unaligned access";
    default: return "processor exception " + std::to_string(intno);
  }
}

std::string run_report(const Emulator& e, sim::Board& board, double wall_seconds, bool summary) {
  std::string out = summary ? summary_text(e, board, wall_seconds) : "";
  const StopInfo& stop = e.stop();
  out += "vibrane-emu: " + stop.text + " (pc " + hex(stop.pc) + " " + stop.where + ", " + board.time_text() + ")\n";
  const bool abnormal = stopped_for_good(stop.reason) || stop.reason == StopReason::FaultStorm;
  if (abnormal) {
    out += e.registers_text();
    out += where_text(e, stop.pc);
  }
  // Faults are printed for any stop reason, so a run that handled a fault and later reached its
  // limit still shows it.
  if (!e.faults().empty()) {
    const FaultLog& faults = e.faults();
    for (size_t i = 0; i < faults.size(); ++i) {
      if (i == FaultLog::kFirst && faults.omitted())
        out += "vibrane-emu: ... " + std::to_string(faults.omitted()) + " more faults, counted only ...\n";
      out += "vibrane-emu: fault: " + faults[i].text + "\n";
    }
    if (faults.total() > 1) out += "vibrane-emu: " + std::to_string(faults.total()) + " faults in all\n";
    // What the fault status registers hold, as a debugger would read them.
    const sim::Scb& scb = board.scb();
    // Read as the run ends, so this is the state left at that point, not a copy taken at each
    // fault. The values are matched to FaultStatus's members by position, so their order here
    // matters.
    const FaultStatus held{scb.reg(sim::Scb::CFSR), scb.reg(sim::Scb::HFSR), scb.reg(sim::Scb::MMFAR),
                           scb.reg(sim::Scb::BFAR)};
    out += "vibrane-emu: fault status: " + fault_status_text(held) + "\n";
    out += "vibrane-emu: last blocks before the stop:\n" + e.recent_blocks_text();
  }
  if (e.fpu_violation()) out += "vibrane-emu: " + *e.fpu_violation() + "\n";
  return out;
}

}  // namespace emu
