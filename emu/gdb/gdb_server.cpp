/*
 * Serves one debugger over the GDB remote protocol and decides when the emulated core stops for
 * it. While the core runs, the block check, the code and watch callbacks and the poll record a
 * reason in halt_. The run loop then calls halted(), which ends a step, reports the stop and
 * blocks in serve() until a packet resumes the core or the debugger leaves. dispatch() answers
 * each packet and says through Next which of these follows. The address to go on from is shared
 * with the emulator in resume_pc_, which resume() and register writes change.
 */
#include "gdb_server.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "emulator.h"
#include "sim/board_options.h"
#include "target_description.h"

namespace gdb {
namespace {

// Odd, so it never equals the address of a Thumb instruction, which is halfword-aligned.
constexpr uint32_t kNone = ~0u;
// GDB's own signal numbers in stop replies.
constexpr int kSigInt = 2, kSigTrap = 5, kSigBus = 10, kSigSegv = 11;
// The socket is looked at no more often than this (wall-clock time).
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Reading the clock costs time too, so poll() does it on one call in 256.
constexpr unsigned kLooksPerClockRead = 256;
// The largest memory read or write one packet may ask for.
constexpr uint32_t kMaxTransfer = 0x1000;

// The mask keeps the value to two digits, which the three-byte buffer holds with its terminator: 5
// gives "05".
std::string hex2(int v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02x", v & 0xFF);
  return b;
}

std::string hex_u32(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%" PRIx32, v);
  return b;
}

// "addr,length" (both hex) at the start of `text`; the rest after `end`.
bool parse_range(std::string_view text, char end, uint32_t& address, uint32_t& length, std::string_view& rest) {
  // With end ':', "20000000,4:aabb" gives address 0x20000000, length 4 and rest "aabb". With end 0
  // the length runs to the end of the text and rest is empty. The outputs are written only when
  // both numbers parse.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  size_t stop = end ? text.find(end, comma + 1) : text.size();
  if (stop == std::string_view::npos) return false;
  const auto a = parse_hex_u32(text.substr(0, comma));
  const auto l = parse_hex_u32(text.substr(comma + 1, stop - comma - 1));
  if (!a || !l) return false;
  address = *a;
  length = *l;
  rest = stop < text.size() ? text.substr(stop + 1) : std::string_view{};
  return true;
}

}  // namespace

// points_ keeps this as the context of its callbacks, so the server must stay where it was built;
// the deleted copy operations keep to that.
GdbServer::GdbServer(emu::Emulator& emulator, uint16_t port, bool wait)
    : emu_(emulator),
      connection_(port),
      points_(emulator.cpu_, &GdbServer::on_code, &GdbServer::on_watch, this),
      wait_(wait) {
  std::fprintf(stderr, "vibrane-emu: gdb server on 127.0.0.1:%u%s\n", static_cast<unsigned>(connection_.port()),
               wait ? " (halted at the reset vector until a debugger attaches)" : "");
  std::fflush(stderr);
}

// --- halts --------------------------------------------------------------------

void GdbServer::started() {
  if (!wait_) return;
  if (!connection_.accept_blocking()) throw emu::CpuError("--gdb: waiting for the debugger failed");
  // Attach makes halted() send no stop reply, because the debugger has not asked for anything yet.
  halt_ = Halt::Attach;
  halted();
}

bool GdbServer::halt_before_block(uint32_t address) {
  // on_code() compares with this to leave a block's first instruction to this function. Clearing
  // last_code_ lets a block that jumps back to its own start count as a new run of that
  // instruction.
  block_start_ = address;
  last_code_ = kNone;
  // A watchpoint hit, or a reason found by poll(), takes effect here at the next block.
  if (halt_ != Halt::None) return true;
  // The stepped instruction has run, or an exception moved control, so this block's start is where
  // the step ends.
  if (stepping_ && step_started_) {
    halt_ = Halt::Step;
    return true;
  }
  if (points_.breakpoint_at(address)) {
    // The pass is used up here, so the next arrival at the same address halts.
    if (pass_once_ == address) {
      pass_once_ = kNone;
    } else {
      halt_ = Halt::Breakpoint;
      return true;
    }
  }
  return false;
}

// Runs before the instruction at address. For a step from 0x100, the call for 0x100 sets
// step_started_ and returns; the call for 0x102 records Halt::Step and pauses. If 0x100 branches
// away instead, halt_before_block() ends the step at the target.
void GdbServer::on_code(uint32_t address, void* self) {
  auto* s = static_cast<GdbServer*>(self);
  // The step hook and a breakpoint's hook both call for the same instruction.
  if (address == s->last_code_ || s->halt_ != Halt::None) return;
  s->last_code_ = address;
  if (s->stepping_ && !s->step_started_) {
    s->step_started_ = true;
    return;
  }
  // The block hook decided for the first instruction of a block.
  if (address == s->block_start_) return;
  // Tested before breakpoints, so a step that lands on one is reported as a finished step.
  if (s->stepping_) {
    s->halt_ = Halt::Step;
  } else if (s->points_.breakpoint_at(address)) {
    if (s->pass_once_ == address) {
      s->pass_once_ = kNone;
      return;
    }
    s->halt_ = Halt::Breakpoint;
  } else {
    return;
  }
  // The instruction has not run yet, so execution must go on from its own address and not from the
  // next one.
  s->emu_.resume_pc_ = address;
  s->emu_.pause(emu::Emulator::Pause::Halt);
}

void GdbServer::on_watch(const WatchHit& hit, void* self) {
  auto* s = static_cast<GdbServer*>(self);
  // The first reason stands; a later hit in the same block must not replace the address that is
  // reported.
  if (s->halt_ != Halt::None) return;
  // The access is under way; the core halts before the next block.
  s->halt_ = Halt::Watch;
  s->watch_hit_ = hit;
}

void GdbServer::control_transferred() {
  // The stepped instruction may raise an exception and not complete. Marking it as begun lets the
  // next block check halt at the new PC, for example at the handler's first instruction.
  if (stepping_) step_started_ = true;
}

void GdbServer::poll() {
  // Wraparound of the unsigned counter does no harm, as 2^32 is a multiple of 256.
  if (++polls_ % kLooksPerClockRead) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_poll_ < kPollInterval) return;
  last_poll_ = now;
  if (!connection_.attached()) {
    // A debugger that connects to a running core finds it halted.
    if (connection_.accept_waiting() && halt_ == Halt::None) halt_ = Halt::Attach;
    return;
  }
  // Takes what has arrived without waiting. Packets received while the core runs are dropped; just
  // the interrupt has an effect.
  while (std::optional<Incoming> item = connection_.receive(false)) {
    if (item->kind == Incoming::Kind::Interrupt && halt_ == Halt::None) halt_ = Halt::Interrupt;
  }
  // The connection can close during the loop above; the points must then go, or they would halt a
  // core nobody can resume.
  if (!connection_.attached()) leave();
}

