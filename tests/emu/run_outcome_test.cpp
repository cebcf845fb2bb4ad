// vibrane-emu against hostile images and for runs that must fail: images
// without symbols, symbols placed where no memory is, a fault storm, the
// readable stop reports, and the console patterns and numbers of its
// command line.
#include <gtest/gtest.h>

#include <cstring>

#include "emu_test_support.h"
#include "fault_status.h"
#include "text_pattern.h"

namespace run_outcome_test {

using namespace emu_test;

// Sets value and size of the named symbol in a 32-bit ELF's symbol table;
// false when there is no such symbol.
bool set_symbol(std::vector<uint8_t>& b, const std::string& name, uint32_t value, uint32_t size) {
  // These are fields of the ELF32 file header: e_shoff at 32, e_shentsize at 46, e_shnum at 48.
  // With e_shnum 0 the loop does not run and the result is false.
  const uint32_t shoff = get32(b, 32);
  const uint16_t shentsize = get16(b, 46), shnum = get16(b, 48);
  for (uint16_t i = 0; i < shnum; ++i) {
    // Widening i first makes the product a size_t; two uint16_t would be multiplied as int, which
    // 0xFFFF * 0xFFFF overflows.
    const size_t sh = shoff + size_t{i} * shentsize;
    if (get32(b, sh + 4) != 2 /* SHT_SYMTAB */) continue;
    // sh_offset, sh_size and sh_link. A symbol table's sh_link is the section index of its string
    // table, where the names are looked up.
    const uint32_t off = get32(b, sh + 16), bytes = get32(b, sh + 20), link = get32(b, sh + 24);
    const uint32_t strtab = get32(b, shoff + size_t{link} * shentsize + 16);
    // A 32-bit symbol entry is 16 bytes: name offset at 0, value at 4, size at 8. The bound leaves
    // out a partial entry at the end.
    for (uint32_t at = off; at + 16 <= off + bytes; at += 16) {
      const char* n = reinterpret_cast<const char*>(b.data() + strtab + get32(b, at));
      // The first entry with exactly this name is patched; a later one of the same name keeps its
      // value.
      if (name != n) continue;
      put32(b, at + 4, value);
      put32(b, at + 8, size);
      return true;
    }
  }
  return false;
}

// Each test patches bytes in memory and runs the emulator on a copy written through dir_, so the
// built firmware image stays as it was for the other tests.
class HostileImage : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the bodies read the image without
  // checking for it.
  void SetUp() override {
    if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image (build the firmware preset first)";
  }
  fs::path write(const std::string& name, const std::vector<uint8_t>& b) const { return dir_.write(name, b); }
  static Result emu(const std::vector<std::string>& args) {
    return test_support::run_program(VIBRANE_EMU, args, {.timeout_seconds = 120});
  }
  ImageDir dir_{"emu_hostile_"};
};

TEST_F(HostileImage, ImageWithoutSymbolsIsRefusedWithOneLine) {
  std::vector<uint8_t> b = bytes_of(firmware_image());
  put32(b, 32, 0);  // no section headers: cut after its segments
  // e_shnum and e_shstrndx go to zero along with e_shoff, which makes this a consistent file
  // without sections rather than one with a broken section table.
  put16(b, 48, 0);
  put16(b, 50, 0);
  const Result r = emu({"--fault", "pll-no-lock", "--seconds", "0.01", write("nosections", b).string()});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("has no symbol table"), std::string::npos) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
}

