#include "sim/report.h"

namespace sim {

const char* label(ReportKind kind) {
  switch (kind) {
    case ReportKind::Unimplemented: return "unimplemented";
    case ReportKind::GuestError: return "guest error";
    case ReportKind::ChipRule: return "chip rule";
    case ReportKind::FaultInjected: return "fault injected";
    case ReportKind::Input: return "input error";
  }
  return "?";
}

const char* label(Severity severity) {
  switch (severity) {
    case Severity::Fatal: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "?";
}

Severity ReportPolicy::severity(ReportKind kind, bool strict) const {
  Severity s = Severity::Fatal;
  switch (kind) {
    case ReportKind::Unimplemented: s = unimplemented; break;
    case ReportKind::GuestError: s = guest_error; break;
    case ReportKind::ChipRule: s = chip_rule; break;
    case ReportKind::FaultInjected: s = fault_injected; break;
    case ReportKind::Input: s = input; break;
  }
  return s == Severity::Fatal && !strict ? Severity::Warning : s;
}

std::string format_report(std::string_view tool, std::string_view time_text, const Report& report) {
  std::string line(tool);
  line += ": ";
  line += time_text;
  line += ": ";
  line += label(report.severity);
  line += ": ";
  line += label(report.kind);
  line += ": ";
  line += report.text;
  return line;
}

}  // namespace sim
