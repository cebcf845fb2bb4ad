#include "replay.h"

#include "escape.h"

namespace replay {

std::string learning_spans_runs(std::uint64_t learn, std::string_view first, std::string_view other) {
  return "learning from " + std::to_string(learn) +
         " buffers would take them from more than one run: " + std::string(first) + " and " + std::string(other) +
         "; learn from fewer buffers, or give --learn-across-runs to learn across runs";
}

Replay::Replay(const Settings& settings, Sink sink) : settings_(settings), sink_(std::move(sink)) {}

orvo_state Replay::begin() {
  fill_ = BufferFill{};
  run_ = kNoRun;
  buffers_ = learnt_ = detected_ = 0;
  warnings_.clear();
  last_warning_.clear();
  warning_count_ = 0;
  error_.reset();
  init_result_ = orvo_anomalydetection_init();
  return init_result_;
}

// Every sample of a run has the same run value, so it is taken once, at the
// run's first sample.
void Replay::start_run(std::uint32_t run, std::string_view run_value) {
  if (fill_.filled() > 0) drop_partial(false);
  run_ = run;
  run_value_.assign(run_value);
}

bool Replay::add_filled_buffer() {
  // The name is for the message about learning across runs, so only a
  // learning buffer needs it.
  const std::string name = learnt_ < settings_.learn ? "run " + text::escaped(run_value_) + " (from line " +
                                                           std::to_string(fill_.first_line()) + ")"
                                                     : std::string();
  return add_buffer(fill_.buffer(), fill_.first_line(), run_, run_value_, name);
}

void Replay::finish() {
  if (fill_.filled() > 0) drop_partial(true);
}

void Replay::drop_partial(bool at_end) {
  const std::string samples = fill_.drop();
  const std::string rest = " a buffer of " + std::to_string(DATA_INPUT_USER) + " samples";
  std::string w;
  if (!at_end) {
    w = "run " + text::escaped(run_value_) + " ends with " + samples + " that do not fill" + rest +
        "; they were not scored";
  } else if (settings_.show_runs) {
    w = "run " + text::escaped(run_value_) + " ends the input with " + samples + " that do not fill" + rest +
        "; they were not scored";
  } else {
    w = "the last " + samples + " do not fill" + rest + " and were not scored";
  }
  ++warning_count_;
  if (warnings_.size() < kFirstWarnings)
    warnings_.push_back(std::move(w));
  else
    last_warning_ = std::move(w);
}

std::vector<std::string> Replay::warnings() const {
  std::vector<std::string> out = warnings_;
  if (warning_count_ > kFirstWarnings + 1)
    out.push_back(std::to_string(warning_count_ - kFirstWarnings - 1) +
                  " more warnings like these were counted and not shown");
  if (warning_count_ > kFirstWarnings) out.push_back(last_warning_);
  return out;
}

bool Replay::add_buffer(BufferFill::Buffer& buffer, std::uint64_t first_line, std::uint64_t run,
                        std::string_view run_value, std::string_view run_name) {
  if (error_) return false;
  BufferResult r;
  r.index = buffers_;
  r.first_line = first_line;
  r.run_value = run_value;
  r.learning = learnt_ < settings_.learn;
  if (r.learning) {
    if (learnt_ == 0) {
      learnt_run_ = run;
      learnt_run_name_.assign(run_name);
    } else if (run != learnt_run_ && !settings_.learn_across_runs) {
      error_ = learning_spans_runs(settings_.learn, learnt_run_name_, run_name);
      return false;
    }
    r.result.status = orvo_anomalydetection_learn(buffer.data());
    ++learnt_;
  } else {
    r.result = detect(buffer.data());
    ++detected_;
  }
  ++buffers_;
  sink_(r);
  return true;
}

}  // namespace replay
