// What the models report, and how seriously the board takes each kind.
//
// A report is printed as one line on standard error:
//   vibrane-sim: t=0.000123456 s: error: guest error: I2C1 DR written while TXE is clear: a byte is lost
// naming the tool, the board time, the severity and the kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

enum class ReportKind : uint8_t {
  // A register, bit or feature the model leaves out: not the firmware's fault.
  Unimplemented,
  // The firmware did something wrong: a misaligned access, DR written while
  // TXE is clear, an access to an unclocked peripheral or to an address no
  // model covers, a reserved bit set.
  GuestError,
  // A configuration the chip forbids: HCLK above the regulator scale's
  // limit, a PLL setting out of range, PLLCFGR changed while the PLL runs.
  ChipRule,
  // An injected fault (--fault) acting for the first time.
  FaultInjected,
  // An input the board was given cannot be used (a recording line that does
  // not read as a sample).
  Input,
};

enum class Severity : uint8_t {
  Fatal,    // stops the run as a model error; counted
  Warning,  // printed and counted; the run goes on
  Note,     // printed only
};

// "guest error", "error" ... as the report line spells them.
const char* label(ReportKind kind);
const char* label(Severity severity);

// The severity of each kind on a strict board. A lenient board takes the
// fatal ones as warnings.
struct ReportPolicy {
  Severity unimplemented = Severity::Fatal;
  Severity guest_error = Severity::Fatal;
  Severity chip_rule = Severity::Fatal;
  Severity fault_injected = Severity::Note;
  Severity input = Severity::Fatal;

  Severity severity(ReportKind kind, bool strict) const;
};

struct Report {
  uint64_t time_ps;
  ReportKind kind;
  Severity severity;
  std::string text;
};

// The report's line, without the newline.
std::string format_report(std::string_view tool, std::string_view time_text, const Report& report);

}  // namespace sim
