// A peripheral model: a block of registers at its place in the board map,
// declared in one table per model, with the board's time and reporting
// behind it.
//
// The table is the register map: per register its name, offset, reset
// value and the access type of every bit, as the reference manual gives
// them. A write is merged by those types; a model's hook runs after the
// merge and does only what the write causes (start a transfer, schedule an
// event, keep a bit the chip keeps).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/board_map.h"

namespace sim {

class Board;

inline constexpr uint64_t kNever = UINT64_MAX;

// One access as the core makes it, relative to the peripheral's base.
struct Access {
  uint32_t offset;
  uint32_t size;   // 1, 2 or 4
  uint32_t lanes;  // byte lanes of the 32-bit register the access touches
  uint32_t shift;  // bit position of the access within the register
};

class Peripheral {
 public:
  Peripheral(Board& board, const Block& block);
  virtual ~Peripheral() = default;
  Peripheral(const Peripheral&) = delete;
  Peripheral& operator=(const Peripheral&) = delete;

  const Block& block() const { return block_; }
  const std::string& name() const { return name_; }
  uint32_t base() const { return block_.base; }
  uint32_t size() const { return block_.size; }
  bool contains(uint32_t addr) const { return addr - block_.base < block_.size; }

  // Bus side: one access at the board's current time.
  virtual uint32_t read(uint32_t offset, uint32_t size) = 0;
  virtual void write(uint32_t offset, uint32_t value, uint32_t size) = 0;

  // Name of the register at an offset, or nullptr.
  virtual const char* register_name(uint32_t offset) const = 0;

  // Whether a read at `offset`, made again later with no event of the
  // board and no other access in between, returns the same value and
  // leaves the model as the first read left it (a status register; not a
  // data register that pops, a flag cleared by reading, or a counter).
  virtual bool read_repeats(uint32_t) const { return false; }
  // Whether a read made right after a read of the same register, with no
  // event and no other access in between, returns what that read returned
  // and leaves the model as it was: the first of the two may have had an
  // effect (I2C SR2 clears ADDR after an SR1 read), the ones after it not.
  virtual bool reread_repeats(uint32_t offset) const { return read_repeats(offset); }

  // Timing: the board time (picoseconds) of the model's next internal
  // event, and the call that runs it once the board has reached it.
  virtual uint64_t deadline_ps() const { return kNever; }
  virtual void on_deadline() {}

  // Whether the RCC enable bit of the block (board map) is set; blocks
  // without one are always clocked. Accesses while it is clear are reported.
  bool clocked() const;

 protected:
  Board& board_;

 private:
  const Block& block_;
  std::string name_;
};

// How the bits of a register take a write: the reference manual's access
// types. Bits of none of them are reserved: a write must leave them at
// their reset value.
struct Bits {
  uint32_t rw = 0;     // read-write: a write stores them
  uint32_t r = 0;      // read-only (status flags, fixed bits): a write leaves them
  uint32_t w = 0;      // write-only: a write acts through the hook; they are not stored
  uint32_t rc_w0 = 0;  // cleared by writing 0, left by writing 1
  uint32_t rc_w1 = 0;  // cleared by writing 1, left by writing 0

