// The engine's own speed on the library's detect call (a benchmark, not a
// test): the firmware image on a bare Unicorn core with no hook at all, no
// board, no timing, no checks, so that what is left is what this engine
// version costs by itself. The image's start-up code runs up to main (the
// C library's set-up of .data and .bss, and SystemInit's CPACR write,
// against plain memory where the peripherals would be); then init, ten
// learn calls and the detect calls, each from its entry to a return
// address where the engine stops. A second core with a hook on every
// instruction counts the detect calls' instructions (the same calls on the
// same data). Prints the bare engine's millions of instructions per second.
//   engine_ceiling IMAGE [DETECT_CALLS]
#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "cortex_m4.h"
#include "elf_image.h"
#include "memory_map.h"

namespace {

constexpr uint32_t kBuffer = 0x20010000;         // 256 samples of x, y, z: free SRAM below the stack
constexpr uint32_t kSimilarity = 0x20010C00;     // detect's result byte
constexpr uint32_t kPlainPeripherals = 0x80000;  // the start of the peripheral region, as plain memory
constexpr int kSamples = 256;

struct Program {
  uint32_t init, learn, detect, main, sp, stop;
};

// Host memory behind one core's flash, SRAM and plain peripheral regions.
struct Memory {
  explicit Memory(const elf::ElfImage& image)
      : flash(new uint8_t[emu::kFlashSize]),
        ram(new uint8_t[emu::kRamSize]()),
        peripherals(new uint8_t[kPlainPeripherals]()),
        ppb(new uint8_t[emu::kPpbSize]()) {
    std::memcpy(flash.get(), image.flash().data(), emu::kFlashSize);
  }
  std::unique_ptr<uint8_t[]> flash, ram, peripherals, ppb;
};

void map(emu::Cpu& cpu, Memory& m) {
  cpu.map_ptr(emu::kFlashBase, emu::kFlashSize, UC_PROT_READ | UC_PROT_EXEC, m.flash.get());
  cpu.map_ptr(0, emu::kFlashSize, UC_PROT_READ | UC_PROT_EXEC, m.flash.get());
  cpu.map_ptr(emu::kRamBase, emu::kRamSize, UC_PROT_ALL, m.ram.get());
  cpu.map_ptr(emu::kPeripheralBase, kPlainPeripherals, UC_PROT_READ | UC_PROT_WRITE, m.peripherals.get());
  cpu.map_ptr(emu::kPpbBase, emu::kPpbSize, UC_PROT_READ | UC_PROT_WRITE, m.ppb.get());
}

// Runs the function at `entry` with r0, r1 until it returns to p.stop (the
// engine's exit, set once: a new end address per run would cost a flush of
// the translated code); returns its result.
uint32_t call(emu::Cpu& cpu, const Program& p, uint32_t entry, uint32_t r0, uint32_t r1, const char* what) {
  cpu.set_reg(UC_ARM_REG_SP, p.sp);
  cpu.set_reg(UC_ARM_REG_LR, p.stop | 1u);
  cpu.set_reg(UC_ARM_REG_R0, r0);
  cpu.set_reg(UC_ARM_REG_R1, r1);
  emu::Cpu::check(uc_emu_start(cpu.uc(), entry | 1u, 0, 0, 0), what);
  if (cpu.reg(UC_ARM_REG_PC) != p.stop) throw emu::CpuError(std::string(what) + ": did not return");
  return cpu.reg(UC_ARM_REG_R0) & 0xFFu;
}

void expect(uint32_t got, uint32_t want, const char* what) {
  if (got != want)
    throw emu::CpuError(std::string(what) + " returned " + std::to_string(got) + ", not " + std::to_string(want));
}

// The same deterministic samples for both cores: a slow swing on each axis
// with a little noise, in the range of the accelerometer's raw readings.
void fill(Memory& m, uint32_t call_index) {
  uint32_t seed = 12345u + call_index;
  float samples[kSamples * 3];
  for (int i = 0; i < kSamples; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 24) - 128;
      const int swing = ((i * (axis + 1)) % 64) * 16 - 512;
      samples[i * 3 + axis] = static_cast<float>(swing + noise + (axis == 2 ? 1000 : 0));
    }
  }
  std::memcpy(m.ram.get() + (kBuffer - emu::kRamBase), samples, sizeof samples);
}

