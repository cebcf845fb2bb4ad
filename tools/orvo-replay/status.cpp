#include "status.h"

namespace replay {

const char* status_name(uint8_t status) {
  switch (status) {
    case ORVO_OK: return "ORVO_OK";
    case ORVO_INIT_FCT_NOT_CALLED: return "ORVO_INIT_FCT_NOT_CALLED";
    case ORVO_KNOWLEDGE_BUFFER_ERROR: return "ORVO_KNOWLEDGE_BUFFER_ERROR";
    case ORVO_NOT_ENOUGH_CALL_TO_LEARNING: return "ORVO_NOT_ENOUGH_CALL_TO_LEARNING";
    case ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE: return "ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE";
    case ORVO_UNKNOWN_ERROR: return "ORVO_UNKNOWN_ERROR";
    case ORVO_COMPILER_ERROR: return "ORVO_COMPILER_ERROR";
    default: return nullptr;
  }
}

}  // namespace replay
