// One peripheral access as the bus trace prints it, whoever made it: the
// host-native layer of vibrane-sim or the emulated core of vibrane-emu.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace sim
