// One evaluation from input to answer, as orvo-eval and the Python module
// run it: the buffers collected, evaluated, and what to tell the user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "collection.h"
#include "evaluation.h"
#include "reading.h"
#include "report.h"

namespace eval {

struct Outcome {
  Collection collection;
  ReportColumns columns;
  Evaluation evaluation;
  std::vector<std::string> warnings;  // one line each
  // The one line that says why there is no answer, and whether the
  // options (rather than the input) are at fault.
  std::optional<std::string> error;
  bool bad_options = false;
};

// Reads the input's recordings and evaluates them.
Outcome evaluate_recordings(const Input& input, const Settings& settings);

// Evaluates a collection already filled: it must hold buffers and normal
// ones, and some group must have enough of them to learn from.
void conclude(Outcome& outcome, const Settings& settings);

}  // namespace eval
