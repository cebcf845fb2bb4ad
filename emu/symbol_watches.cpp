/*
 * Decides, as each code block starts, whether the run must stop there and which watched calls
 * begin or end. The constructor turns symbol names into flag bits, one byte per halfword of flash,
 * so the per-block test is a table lookup. block_started passes a flagged block to flagged, which
 * reports a stop or opens a frame through enter_call. frames_ is a stack of calls in progress, and
 * return_watch_ holds the innermost one's return address. Frames are settled from return_to,
 * exception_returned or a later enter_call, all by way of close_innermost, which updates the
 * profile and the call record.
 */
#include "symbol_watches.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "firmware_symbols.h"
#include "hex.h"
#include "memory_map.h"

namespace emu {

SymbolWatches::SymbolWatches(const elf::ElfImage& image, const Cpu& cpu, BlockTiming& timing,
                             const ExceptionModel& exceptions, const EmuOptions& options)
    : image_(image), cpu_(cpu), timing_(timing), exceptions_(exceptions), options_(options), flags_(kFlashSize / 2, 0) {
  for (const std::string& name : options_.endless_stops) watch_endless_stop(name);
  if (auto m = image_.address_of("main")) {
    main_entry_ = *m;
    flag(*m, 2, kMain);
  }
  for (const std::string& name : options_.profile) {
    const elf::Symbol* s = image_.find(name);
    // A function named twice (or by two names) is counted once.
    if (s && std::any_of(watched_.begin(), watched_.end(),
                         [&](const Watched& w) { return w.address == s->address && w.profile_index >= 0; }))
      continue;
    const int index = static_cast<int>(profile_.size());
    if (!watch_call(name, false, index)) throw CpuError("--profile: no function '" + name + "' in " + image_.path());
    ProfileEntry e;
    e.name = name;
    profile_.push_back(e);
  }
  // Names absent from the image are skipped here, unlike the profile's and the breakpoints'.
  // Passing -1 leaves the index of a function already profiled untouched.
  for (const std::string& name : options_.traced_calls) watch_call(name, true, -1);
  for (const std::string& name : options_.break_at) {
    const elf::Symbol* s = image_.find(name);
    if (!s) throw CpuError("break: no symbol '" + name + "' in " + image_.path());
    flag(s->address, 2, kBreak);
  }
}

// Bits are ORed in, so one halfword can carry several watches. A symbol at kFlashBase + 0x100 with
// size 6 sets entries 0x80 to 0x82; size 0 counts as 2, and a symbol wholly outside flash sets
// nothing.
void SymbolWatches::flag(uint32_t start, uint32_t size, uint8_t flag) {
  // In 64 bits and cut to flash: a symbol may end at the top of the
  // address space, or be larger than flash.
  const uint64_t begin = std::max<uint64_t>(start, kFlashBase);
  const uint64_t end =
      std::min<uint64_t>(uint64_t{start} + std::max<uint32_t>(size, 2), uint64_t{kFlashBase} + kFlashSize);
  for (uint64_t a = begin; a < end; a += 2) flags_[(a - kFlashBase) / 2] |= flag;
}

bool SymbolWatches::watches_code(uint32_t address, uint32_t size) const {
  if (return_watch_ != kNone && return_watch_ - address < size) return true;
  for (uint32_t a = address; a < address + size; a += 2) {
    // An address below kFlashSize is looked up as if flash also began at 0. Code in neither range
    // counts as watched, because the table has no entry for it.
    const uint32_t off = a - kFlashBase < kFlashSize ? a - kFlashBase : a;
    if (off >= kFlashSize || flags_[off / 2]) return true;
  }
  return false;
}

void SymbolWatches::watch_endless_stop(const std::string& name) {
  const elf::Symbol* s = image_.find(name);
  if (!s) return;
  uint32_t size = s->size;
  if (size == 0) {  // an assembler label: up to the next symbol
    const elf::Symbol* next = nullptr;
    for (const elf::Symbol& o : image_.symbols())
      if (o.address > s->address && (!next || o.address < next->address)) next = &o;
    // The gap to the next higher symbol is cut to 64 bytes: a label whose next symbol is 16 bytes
    // on covers 16, one 200 bytes on covers 64, and one with nothing after it covers a single
    // halfword.
    size = next ? std::min<uint32_t>(next->address - s->address, 64) : 2;
  }
  flag(s->address, size, kPark);
  park_ranges_.push_back({s->address, std::max<uint32_t>(size, 2), name});
}

bool SymbolWatches::watch_call(const std::string& name, bool traced, int profile_index) {
  const elf::Symbol* s = image_.find(name);
  if (!s || !s->function) return false;
  for (Watched& w : watched_) {
    if (w.address == s->address) {
      w.traced |= traced;
      if (profile_index >= 0) w.profile_index = profile_index;
      return true;
    }
  }
  watched_.push_back(Watched{name, s->address, traced, profile_index});
  flag(s->address, 2, kCall);
  return true;
}

WatchHit SymbolWatches::block_started(uint32_t address, uint32_t previous) {
  const uint32_t off = address - kFlashBase;
  const uint8_t flags = off < kFlashSize ? flags_[off / 2] : 0;
  WatchHit hit;
  if (flags) hit = flagged(address, previous, flags);
  if (address == return_watch_) return_to(address);
  return hit;
}

WatchHit SymbolWatches::flagged(uint32_t address, uint32_t previous, uint8_t flags) {
  if (flags & kPark) {
    // A branch to itself inside an endless-stop function: the firmware has
    // parked there for good.
    if (address == previous && park_since_ == UINT64_MAX) park_since_ = timing_.cycles();
    // Leaving the loop for an interrupt does not clear park_since_, so the grace period runs on
    // from the first repetition. With a grace of 1000 cycles and a first repetition at cycle 5000,
    // the stop comes at the first repetition from cycle 6000 on.
    if (address == previous && timing_.cycles() - park_since_ >= options_.park_grace_cycles) return parked(address);
  }
  if (flags & kBreak) {
    // The stop comes before the block runs, so resuming starts the same block again. This lets it
    // pass once, on to the checks below, and arms the breakpoint for the next entry.
    if (address == resume_break_) {
      resume_break_ = kNone;
    } else {
      resume_break_ = address;
      return WatchHit{StopReason::Breakpoint, "entered " + image_.describe(address)};
    }
  }
  if ((flags & kMain) && address == main_entry_ && !main_entered_) {
    main_entered_ = true;
    main_entry_cycle_ = timing_.cycles();
    // LR must be read at entry, before main's code can reuse it. Control then falls through, so a
    // profiled main also gets its frame.
    main_return_ = cpu_.reg(UC_ARM_REG_LR) & ~1u;
    if (main_return_ - kFlashBase < kFlashSize) flags_[(main_return_ - kFlashBase) / 2] |= kReturn;
  }
  if ((flags & kReturn) && address == main_return_ && main_entered_)
    return WatchHit{StopReason::MainReturned, "main returned to " + image_.describe(address)};
  if (flags & kCall) {
    for (size_t i = 0; i < watched_.size(); ++i) {
      if (watched_[i].address != address) continue;
      enter_call(i);
      WatchHit hit;
      hit.call_entered = true;
      return hit;
    }
  }
  return {};
}

WatchHit SymbolWatches::parked(uint32_t address) {
  std::string name = text::hex(address);
  for (const ParkRange& r : park_ranges_)
    if (address - r.start < r.size) name = r.name;
  // The firmware's own stop is reported as such; a fault handler's with
  // the fault that led there.
  const FirmwareSymbol* known = firmware_symbol(name);
  const bool after_fault = !known || known->use != SymbolUse::EndlessStop;
  std::string text = "stopped in " + name;
  if (!exceptions_.faults().empty() && after_fault) text += " after " + exceptions_.faults().back().text;
  return WatchHit{StopReason::Park, text};
}

void SymbolWatches::enter_call(size_t watched) {
  const Watched& w = watched_[watched];
  const size_t depth = exceptions_.depth();
  // The stack grows downwards, so a callee's sp is at or below its caller's. A frame entered at
  // 0x20001F00 cannot still be running when a call at the same depth starts with 0x20001F80; a
  // frame with an equal sp stays, since a tail call can have one.
  const uint32_t sp = cpu_.reg(UC_ARM_REG_SP);
  // A call of the same context entered above a call in progress: that
  // one has ended without coming back through its return address (a
  // longjmp, say); it ends here.
  while (!frames_.empty() && frames_.back().exception_depth == depth && frames_.back().sp < sp) close_innermost();
  Frame f{};
  f.watched = watched;
  // B1.5.6: a handler starts with EXC_RETURN in LR and ends at the
  // exception return, not at an address.
  const uint32_t lr = cpu_.reg(UC_ARM_REG_LR);
  f.return_addr = lr >= kExcReturnBase ? kNone : lr & ~1u;
  f.sp = sp;
  f.exception_depth = depth;
  // instructions_of must choose the counter by the same rule, or the difference is meaningless.
  f.instructions_at_entry = depth ? timing_.instructions() : timing_.thread_instructions();
  f.thread_cycles_at_entry = timing_.thread_cycles();
  f.call_record = SIZE_MAX;
  if (w.traced) {
    CallRecord r{};
    r.name = w.name;
    r.args[0] = cpu_.reg(UC_ARM_REG_R0);
    r.args[1] = cpu_.reg(UC_ARM_REG_R1);
    r.args[2] = cpu_.reg(UC_ARM_REG_R2);
    r.cycle = timing_.cycles();
    r.time_ps = timing_.board_now_ps();
    f.call_record = calls_.size();
    calls_.push_back(r);
  }
  if (w.profile_index >= 0) ++profile_[static_cast<size_t>(w.profile_index)].calls;
  frames_.push_back(f);
  return_watch_ = frames_.back().return_addr;
}

void SymbolWatches::return_to(uint32_t address) {
  // A tail call shares the return point with its caller.
  while (!frames_.empty() && frames_.back().return_addr == address) {
    if (cpu_.reg(UC_ARM_REG_SP) < frames_.back().sp) break;  // a deeper call reached the same address
    close_innermost();
  }
}

void SymbolWatches::exception_returned() {
  // Every call made since the exception was entered (the handler and what
  // it called) ends with it.
  const size_t depth = exceptions_.depth();
  while (!frames_.empty() && frames_.back().exception_depth > depth) close_innermost();
}

void SymbolWatches::close_innermost() {
  const Frame f = frames_.back();
  frames_.pop_back();
  const Watched& w = watched_[f.watched];
  if (w.profile_index >= 0) {
    ProfileEntry& e = profile_[static_cast<size_t>(w.profile_index)];
    const uint64_t n = instructions_of(f);
    e.instructions += n;
    e.max_per_call = std::max(e.max_per_call, n);
    // closed tells the first returned call apart; without it the initial 0 would stay the minimum
    // for good.
    e.min_per_call = e.closed == 0 ? n : std::min(e.min_per_call, n);
    ++e.closed;
  }
  if (f.call_record != SIZE_MAX) {
    CallRecord& r = calls_[f.call_record];
    r.result = cpu_.reg(UC_ARM_REG_R0);
    r.thread_cycles = timing_.thread_cycles() - f.thread_cycles_at_entry;
    // Printing comes first since the removal below can destroy the record r refers to. Only ended
    // records at the back go, which keeps the indices of running calls valid: with A running and B
    // and C ended after it, B and C are dropped.
    if (options_.trace_calls && options_.trace) print_call(r);
    // Ended calls' records after the last running call's can go.
    if (!options_.keep_call_records)
      while (!calls_.empty() && calls_.back().result) calls_.pop_back();
  }
  return_watch_ = frames_.empty() ? kNone : frames_.back().return_addr;
}

uint64_t SymbolWatches::instructions_of(const Frame& f) const {
  return (f.exception_depth ? timing_.instructions() : timing_.thread_instructions()) - f.instructions_at_entry;
}

void SymbolWatches::print_call(const CallRecord& r) {
  timing_.sync_board();
  const FirmwareSymbol* known = firmware_symbol(r.name);
  const CallArguments arguments = known ? known->arguments : CallArguments::Number;
  const CallResult result = known ? known->result : CallResult::Number;
  std::fprintf(options_.trace, "call t=%.9f s: %s(", static_cast<double>(r.time_ps) * 1e-12, r.name.c_str());
  if (arguments == CallArguments::NumberBufferAndCount)
    std::fprintf(options_.trace, "%" PRId32 ", %s, %" PRId32 ")", static_cast<int32_t>(r.args[0]),
                 text::hex(r.args[1]).c_str(), static_cast<int32_t>(r.args[2]));
  else
    std::fprintf(options_.trace, "%" PRId32 ")", static_cast<int32_t>(r.args[0]));
  if (result == CallResult::Address)
    std::fprintf(options_.trace, " = %s\n", text::hex(*r.result).c_str());
  else
    std::fprintf(options_.trace, " = %" PRId32 "\n", static_cast<int32_t>(*r.result));
}

// The counts of running calls are added to a copy, so asking repeatedly does not count them twice.
// min, max and closed stay as the returned calls left them.
std::vector<ProfileEntry> SymbolWatches::profile() const {
  std::vector<ProfileEntry> out = profile_;
  for (const Frame& f : frames_) {
    const Watched& w = watched_[f.watched];
    if (w.profile_index >= 0) out[static_cast<size_t>(w.profile_index)].instructions += instructions_of(f);
  }
  return out;
}

}  // namespace emu
