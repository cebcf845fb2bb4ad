#include "collection.h"

namespace eval {

Collection::Collection(std::size_t group_columns, bool named_runs)
    : group_columns_(group_columns), named_runs_(named_runs) {}

void Collection::begin_source(std::string_view name) {
  end_source();
  sources_.emplace_back(name);
  in_run_ = false;
}

void Collection::end_source() {
  if (in_stretch_ && fill_.filled() > 0) drop_partial();
  in_stretch_ = false;
}

bool Collection::same_stretch(const SampleKey& key) const {
  if (!in_stretch_ || key.normal != normal_ || key.run != run_key_) return false;
  const Group& g = groups_[group_];
  if (key.label != g.labels[label_]) return false;
  for (std::size_t i = 0; i < group_columns_; ++i) {
    if (key.group[i] != g.values[i]) return false;
  }
  return true;
}

void Collection::start_stretch(const SampleKey& key, std::uint64_t line) {
  if (in_stretch_ && fill_.filled() > 0) drop_partial();
  in_stretch_ = true;
  std::vector<std::string> values(key.group.begin(), key.group.begin() + static_cast<std::ptrdiff_t>(group_columns_));
  const auto [at, added] = group_index_.try_emplace(std::move(values), groups_.size());
  if (added) groups_.push_back(Group{at->first, {}, {}});
  group_ = at->second;
  Group& g = groups_[group_];
  label_ = 0;
  while (label_ < g.labels.size() && g.labels[label_] != key.label) ++label_;
  if (label_ == g.labels.size()) g.labels.emplace_back(key.label);
  normal_ = key.normal;
  if (!in_run_ || key.run != run_key_) {
    in_run_ = true;
    run_key_ = key.run;
    const std::string& source = sources_.back();
    runs_.push_back(named_runs_
                        ? "run " + std::string(key.run_value) + " (from " + source + ":" + std::to_string(line) + ")"
                        : source);
  }
}

void Collection::add(const std::array<int16_t, 3>& xyz, std::uint64_t line, const SampleKey& key) {
  if (sources_.empty()) begin_source("<samples>");
  if (!same_stretch(key)) start_stretch(key, line);
  ++samples_;
  if (!fill_.add(xyz, line)) return;
  Buffer& b = groups_[group_].buffers.emplace_back();
  b.data = fill_.buffer();
  b.first_line = fill_.first_line();
  b.source = sources_.size() - 1;
  b.run = runs_.size() - 1;
  b.label = label_;
  b.normal = normal_;
}

void Collection::drop_partial() {
  const std::size_t n = fill_.filled();
  const std::string what = fill_.drop();
  if (dropped_.stretches++ == 0) dropped_.first = what + " of " + sources_.back();
  dropped_.samples += n;
}

}  // namespace eval
