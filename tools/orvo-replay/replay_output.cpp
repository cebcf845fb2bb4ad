#include "replay_output.h"

#include <charconv>
#include <cstdio>

#include "fields.h"

namespace replay {

namespace {

void append_float(std::string& out, float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

template <typename T>
void append_number(std::string& out, T v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

template <typename... Args>
void append_printf(std::string& out, const char* format, Args... args) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

}  // namespace

Output::Output(const Settings& settings, std::string& out) : settings_(settings), out_(out) {}

void Output::begin(orvo_state init_result) {
  learnt_ = detected_ = 0;
  if (settings_.format == Format::console) {
    // The firmware greets, initialises the library, then announces each
    // learning buffer before it samples it.
    out_ += "Hello World !!!\r\n";
    if (init_result != ORVO_OK) out_ += "Error: ORVO not recognized\r\n";
    if (settings_.learn > 0) append_printf(out_, "Learning process (%d)\r\n", 0);
    return;
  }
  out_ += "buffer,line,";
  if (settings_.show_runs) out_ += "run,";
  out_ += "phase,status,similarity";
  if (settings_.explain) out_ += ",dev_x1,dev_x2,dev_y1,dev_y2,dev_z1,dev_z2";
  out_ += '\n';
}

void Output::buffer(const BufferResult& r) {
  if (settings_.format == Format::console) {
    if (r.learning) {
      ++learnt_;
      if (learnt_ < settings_.learn) append_printf(out_, "Learning process (%d)\r\n", static_cast<int>(learnt_));
    } else {
      append_printf(out_, "Prediction process (%d), similarity (%d)\r\n", static_cast<int>(detected_),
                    static_cast<int>(r.result.similarity));
      ++detected_;
    }
    return;
  }

  append_number(out_, r.index);
  out_ += ',';
  append_number(out_, r.first_line);
  out_ += ',';
  if (settings_.show_runs) {
    recording::append_csv_field(out_, r.run_value);
    out_ += ',';
  }
  out_ += r.learning ? "learn," : "detect,";
  if (const char* name = status_name(r.result.status)) {
    out_ += name;
  } else {
    append_number(out_, static_cast<unsigned>(r.result.status));
  }
  out_ += ',';
  if (!r.learning) append_number(out_, static_cast<unsigned>(r.result.similarity));
  if (settings_.explain) {
    if (r.result.explained) {
      for (float v : r.result.deviations) {
        out_ += ',';
        append_float(out_, v);
      }
    } else {
      out_ += ",,,,,,";
    }
  }
  out_ += '\n';
}

}  // namespace replay
