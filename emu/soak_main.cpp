// vibrane-emu-soak: the normal run for a long stretch of board time (24 h
// by default) on the emulated board, with one line per board hour: heap
// break, deepest stack, console lines so far and the last similarity the
// firmware printed. The run breaks at every detect call to look at the
// clock; only the last console line is kept, so memory stays bounded.
//   vibrane-emu-soak [IMAGE] [HOURS]  (an empty IMAGE: the default one)
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "elf_image.h"
#include "emulator.h"
#include "hex.h"
#include "sim/board.h"

#ifndef VIBRANE_DEFAULT_IMAGE
#define VIBRANE_DEFAULT_IMAGE "build/firmware/firmware/vibrane"
#endif

namespace {

constexpr uint64_t kHourPs = 3'600'000'000'000'000ull;

// The number after "similarity" in a console line ("-" when there is none).
std::string similarity_in(const std::string& line) {
  const size_t at = line.find("imilarity");
  if (at == std::string::npos) return {};
  size_t from = line.find_first_of("-0123456789", at);
  if (from == std::string::npos) return {};
  size_t to = line.find_first_not_of("-+.0123456789eE", from);
  return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

int soak(const std::string& image_path, uint64_t hours) {
  const elf::ElfImage image = elf::ElfImage::load(image_path);
  std::string line, similarity = "-";
  sim::BoardOptions bo;
  bo.console_sink = [&](uint8_t b) {
    if (b == '\n') {
      if (const std::string s = similarity_in(line); !s.empty()) similarity = s;
      line.clear();
    } else if (b != '\r' && line.size() < 256) {
      line.push_back(static_cast<char>(b));
    }
  };
  sim::Board board(bo);
  const uint64_t limit_ps = hours * kHourPs;
  board.set_time_limit_ps(limit_ps);
  emu::EmuOptions o;
  o.time_limit_ps = limit_ps;
  o.break_at = {"orvo_anomalydetection_detect"};
  emu::Emulator e(image, board, o);
  std::printf("board hour, heap break, deepest stack, console lines, last similarity\n");
  uint64_t next_hour = 1;
  for (;;) {
    const emu::StopInfo& s = e.run();
    while (next_hour <= hours && board.now_ps() >= next_hour * kHourPs) {
      std::printf("%3" PRIu64 " h, %s, %s, %" PRIu64 ", %s\n", next_hour, text::hex(e.heap_break()).c_str(),
                  text::hex(e.stack_low_water()).c_str(), board.console_lines(), similarity.c_str());
      std::fflush(stdout);
      ++next_hour;
    }
    if (s.reason == emu::StopReason::Breakpoint) continue;
    if (s.reason == emu::StopReason::Limit && next_hour > hours) return 0;
    std::fprintf(stderr, "vibrane-emu-soak: the run stopped at %.3f s of board time: %s (%s)\n", board.seconds(),
                 s.text.c_str(), s.where.c_str());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An empty IMAGE is the default one.
  const std::string image = argc > 1 && *argv[1] ? argv[1] : VIBRANE_DEFAULT_IMAGE;
  uint64_t hours = 24;
  if (argc > 2) {
    char* end = nullptr;
    hours = std::strtoull(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || hours == 0 || hours > 10000) {
      std::fprintf(stderr, "vibrane-emu-soak: HOURS must be a whole number from 1 to 10000, not '%s'\n", argv[2]);
      return 2;
    }
  }
  if (argc > 3) {
    std::fprintf(stderr, "usage: vibrane-emu-soak [IMAGE] [HOURS]\n");
    return 2;
  }
  try {
    return soak(image, hours);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "vibrane-emu-soak: %s\n", ex.what());
    return 1;
  }
}
