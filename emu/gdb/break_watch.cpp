/*
 * Turns breakpoints and watchpoints into Unicorn hooks and passes their hits to two plain
 * callbacks. Each hook carries this object as its user pointer, so the static hook functions cast
 * it back and call on_code_ or on_watch_ with context_. The maps of points hold the hook handles,
 * and adding or removing a point changes the hook first and then drops translated code that no
 * longer fits it.
 */
#include "break_watch.h"

#include "memory_map.h"

namespace gdb {

BreakWatch::BreakWatch(emu::Cpu& cpu, CodeCallback on_code, WatchCallback on_watch, void* context)
    : cpu_(cpu), on_code_(on_code), on_watch_(on_watch), context_(context) {}

// The engine's hooks hold a pointer to this object, so they are deleted here, and the Cpu must
// outlive it.
BreakWatch::~BreakWatch() { clear(); }

void BreakWatch::code_hook(uc_engine*, uint64_t address, uint32_t, void* self) {
  auto* b = static_cast<BreakWatch*>(self);
  b->on_code_(static_cast<uint32_t>(address), b->context_);
}

bool BreakWatch::memory_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self) {
  auto* b = static_cast<BreakWatch*>(self);
  const bool write = type == UC_MEM_WRITE;
  const auto lo = static_cast<uint32_t>(address);
  const uint32_t hi = lo + static_cast<uint32_t>(size);
  for (const Watchpoint& w : b->watchpoints_) {
    // Overlap of two half-open ranges: a 4-byte store at 0x20000006 covers up to 0x2000000A and
    // hits a 4-byte watchpoint at 0x20000004, since 0x2000000A > 0x20000004 and 0x20000006 <
    // 0x20000008.
    if (hi <= w.address || lo >= w.address + w.length) continue;
    if ((w.kind == WatchKind::Write && !write) || (w.kind == WatchKind::Read && write)) continue;
    b->on_watch_(WatchHit{w.kind, w.address}, b->context_);
    break;
  }
  return true;
}

void BreakWatch::drop_translations(uint32_t lo, uint32_t hi) {
  // The flash's boot alias at 0 runs the same code under other addresses.
  uc_ctl_remove_cache(cpu_.uc(), static_cast<uint64_t>(lo), static_cast<uint64_t>(hi));
}

bool BreakWatch::add_breakpoint(uint32_t address) {
  address &= ~1u;
  // A second hook would overwrite the stored handle, and the first could then never be deleted.
  if (breakpoints_.count(address)) return true;
  uc_hook h = 0;
  if (uc_hook_add(cpu_.uc(), &h, UC_HOOK_CODE, reinterpret_cast<void*>(&BreakWatch::code_hook), this,
                  static_cast<uint64_t>(address), static_cast<uint64_t>(address)) != UC_ERR_OK)
    return false;
  breakpoints_[address] = h;
  drop_translations(address, address + 2);
  return true;
}

bool BreakWatch::remove_breakpoint(uint32_t address) {
  address &= ~1u;
  const auto it = breakpoints_.find(address);
  if (it == breakpoints_.end()) return true;  // GDB removes what it may not have set
  uc_hook_del(cpu_.uc(), it->second);
  breakpoints_.erase(it);
  drop_translations(address, address + 2);
  return true;
}

bool BreakWatch::add_watchpoint(WatchKind kind, uint32_t address, uint32_t length) {
  // A zero length would put the hook's end below its start, which Unicorn takes as all addresses.
  if (length == 0 || !emu::MemoryMap::in_ram(address, length)) return false;
  const int type = kind == WatchKind::Write  ? UC_HOOK_MEM_WRITE
                   : kind == WatchKind::Read ? UC_HOOK_MEM_READ
                                             : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
  uc_hook h = 0;
  if (uc_hook_add(cpu_.uc(), &h, type, reinterpret_cast<void*>(&BreakWatch::memory_hook), this,
                  static_cast<uint64_t>(address), static_cast<uint64_t>(address + length - 1)) != UC_ERR_OK)
    return false;
  watchpoints_.push_back({kind, address, length, h});
  // Loads and stores are translated with or without their hook calls.
  uc_ctl_flush_tlb(cpu_.uc());
  // An instruction anywhere in flash may touch the watched bytes, so both address windows of the
  // flash are dropped whole.
  drop_translations(emu::kFlashBase, emu::kFlashBase + emu::kFlashSize);
  drop_translations(0, emu::kFlashSize);
  return true;
}

bool BreakWatch::remove_watchpoint(WatchKind kind, uint32_t address, uint32_t length) {
  for (auto it = watchpoints_.begin(); it != watchpoints_.end(); ++it) {
    // Kind, address and length must all match; with no match the call still succeeds, as for
    // breakpoints.
    if (it->kind != kind || it->address != address || it->length != length) continue;
    uc_hook_del(cpu_.uc(), it->hook);
    watchpoints_.erase(it);
    uc_ctl_flush_tlb(cpu_.uc());
    // Without the hook the code may take the fast path again.
    drop_translations(emu::kFlashBase, emu::kFlashBase + emu::kFlashSize);
    drop_translations(0, emu::kFlashSize);
    return true;
  }
  return true;
}

void BreakWatch::set_stepping(bool on) {
  // Turning it on twice would lose the first hook's handle; turning it off twice would delete a
  // hook that is not there.
  if (on == stepping_) return;
  stepping_ = on;
  if (on) {
    emu::Cpu::check(
        uc_hook_add(cpu_.uc(), &step_hook_, UC_HOOK_CODE, reinterpret_cast<void*>(&BreakWatch::code_hook), this, 1, 0),
        "adding the single-step hook");
  } else {
    uc_hook_del(cpu_.uc(), step_hook_);
    step_hook_ = 0;
  }
  // Code translated while stepping carries a call per instruction; code
  // translated before carries none.
  drop_translations(emu::kFlashBase, emu::kFlashBase + emu::kFlashSize);
  drop_translations(0, emu::kFlashSize);
}

void BreakWatch::clear() {
  while (!breakpoints_.empty()) remove_breakpoint(breakpoints_.begin()->first);
  while (!watchpoints_.empty()) {
    // Copied because the removal erases the entry it came from.
    const Watchpoint w = watchpoints_.front();
    remove_watchpoint(w.kind, w.address, w.length);
  }
  set_stepping(false);
}

bool BreakWatch::any_breakpoint_in(uint32_t lo, uint32_t hi) const {
  // The first breakpoint at or above lo decides: with one at 0x200, [0x101, 0x200) gives false and
  // [0x101, 0x202) true.
  const auto it = breakpoints_.lower_bound(lo);
  return it != breakpoints_.end() && it->first < hi;
}

}  // namespace gdb