  constexpr uint32_t defined() const { return rw | r | w | rc_w0 | rc_w1; }
  constexpr Bits within(uint32_t mask) const { return {rw & mask, r & mask, w & mask, rc_w0 & mask, rc_w1 & mask}; }
};

// A stored value after a write of `written` to the bytes in `lanes`.
constexpr uint32_t merge(const Bits& bits, uint32_t stored, uint32_t written, uint32_t lanes) {
  const uint32_t rw = bits.rw & lanes;
  uint32_t v = (stored & ~rw) | (written & rw);
  v &= ~(~written & lanes & bits.rc_w0);
  v &= ~(written & lanes & bits.rc_w1);
  return v;
}

// A field whose effect the model leaves out: a write that gives it a value
// other than its reset value is reported naming it.
struct Field {
  const char* name;
  uint32_t mask;
};

// The bits of a list of fields.
constexpr uint32_t mask_of(std::span<const Field> fields) {
  uint32_t m = 0;
  for (const Field& f : fields) m |= f.mask;
  return m;
}

enum class RegKind : uint8_t {
  Bits,         // each bit as its access type says
  ReadOnly,     // a write is refused and reported
  NotModelled,  // named for the reports: any access is reported
};

// A row of registers of one kind at a stride (NVIC IPR0..IPR21), named
// with their index from `first`. The last one may have fewer bits (the
// chip's last interrupt positions).
struct RegArray {
  uint16_t count = 1;
  uint16_t stride = 4;
  uint32_t last_bits = 0xFFFFFFFF;
  uint16_t first = 0;
};

// What a write did, for the hook that runs after the merge.
struct Write {
  uint32_t offset;   // of the register (the array element)
  uint32_t before;   // stored value before the write
  uint32_t written;  // the written bytes in place; other lanes 0
  uint32_t lanes;    // byte lanes the write covered
  uint32_t after;    // stored value after the merge

  constexpr bool rose(uint32_t bits) const { return (after & ~before & bits) != 0; }
  constexpr bool fell(uint32_t bits) const { return (before & ~after & bits) != 0; }
  constexpr bool changed(uint32_t bits) const { return ((after ^ before) & bits) != 0; }
};

// A register of a table-driven model. Reads return the stored value unless
// the read hook computes it; the write hook may change the stored value
// the merge left (reg(offset)).
template <class M>
struct Reg {
  const char* name;
  uint32_t offset;
  uint32_t reset = 0;
  Bits bits = {};
  std::span<const Field> unmodelled = {};
  uint32_t (M::*on_read)(uint32_t offset, uint32_t stored) = nullptr;
  void (M::*on_write)(const Write& write) = nullptr;
  RegKind kind = RegKind::Bits;
  RegArray array = {};
  // The read hook only computes the value from the model's state, or sets
  // a latch a second read sets again: a read repeats (without a hook it
  // always does).
  bool read_repeats = false;
  // The read hook may act, but a second read made right after it does
  // not (Peripheral::reread_repeats).
  bool reread_repeats = false;
};

// Common part of the table-driven models, independent of the model type:
// the registers' layout, values and checks, and the reports.
class TableBase : public Peripheral {
 public:
  const char* register_name(uint32_t offset) const override;
  bool read_repeats(uint32_t offset) const override {
    const int s = slot_of(offset & ~3u);
    return s >= 0 && slots_[static_cast<std::size_t>(s)].read_repeats;
  }
  bool reread_repeats(uint32_t offset) const override {
    const int s = slot_of(offset & ~3u);
    return s >= 0 &&
           (slots_[static_cast<std::size_t>(s)].read_repeats || slots_[static_cast<std::size_t>(s)].reread_repeats);
  }

  // Direct access for the model itself and for tests (no side effects).
  uint32_t& reg(uint32_t offset) { return values_[checked_slot(offset)]; }
  uint32_t reg(uint32_t offset) const { return values_[checked_slot(offset)]; }

 protected:
  // One register as its table row declares it, model type aside.
  struct Layout {
    const char* name;
    uint32_t offset;
    uint32_t reset;
    Bits bits;
    std::span<const Field> unmodelled;
    RegKind kind;
    RegArray array;
    bool read_repeats;
    bool reread_repeats;
  };

  TableBase(Board& board, const Block& block);
  // Adds the register (or array) of table row `row`; then finish_layout().
  void add_register(std::size_t row, const Layout& layout);
  // Applies the board map's reset overrides and sets every register to
  // its reset value.
  void finish_layout();
  // Every register back to its reset value (a software reset).
  void reset_registers();

