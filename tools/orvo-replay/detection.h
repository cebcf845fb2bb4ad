// One detection call of the library, with the six normalised deviations it
// formed (x, y, z; first and second half of the buffer), which explain the
// score.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Orvolib.h"

namespace replay {

inline constexpr std::size_t kDeviations = 2 * AXIS_NUMBER;

struct Detection {
  uint8_t status = ORVO_OK;
  uint8_t similarity = 255;  // 0 to 100 with ORVO_OK, else 255
  bool explained = false;    // with ORVO_OK: `deviations` holds what detection used
  std::array<float, kDeviations> deviations{};
};

// orvo_anomalydetection_detect on `buffer` (DATA_INPUT_USER samples of
// AXIS_NUMBER values), and the deviations behind its answer.
Detection detect(float* buffer);

}  // namespace replay
