// The registers the debugger sees and their numbers: the target
// description GDB reads with qXfer:features:read (the M-profile core with
// xPSR, the stack pointers MSP and PSP, the special registers and the
// FPv4-SP unit as d0-d15 and FPSCR, from which GDB shows s0-s31).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gdb {

// How one register of the description is held by the engine.
enum class RegisterSource {
  Core,    // a 32-bit engine register (`engine_id`)
  Pc,      // the program counter (kept by the emulator between runs)
  Xpsr,    // xPSR, with the Thumb bit the core always has
  Double,  // d<n>: the engine's s<2n> (low half) and s<2n+1>
};

struct RegisterInfo {
  const char* name;
  uint32_t bytes;  // 4 or 8
  RegisterSource source;
  int engine_id;  // the engine register (for Double: s<2n>)
};

// The registers in the order of their numbers in the description.
std::size_t register_count();
const RegisterInfo& register_info(std::size_t number);

// The description as target.xml.
const std::string& target_xml();
// The part of `annex` from offset with at most `length` bytes, framed as
// qXfer wants it ('m' more follows, 'l' last); "" when the annex is unknown.
std::string read_feature(std::string_view annex, uint32_t offset, uint32_t length);

}  // namespace gdb
