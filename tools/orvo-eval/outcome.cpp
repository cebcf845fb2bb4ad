#include "outcome.h"

#include "fields.h"

namespace eval {

Outcome evaluate_recordings(const Input& input, const Settings& settings) {
  Outcome o{Collection(input.group_columns.size(), input.options.run_column.has_value()),
            ReportColumns{input.group_columns, "", input.normal},
            {},
            {},
            std::nullopt,
            false};
  std::size_t stdin_paths = 0;
  for (const std::string& p : input.paths) stdin_paths += p == "-" ? 1 : 0;
  if (input.paths.empty()) {
    o.error = "no recording given";
  } else if (stdin_paths > 1) {
    o.error = "standard input ('-') can be read only once";
  } else if (auto e = label_column_of(input, o.columns.label)) {
    o.error = *e;
  } else if (auto bad = recording::check(input.options)) {
    o.error = bad->message;
  }
  if (o.error) {
    o.bad_options = true;
    return o;
  }
  if (auto e = read_into(input, o.columns.label, o.collection)) {
    o.error = *e;
    return o;
  }
  conclude(o, settings);
  return o;
}

void conclude(Outcome& o, const Settings& settings) {
  std::size_t buffers = 0;
  std::size_t normal = 0;
  for (const Group& g : o.collection.groups()) {
    buffers += g.buffers.size();
    for (const Buffer& b : g.buffers) normal += b.normal ? 1 : 0;
  }
  if (buffers == 0) {
    o.error = "no complete buffer of 256 samples in the input (" + std::to_string(o.collection.samples()) + " samples)";
    return;
  }
  if (normal == 0) {
    o.error = "no buffer meets --normal " + recording::quote_field(o.columns.normal);
    return;
  }
  o.evaluation = evaluate(o.collection, settings);
  if (o.evaluation.error) {
    const Group& g = o.collection.groups()[o.evaluation.error->group];
    o.error = "group " + group_name(o.columns.group, g) + ": " + o.evaluation.error->message;
    return;
  }
  const Collection::Dropped& dropped = o.collection.dropped();
  if (dropped.stretches > 0) {
    o.warnings.push_back(
        std::to_string(dropped.samples) + " samples in " + std::to_string(dropped.stretches) +
        " stretches too short for a buffer of 256 samples were not scored (the first: " + dropped.first + ")");
  }
  for (const GroupResult& g : o.evaluation.groups) {
    if (g.scored) continue;
    o.warnings.push_back("group " + group_name(o.columns.group, o.collection.groups()[g.group]) + ": " +
                         std::to_string(g.normal_buffers) + " normal buffers, " + std::to_string(settings.learn) +
                         " needed to learn; not scored");
  }
  if (o.evaluation.scored_groups() == 0) {
    o.error = "no group has the " + std::to_string(settings.learn) + " normal buffers that learning needs";
  }
}

}  // namespace eval