void GdbServer::halted() {
  emu_.timing_.sync_board();
  // A step is over at whatever halt comes first, even a watchpoint hit, so the hook on each
  // instruction goes now; resume() adds it again if asked.
  if (stepping_) {
    stepping_ = false;
    points_.set_stepping(false);
  }
  // With nobody to serve, the reason is cleared so that the next block check does not halt again.
  if (!connection_.attached()) {
    halt_ = Halt::None;
    return;
  }
  // A debugger that has just attached asks for the stop itself ('?').
  if (halt_ != Halt::Attach && !connection_.send(stop_reply())) {
    leave();
    return;
  }
  serve();
}

void GdbServer::run_ended() {
  if (!connection_.attached()) return;
  const emu::StopReason r = emu_.stop_.reason;
  const bool for_good = emu::stopped_for_good(r);
  // A stop for good is tested first, then a model error; the other reasons report 0. resume()
  // sends the same status later if the state is kept for inspection.
  exit_status_ = for_good ? sim::kExitParked : r == emu::StopReason::ModelError ? sim::kExitModelError : 0;
  if (r == emu::StopReason::Limit || r == emu::StopReason::InstructionLimit) {
    // A limit ends the program as far as the debugger is concerned.
    connection_.send("W" + hex2(exit_status_));
    connection_.detach();
    return;
  }
  // Parked, a lockup or a model error: the state stays to be looked at.
  ended_ = true;
  // From here pc() gives the PC of the stop, stop_reply() derives its signal from the stop reason,
  // and resume() refuses to run.
  halt_ = Halt::Ended;
  if (!connection_.send(stop_reply())) return;
  serve();
}

