#include "firmware_state.h"

#include <stdexcept>

extern "C" unsigned char vibrane_firmware_state_start[], vibrane_firmware_state_end[];

namespace vibrane_sim {

namespace {

// The region holds the sanitizer's red zones between the variables: it is
// copied byte by byte, unchecked (volatile, so that the loop stays a loop
// and does not become a checked memcpy).
__attribute__((no_sanitize("address"))) void copy(volatile unsigned char* to, const volatile unsigned char* from,
                                                  std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

FirmwareState::FirmwareState()
    : snapshot_(static_cast<std::size_t>(vibrane_firmware_state_end - vibrane_firmware_state_start)) {
  if (snapshot_.empty()) throw std::runtime_error("the firmware's static data was not gathered (firmware_state.ld)");
  copy(snapshot_.data(), vibrane_firmware_state_start, snapshot_.size());
}

void FirmwareState::restore() const { copy(vibrane_firmware_state_start, snapshot_.data(), snapshot_.size()); }

}  // namespace vibrane_sim
