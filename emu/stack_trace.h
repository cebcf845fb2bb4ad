// The return addresses on the stack where a run stopped, for the stop
// report: the words between sp and the initial stack pointer that point
// just past a call (BL, or BLX with a register) in the image's code. A
// frame-pointer-free Thumb stack has no other reliable chain to follow;
// the call check keeps stale data and constants out.
#pragma once

#include <cstdint>
#include <vector>

#include "elf_image.h"

namespace emu {

class Emulator;

struct StackReturn {
  uint32_t slot;     // stack address of the word
  uint32_t address;  // the return address (Thumb bit cleared)
};

// At most `limit` of them, nearest the stack pointer first; the scan is
// cut to RAM and to the words below the initial stack pointer.
std::vector<StackReturn> stack_return_addresses(const Emulator& emulator, uint32_t sp, size_t limit = 16);

// The instruction before `address` (a return address) is a call.
bool follows_call(const elf::ElfImage& image, uint32_t address);

}  // namespace emu
