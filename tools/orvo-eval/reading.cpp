#include "reading.h"

#include "condition.h"
#include "fields.h"

namespace eval {

std::optional<std::string> label_column_of(const Input& input, std::string& column) {
  auto parsed = recording::Condition::parse(input.normal);
  if (auto* e = std::get_if<std::string>(&parsed)) return "--normal " + *e;
  if (input.label_column) {
    column = *input.label_column;
    return std::nullopt;
  }
  const std::vector<std::string> names = std::get<recording::Condition>(parsed).column_names();
  if (names.size() == 1) {
    column = names.front();
    return std::nullopt;
  }
  std::string listed;
  for (const std::string& n : names) listed += (listed.empty() ? "" : ", ") + recording::quote_field(n);
  return "--normal names more than one column (" + listed + "): say with --label which one labels the buffers";
}

std::optional<std::string> read_into(const Input& input, const std::string& label_column, Collection& collection) {
  recording::Options options = input.options;
  for (const std::string& g : input.group_columns) options.attached_columns.push_back({g, "--group"});
  options.attached_columns.push_back({label_column, "--label"});
  options.attached_conditions.push_back({input.normal, "--normal"});
  if (auto e = recording::check(options)) return e->message;

  const std::size_t groups = input.group_columns.size();
  std::vector<std::string_view> group(groups);
  for (const std::string& path : input.paths) {
    auto opened = recording::Reader::open(path, options);
    if (auto* e = std::get_if<recording::Error>(&opened))
      return recording::describe(*e, path == "-" ? "<stdin>" : path);
    recording::Reader& reader = std::get<recording::Reader>(opened);
    collection.begin_source(reader.name());
    std::uint64_t samples = 0;
    recording::Sample sample;
    for (;;) {
      const recording::Status st = reader.next(sample);
      if (st == recording::Status::end) break;
      if (st == recording::Status::error) return recording::describe(reader.error(), reader.name());
      for (std::size_t i = 0; i < groups; ++i) group[i] = reader.attached_value(i);
      const SampleKey key{group, reader.attached_value(groups), reader.attached_holds(0), sample.run,
                          reader.run_value()};
      collection.add(sample.xyz, sample.line, key);
      ++samples;
    }
    collection.end_source();
    if (samples == 0) {
      return reader.name() + ": no samples" + (options.where.empty() ? "" : " pass the filters") + " (" +
             std::to_string(reader.lines_read()) + " lines read)";
    }
  }
  return std::nullopt;
}

}  // namespace eval
