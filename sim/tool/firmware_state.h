// The firmware's static data in vibrane-sim (firmware_state.ld gathers it
// between two symbols): kept as it stands before the firmware first runs,
// and put back on a warm reset, which is what start-up's copy of .data and
// clearing of .bss give on the board. The library's record (.orvo) lies
// outside and keeps what it holds, as RAM does.
#pragma once

#include <cstddef>
#include <vector>

namespace vibrane_sim {

class FirmwareState {
 public:
  FirmwareState();  // takes the snapshot
  void restore() const;
  std::size_t bytes() const { return snapshot_.size(); }

 private:
  std::vector<unsigned char> snapshot_;
};

}  // namespace vibrane_sim