void count_instruction(uc_engine*, uint64_t, uint32_t, void* n) { ++*static_cast<uint64_t*>(n); }

// Start-up, init and the learning calls; returns the seconds the detect
// calls took and, with `count`, their instructions.
double run(const elf::ElfImage& image, const Program& p, int calls, uint64_t* count) {
  Memory m(image);
  emu::Cpu cpu;
  map(cpu, m);
  // The counting hook from the start: code translated before a hook is
  // added carries no call to it.
  uc_hook hook = 0;
  if (count)
    emu::Cpu::check(
        uc_hook_add(cpu.uc(), &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&count_instruction), count, 1, 0),
        "adding the counting hook");
  cpu.set_reg(UC_ARM_REG_SP, image.initial_sp());
  emu::Cpu::check(uc_emu_start(cpu.uc(), image.reset_vector(), p.main, 1'000'000, 0), "start-up up to main");
  if (cpu.reg(UC_ARM_REG_PC) != p.main) throw emu::CpuError("start-up did not reach main");
  uint64_t exit = p.stop;
  emu::Cpu::check(uc_ctl_exits_enable(cpu.uc()), "enabling exits");
  emu::Cpu::check(uc_ctl_set_exits(cpu.uc(), &exit, 1), "setting the exit");
  const uint32_t init = call(cpu, p, p.init, 0, 0, "orvo_anomalydetection_init");
  if (init != 0 && init != 129) expect(init, 0, "orvo_anomalydetection_init");
  for (uint32_t i = 0; i < 10; ++i) {
    fill(m, i);
    expect(call(cpu, p, p.learn, kBuffer, 0, "orvo_anomalydetection_learn"), i < 9 ? 126 : 127,
           "orvo_anomalydetection_learn");
  }
  if (count) *count = 0;
  double seconds = 0;
  for (int i = 0; i < calls; ++i) {
    fill(m, 10u + static_cast<uint32_t>(i));
    const auto start = std::chrono::steady_clock::now();
    expect(call(cpu, p, p.detect, kBuffer, kSimilarity, "orvo_anomalydetection_detect"), 0,
           "orvo_anomalydetection_detect");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

uint32_t address(const elf::ElfImage& image, const char* name) {
  const std::optional<uint32_t> a = image.address_of(name);
  if (!a) throw emu::CpuError(std::string("the image has no ") + name);
  return *a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: engine_ceiling IMAGE [DETECT_CALLS]\n");
    return 2;
  }
  int calls = 2000;
  if (argc == 3) {
    char* end = nullptr;
    const long n = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || n < 1 || n > 1'000'000) {
      std::fprintf(stderr, "engine_ceiling: DETECT_CALLS must be a whole number from 1 to 1000000, not '%s'\n",
                   argv[2]);
      return 2;
    }
    calls = static_cast<int>(n);
  }
  try {
    const elf::ElfImage image = elf::ElfImage::load(argv[1]);
    Program p{};
    p.init = address(image, "orvo_anomalydetection_init");
    p.learn = address(image, "orvo_anomalydetection_learn");
    p.detect = address(image, "orvo_anomalydetection_detect");
    p.main = address(image, "main");
    p.sp = image.initial_sp();
    p.stop = image.reset_vector() & ~1u;  // never reached by a call: where the engine stops
    uint64_t instructions = 0;
    run(image, p, calls, &instructions);
    double best = 0;
    for (int round = 0; round < 3; ++round) {
      const double s = run(image, p, calls, nullptr);
      if (round == 0 || s < best) best = s;
    }
    std::printf("bare engine, no hooks: %.1f MIPS (%d detect calls, %.1f instructions each, %.3f s)\n",
                static_cast<double>(instructions) / best / 1e6, calls, static_cast<double>(instructions) / calls, best);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_ceiling: %s\n", e.what());
    return 1;
  }
}
