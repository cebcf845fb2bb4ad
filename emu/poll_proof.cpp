#include "poll_proof.h"

#include <string>
#include <tuple>

namespace emu {

PollProof::PollProof(const MemoryMap& memory, BlockTiming& timing, const SymbolWatches& watches)
    : memory_(memory), timing_(timing), watches_(watches) {}

std::pair<uint64_t, uint64_t> PollProof::cost(const Path& path) const {
  uint64_t cycles = 0, instructions = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto [address, size] = path[i];
    cycles += timing_.block_cycles(address, size, path[(i + 1) % path.size()].first);
    instructions += timing_.block_instructions(address, size);
  }
  return {cycles, instructions};
}

std::pair<uint64_t, uint64_t> PollProof::cost(const Loop& loop) const {
  if (loop.costed_at != timing_.flash_changes() + 1) {
    std::tie(loop.cycles, loop.instructions) = cost(loop.path);
    loop.costed_at = timing_.flash_changes() + 1;  // 0: not yet
  }
  return {loop.cycles, loop.instructions};
}

void PollProof::learn(const Path& path, const CoreState& before, const CoreState& after, uint64_t cycles,
                      uint64_t instructions, const DeviceRead* device) {
  if (path.empty()) return;
  Loop* loop = nullptr;
  for (Loop& l : loops_)
    if (!l.path.empty() && l.path[0].first == path[0].first) loop = &l;
  if (loop && loop->path == path && (loop->exact || loop->missed || !loop->body)) return;
  if (!loop || loop->path != path) {
    if (!loop) {
      loop = &loops_[next_];
      next_ = (next_ + 1) % kLoops;
    }
    loop->path = path;
    loop->head = kNone;
    loop->costed_at = 0;
    loop->exact = false;
    loop->missed = false;
    loop->body = std::make_unique<LoopBody>();
    std::string why;
    if (!loop->body->decode(path, memory_, why, true)) {
      loop->body.reset();
      return;
    }
  }
  // Code that is watched (a breakpoint, a watched call) runs on the engine.
  for (const auto& [address, size] : path)
    if (watches_.watches_code(address, size)) return;
  // The decoding must give what the engine did, to the cycle. Whether it
  // polls a device register: it cannot run without one.
  CoreState end = before;
  const bool ran = loop->body->run_plain(end.regs, end.flags, memory_, device);
  CoreState unused = before;
  loop->polls_device = device && !loop->body->run_plain(unused.regs, unused.flags, memory_, nullptr);
  loop->exact = ran && end == after && cost(path) == std::pair<uint64_t, uint64_t>{cycles, instructions};
  loop->missed = !loop->exact;
  if (loop->exact) loop->head = path[0].first;
}

std::optional<ProvenIteration> PollProof::prove(int index, const CoreState& now, const DeviceRead* device) const {
  const Loop* loop = &loops_[static_cast<size_t>(index)];
  // A watch set since (a watched call's return): its block must run.
  for (const auto& block : loop->path)
    if (watches_.watched_at(block.first)) return std::nullopt;
  CoreState end = now;
  if (!loop->body->run_plain(end.regs, end.flags, memory_, device)) return std::nullopt;
  // The next iteration computes what this one did from the registers it
  // reads before writing (the flags it tests it sets first), from RAM and
  // the device register, none of which this one changed, unless it wrote
  // one of those registers with another value: then it ends as this one.
  const uint16_t both = loop->body->live_in() & loop->body->written();
  for (int i = 0; i < kLoopRegs; ++i)
    if ((both >> i & 1u) && end.regs[i] != now.regs[i]) return std::nullopt;
  const auto [cycles, instructions] = cost(*loop);
  return ProvenIteration{end, cycles, instructions};
}

}  // namespace emu