TEST_F(HostileImage, HeapStartOutsideRamLeavesTheStackDepthUnknown) {
  std::vector<uint8_t> b = bytes_of(firmware_image());
  // Just the symbol table entry moves. The addresses linked into the code stay, so the firmware
  // itself runs as before and only a reader of the symbol sees 0x30000000.
  ASSERT_TRUE(set_symbol(b, "_end", 0x30000000u, 0));
  // Stops before the first _sbrk: the heap break is still _end's.
  const Result r = emu({"--seconds", "0.0001", write("end_outside", b).string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Where the static data ends is not known: no figure rather than a wrong one.
  EXPECT_NE(r.err.find("stack depth unknown (the heap start _end is missing or outside RAM)"), std::string::npos)
      << r.err;
}

TEST_F(HostileImage, SymbolEndingAtTheTopOfTheAddressSpaceLoads) {
  std::vector<uint8_t> b = bytes_of(firmware_image());
  // Value plus size is 0xFFFFFFF1 + 0x0F = 0x100000000, so an end computed in 32 bits wraps to 0
  // and lies below the start.
  ASSERT_TRUE(set_symbol(b, "Error_Handler", 0xFFFFFFF1u, 0x0Fu));
  const Result r = emu({"--seconds", "0.0001", write("top", b).string()});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(FaultStorm, EndsTheRunWithItsOwnStatusAndABoundedReport) {
  const fs::path image = test_image("emu_fault_storm");
  if (!fs::exists(image)) GTEST_SKIP() << "test image " << image << " not built";
  const Result r = test_support::run_program(VIBRANE_EMU, {"--seconds", "1", image.string()}, {.timeout_seconds = 120});
  // A storm has a status apart from the 3 of a run that parks in its fault handler, as in the next
  // test.
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find("fault storm: 1000 faults"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("more faults, counted only"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1000 faults in all"), std::string::npos) << r.err;
  // The first eight and the latest, not a thousand.
  size_t fault_lines = 0;
  // rfind at position 0 is a starts-with test and adds 0 or 1. The colon after "fault" is part of
  // the prefix, so a line starting "vibrane-emu: fault storm" is not counted.
  for (const std::string& l : lines_of(r.err)) fault_lines += l.rfind("vibrane-emu: fault: ", 0) == 0;
  EXPECT_EQ(fault_lines, 9u) << r.err;
}

TEST(StopReport, FaultNamesItsStatusBits) {
  const fs::path image = test_image("emu_exceptions");
  if (!fs::exists(image)) GTEST_SKIP() << "test image " << image << " not built";
  const Result r = test_support::run_program(VIBRANE_EMU, {"--seconds", "1", image.string()}, {.timeout_seconds = 120});
  // The image never enables BusFault in SHCSR, so the fault escalates to HardFault and sets
  // FORCED, bit 30 of HFSR. CFSR 0x8200 is BFARVALID, bit 15, plus PRECISERR, bit 9.
  EXPECT_EQ(r.status, 3) << r.err;
  // A load from 0x30000000, where no memory answers: a precise bus fault.
  EXPECT_NE(r.err.find("fault status: CFSR 0x00008200 (BFARVALID PRECISERR), HFSR 0x40000000 (FORCED), MMFAR "
                       "0x00000000, BFAR 0x30000000"),
            std::string::npos)
      << r.err;
}

TEST(StopReport, ParkNamesSourceLinesAndTheCallers) {
  if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image";
  const Result r = test_support::run_program(
      VIBRANE_EMU, {"--fault", "pll-no-lock", "--seconds", "1", firmware_image().string()}, {.timeout_seconds = 120});
  EXPECT_EQ(r.status, 3) << r.err;
  // The offset after Error_Handler is optional because pc may be at its first instruction. The one
  // after SystemClock_Config is required: a return address follows a call, so it is never the
  // function's start.
  EXPECT_TRUE(test_support::Pattern("pc 0x[0-9A-F]{8} Error_Handler(\\+0x[0-9a-f]+)? at \\S+:\\d+; "
                                    "lr 0x[0-9A-F]{8} SystemClock_Config\\+0x[0-9a-f]+ at \\S+main\\.cpp:\\d+")
                  .found_in(r.err))
      << r.err;
  EXPECT_EQ(r.err.find("vibrane-sim:"), std::string::npos) << r.err;  // every line names this tool
  // main called SystemClock_Config: its return address is on the stack.
  EXPECT_NE(r.err.find("return addresses on the stack from sp"), std::string::npos) << r.err;
  // The leading newline and two spaces tie the match to an entry of the stack list, not to the pc
  // and lr line. Stack offsets are in upper-case hex, symbol offsets in lower case.
  EXPECT_TRUE(test_support::Pattern("\n  sp\\+0x[0-9A-F]+ 0x[0-9A-F]{8} main\\+0x[0-9a-f]+ at \\S+main\\.cpp:\\d+")
                  .found_in(r.err))
      << r.err;
}

struct StatusCase {
  emu::FaultStatus status;
  const char* text;
};

TEST(FaultStatus, NamesTheBitsTheFaultSets) {
  // UsageFault bits fill the upper half of CFSR (NOCP is bit 19, hence 0x00080000) and BusFault
  // bits its second byte. The fetch case passes an address, yet BFAR stays 0: an instruction bus
  // error does not record one. A status with no bits set prints no parentheses.
  const StatusCase cases[] = {
      {emu::fault_status_of_interrupt(17),
       "CFSR 0x00080000 (NOCP), HFSR 0x40000000 (FORCED), MMFAR 0x00000000, BFAR 0x00000000"},
      {emu::fault_status_of_interrupt(1),
       "CFSR 0x00010000 (UNDEFINSTR), HFSR 0x40000000 (FORCED), MMFAR 0x00000000, BFAR 0x00000000"},
      {emu::fault_status_of_interrupt(22),
       "CFSR 0x01000000 (UNALIGNED), HFSR 0x40000000 (FORCED), MMFAR 0x00000000, BFAR 0x00000000"},
      {emu::fault_status_of_engine_error(UC_ERR_FETCH_UNMAPPED, 0x30000000u),
       "CFSR 0x00000100 (IBUSERR), HFSR 0x40000000 (FORCED), MMFAR 0x00000000, BFAR 0x00000000"},
      // Without the access's address BFAR is not valid.
      {emu::fault_status_of_engine_error(UC_ERR_WRITE_UNMAPPED, std::nullopt),
       "CFSR 0x00000200 (PRECISERR), HFSR 0x40000000 (FORCED), MMFAR 0x00000000, BFAR 0x00000000"},
      {emu::FaultStatus{}, "CFSR 0x00000000, HFSR 0x00000000, MMFAR 0x00000000, BFAR 0x00000000"},
  };
  for (const StatusCase& c : cases) EXPECT_EQ(emu::fault_status_text(c.status), c.text);
}

struct PatternCase {
  // Becomes part of the test's name, so it must be unique and hold no spaces or hyphens.
  const char* name;
  std::vector<std::string> args;
  int status;
  // Lines on stdout when the run stops, counting the one that stopped it.
  size_t console_lines;
};

class ConsolePatterns : public ::testing::TestWithParam<PatternCase> {};
TEST_P(ConsolePatterns, DecideTheExitStatus) {
  if (!fs::exists(firmware_image())) GTEST_SKIP() << "no firmware image";
  // The parameter is const, so the image path is appended to a copy.
  std::vector<std::string> args = GetParam().args;
  args.push_back(firmware_image().string());
  const Result r = test_support::run_program(VIBRANE_EMU, args, {.timeout_seconds = 120});
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), GetParam().console_lines) << r.out;
}
INSTANTIATE_TEST_SUITE_P(
    Emu, ConsolePatterns,
    ::testing::Values(
        PatternCase{"expect_met", {"--lines", "2", "--expect", "^Hello", "--expect", "Learning"}, 0, 2},
        PatternCase{"expect_out_of_order", {"--lines", "2", "--expect", "Learning", "--expect", "Hello"}, 5, 2},
        PatternCase{"fail_on_ends_the_run", {"--lines", "5", "--fail-on", "process \\(1\\)"}, 6, 3},
        PatternCase{"identity_error", {"--who-am-i", "0x6b", "--lines", "1", "--fail-on", "^Error"}, 6, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadOption {
  std::vector<std::string> args;
  // A fragment of the error line, cut short in some cases, so that a limit such as the largest
  // instruction count is not repeated here.
  const char* message;
};

class EmuBadNumbers : public ::testing::TestWithParam<BadOption> {};
TEST_P(EmuBadNumbers, AreRefusedNamingTheOptionAndRange) {
  // No image is named, yet the single error line must be about the option: a bad number is
  // reported without a further complaint about the missing image.
  const Result r = test_support::run_program(VIBRANE_EMU, GetParam().args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
}
// "-1" must be refused, not wrapped to a large unsigned value. The names come from the index, as
// the arguments hold characters a test name may not; inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Emu, EmuBadNumbers,
    ::testing::Values(BadOption{{"--max-instructions", "0"}, "--max-instructions: '0' is out of range (1 to"},
                      BadOption{{"--max-instructions", "-1"}, "--max-instructions: '-1' is not a whole decimal number"},
                      BadOption{{"--cycles-per-instruction", "0x2"}, "--cycles-per-instruction: '0x2' is not a whole"},
                      BadOption{{"--ram-fill", "-1"}, "--ram-fill: '-1' is not a 32-bit value"},
                      BadOption{{"--seconds", "1e-13"}, "--seconds: '1e-13' is out of range"},
                      BadOption{{"--who-am-i", "-1"}, "--who-am-i: '-1' is not a byte"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace run_outcome_test
