// One peripheral access as the bus trace prints it, whoever made it: the
// host-native layer of vibrane-sim or the emulated core of vibrane-emu.
// Both tools print the same fields with the same names and board time in
// the same units, so that their traces of one run differ only in the time
// stamps and in the PC that vibrane-emu adds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct BusAccess {
  bool write = false;
  uint32_t address = 0;
  uint32_t size = 4;  // bytes: the value is printed with 2 * size digits
  uint32_t value = 0;
  std::string_view block;     // "RCC", "I2C1", ... (empty: nothing mapped there)
  std::string_view reg;       // "CR", "SR1", ... (empty: no register there)
  std::string_view location;  // where the access came from, if known ("pc=0x08000F12 (HAL_Init+0x6)")
};

// "bus t=0.000123456 s: W RCC CR [0x40023800] 0x01000083" and, when the
// access names its location, " <location>" after it.
std::string format_bus_access(std::string_view time_text, const BusAccess& access);

// The bus trace of a run: the accesses to the selected peripherals (all
// when none is selected), one line each, except that a poll is printed
// once: a read that repeats the bus's previous access (same register, size
// and value, no access between) adds no line. How often a loop polls
// depends on the tool's timing, not on what the firmware does.
class BusTrace {
 public:
  BusTrace(FILE* out, std::vector<std::string> blocks) : out_(out), blocks_(std::move(blocks)) {}
  void record(std::string_view time_text, const BusAccess& access);
  // Accesses not printed because they repeated the one before.
  uint64_t polls_folded() const { return folded_; }

 private:
  bool selected(std::string_view block) const;

  FILE* out_;
  std::vector<std::string> blocks_;
  bool have_last_ = false;
  bool last_write_ = false;
  uint32_t last_address_ = 0, last_size_ = 0, last_value_ = 0;
  uint64_t folded_ = 0;
};

}  // namespace sim
