#include "sim/run_watch.h"

#include <CLI/Error.hpp>  // CLI::ValidationError; the rest of CLI11 would triple the compile time
#include <cerrno>
#include <csignal>
#include <cinttypes>
#include <cstring>

#include "escape.h"
#include "exit_status.h"
#include "sim/accelerometer.h"
#include "sim/gpio.h"
#include "sim/i2c.h"
#include "sim/stop_signal.h"

namespace sim {
namespace {

// A console line is matched on its first kMaxLine bytes: the firmware's
// lines are short, and a line that never ends must not grow without bound.
constexpr size_t kMaxLine = 4096;

std::string line_number(uint64_t n) { return "console line " + std::to_string(n); }

}  // namespace

std::regex compile_console_pattern(const std::string& option, const std::string& pattern) {
  try {
    return std::regex(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    throw CLI::ValidationError(option,
                               "'" + text::escaped(pattern) + "' is not a regular expression (" + e.what() + ")");
  }
}

RunWatch::RunWatch(BoardSettings& s, FILE* wire, const char* tool)
    : tool_(tool), summary_path_(s.summary_json), state_(std::make_shared<State>()) {
  state_->wire = wire;
  for (const std::string& p : s.expects) state_->expects.push_back({p, compile_console_pattern("--expect", p)});
  for (const std::string& p : s.fail_ons) state_->fail_ons.push_back({p, compile_console_pattern("--fail-on", p)});
  s.board.console_sink = [state = state_](uint8_t b) { state->byte(b); };
  catch_stop_signals();
}

void RunWatch::State::byte(uint8_t b) {
  if (write_error.empty()) {
    // A console byte that cannot be written ends the run: the rest of the
    // console would be lost as well.
    errno = 0;
    const bool failed = std::fputc(b, wire) == EOF || (b == '\n' && std::fflush(wire) != 0);
    if (failed) {
      write_error = errno ? std::strerror(errno) : "write error";
      if (board) board->request_stop(StopKind::Limit, "standard output cannot be written: " + write_error);
    }
  }
  if (b == '\n') {
    line_ended();
    line.clear();
  } else if (line.size() < kMaxLine) {
    line.push_back(static_cast<char>(b));
  }
}

void RunWatch::State::line_ended() {
  ++lines;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (next_expect < expects.size() && std::regex_search(line, expects[next_expect].regex))
    expects[next_expect++].matched_line = lines;
  if (failed_on) return;
  for (Pattern& p : fail_ons) {
    if (!std::regex_search(line, p.regex)) continue;
    p.matched_line = lines;
    failed_on = &p;
    if (board)
      board->request_stop(StopKind::Limit, "--fail-on '" + text::escaped(p.text) + "' matched " + line_number(lines) +
                                               ": " + text::escaped(line));
    return;
  }
}

int RunWatch::finish(Board& board, const RunEnd& end) {
  State& s = *state_;
  if (s.write_error.empty() && (std::fflush(s.wire) != 0 || std::ferror(s.wire)))
    s.write_error = errno ? std::strerror(errno) : "write error";
  int status = end.status;
  std::string reason = end.reason;
  if (!s.write_error.empty()) {
    // Said once: by the stop line when the write failed during the run.
    if (board.stop_state().text.rfind("standard output", 0) != 0)
      std::fprintf(stderr, "%s: standard output cannot be written (%s): console output lost\n", tool_,
                   s.write_error.c_str());
    status = vibrane::kExitOutputFailed;
    reason = "output failed";
  } else if (const int signal = stop_signal()) {
    status = vibrane::kExitSignalBase + signal;
    reason = signal == SIGINT ? "SIGINT" : "SIGTERM";
  } else if (s.failed_on) {
    status = vibrane::kExitFailOn;
    reason = "fail-on";
  } else if (status == vibrane::kExitOk && s.next_expect < s.expects.size()) {
    status = vibrane::kExitExpectMissed;
    reason = "expect missed";
  }
  if (s.next_expect < s.expects.size())
    std::fprintf(stderr, "%s: --expect '%s' matched no console line (%" PRIu64 " lines%s)\n", tool_,
                 text::escaped(s.expects[s.next_expect].text).c_str(), s.lines,
                 s.next_expect ? (", after --expect '" + text::escaped(s.expects[s.next_expect - 1].text) +
                                  "' matched " + line_number(s.expects[s.next_expect - 1].matched_line))
                                     .c_str()
                               : "");
  if (!summary_path_.empty()) {
    // Written whole to a temporary file first, so that a failed write
    // never leaves half a summary under the name asked for.
    const std::string json = summary_json(board, end, status, reason);
    const std::string temp = summary_path_ + ".partial";
    FILE* f = std::fopen(temp.c_str(), "w");
    bool ok = f && std::fwrite(json.data(), 1, json.size(), f) == json.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), summary_path_.c_str()) == 0;
    if (!ok) {
      std::fprintf(stderr, "%s: --summary-json: cannot write '%s' (%s)\n", tool_, text::escaped(summary_path_).c_str(),
                   std::strerror(errno));
      std::remove(temp.c_str());
      status = vibrane::kExitOutputFailed;
    }
  }
  return status;
}

std::string RunWatch::summary_json(Board& board, const RunEnd& end, int status, const std::string& exit_reason) const {
  const State& s = *state_;
  const I2c& i2c = board.i2c1();
  char number[64];
  std::snprintf(number, sizeof number, "%.9f", board.seconds());
  std::string out = "{\n";
  out += "  \"tool\": " + text::json_string(tool_) + ",\n";
  out += "  \"board_time_s\": " + std::string(number) + ",\n";
  out += "  \"cycles\": " + std::to_string(board.cycles()) + ",\n";
  out += "  \"samples\": " + std::to_string(board.accelerometer().samples()) + ",\n";
  out += "  \"console_lines\": " + std::to_string(board.console_lines()) + ",\n";
  out += "  \"bus_errors\": {\"total\": " + std::to_string(i2c.failed_transfers()) +
         ", \"nack\": " + std::to_string(i2c.nacked_transfers()) +
         ", \"arbitration_loss\": " + std::to_string(i2c.lost_transfers()) +
         ", \"bus_error\": " + std::to_string(i2c.bus_error_transfers()) + "},\n";
  out += "  \"led_toggles\": " + std::to_string(board.gpio('A').toggles(5)) + ",\n";
  out += "  \"model_errors\": " + std::to_string(board.error_count()) + ",\n";
  out += "  \"stop\": {\"reason\": " + text::json_string(end.reason) + ", \"text\": " + text::json_string(end.text) +
         ", \"where\": " + text::json_string(end.where) + "},\n";
  auto patterns = [](const std::vector<Pattern>& list) {
    std::string a = "[";
    for (size_t i = 0; i < list.size(); ++i) {
      a += std::string(i ? ", " : "") + "{\"pattern\": " + text::json_string(list[i].text) +
           ", \"line\": " + (list[i].matched_line ? std::to_string(list[i].matched_line) : "null") + "}";
    }
    return a + "]";
  };
  out += "  \"expect\": " + patterns(s.expects) + ",\n";
  out += "  \"fail_on\": " + patterns(s.fail_ons) + ",\n";
  out += "  \"exit_status\": " + std::to_string(status) + ",\n";
  out += "  \"exit_reason\": " + text::json_string(exit_reason) + "\n}\n";
  return out;
}

}  // namespace sim