void GdbServer::leave() {
  // Also removes the step hook, so the core runs on without hooks that would call back for a
  // debugger that is gone.
  points_.clear();
  stepping_ = false;
  halt_ = Halt::None;
  pass_once_ = kNone;
  // The caller may come here because the connection has already closed.
  if (connection_.attached()) connection_.detach();
}

std::string GdbServer::stop_reply() const {
  // Also answers '?', so it must depend on stored state alone. Attach and Step take the default, a
  // plain trap.
  switch (halt_) {
    case Halt::Interrupt: return "T" + hex2(kSigInt);
    case Halt::Breakpoint: return "T" + hex2(kSigTrap) + "swbreak:;";
    case Halt::Watch: {
      const char* kind = watch_hit_.kind == WatchKind::Write  ? "watch"
                         : watch_hit_.kind == WatchKind::Read ? "rwatch"
                                                              : "awatch";
      // A write watchpoint at 0x20000010 gives "T05watch:20000010;". The address is the
      // watchpoint's own, which is what GDB looks up, even if the access began at another byte.
      return "T" + hex2(kSigTrap) + kind + ":" + hex_u32(watch_hit_.address) + ";";
    }
    case Halt::Ended: {
      const emu::StopReason r = emu_.stop_.reason;
      if (r == emu::StopReason::Lockup) return "T" + hex2(kSigSegv);
      if (r == emu::StopReason::ModelError) return "T" + hex2(kSigBus);
      return "T" + hex2(kSigTrap);
    }
    default: return "T" + hex2(kSigTrap);
  }
}

// --- serving ----------------------------------------------------------------

void GdbServer::serve() {
  for (;;) {
    // Blocks until something arrives; an empty result means the connection is gone.
    std::optional<Incoming> item = connection_.receive(true);
    if (!item) {
      leave();  // the debugger went away: the run goes on
      return;
    }
    if (item->kind != Incoming::Kind::Packet) continue;  // an interrupt while halted
    const Next next = dispatch(item->payload);
    if (next == Next::Go) return;
    if (next == Next::Leave) {
      leave();
      return;
    }
  }
}

GdbServer::Next GdbServer::resume(bool step, std::optional<uint32_t> address) {
  // The state stays readable after the end, but a request to run gets the exit status and ends the
  // session.
  if (ended_) {
    // Nothing can run after the end of the run.
    connection_.send("W" + hex2(exit_status_));
    return Next::Leave;
  }
  if (address) emu_.resume_pc_ = *address & ~1u;
  halt_ = Halt::None;
  // Must follow the change of resume_pc_. Without the pass, continuing from a breakpoint at
  // 0x08000100 would halt there again before its instruction ran. Each resume sets it anew, so an
  // unused pass does not linger.
  pass_once_ = points_.breakpoint_at(emu_.resume_pc_) ? emu_.resume_pc_ : kNone;
  stepping_ = step;
  // Cleared before the core runs, so that the block check at the starting address does not take
  // the step for finished.
  step_started_ = false;
  if (step) points_.set_stepping(true);
  return Next::Go;
}

