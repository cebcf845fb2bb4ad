// The library's status codes by name, as the C header spells them.
#pragma once

#include <array>
#include <cstdint>

#include "Orvolib.h"

namespace replay {

// Every status the library returns.
inline constexpr std::array<orvo_state, 7> kStatuses = {
    ORVO_OK,
    ORVO_INIT_FCT_NOT_CALLED,
    ORVO_KNOWLEDGE_BUFFER_ERROR,
    ORVO_NOT_ENOUGH_CALL_TO_LEARNING,
    ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE,
    ORVO_UNKNOWN_ERROR,
    ORVO_COMPILER_ERROR,
};

// "ORVO_OK" and so on; nullptr for a value that is no status.
const char* status_name(uint8_t status);

}  // namespace replay