  // Splits an access into offset of the 32-bit register, lanes and shift;
  // returns false (after reporting) for a misaligned access.
  bool decode(uint32_t offset, uint32_t size, Access& out, bool write) {
    if (size == 4 && (offset & 3u) == 0) {
      out = Access{offset, 4, 0xFFFFFFFFu, 0};
      return true;
    }
    return decode_narrow(offset, size, out, write);
  }
  // Slot of the register at a word offset, or -1.
  int slot_of(uint32_t offset) const { return offset / 4 < index_.size() ? index_[offset / 4] : -1; }
  std::size_t row_of(int slot) const { return slots_[static_cast<std::size_t>(slot)].row; }
  uint32_t& value(int slot) { return values_[static_cast<std::size_t>(slot)]; }
  // Whether a read of the slot may go ahead (reports when not).
  bool readable(int slot, uint32_t offset, uint32_t size);
  // Checks a write, reports what it must and merges it; false when the
  // register refuses it.
  bool store(int slot, uint32_t offset, const Access& a, uint32_t value);
  void trace_access(int slot, uint32_t offset, uint32_t size, bool write, uint32_t value);

  bool tracing_bus_;  // the board's bus trace is on (fixed for a board's life)

 private:
  struct Slot {
    std::string name;  // "CR", "IPR3"
    uint32_t offset;
    uint32_t reset;
    Bits bits;
    uint32_t watched;  // reserved bits and unmodelled fields
    std::span<const Field> unmodelled;
    std::size_t row;
    RegKind kind;
    bool read_repeats;
    bool reread_repeats;
  };

  bool decode_narrow(uint32_t offset, uint32_t size, Access& out, bool write);
  // Inline: the models read their registers on every access.
  std::size_t checked_slot(uint32_t offset) const {
    const int s = slot_of(offset);
    if (s < 0) no_register_at(offset);
    return static_cast<std::size_t>(s);
  }
  [[noreturn]] void no_register_at(uint32_t offset) const;
  void report_unmodelled_register(int slot, uint32_t offset, uint32_t size, bool write, uint32_t value);
  void report_watched_bits(const Slot& s, uint32_t written, uint32_t changed);
  void report_read_only(const Slot& s, uint32_t value);
  void report_unclocked(const Slot& s, bool write);

  std::vector<Slot> slots_;
  std::vector<uint32_t> values_;
  std::vector<int16_t> index_;  // slot of each word of the block, -1 where there is none
};

template <class M>
class TablePeripheral : public TableBase {
 public:
  TablePeripheral(Board& board, const Block& block, std::span<const Reg<M>> table)
      : TableBase(board, block), table_(table) {
    for (std::size_t i = 0; i < table_.size(); ++i) {
      const Reg<M>& r = table_[i];
      add_register(i, Layout{r.name, r.offset, r.reset, r.bits, r.unmodelled, r.kind, r.array,
                             r.on_read == nullptr || r.read_repeats, r.reread_repeats});
    }
    finish_layout();
  }

  uint32_t read(uint32_t offset, uint32_t size) override {
    Access a{};
    if (!decode(offset, size, a, false)) return 0;
    const int slot = slot_of(a.offset);
    if (!readable(slot, offset, size)) return 0;
    uint32_t v = value(slot);
    if (const auto hook = table_[row_of(slot)].on_read) v = (self()->*hook)(a.offset, v);
    const uint32_t out = (v & a.lanes) >> a.shift;
    if (tracing_bus_) trace_access(slot, offset, size, false, out);
    return out;
  }

  void write(uint32_t offset, uint32_t value_written, uint32_t size) override {
    Access a{};
    if (!decode(offset, size, a, true)) return;
    const int slot = slot_of(a.offset);
    const uint32_t before = slot < 0 ? 0 : value(slot);
    if (!store(slot, offset, a, value_written)) return;
    if (const auto hook = table_[row_of(slot)].on_write) {
      const uint32_t written = (value_written << a.shift) & a.lanes;
      (self()->*hook)(Write{a.offset, before, written, a.lanes, value(slot)});
    }
  }

 private:
  M* self() { return static_cast<M*>(this); }

  std::span<const Reg<M>> table_;
};

}  // namespace sim
