// A peripheral model: a block of registers at a chip address, declared in one
// table per model, with the board's time and reporting behind it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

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
  Peripheral(Board& board, std::string name, uint32_t base, uint32_t size);
  virtual ~Peripheral() = default;
  Peripheral(const Peripheral&) = delete;
  Peripheral& operator=(const Peripheral&) = delete;

  const std::string& name() const { return name_; }
  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }
  bool contains(uint32_t addr) const { return addr - base_ < size_; }

  // Bus side: one access at the board's current time.
  virtual uint32_t read(uint32_t offset, uint32_t size) = 0;
  virtual void write(uint32_t offset, uint32_t value, uint32_t size) = 0;

  // Name of the register at an offset, or nullptr.
  virtual const char* register_name(uint32_t offset) const = 0;

  // Timing: the board time (picoseconds) of the model's next internal
  // event, and the call that runs it once the board has reached it.
  virtual uint64_t deadline_ps() const { return kNever; }
  virtual void on_deadline() {}

  // The RCC enable bit that clocks this peripheral; accesses while it is
  // clear are reported. Core peripherals and the RCC itself return true.
  virtual bool clocked() const { return true; }

 protected:
  Board& board_;

 private:
  std::string name_;
  uint32_t base_;
  uint32_t size_;
};

// A register of a table-driven model. Reads return the stored value unless
// a read hook computes it; writes store the writable bits unless a write
// hook decides the new stored value. `modelled` holds the bits whose
// written value the model honours: a write that puts any other bit to a
// value other than its reset value is reported as unmodelled.
template <class M>
struct Reg {
  const char* name;
  uint32_t offset;
  uint32_t reset;
  uint32_t writable;
  uint32_t modelled;
  uint32_t (M::*on_read)(uint32_t offset, uint32_t stored) = nullptr;
  // Returns the new stored value; `lanes` masks the bytes the core wrote.
  uint32_t (M::*on_write)(uint32_t offset, uint32_t stored, uint32_t written, uint32_t lanes) = nullptr;
  bool read_only = false;  // a write is reported (the register ignores it)
};

// Common part of the table-driven models, independent of the model type.
class TableBase : public Peripheral {
 public:
  TableBase(Board& board, std::string name, uint32_t base, uint32_t size);

 protected:
  // Splits an access into offset of the 32-bit register, lanes and shift;
  // returns false (after reporting) for a misaligned access.
  bool decode(uint32_t offset, uint32_t size, Access& out, bool write) {
    if (size == 4 && (offset & 3u) == 0) {
      out = Access{offset, 4, 0xFFFFFFFFu, 0};
      return true;
    }
    return decode_narrow(offset, size, out, write);
  }
  bool decode_narrow(uint32_t offset, uint32_t size, Access& out, bool write);
  bool tracing_bus_;  // the board's bus trace is on (fixed for a board's life)
  void report_unmodelled_register(uint32_t offset, uint32_t size, bool write, uint32_t value);
  void report_unmodelled_bits(const char* reg, uint32_t offset, uint32_t bits, uint32_t value);
  void report_read_only(const char* reg, uint32_t offset, uint32_t value);
  void report_unclocked(const char* reg, uint32_t offset, bool write);
  void trace_access(const char* reg, uint32_t offset, uint32_t size, bool write, uint32_t value);
};

template <class M>
class TablePeripheral : public TableBase {
 public:
  TablePeripheral(Board& board, std::string name, uint32_t base, uint32_t size, std::span<const Reg<M>> table)
      : TableBase(board, std::move(name), base, size), table_(table), values_(table.size()) {
    index_.fill(-1);
    for (std::size_t i = 0; i < table_.size(); ++i) {
      values_[i] = table_[i].reset;
      if (table_[i].offset / 4 < index_.size()) index_[table_[i].offset / 4] = static_cast<int16_t>(i);
    }
  }

  uint32_t read(uint32_t offset, uint32_t size) override {
    Access a{};
    if (!decode(offset, size, a, false)) return 0;
    const int i = index_of(a.offset);
    if (i < 0) {
      report_unmodelled_register(offset, size, false, 0);
      return 0;
    }
    const Reg<M>& r = table_[static_cast<std::size_t>(i)];
    if (!clocked()) {
      report_unclocked(r.name, a.offset, false);
      return 0;
    }
    uint32_t v = values_[static_cast<std::size_t>(i)];
    if (r.on_read) v = (self()->*r.on_read)(a.offset, v);
    const uint32_t out = (v & a.lanes) >> a.shift;
    if (tracing_bus_) trace_access(r.name, offset, size, false, out);
    return out;
  }

  void write(uint32_t offset, uint32_t value, uint32_t size) override {
    Access a{};
    if (!decode(offset, size, a, true)) return;
    const int i = index_of(a.offset);
    if (i < 0) {
      report_unmodelled_register(offset, size, true, value);
      return;
    }
    const auto idx = static_cast<std::size_t>(i);
    const Reg<M>& r = table_[idx];
    if (tracing_bus_) trace_access(r.name, offset, size, true, value);
    if (!clocked()) {
      report_unclocked(r.name, a.offset, true);
      return;
    }
    const uint32_t written = (value << a.shift) & a.lanes;
    if (r.read_only) {
      report_read_only(r.name, a.offset, written);
      return;
    }
    const uint32_t odd = (written ^ r.reset) & a.lanes & ~r.modelled;
    if (odd) report_unmodelled_bits(r.name, a.offset, odd, written);
    const uint32_t stored = values_[idx];
    if (r.on_write) {
      values_[idx] = (self()->*r.on_write)(a.offset, stored, written, a.lanes);
    } else {
      const uint32_t m = r.writable & a.lanes;
      values_[idx] = (stored & ~m) | (written & m);
    }
  }

  const char* register_name(uint32_t offset) const override {
    const int i = index_of(offset & ~3u);
    return i < 0 ? nullptr : table_[static_cast<std::size_t>(i)].name;
  }

  // Direct access for the model itself and for tests (no side effects).
  uint32_t& reg(uint32_t offset) { return values_[static_cast<std::size_t>(checked_index(offset))]; }
  uint32_t reg(uint32_t offset) const { return values_[static_cast<std::size_t>(checked_index(offset))]; }
  std::span<const Reg<M>> table() const { return table_; }

 private:
  M* self() { return static_cast<M*>(this); }
  int index_of(uint32_t offset) const {
    if (offset / 4 < index_.size()) return index_[offset / 4];
    for (std::size_t i = 0; i < table_.size(); ++i)
      if (table_[i].offset == offset) return static_cast<int>(i);
    return -1;
  }
  int checked_index(uint32_t offset) const {
    const int i = index_of(offset);
    if (i < 0) throw std::logic_error(name() + ": no register at offset " + std::to_string(offset));
    return i;
  }

  std::span<const Reg<M>> table_;
  std::vector<uint32_t> values_;
  std::array<int16_t, 64> index_;  // table index of the registers at offsets 0 to 0xFC
};

}  // namespace sim
