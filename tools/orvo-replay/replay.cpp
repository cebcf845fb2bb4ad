#include "replay.h"

#include <charconv>
#include <cstdio>

#include "orvo_internal.h"
#include "orvo_math.h"

namespace replay {

namespace {

void append_float(std::string& out, float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
void append_csv_field(std::string& out, std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

template <typename... Args>
void append_printf(std::string& out, const char* format, Args... args) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

}  // namespace

const char* status_name(uint8_t status) {
  switch (status) {
    case ORVO_OK: return "ORVO_OK";
    case ORVO_INIT_FCT_NOT_CALLED: return "ORVO_INIT_FCT_NOT_CALLED";
    case ORVO_KNOWLEDGE_BUFFER_ERROR: return "ORVO_KNOWLEDGE_BUFFER_ERROR";
    case ORVO_NOT_ENOUGH_CALL_TO_LEARNING: return "ORVO_NOT_ENOUGH_CALL_TO_LEARNING";
    case ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE: return "ORVO_MINIMAL_RECOMMENDED_LEARNING_DONE";
    case ORVO_UNKNOWN_ERROR: return "ORVO_UNKNOWN_ERROR";
    case ORVO_COMPILER_ERROR: return "ORVO_COMPILER_ERROR";
    default: return nullptr;
  }
}

Replay::Replay(const Settings& settings, std::string& out) : settings_(settings), out_(out) {}

void Replay::begin() {
  filled_ = 0;
  buffers_ = learnt_ = detected_ = 0;
  warnings_.clear();
  if (settings_.format == Format::console) {
    // The firmware greets, initialises the library, then announces each
    // learning buffer before it samples it.
    out_ += "Hello World !!!\r\n";
    init_result_ = orvo_anomalydetection_init();
    if (init_result_ != ORVO_OK) out_ += "Error: ORVO not recognized\r\n";
    if (settings_.learn > 0) append_printf(out_, "Learning process (%d)\r\n", 0);
    return;
  }
  init_result_ = orvo_anomalydetection_init();
  out_ += "buffer,line,";
  if (settings_.show_runs) out_ += "run,";
  out_ += "phase,status,similarity";
  if (settings_.explain) out_ += ",dev_x1,dev_x2,dev_y1,dev_y2,dev_z1,dev_z2";
  out_ += '\n';
}

void Replay::add(const recording::Sample& sample, std::string_view run_value) {
  if (sample.run != run_) {
    if (filled_ > 0) drop_partial(false);
    run_ = sample.run;
  }
  if (filled_ == 0) {
    first_line_ = sample.line;
    buffer_run_value_.assign(run_value);
  }
  last_line_ = sample.line;
  for (std::size_t a = 0; a < AXIS_NUMBER; ++a) {
    buffer_[filled_ * AXIS_NUMBER + a] = static_cast<float>(sample.xyz[a]);
  }
  if (++filled_ == DATA_INPUT_USER) {
    process();
    filled_ = 0;
  }
}

void Replay::finish() {
  if (filled_ > 0) drop_partial(true);
}

void Replay::drop_partial(bool at_end) {
  const std::string samples = std::to_string(filled_) + " samples (lines " + std::to_string(first_line_) + " to " +
                              std::to_string(last_line_) + ")";
  const std::string rest = " a buffer of " + std::to_string(DATA_INPUT_USER) + " samples";
  std::string w;
  if (!at_end) {
    w = "run " + buffer_run_value_ + " ends with " + samples + " that do not fill" + rest + "; they were not scored";
  } else if (settings_.show_runs) {
    w = "run " + buffer_run_value_ + " ends the input with " + samples + " that do not fill" + rest +
        "; they were not scored";
  } else {
    w = "the last " + samples + " do not fill" + rest + " and were not scored";
  }
  warnings_.push_back(std::move(w));
  filled_ = 0;
}

void Replay::process() {
  const std::uint64_t index = buffers_++;
  const bool learning = learnt_ < settings_.learn;
  uint8_t status;
  uint8_t similarity = 255;
  if (learning) {
    status = orvo_anomalydetection_learn(buffer_.data());
  } else {
    status = orvo_anomalydetection_detect(buffer_.data(), &similarity);
  }

  if (settings_.format == Format::console) {
    if (learning) {
      ++learnt_;
      if (learnt_ < settings_.learn) append_printf(out_, "Learning process (%d)\r\n", static_cast<int>(learnt_));
    } else {
      append_printf(out_, "Prediction process (%d), similarity (%d)\r\n", static_cast<int>(detected_),
                    static_cast<int>(similarity));
      ++detected_;
    }
    return;
  }

  char num[24];
  auto r = std::to_chars(num, num + sizeof num, index);
  out_.append(num, r.ptr);
  out_ += ',';
  r = std::to_chars(num, num + sizeof num, first_line_);
  out_.append(num, r.ptr);
  out_ += ',';
  if (settings_.show_runs) {
    append_csv_field(out_, buffer_run_value_);
    out_ += ',';
  }
  out_ += learning ? "learn," : "detect,";
  if (const char* name = status_name(status)) {
    out_ += name;
  } else {
    out_ += std::to_string(status);
  }
  out_ += ',';
  if (!learning) {
    r = std::to_chars(num, num + sizeof num, static_cast<unsigned>(similarity));
    out_.append(num, r.ptr);
  }
  if (settings_.explain) {
    if (!learning && status == ORVO_OK) {
      // The deviations exactly as detection formed them: the features it
      // just extracted against the statistics it read.
      float e[ORVO_FEATURE_NUMBER];
      orvo::deviations(&axis_features[0][0], detector_state.feature_mean, detector_state.feature_std, e);
      for (float v : e) {
        out_ += ',';
        append_float(out_, v);
      }
    } else {
      out_ += ",,,,,,";
    }
  }
  out_ += '\n';
  if (learning) {
    ++learnt_;
  } else {
    ++detected_;
  }
}

}  // namespace replay