// A reply keeps the session serving; Go returns to the run loop and Leave ends the session. An
// empty reply is the protocol's way to say a packet is not supported.
GdbServer::Next GdbServer::dispatch(std::string_view p) {
  auto reply = [this](std::string_view text) {
    connection_.send(text);
    return Next::Serve;
  };
  if (p.empty()) return reply("");
  const char c = p[0];
  const std::string_view args = p.substr(1);
  switch (c) {
    case '?': return reply(stop_reply());
    case 'g': return reply(read_registers());
    case 'G': {
      const auto bytes = from_hex(args);
      if (!bytes) return reply("E01");
      size_t at = 0;
      // Registers are packed one after another in table order. Data that ends early sets the
      // complete registers it holds, and a partial one at the end is ignored.
      for (size_t n = 0; n < register_count() && at + register_info(n).bytes <= bytes->size(); ++n) {
        write_register(n, bytes->data() + at);
        at += register_info(n).bytes;
      }
      return reply("OK");
    }
    case 'p': {
      const auto n = parse_hex_u32(args);
      const auto value = n ? read_register(*n) : std::nullopt;
      return reply(value ? *value : "E01");
    }
    case 'P': {
      const size_t eq = args.find('=');
      const auto n = parse_hex_u32(args.substr(0, eq));
      const auto bytes = eq == std::string_view::npos ? std::nullopt : from_hex(args.substr(eq + 1));
      // The size must match exactly, because write_register() copies the register's full width
      // without a length of its own.
      if (!n || !bytes || *n >= register_count() || bytes->size() != register_info(*n).bytes) return reply("E01");
      return reply(write_register(*n, bytes->data()) ? "OK" : "E01");
    }
    case 'm': {
      uint32_t address = 0, length = 0;
      std::string_view rest;
      std::string hex;
      // The limit is checked before read_memory() allocates a buffer of the requested length.
      if (!parse_range(args, 0, address, length, rest) || length > kMaxTransfer) return reply("E01");
      return reply(read_memory(address, length, hex) ? hex : "E01");
    }
    case 'M':
    case 'X': {
      uint32_t address = 0, length = 0;
      std::string_view rest;
      if (!parse_range(args, ':', address, length, rest) || length > kMaxTransfer) return reply("E01");
      std::vector<uint8_t> bytes;
      if (c == 'M') {
        auto decoded = from_hex(rest);
        if (!decoded) return reply("E01");
        bytes = std::move(*decoded);
      } else {
        // X carries the bytes as they are, where M carries two hex digits for each.
        bytes.assign(rest.begin(), rest.end());
      }
      // write_memory() copies length bytes, so the data must hold exactly that many. An X with
      // length 0 passes and gets OK, which is how GDB probes for binary writes.
      if (bytes.size() != length) return reply("E01");
      return reply(write_memory(address, bytes.data(), length) ? "OK" : "E01");
    }
    case 'Z':
    case 'z': return reply(point(p, c == 'Z'));
    case 'c':
    case 's': {
      std::optional<uint32_t> address;
      // Without an address the core goes on from resume_pc_.
      if (!args.empty()) {
        address = parse_hex_u32(args);
        if (!address) return reply("E01");
      }
      return resume(c == 's', address);
    }
    case 'C':
    case 'S': {
      // A signal to deliver means nothing to the core; an address may follow.
      const size_t semi = args.find(';');
      std::optional<uint32_t> address;
      if (semi != std::string_view::npos) {
        address = parse_hex_u32(args.substr(semi + 1));
        if (!address) return reply("E01");
      }
      return resume(c == 'S', address);
    }
    // OK goes out first, since leaving closes the session.
    case 'D': connection_.send("OK"); return Next::Leave;
    case 'k':
      // No reply: the run ends.
      if (!ended_) emu_.set_stop(emu::StopReason::Limit, "the debugger ended the run (kill)", emu_.resume_pc_);
      ended_ = true;
      return Next::Leave;
    case 'H': return reply("OK");
    case 'T': return reply("OK");  // the one thread is alive
    case 'v': {
      if (p == "vCont?") return reply("vCont;c;C;s;S");
      if (p.substr(0, 6) == "vCont;") {
        // One thread: the first action decides.
        const std::string_view action = p.substr(6, 1);
        // One letter is compared, so a signal or thread suffix is ignored: "vCont;s:1;c" steps and
        // "vCont;C05" continues.
        if (action == "c" || action == "C") return resume(false, std::nullopt);
        if (action == "s" || action == "S") return resume(true, std::nullopt);
        return reply("E01");
      }
      if (p.substr(0, 6) == "vKill;") {
        if (!ended_) emu_.set_stop(emu::StopReason::Limit, "the debugger ended the run (kill)", emu_.resume_pc_);
        ended_ = true;
        // Unlike 'k', vKill expects an answer before the session closes.
        connection_.send("OK");
        return Next::Leave;
      }
      return reply("");
    }
    case 'q':
    case 'Q': return reply(query(p));
    default: return reply("");
  }
}

