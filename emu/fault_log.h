// The faults of a run, bounded: a HardFault handler that returns to the
// faulting instruction faults again at once, millions of times a board
// second. The log keeps the first few and the latest and counts them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// A fault the core escalated to HardFault (recorded for the report).
struct FaultRecord {
  std::string text;
  uint32_t pc;
  uint64_t cycle;
};

class FaultLog {
 public:
  // Faults kept from the start of the run; the latest is kept besides.
  static constexpr size_t kFirst = 8;

  void push_back(FaultRecord record) {
    ++total_;
    if (records_.size() <= kFirst)
      records_.push_back(std::move(record));
    else
      records_.back() = std::move(record);
  }
  bool empty() const { return records_.empty(); }
  // The records kept: the first kFirst, then the latest.
  size_t size() const { return records_.size(); }
  const FaultRecord& operator[](size_t i) const { return records_[i]; }
  const FaultRecord& back() const { return records_.back(); }
  std::vector<FaultRecord>::const_iterator begin() const { return records_.begin(); }
  std::vector<FaultRecord>::const_iterator end() const { return records_.end(); }
  // Every fault of the run, and those between the first kFirst and the
  // latest that were counted only.
  uint64_t total() const { return total_; }
  uint64_t omitted() const { return total_ - records_.size(); }

 private:
  std::vector<FaultRecord> records_;
  uint64_t total_ = 0;
};

}  // namespace emu
