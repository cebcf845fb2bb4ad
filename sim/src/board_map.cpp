#include "sim/board_map.h"

#include <stdexcept>
#include <string>

namespace sim {

namespace {
constexpr bool in_id_order() {
  for (std::size_t i = 0; i < std::size(board_map::kBlocks); ++i)
    if (static_cast<std::size_t>(board_map::kBlocks[i].id) != i) return false;
  return true;
}
static_assert(in_id_order(), "board_map::kBlocks must list the blocks in BlockId order");
}  // namespace

char gpio_port(const Block& block) {
  const std::string_view name = block.name;
  return name.size() == 5 && name.starts_with("GPIO") ? name[4] : '\0';
}

const Block& gpio_block(char port) {
  for (const Block& b : board_map::kBlocks)
    if (port != '\0' && gpio_port(b) == port) return b;
  throw std::invalid_argument(std::string("no GPIO port ") + port);
}

const Block* find_block(std::string_view name) {
  for (const Block& b : board_map::kBlocks)
    if (name == b.name) return &b;
  return nullptr;
}

}  // namespace sim
