// Which registers a run of blocks overwrites before it reads them: their
// values where the run starts make no difference to what it does. The
// fast-forward leaves them out when it compares a polling loop's state at
// two visits of its head, so that a value the first iteration found there
// and the loop always overwrites (LR before the BL in the loop, the flags
// before the compare) does not cost an iteration.
//
// Decoded with Capstone's register access lists. A conditional instruction
// (a conditional branch, one in an IT block) reads the flags its condition
// tests and overwrites nothing; a flag counts as overwritten only where the
// instruction sets it whatever the values (A7.7: N, Z, C and V by compares
// and flag-setting additions and subtractions; N and Z by flag-setting
// logical operations, moves, shifts and multiplies, whose C may stay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace emu {

struct DeadRegisters {
  uint16_t core = 0;    // bit n: Rn (0-12), 13 SP, 14 LR
  uint8_t flags = 0;    // bit 3 N, 2 Z, 1 C, 0 V (APSR bits 31..28)
  uint32_t single = 0;  // bit n: Sn
};

class RegisterLiveness {
 public:
  // `flash`: the flash image (kFlashSize bytes at kFlashBase).
  explicit RegisterLiveness(const uint8_t* flash);
  ~RegisterLiveness();
  RegisterLiveness(const RegisterLiveness&) = delete;
  RegisterLiveness& operator=(const RegisterLiveness&) = delete;

  // The registers the blocks (address, size in bytes), run in this order,
  // overwrite before reading. Blocks outside flash, or code that does not
  // decode, leave nothing dead. Results are kept per run of blocks.
  DeadRegisters dead(const std::vector<std::pair<uint32_t, uint32_t>>& blocks);

 private:
  DeadRegisters work_out(const std::vector<std::pair<uint32_t, uint32_t>>& blocks) const;

  const uint8_t* flash_;
  size_t handle_ = 0;  // Capstone's csh
  struct Known {
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    DeadRegisters dead;
  };
  std::unordered_map<uint64_t, Known> known_;
};

}  // namespace emu
