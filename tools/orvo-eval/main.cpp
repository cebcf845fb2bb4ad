// orvo-eval: how well the anomaly detection tells normal buffers from the
// others in recordings: learns in each group from the first normal buffers,
// scores every other buffer of the group and sums up the similarities per
// label, with the area under the ROC curve of normal against each label.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "outcome.h"
#include "recording_options.h"

namespace {

constexpr const char* kTool = "orvo-eval";

int fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "%s: error: %s\n", kTool, message.c_str());
  return status;
}

void warn(const std::string& message) { std::fprintf(stderr, "%s: warning: %s\n", kTool, message.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Evaluates the anomaly detection on accelerometer recordings (CSV, one sample per line): in each group of "
      "buffers of 256 samples, learns from the first buffers that the normal condition marks, scores every other "
      "buffer of the group, and prints per group and label the similarities' count, mean, median, minimum, maximum, "
      "share at or below the threshold, and the area under the ROC curve of the normal buffers against the label's "
      "others. A buffer never spans a change of group, label, normality or run. Exit status: 0 when at least one "
      "group was scored (groups with too few normal buffers are named on standard error), 1 for bad input or when "
      "no group could be scored, 2 for bad options."};
  app.set_help_flag("-h,--help", "Print this help and exit");
  vibrane::add_version_flag(app, kTool);

  eval::Input input;
  std::string label;
  eval::Settings settings;
  bool csv = false;
  bool json = false;

  app.add_option("recordings", input.paths, "CSV recordings; '-' reads standard input")->required();
  app.add_option("--normal", input.normal,
                 "The condition that marks normal samples, as --where takes it (e.g. \"Sensor Configuration=1\")")
      ->required()
      ->type_name("CONDITION");
  app.add_option("--group", input.group_columns, "Evaluate each value of COLUMN on its own (repeatable)")
      ->allow_extra_args(false)
      ->type_name("COLUMN");
  auto* label_opt =
      app.add_option("--label", label, "The column whose value labels the buffers (default: the one --normal names)")
          ->type_name("COLUMN");
  app.add_option("--learn", settings.learn, "Normal buffers to learn from in each group (default 10, at least 10)")
      ->check(CLI::Range(static_cast<unsigned>(MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING), 1000000000u));
  app.add_flag("--learn-across-runs", settings.learn_across_runs,
               "Let the learning buffers of a group come from more than one run (by default that is an error)");
  app.add_option("--threshold", settings.threshold, "Count the similarities at or below T (default 50)")
      ->check(CLI::Range(0, 100))
      ->type_name("T");
  auto* csv_flag = app.add_flag("--csv", csv, "Print CSV instead of a table");
  app.add_flag("--json", json, "Print JSON instead of a table")->excludes(csv_flag);
  const recording::CommandLineOptions reading(app, " of each recording");

  if (auto status = vibrane::parse_command_line(app, argc, argv, kTool)) return *status;
  input.options = reading.options();
  if (label_opt->count() > 0) input.label_column = label;

  const eval::Outcome o = eval::evaluate_recordings(input, settings);
  for (const std::string& w : o.warnings) warn(w);
  if (o.error) return fail(*o.error, o.bad_options ? 2 : 1);

  const std::string out = json  ? eval::format_json(o.collection, o.evaluation, o.columns, settings)
                          : csv ? eval::format_csv(o.collection, o.evaluation, o.columns, settings)
                                : eval::format_table(o.collection, o.evaluation, o.columns, settings);
  if (!vibrane::write_stdout(out)) return fail("cannot write the output");
  return 0;
}
