/*
 * Holds the registers of a peripheral as a table of slots and polices guest access to them. Setup
 * comes in two steps: add_register turns each layout row into slots, then finish_layout applies
 * the board map's reset values and sizes the value array, so no access may come before it. A guest
 * access is decoded into a word offset and byte lanes, then readable or store decides whether it
 * goes ahead. Refused accesses become board reports, while mistakes in the tables themselves throw
 * std::logic_error.
 */
#include "sim/peripheral.h"

#include <bit>
#include <cstdio>
#include <stdexcept>

#include "hex.h"
#include "sim/board.h"
#include "sim/bus_trace.h"
#include "sim/rcc.h"

namespace sim {

using text::hex;

namespace {
// "bit 21", "bits 22:21", or the mask of a field that is not one run.
std::string bit_positions(uint32_t mask) {
  // The mask must not be 0, or hi falls below lo and the shift is invalid; report_watched_bits
  // passes only masks that overlap a changed bit. For 0x00600000, lo is 21 and hi is 22, run
  // equals the mask and the text is "bits 22:21".
  const int lo = std::countr_zero(mask), hi = 31 - std::countl_zero(mask);
  // A run of all 32 bits is taken apart because shifting a 32-bit value by 32 is undefined.
  const uint32_t run = (hi - lo == 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1u) << lo;
  if (mask != run) return "bits " + hex(mask);
  if (hi == lo) return "bit " + std::to_string(lo);
  return "bits " + std::to_string(hi) + ":" + std::to_string(lo);
}
}  // namespace

Peripheral::Peripheral(Board& board, const Block& block) : board_(board), block_(block), name_(block.name) {}

// Worked out on each call, not remembered, so a gate switched in the RCC counts from the next
// access. A block without a gate is always clocked.
bool Peripheral::clocked() const {
  return block_.clock.gate == ClockGate::None || board_.rcc().clock_enabled(block_.clock);
}

// index_ has one entry for each 32-bit word of the block, holding the slot number or -1 where no
// register lives.
TableBase::TableBase(Board& board, const Block& block)
    : Peripheral(board, block), tracing_bus_(board.options().trace.bus), index_(block.size / 4, -1) {}

// Expands one table row into l.array.count slots. With offset 0x08, stride 4, count 3 and first 1,
// they lie at 0x08, 0x0C and 0x10 and their names end in 1, 2 and 3. Only the last element is
// narrowed to last_bits.
void TableBase::add_register(std::size_t row, const Layout& l) {
  const uint32_t fields = mask_of(l.unmodelled);
  for (unsigned k = 0; k < l.array.count; ++k) {
    const uint32_t offset = l.offset + k * l.array.stride;
    const bool last = k + 1 == l.array.count;
    const Bits bits = last ? l.bits.within(l.array.last_bits) : l.bits;
    const std::string name = l.array.count == 1 ? std::string(l.name) : l.name + std::to_string(l.array.first + k);
    // Checked before anything is stored for this element, so two registers can never share a word
    // and index_ is never written out of range.
    if (offset % 4 != 0 || offset / 4 >= index_.size() || index_[offset / 4] >= 0)
      throw std::logic_error(this->name() + " " + name + ": offset " + hex(offset, 3) +
                             " is taken or outside the block");
    // Must come before the push_back: the size is then the number the new slot is about to get.
    index_[offset / 4] = static_cast<int16_t>(slots_.size());
    // Reserved bits and the named fields that are not modelled are joined into one mask, which
    // store uses to find the changes worth a report.
    slots_.push_back(Slot{name, offset, l.reset, bits, ~bits.defined() | fields, l.unmodelled, row, l.kind,
                          l.read_repeats, l.reread_repeats});
  }
}

// Call once all rows are added: an override finds its register by name, and a slot added later
// would have no entry in values_.
void TableBase::finish_layout() {
  for (const ResetOverride& o : block().resets) {
    bool found = false;
    for (Slot& s : slots_) {
      if (s.name != o.reg) continue;
      s.reset = o.value;
      found = true;
    }
    if (!found)
      throw std::logic_error(name() + ": the board map overrides the reset of " + o.reg +
                             ", which is not in the table");
  }
  // values_ runs parallel to slots_: the same number picks a register's description and its
  // contents.
  values_.resize(slots_.size());
  reset_registers();
}

void TableBase::reset_registers() {
  for (std::size_t i = 0; i < slots_.size(); ++i) values_[i] = slots_[i].reset;
}

void TableBase::no_register_at(uint32_t offset) const {
  throw std::logic_error(name() + ": no register at offset " + std::to_string(offset));
}

// The offset is rounded down to its word, so 0x06 names the register at 0x04. The pointer is into
// the slot's own string and lasts only while slots_ is unchanged.
const char* TableBase::register_name(uint32_t offset) const {
  const int s = slot_of(offset & ~3u);
  return s < 0 ? nullptr : slots_[static_cast<std::size_t>(s)].name.c_str();
}

bool TableBase::decode_narrow(uint32_t offset, uint32_t size, Access& out, bool write) {
  // For sizes 1, 2 and 4, size - 1 masks the offset bits that must be zero. On failure out is left
  // as it was.
  if ((size != 1 && size != 2 && size != 4) || (offset & (size - 1)) != 0) {
    board_.report(ReportKind::GuestError, std::string(write ? "write" : "read") + " of " + std::to_string(size) +
                                              " bytes at " + hex(base() + offset) + " (" + name() +
                                              "): misaligned or bad size");
    return false;
  }
  out.offset = offset & ~3u;
  out.size = size;
  out.shift = (offset & 3u) * 8u;
  // A byte at offset 6 gives word offset 4, shift 16 and lanes 0x00FF0000. Size 4 has its own case
  // because its shift would be by 32.
  out.lanes = (size == 4 ? 0xFFFFFFFFu : ((1u << (size * 8u)) - 1u)) << out.shift;
  return true;
}

bool TableBase::readable(int slot, uint32_t offset, uint32_t size) {
  // The slot number has to be checked first, since the clock report below indexes slots_ with it.
  if (slot < 0 || slots_[static_cast<std::size_t>(slot)].kind == RegKind::NotModelled) {
    report_unmodelled_register(slot, offset, size, false, 0);
    return false;
  }
  if (!clocked()) {
    report_unclocked(slots_[static_cast<std::size_t>(slot)], false);
    return false;
  }
  return true;
}

bool TableBase::store(int slot, uint32_t offset, const Access& a, uint32_t value) {
  if (slot < 0 || slots_[static_cast<std::size_t>(slot)].kind == RegKind::NotModelled) {
    report_unmodelled_register(slot, offset, a.size, true, value);
    return false;
  }
  const Slot& s = slots_[static_cast<std::size_t>(slot)];
  // Traced before the clock and read-only checks, so a write that is then refused still shows in
  // the trace; one to a register that is not modelled does not.
  if (tracing_bus_) trace_access(slot, offset, a.size, true, value);
  if (!clocked()) {
    report_unclocked(s, true);
    return false;
  }
  // The guest's value is right-aligned: byte 0xAB with shift 16 becomes 0x00AB0000, and value bits
  // beyond the access size fall away.
  const uint32_t written = (value << a.shift) & a.lanes;
  if (s.kind == RegKind::ReadOnly) {
    report_read_only(s, written);
    return false;
  }
  // Compared with the reset value, not the current one: writing back the reset state of a watched
  // bit stays silent. The report does not stop the write.
  if (const uint32_t changed = (written ^ s.reset) & a.lanes & s.watched) report_watched_bits(s, written, changed);
  uint32_t& v = values_[static_cast<std::size_t>(slot)];
  v = merge(s.bits, v, written, a.lanes);
  return true;
}

void TableBase::report_unmodelled_register(int slot, uint32_t offset, uint32_t size, bool write, uint32_t value) {
  const std::string what = write ? "write of " + hex(value) + " to" : "read of";
  const std::string where =
      slot < 0 ? name() + " offset " + hex(offset, 3) : name() + " " + slots_[static_cast<std::size_t>(slot)].name;
  board_.report(ReportKind::Unimplemented, what + " " + where + " (" + hex(base() + offset) + ", " +
                                               std::to_string(size) + " bytes): register not modelled");
}

// One write can give two reports: one listing the fields that are not modelled, as in "sets DBP
// (bit 8)", and one for reserved bits.
void TableBase::report_watched_bits(const Slot& s, uint32_t written, uint32_t changed) {
  const std::string head =
      "write of " + hex(written) + " to " + name() + " " + s.name + " (" + hex(base() + s.offset) + ")";
  std::string named;
  unsigned fields = 0;
  for (const Field& f : s.unmodelled) {
    if (!(changed & f.mask)) continue;
    named += std::string(named.empty() ? "" : ", ") + ((written & f.mask) ? "sets " : "clears ") + f.name + " (" +
             bit_positions(f.mask) + ")";
    ++fields;
  }
  if (fields)
    board_.report(ReportKind::Unimplemented,
                  head + " " + named + (fields == 1 ? ", which is" : ", which are") + " not modelled");
  if (const uint32_t reserved = changed & ~s.bits.defined())
    board_.report(ReportKind::GuestError, head + " sets reserved bits " + hex(reserved));
}

void TableBase::report_read_only(const Slot& s, uint32_t value) {
  board_.report(ReportKind::GuestError, "write of " + hex(value) + " to read-only " + name() + " " + s.name + " (" +
                                            hex(base() + s.offset) + ")");
}

void TableBase::report_unclocked(const Slot& s, bool write) {
  board_.report(ReportKind::GuestError, std::string(write ? "write to " : "read of ") + name() + " " + s.name + " (" +
                                            hex(base() + s.offset) + ") while its clock is off in the RCC");
}

// The slot must be a real one, as it is indexed without a check; without a bus trace nothing
// happens.
void TableBase::trace_access(int slot, uint32_t offset, uint32_t size, bool write, uint32_t value) {
  if (BusTrace* trace = board_.bus_trace()) {
    const BusAccess access{.write = write,
                           .address = base() + offset,
                           .size = size,
                           .value = value,
                           .block = name(),
                           .reg = slots_[static_cast<std::size_t>(slot)].name};
    trace->record(board_.time_text(), access);
  }
}

}  // namespace sim
