#include "buffer_fill.h"

namespace replay {

std::string BufferFill::drop() {
  std::string what = std::to_string(filled_) + " samples (lines " + std::to_string(first_line_) + " to " +
                     std::to_string(last_line_) + ")";
  filled_ = 0;
  return what;
}

}  // namespace replay