std::string GdbServer::query(std::string_view p) {
  // The size is sent in hex: 0x1000 * 2 + 64 is 0x2040. The largest memory transfer takes 0x2000
  // hex digits, and the other 64 characters leave room for the command, address and length.
  if (p.substr(0, 10) == "qSupported")
    return "PacketSize=" + hex_u32(kMaxTransfer * 2 + 64) + ";qXfer:features:read+;swbreak+;hwbreak+";
  if (p.substr(0, 31) == "qXfer:features:read:target.xml" || p.substr(0, 20) == "qXfer:features:read:") {
    // For "qXfer:features:read:target.xml:0,fff" this is "target.xml:0,fff": the document's name
    // up to the colon, then offset 0 and length 0xfff.
    const std::string_view rest = p.substr(20);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return "E00";
    uint32_t offset = 0, length = 0;
    std::string_view tail;
    if (!parse_range(rest.substr(colon + 1), 0, offset, length, tail)) return "E00";
    const std::string part = read_feature(rest.substr(0, colon), offset, length);
    return part.empty() ? "E00" : part;
  }
  if (p == "qAttached") return "1";
  if (p == "qC") return "QC1";
  // The thread list is the single thread 1, and the "l" that follows ends it.
  if (p == "qfThreadInfo") return "m1";
  if (p == "qsThreadInfo") return "l";
  if (p.substr(0, 8) == "qSymbol:") return "OK";
  if (p.substr(0, 6) == "qRcmd,") {
    const auto command = from_hex(p.substr(6));
    if (!command) return "E01";
    const std::string text = monitor(std::string_view(reinterpret_cast<const char*>(command->data()), command->size()));
    // The text goes out hex-encoded in an O packet, which GDB prints; the OK afterwards completes
    // the command.
    if (!text.empty() && !connection_.send("O" + to_hex(text))) return "E01";
    return "OK";
  }
  return "";
}

std::string GdbServer::point(std::string_view p, bool insert) {
  // Z<type>,<addr>,<kind>
  if (p.size() < 4 || p[2] != ',') return "E01";
  // "Z2,20000010,4" has type '2', address 0x20000010 and 4 as the third field. That field is the
  // number of watched bytes for types 2 to 4 and is not used for breakpoints.
  const char type = p[1];
  uint32_t address = 0, kind = 0;
  std::string_view rest;
  if (!parse_range(p.substr(3), 0, address, kind, rest)) return "E01";
  bool ok = false;
  switch (type) {
    case '0':
    case '1': ok = insert ? points_.add_breakpoint(address) : points_.remove_breakpoint(address); break;
    case '2':
    case '3':
    case '4': {
      const WatchKind k = type == '2' ? WatchKind::Write : type == '3' ? WatchKind::Read : WatchKind::Access;
      ok = insert ? points_.add_watchpoint(k, address, kind) : points_.remove_watchpoint(k, address, kind);
      break;
    }
    default: return "";
  }
  return ok ? "OK" : "E01";
}

// --- registers and memory -----------------------------------------------------

uint32_t GdbServer::pc() const { return ended_ ? emu_.stop_.pc : emu_.resume_pc_; }

std::optional<std::string> GdbServer::read_register(std::size_t number) const {
  if (number >= register_count()) return std::nullopt;
  const RegisterInfo& r = register_info(number);
  uint32_t words[2] = {0, 0};
  switch (r.source) {
    case RegisterSource::Core: words[0] = emu_.cpu_.reg(r.engine_id); break;
    // While halted the address to go on from is kept in the emulator, so it is not read from the
    // engine.
    case RegisterSource::Pc: words[0] = pc(); break;
    // Bit 24 is the Thumb state bit; it is set here because a Cortex-M core runs Thumb code only.
    case RegisterSource::Xpsr: words[0] = emu_.cpu_.reg(r.engine_id) | (1u << 24); break;
    // A double is read as two single registers with consecutive engine ids, low word first.
    case RegisterSource::Double:
      words[0] = emu_.cpu_.reg(r.engine_id);
      words[1] = emu_.cpu_.reg(r.engine_id + 1);
      break;
  }
  uint8_t bytes[8];
  std::memcpy(bytes, words, sizeof bytes);  // little-endian, as the target
  return to_hex(bytes, r.bytes);
}

std::string GdbServer::read_registers() const {
  std::string out;
  // Safe to dereference, as the number is below register_count().
  for (size_t n = 0; n < register_count(); ++n) out += *read_register(n);
  return out;
}

