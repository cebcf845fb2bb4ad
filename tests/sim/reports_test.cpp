// Report kinds and how seriously a board takes them: a guest error stops a
// strict board, a lenient one warns and goes on, an injected fault is a
// note that never counts as an error; and the line a report prints.
#include <gtest/gtest.h>

#include <vector>

#include "board_test_support.h"
#include "sim/rcc.h"

namespace reports_test {

using namespace sim_test;
using sim::ReportKind;
using sim::Severity;

// The report's text is not part of the comparison; tests that care about the wording compare it
// themselves.
struct Seen {
  ReportKind kind;
  Severity severity;
};

// The board's reports, in order, have these kinds and severities.
void expect_reports(const sim::Board& b, const std::vector<Seen>& want) {
  // The loop indexes the reports by position, so the sizes must agree first. A failed ASSERT
  // returns from this helper alone: the caller's remaining checks still run.
  ASSERT_EQ(b.reports().size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(b.reports()[i].kind, want[i].kind) << b.reports()[i].text;
    EXPECT_EQ(b.reports()[i].severity, want[i].severity) << b.reports()[i].text;
  }
}

TEST(Reports, GuestErrorStopsAStrictBoard) {
  sim::Board b(quiet());
  // The read goes to offset 0 of GPIOA, which is MODER, so the stop text below gives the port's
  // base address 0x40020000. The strict setting comes from quiet(), which this test leaves as it
  // is.
  rd(b, GPIOA);  // its clock is off
  expect_reports(b, {{ReportKind::GuestError, Severity::Fatal}});
  EXPECT_EQ(b.error_count(), 1u);
  EXPECT_EQ(b.stop_state().kind, sim::StopKind::ModelError);
  EXPECT_EQ(b.stop_state().text, "model error: read of GPIOA MODER (0x40020000) while its clock is off in the RCC");
}

TEST(Reports, LenientBoardWarnsAndGoesOn) {
  sim::BoardOptions o = quiet();
  o.strict = false;
  sim::Board b(o);
  rd(b, 0x50000000);            // nothing mapped there
  // This second access is what shows that the board goes on: its report can appear only if the
  // first one did not end things. Both warnings count as errors, hence the 2 below, although
  // neither requests a stop.
  wr(b, RCC + 0x30, 1u << 21);  // DMA1EN: not modelled
  expect_reports(b, {{ReportKind::GuestError, Severity::Warning}, {ReportKind::Unimplemented, Severity::Warning}});
  EXPECT_EQ(b.error_count(), 2u);
  EXPECT_FALSE(b.stop_requested());
}

TEST(Reports, InjectedFaultIsANoteOnceAndNeverCounts) {
  sim::BoardOptions o = quiet();
  o.faults.push_back(sim::parse_fault("pll-no-lock"));
  sim::Board b(o);
  // A plausible PLL setting, so that the injected fault is the one thing reported: 16 MHz / 16 = 1
  // MHz, times 336 = 336 MHz, then divided by 4 (field value 1) for the system clock, 84 MHz, and
  // by 7 for 48 MHz.
  wr(b, RCC + 0x04, 16u | (336u << 6) | (1u << 16) | (7u << 24));
  for (int i = 0; i < 2; ++i) {  // the PLL started twice: the fault acts twice
    set_bits(b, RCC, 1u << 24);
    after(b, kMs);
    // PLLON (bit 24) is cleared so that the next pass switches the PLL on afresh instead of
    // setting a bit that is already set.
    wr(b, RCC, rd(b, RCC) & ~(1u << 24));
  }
  // Two failed starts leave one note: the report is made at the fault's first effect and not
  // repeated.
  expect_reports(b, {{ReportKind::FaultInjected, Severity::Note}});
  EXPECT_EQ(b.reports().at(0).text, "pll-no-lock: the PLL does not lock");
  EXPECT_EQ(b.error_count(), 0u);
  EXPECT_FALSE(b.stop_requested());
}

// One row of the policy table: `policy`, `strict` and `kind` go in, `severity` is what must come
// out, and `what` is turned into the test's name by case_name.
struct PolicyCase {
  const char* what;
  sim::ReportPolicy policy;
  bool strict;
  ReportKind kind;
  Severity severity;
};

constexpr sim::ReportPolicy kDefault{};
// The designated initializer changes one kind and leaves the others at their defaults, which the
// case "others stay fatal" relies on.
constexpr sim::ReportPolicy kChipRulesWarn{.chip_rule = Severity::Warning};
constexpr sim::ReportPolicy kGuestErrorsNoted{.guest_error = Severity::Note};

class Policy : public ::testing::TestWithParam<PolicyCase> {};

// The policy is asked directly, without a board, so a failure here points at the table of
// severities and not at how a board acts on them.
TEST_P(Policy, GivesEachKindItsSeverity) {
  const PolicyCase& c = GetParam();
  EXPECT_EQ(c.policy.severity(c.kind, c.strict), c.severity);
}

// Being lenient turns a fatal report into a warning but does not raise a milder one: a guest error
// set to Note stays a Note. An injected fault is a Note in both modes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Policy,
    ::testing::Values(
        PolicyCase{"strict unimplemented", kDefault, true, ReportKind::Unimplemented, Severity::Fatal},
        PolicyCase{"strict guest error", kDefault, true, ReportKind::GuestError, Severity::Fatal},
        PolicyCase{"strict chip rule", kDefault, true, ReportKind::ChipRule, Severity::Fatal},
        PolicyCase{"strict input", kDefault, true, ReportKind::Input, Severity::Fatal},
        PolicyCase{"strict fault", kDefault, true, ReportKind::FaultInjected, Severity::Note},
        PolicyCase{"lenient unimplemented", kDefault, false, ReportKind::Unimplemented, Severity::Warning},
        PolicyCase{"lenient fault", kDefault, false, ReportKind::FaultInjected, Severity::Note},
        PolicyCase{"chip rules warn", kChipRulesWarn, true, ReportKind::ChipRule, Severity::Warning},
        PolicyCase{"others stay fatal", kChipRulesWarn, true, ReportKind::GuestError, Severity::Fatal},
        PolicyCase{"noted stays noted when lenient", kGuestErrorsNoted, false, ReportKind::GuestError, Severity::Note}),
    [](const auto& info) { return case_name(info.param.what); });

