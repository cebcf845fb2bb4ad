// The register tables: how a write merges by the access types of the bits,
// what it reports, register arrays; the reset values of the chip's tables
// (reference manual, Cortex-M4 user guide) and the board map's overrides.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "board_test_support.h"
#include "sim/core.h"
#include "sim/gpio.h"
#include "sim/peripheral.h"
#include "sim/rcc.h"

namespace registers_test {

using namespace sim_test;
using sim::ReportKind;

// A model with one register of every access type, a read-only and an
// unmodelled register and an array; it is not on the bus.
class Probe : public sim::TablePeripheral<Probe> {
 public:
  // SLOT holds four words from 0x10 to 0x1C, so 0x20 is the first offset that no table entry
  // covers, although the block itself runs to 0x40.
  static constexpr uint32_t MIX = 0x00, ID = 0x04, SPARE = 0x08, SLOT = 0x10;
  // The base shows up in the expected report texts: 0x50000000 plus offset 0x1C gives the
  // 0x5000001C of SLOT3.
  static constexpr sim::Block kBlock{sim::BlockId::Rcc, "PROBE", 0x50000000, 0x40};
  // Defined after kProbeRegs, because that table takes the address of written() and so needs the
  // class complete first.
  explicit Probe(sim::Board& board);
  // Write hook, attached to MIX alone. It keeps a copy of each write, so a test can check both how
  // often it ran and what it was given.
  void written(const sim::Write& w) {
    // Read back from storage rather than taken from w.after, so that a test can tell whether the
    // merge was already stored when the hook ran.
    after_merge = reg(w.offset);
    writes.push_back(w);
  }
  std::vector<sim::Write> writes;
  uint32_t after_merge = 0;  // what the hook found stored
};

// MODE is one run of bits and is reported as a range (25:24). SPLIT is bits 26 and 8, which no
// range can express, so its report carries the mask.
constexpr sim::Field kMixUnmodelled[] = {{"MODE", 3u << 24}, {"SPLIT", 0x04000100}};
// The access masks of MIX do not overlap and together cover bits 0 to 26; bits 27 to 31 belong to
// no type and count as reserved. In SLOT, last_bits narrows the fourth element to its low four
// bits while the other three keep all 32.
constexpr sim::Reg<Probe> kProbeRegs[] = {
    {.name = "MIX",
     .offset = Probe::MIX,
     .bits = {.rw = 0x000000FF | mask_of(kMixUnmodelled),
              .r = 0x00000E00,
              .w = 0x0000F000,
              .rc_w0 = 0x000F0000,
              .rc_w1 = 0x00F00000},
     .unmodelled = kMixUnmodelled,
     .on_write = &Probe::written},
    {.name = "ID", .offset = Probe::ID, .reset = 0x1234, .kind = sim::RegKind::ReadOnly},
    {.name = "SPARE", .offset = Probe::SPARE, .kind = sim::RegKind::NotModelled},
    {.name = "SLOT",
     .offset = Probe::SLOT,
     .bits = {.rw = 0xFFFFFFFF},
     .array = {.count = 4, .stride = 4, .last_bits = 0x0000000F}},
};

Probe::Probe(sim::Board& board) : TablePeripheral(board, kBlock, kProbeRegs) {}

// The board made the one report expected (its kind and a piece of its
// text), or none when no kind is expected.
void expect_report(const sim::Board& b, std::optional<ReportKind> kind, const char* text) {
  if (!kind) {
    // The streamed text is evaluated only when the check fails, that is when a report exists, so
    // front() is not called on an empty list.
    EXPECT_TRUE(b.reports().empty()) << b.reports().front().text;
    return;
  }
  // Guards the indexing below. A failed ASSERT returns from this helper alone; the calling test
  // carries on after it.
  ASSERT_EQ(b.reports().size(), 1u);
  EXPECT_EQ(b.reports()[0].kind, *kind);
  EXPECT_NE(b.reports()[0].text.find(text), std::string::npos) << b.reports()[0].text;
}

// One write to a Probe register. An empty kind means that the write must produce no report at all,
// and then text is not looked at.
struct WriteCase {
  const char* what;
  uint32_t offset;
  uint32_t before;  // stored before the write
  uint32_t value;   // written (a word)
  uint32_t after;   // stored after it
  std::optional<ReportKind> kind;
  const char* text = "";  // in the report
};

class TableWrite : public ::testing::TestWithParam<WriteCase> {};

// Seeds the register, writes one word and compares both the stored result and the report. Each
// case gets its own board, since reports accumulate on it.
TEST_P(TableWrite, MergesByAccessTypeAndReportsWhatItMust) {
  const WriteCase& c = GetParam();
  sim::Board b(quiet());
  Probe p(b);
  // reg() gives direct access to the storage, past the merge. That is how read-only and clear-only
  // bits can be set up as 1, which a write could not do.
  p.reg(c.offset) = c.before;
  p.write(c.offset, c.value, 4);
  EXPECT_EQ(p.reg(c.offset), c.after);
  expect_report(b, c.kind, c.text);
}

// Two merges worked through: rc_w0 keeps the bits written as 1, so 0xF0000 with 0xA0000 written
// leaves 0xA0000; rc_w1 drops the bits written as 1, so 0xF00000 with 0x500000 written leaves
// 0xA00000. Unmodelled bits are reported but still stored, whereas reserved bits are reported and
// dropped.
INSTANTIATE_TEST_SUITE_P(
    AccessTypes, TableWrite,
    ::testing::Values(WriteCase{"rw bits take the value", Probe::MIX, 0x0000005A, 0x000000A5, 0x000000A5, {}},
                      WriteCase{"read-only bits keep theirs", Probe::MIX, 0x00000A00, 0x00000400, 0x00000A00, {}},
                      WriteCase{"write-only bits are not stored", Probe::MIX, 0, 0x0000F000, 0, {}},
                      WriteCase{"rc_w0 clears where 0 is written", Probe::MIX, 0x000F0000, 0x000A0000, 0x000A0000, {}},
                      WriteCase{"rc_w1 clears where 1 is written", Probe::MIX, 0x00F00000, 0x00500000, 0x00A00000, {}},
                      WriteCase{"an unmodelled field is stored and named", Probe::MIX, 0, 0x01000000, 0x01000000,
                                ReportKind::Unimplemented, "sets MODE (bits 25:24), which is not modelled"},
                      WriteCase{"a field in pieces is named with its mask", Probe::MIX, 0, 0x00000100, 0x00000100,
                                ReportKind::Unimplemented, "sets SPLIT (bits 0x04000100)"},
                      WriteCase{"reserved bits are the guest's fault", Probe::MIX, 0, 0x08000000, 0,
                                ReportKind::GuestError, "PROBE MIX (0x50000000) sets reserved bits 0x08000000"},
                      WriteCase{"a read-only register refuses the write", Probe::ID, 0x1234, 0x1, 0x1234,
                                ReportKind::GuestError, "write of 0x00000001 to read-only PROBE ID (0x50000004)"},
                      WriteCase{"an array element of full width", Probe::SLOT + 8, 0, 0xFF, 0xFF, {}},
                      WriteCase{"the last array element has fewer bits", Probe::SLOT + 12, 0, 0xFF, 0x0F,
                                ReportKind::GuestError, "PROBE SLOT3 (0x5000001C) sets reserved bits 0x000000F0"}),
    [](const auto& info) { return case_name(info.param.what); });

TEST(Table, HookRunsAfterTheMergeAndSeesTheWrite) {
  sim::Board b(quiet());
  Probe p(b);
  // The rc_w0 flags and the low byte lie outside the byte written next. A merge that took the
  // missing lanes as zeros would clear both.
  p.reg(Probe::MIX) = 0x000F0011;
  p.write(Probe::MIX + 1, 0x40, 1);  // one byte: bits 15:8
  ASSERT_EQ(p.writes.size(), 1u);
  const sim::Write& w = p.writes[0];
  // The hook sees the byte write in word terms: the offset is rounded down to the register, and
  // 0x40 at byte 1 becomes 0x4000 under the lane mask 0xFF00.
  EXPECT_EQ(w.offset, Probe::MIX);
  EXPECT_EQ(w.lanes, 0x0000FF00u);
  EXPECT_EQ(w.written, 0x00004000u);
  EXPECT_EQ(w.before, 0x000F0011u);
  EXPECT_EQ(w.after, 0x000F0011u);  // bit 14 is write-only, the other lanes untouched
  EXPECT_EQ(p.after_merge, w.after);
  EXPECT_TRUE(b.reports().empty());
}

TEST(Table, ArrayElementsAreNamedWithTheirIndex) {
  sim::Board b(quiet());
  Probe p(b);
  EXPECT_STREQ(p.register_name(Probe::SLOT), "SLOT0");
  // Any byte inside an element names it: 0xE / 4 = 3.
  EXPECT_STREQ(p.register_name(Probe::SLOT + 0xE), "SLOT3");
  EXPECT_STREQ(p.register_name(Probe::MIX), "MIX");
  EXPECT_EQ(p.register_name(0x20), nullptr);
}

// SPARE has a table entry, so the report can give its name; the read itself still returns 0.
TEST(Table, NamedButUnmodelledRegisterIsReportedByName) {
  sim::Board b(quiet());
  Probe p(b);
  EXPECT_EQ(p.read(Probe::SPARE, 4), 0u);
  ASSERT_EQ(b.reports().size(), 1u);
  EXPECT_EQ(b.reports()[0].kind, ReportKind::Unimplemented);
  EXPECT_NE(b.reports()[0].text.find("read of PROBE SPARE (0x50000008, 4 bytes): register not modelled"),
            std::string::npos)
      << b.reports()[0].text;
}

struct ResetCase {
  const char* name;
  uint32_t addr;
  uint32_t value;
};

class ResetValue : public ::testing::TestWithParam<ResetCase> {};

// The RCC enable registers written here hold changed values afterwards, so they cannot be cases of
// this test. The empty report list also proves that the enabling writes and the read were
// accepted.
TEST_P(ResetValue, ReadsAsInTheManual) {
  sim::Board b(quiet());
  // Clock every gated peripheral first, so that the read is legal.
  wr(b, RCC + 0x30, 0x87);                                  // GPIOA, B, C, H
  wr(b, RCC + 0x40, (1u << 17) | (1u << 21) | (1u << 28));  // USART2, I2C1, PWR
  wr(b, RCC + 0x44, 1u << 14);                              // SYSCFG
  const ResetCase& c = GetParam();
  EXPECT_EQ(rd(b, c.addr), c.value) << c.name;
  EXPECT_TRUE(b.reports().empty());
}

// The port values can be checked by pin. MODER has two bits a pin, so 0xA8000000 puts pins 15, 14
// and 13 of GPIOA in mode 2. IDR has one bit a pin: 0x318 on GPIOB is pins 3 and 4 plus the
// pulled-up pins 8 and 9.
INSTANTIATE_TEST_SUITE_P(
    Models, ResetValue,
    ::testing::Values(
        ResetCase{"RCC CR", RCC + 0x00, 0x00000083}, ResetCase{"RCC PLLCFGR", RCC + 0x04, 0x24003010},
        ResetCase{"RCC CFGR", RCC + 0x08, 0x00000000}, ResetCase{"PWR CR", PWR + 0x00, 0x00008000},
        ResetCase{"FLASH ACR", FLASH + 0x00, 0x00000000}, ResetCase{"GPIOA MODER", GPIOA + 0x00, 0xA8000000},
        ResetCase{"GPIOA OSPEEDR", GPIOA + 0x08, 0x0C000000}, ResetCase{"GPIOA PUPDR", GPIOA + 0x0C, 0x64000000},
        ResetCase{"GPIOA IDR (debug pins)", GPIOA + 0x10, 0x0000E000},
        ResetCase{"GPIOB MODER", GPIOB + 0x00, 0x00000280}, ResetCase{"GPIOB OSPEEDR", GPIOB + 0x08, 0x000000C0},
        ResetCase{"GPIOB PUPDR", GPIOB + 0x0C, 0x00000100},
        ResetCase{"GPIOB IDR (debug pins, I2C pull-ups)", GPIOB + 0x10, 0x00000318},
        ResetCase{"GPIOC MODER", GPIOC + 0x00, 0x00000000},
        ResetCase{"GPIOC IDR (B1 released)", GPIOC + 0x10, 0x00002000},
        ResetCase{"I2C1 TRISE", I2C1 + 0x20, 0x00000002}, ResetCase{"USART2 SR", USART2 + 0x00, 0x000000C0},
        ResetCase{"SCB CPUID", SCB + 0x00, 0x410FC241}, ResetCase{"SCB AIRCR", SCB + 0x0C, 0xFA050000},
        ResetCase{"SCB CCR", SCB + 0x14, 0x00000200}, ResetCase{"SCB CPACR", SCB + 0x88, 0x00000000},
        ResetCase{"SysTick CTRL", SYSTICK + 0x00, 0x00000000}),
    [](const auto& info) { return case_name(info.param.name); });

// Chip rules the tables carry, each through a real model.
struct ChipCase {
  const char* what;
  uint32_t addr;
  uint32_t value;
  // Differs from value wherever bits are read-only, write-only, reserved or cleared by the write.
  uint32_t reads;  // read back afterwards
  std::optional<ReportKind> kind;
  const char* text = "";
};

class ChipRegister : public ::testing::TestWithParam<ChipCase> {};

// The write goes over the bus, unlike the Probe tests, so the clocks of the peripherals used must
// be on: an access to an unclocked one would add a report, and expect_report accepts exactly one
// or none.
TEST_P(ChipRegister, TakesTheWriteAsTheChipDoes) {
  const ChipCase& c = GetParam();
  sim::Board b(quiet());
  wr(b, RCC + 0x30, 1u << 2);                  // GPIOC
  wr(b, RCC + 0x40, (1u << 17) | (1u << 21));  // USART2, I2C1
  wr(b, RCC + 0x44, 1u << 14);                 // SYSCFG
  wr(b, c.addr, c.value);
  EXPECT_EQ(rd(b, c.addr), c.reads);
  expect_report(b, c.kind, c.text);
}

// The NVIC limits follow from IRQ 84. ISER2 starts at IRQ 64, so its last bit is 84 - 64 = 20 and
// 0x001FFFFF remains. Each IPR holds four priorities, and 84 / 4 = 21 with no remainder, so IPR21
// has its first byte alone; of that byte the upper four bits are kept, and the lower four are
// dropped without being reported.
INSTANTIATE_TEST_SUITE_P(
    Models, ChipRegister,
    ::testing::Values(
        // Written back with the ready flags and the calibration: ignored.
        ChipCase{"RCC CR ready flags are read-only", RCC + 0x00, 0x0A02FF83, 0x00000083, {}},
        ChipCase{"USART2 SR TC clears by writing 0, TXE stays", USART2 + 0x00, 0x00000000, 0x00000080, {}},
        ChipCase{"GPIOC BSRR reads 0", GPIOC + 0x18, 0x00000001, 0x00000000, {}},
        ChipCase{"I2C1 CR1 SMBUS is named", I2C1 + 0x00, 0x00000002, 0x00000002, ReportKind::Unimplemented,
                 "I2C1 CR1 (0x40005400) sets SMBUS (bit 1), which is not modelled"},
        ChipCase{"USART2 CR1 interrupt enables are named", USART2 + 0x0C, 0x000000C0, 0x000000C0,
                 ReportKind::Unimplemented, "sets TCIE (bit 6), sets TXEIE (bit 7), which are not modelled"},
        ChipCase{"I2C1 SR2 is read-only", I2C1 + 0x18, 0x00000001, 0x00000000, ReportKind::GuestError,
                 "read-only I2C1 SR2"},
        ChipCase{"SYSCFG EXTICR is counted from 1", SYSCFG + 0x14, 0x00010000, 0x00000000, ReportKind::GuestError,
                 "SYSCFG EXTICR4 (0x40013814) sets reserved bits 0x00010000"},
        // 85 interrupt positions: IRQ 84 is the last, in IPR21's first byte.
        ChipCase{"NVIC ISER2 ends at IRQ 84", NVIC + 0x008, 0xFFFFFFFF, 0x001FFFFF, ReportKind::GuestError,
                 "NVIC ISER2 (0xE000E108) sets reserved bits 0xFFE00000"},
        ChipCase{"NVIC IPR21 has one priority", NVIC + 0x354, 0x0000FFFF, 0x000000F0, ReportKind::GuestError,
                 "NVIC IPR21 (0xE000E454) sets reserved bits 0x0000FF00"}),
    [](const auto& info) { return case_name(info.param.what); });

TEST(Reports, UnmodelledRegisterNamesPeripheralAndAddressAndStopsAStrictRun) {
  sim::Board b(quiet());
  EXPECT_EQ(rd(b, RCC + 0x10), 0u);  // AHB1RSTR
  ASSERT_EQ(b.reports().size(), 1u);
  EXPECT_NE(b.reports()[0].text.find("RCC AHB1RSTR"), std::string::npos);
  EXPECT_NE(b.reports()[0].text.find("0x40023810"), std::string::npos);
  // Besides the report, the access leaves a stop request of kind ModelError on the board.
  EXPECT_EQ(b.stop_state().kind, sim::StopKind::ModelError);
}

// With no table entry there is no name to print, so the text falls back to the block name, the
// offset and the full address.
TEST(Reports, RegisterOutsideTheTableNamesItsOffset) {
  sim::Board b(quiet());
  wr(b, RCC + 0x84, 1);
  ASSERT_EQ(b.reports().size(), 1u);
  EXPECT_EQ(b.reports()[0].text,
            "write of 0x00000001 to RCC offset 0x084 (0x40023884, 4 bytes): register not modelled");
}

TEST(Reports, UnmodelledBitNamesTheRegisterAndTheField) {
  sim::Board b(quiet());
  wr(b, RCC + 0x30, (1u << 21) | 1u);  // DMA1EN is not modelled, GPIOAEN is
  ASSERT_EQ(b.reports().size(), 1u);
  EXPECT_EQ(b.reports()[0].text,
            "write of 0x00200001 to RCC AHB1ENR (0x40023830) sets DMA1EN (bit 21), which is not modelled");
  // The unmodelled bit does not void the write: GPIOAEN, bit 0 of the same word, still takes
  // effect.
  EXPECT_TRUE(b.rcc().ahb1_enabled(0));
}

TEST(Reports, ReadModifyWriteOfReadOnlyFlagsIsNotReported) {
  sim::Board b(quiet());
  // set_bits reads the register and writes the whole word back, so flags that read as 1 are
  // written as 1. Firmware does this routinely, and it must not count as a guest error.
  set_bits(b, RCC + 0x00, 1u << 24);  // PLLON, writing HSIRDY and HSICAL back
  after(b, 200 * kUs);
  // Bit 0 is already set at reset, so this second write serves just to send the flags back.
  set_bits(b, RCC + 0x00, 1u << 0);  // now PLLRDY is written back as 1 too
  EXPECT_TRUE(b.reports().empty());
}

TEST(Reports, AccessWhileTheClockIsOffIsReported) {
  sim::Board b(quiet());
  wr(b, GPIOA + 0x18, 1u << 5);
  EXPECT_TRUE(reported(b, "GPIOA BSRR"));
  EXPECT_TRUE(reported(b, "clock is off"));
  // The write is dropped as well as reported: pin 5 has not toggled.
  EXPECT_EQ(b.gpio('A').toggles(5), 0u);
}

TEST(Reports, AircrWithoutKeyIsIgnored) {
  sim::Board b(quiet());
  // The upper half-word must be 0x05FA for the write to count. Here it is 0, so the priority group
  // stays 0, and reads show 0xFA05 in that half either way.
  wr(b, SCB + 0x0C, 0x00000300);
  EXPECT_TRUE(reported(b, "VECTKEY"));
  EXPECT_EQ(b.scb().priority_group(), 0u);
  EXPECT_EQ(rd(b, SCB + 0x0C), 0xFA050000u);
  // A fresh board, because the first one already holds the VECTKEY report and the last check wants
  // none.
  sim::Board ok(quiet());
  wr(ok, SCB + 0x0C, 0x05FA0300);
  EXPECT_EQ(ok.scb().priority_group(), 3u);
  EXPECT_EQ(rd(ok, SCB + 0x0C), 0xFA050300u);
  EXPECT_TRUE(ok.reports().empty());
}

TEST(Reports, AircrResetRequestIsNamedAsNotModelled) {
  sim::Board b(quiet());
  // The key is correct, so the write gets past the key check and bit 2 itself is what is reported.
  wr(b, SCB + 0x0C, 0x05FA0004);
  ASSERT_EQ(b.reports().size(), 1u);
  EXPECT_NE(b.reports()[0].text.find("sets SYSRESETREQ (bit 2), which is not modelled"), std::string::npos);
}

TEST(Reports, ByteAccessesUseTheirLanes) {
  sim::Board b(quiet());
  // Byte 3 of the word at 0x20 is bits 31:24, hence 0xF0000000 when read as a word. The byte read
  // below shifts the same lane back down to 0xF0.
  b.write(SCB + 0x23, 0xF0, 1);  // SysTick's priority byte of SHPR3
  EXPECT_EQ(rd(b, SCB + 0x20), 0xF0000000u);
  EXPECT_EQ(b.scb().priority(15), 0xF0);
  EXPECT_EQ(b.read(SCB + 0x23, 1), 0xF0u);
  b.read(SCB + 0x21, 2);  // misaligned half-word
  EXPECT_TRUE(reported(b, "misaligned"));
}

}  // namespace registers_test