// The caller must supply as many bytes as the register is wide.
bool GdbServer::write_register(std::size_t number, const uint8_t* bytes) {
  if (number >= register_count()) return false;
  const RegisterInfo& r = register_info(number);
  uint32_t words[2] = {0, 0};
  std::memcpy(words, bytes, r.bytes);
  switch (r.source) {
    case RegisterSource::Core:
      emu_.cpu_.set_reg(r.engine_id, words[0]);
      // Only the main stack is modelled: sp and msp are one register.
      if (r.engine_id == UC_ARM_REG_SP) emu_.cpu_.set_reg(UC_ARM_REG_MSP, words[0]);
      if (r.engine_id == UC_ARM_REG_MSP) emu_.cpu_.set_reg(UC_ARM_REG_SP, words[0]);
      break;
    case RegisterSource::Pc: emu_.resume_pc_ = words[0] & ~1u; break;
    case RegisterSource::Xpsr:
      // The flags; the exception number and the execution state are the core's.
      emu_.cpu_.set_reg(UC_ARM_REG_APSR_NZCVQ, words[0] & 0xF8000000u);
      break;
    case RegisterSource::Double:
      emu_.cpu_.set_reg(r.engine_id, words[0]);
      emu_.cpu_.set_reg(r.engine_id + 1, words[1]);
      break;
  }
  return true;
}

bool GdbServer::read_memory(uint32_t address, uint32_t length, std::string& hex) {
  std::vector<uint8_t> bytes(length);
  if (length == 0) {
    hex.clear();
    return true;
  }
  // The flash tests below subtract before they compare. An address under the base wraps to a large
  // offset and fails, and the length is held against the bytes left, so no sum can overflow.
  if (emu::MemoryMap::in_ram(address, length)) {
    std::memcpy(bytes.data(), emu_.memory_.ram() + (address - emu::kRamBase), length);
  } else if (address - emu::kFlashBase < emu::kFlashSize && length <= emu::kFlashSize - (address - emu::kFlashBase)) {
    std::memcpy(bytes.data(), emu_.memory_.flash() + (address - emu::kFlashBase), length);
  } else if (address < emu::kFlashSize && length <= emu::kFlashSize - address) {
    std::memcpy(bytes.data(), emu_.memory_.flash() + address, length);  // the boot alias
  } else {
    // Peripheral registers, through their models, as whole aligned words
    // (the width every register of this chip takes); a word no model
    // names is refused, so a look at memory never fails the run.
    const uint32_t first = address & ~3u;
    // 64 bits wide, so a range that reaches the top of the address space does not wrap to a small
    // end.
    const uint64_t end = static_cast<uint64_t>(address) + length;
    // All words are checked before one is read, because a register read can change a model's
    // state; a refused request must leave no trace.
    for (uint64_t w = first; w < end; w += 4) {
      const auto word = static_cast<uint32_t>(w);
      sim::Peripheral* periph = emu_.board_.peripheral_at(word);
      if (!periph || !periph->register_name(word - periph->base())) return false;
    }
    for (uint64_t w = first; w < end; w += 4) {
      // A peripheral without its clock reads as 0 and is not touched (the
      // model would count the look as the firmware's mistake).
      sim::Peripheral* periph = emu_.board_.peripheral_at(static_cast<uint32_t>(w));
      const uint32_t v = periph->clocked() ? emu_.board_.read(static_cast<uint32_t>(w), 4) : 0;
      for (uint32_t b = 0; b < 4; ++b) {
        const uint64_t at = w + b;
        // Picks the requested bytes out of whole words: for 3 bytes at 0x40000002, the word at
        // 0x40000000 gives its bytes 2 and 3, and the word at 0x40000004 its byte 0.
        if (at >= address && at < end) bytes[at - address] = static_cast<uint8_t>(v >> (8 * b));
      }
    }
  }
  hex = to_hex(bytes.data(), bytes.size());
  return true;
}

bool GdbServer::write_memory(uint32_t address, const uint8_t* bytes, uint32_t length) {
  if (length == 0) return true;
  if (emu::MemoryMap::in_ram(address, length)) {
    std::memcpy(emu_.memory_.ram_at(address), bytes, length);
    return true;
  }
  // Peripheral registers take whole aligned words; flash is read-only
  // (breakpoints need no patched code).
  if (address % 4 || length % 4) return false;
  // Checked in full before the first write, so a refused request changes nothing. A register
  // without its clock is refused here, while a read of it gives 0.
  for (uint32_t off = 0; off < length; off += 4) {
    sim::Peripheral* periph = emu_.board_.peripheral_at(address + off);
    if (!periph || !periph->register_name(address + off - periph->base()) || !periph->clocked()) return false;
  }
  for (uint32_t off = 0; off < length; off += 4) {
    uint32_t v = 0;
    // Copied because the packet's bytes need not be aligned for a 32-bit load.
    std::memcpy(&v, bytes + off, 4);
    emu_.board_.write(address + off, v, 4);
  }
  return true;
}

}  // namespace gdb