TEST(Reports, PolicyOfTheBoardOptionsApplies) {
  sim::BoardOptions o = quiet();
  // The board stays strict, so this override is all that keeps the report below from being fatal
  // and stopping the board.
  o.report_policy.chip_rule = Severity::Warning;
  sim::Board b(o);
  wr(b, FLASH, 8);  // LATENCY 8
  expect_reports(b, {{ReportKind::ChipRule, Severity::Warning}});
  // A chip rule lowered to a warning still counts as an error, unlike a note; the policy changes
  // whether the board stops, not whether the report is counted.
  EXPECT_EQ(b.error_count(), 1u);
  EXPECT_FALSE(b.stop_requested());
}

TEST(Reports, LineNamesToolTimeSeverityAndKind) {
  sim::BoardOptions o = quiet();
  o.tool = "vibrane-emu";
  o.faults.push_back(sim::parse_fault("uart-busy"));
  sim::Board b(o);
  // 16 cycles / 16,000,000 Hz = 0.000001 s, which the line prints with nine decimals as
  // 0.000001000.
  b.advance_cycles(16);  // 1 us at 16 MHz
  ::testing::internal::CaptureStderr();
  b.report(ReportKind::GuestError, "I2C1 DR written while TXE is clear: a byte is lost");
  // The answer is ignored: asking is what makes the fault act and write its note. The fatal report
  // before it does not prevent this, since that report returns to its caller.
  b.faults().uart_busy(b.now_ps());
  // The whole capture is compared, so an additional line or a change in spacing fails too. A fatal
  // guest error is printed with the word "error".
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "vibrane-emu: t=0.000001000 s: error: guest error: I2C1 DR written while TXE is clear: a byte is lost\n"
            "vibrane-emu: t=0.000001000 s: note: fault injected: uart-busy: USART2's transmitter does not empty\n");
}

}  // namespace reports_test
