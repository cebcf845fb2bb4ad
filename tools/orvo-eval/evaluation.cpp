#include "evaluation.h"

#include "replay.h"

namespace eval {

namespace {

// The figures of each label over the scored buffers (the learnt ones left
// out), the normal labels first.
void summarize_labels(const Group& group, const Settings& settings, GroupResult& result) {
  std::vector<std::uint8_t> normal;
  std::vector<std::vector<std::uint8_t>> normal_of(group.labels.size());
  std::vector<std::vector<std::uint8_t>> other_of(group.labels.size());
  std::vector<std::size_t> refused(group.labels.size());
  for (std::size_t i = 0; i < group.buffers.size(); ++i) {
    const BufferResult& r = result.buffers[i];
    if (r.learnt) continue;
    const Buffer& b = group.buffers[i];
    if (r.result.status != ORVO_OK) {
      ++refused[b.label];
      continue;
    }
    if (b.normal) {
      normal.push_back(r.result.similarity);
      normal_of[b.label].push_back(r.result.similarity);
    } else {
      other_of[b.label].push_back(r.result.similarity);
    }
  }
  std::vector<LabelResult> normal_labels;
  std::vector<LabelResult> other_labels;
  for (std::size_t l = 0; l < group.labels.size(); ++l) {
    bool any_normal = false;
    bool any_other = false;
    for (const Buffer& b : group.buffers) {
      if (b.label != l) continue;
      any_normal = any_normal || b.normal;
      any_other = any_other || !b.normal;
    }
    LabelResult lr;
    lr.label = l;
    lr.role = any_normal && any_other ? Role::mixed : any_normal ? Role::normal : Role::other;
    lr.refused = refused[l];
    std::vector<std::uint8_t> all = normal_of[l];
    all.insert(all.end(), other_of[l].begin(), other_of[l].end());
    if (!all.empty()) lr.summary = summarize(std::move(all), settings.threshold);
    if (!normal.empty() && !other_of[l].empty()) lr.auc = area_under_roc(normal, other_of[l]);
    (lr.role == Role::normal ? normal_labels : other_labels).push_back(std::move(lr));
  }
  result.labels = std::move(normal_labels);
  result.labels.insert(result.labels.end(), other_labels.begin(), other_labels.end());
}

}  // namespace

std::size_t Evaluation::scored_groups() const {
  std::size_t n = 0;
  for (const GroupResult& g : groups) n += g.scored ? 1 : 0;
  return n;
}

std::string group_name(const std::vector<std::string>& columns, const Group& group) {
  if (columns.empty()) return "all";
  std::string name;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) name += ", ";
    name += columns[i] + "=" + group.values[i];
  }
  return name;
}

Evaluation evaluate(const Collection& collection, const Settings& settings) {
  Evaluation evaluation;
  replay::Settings rs;
  rs.learn = settings.learn;
  rs.learn_across_runs = settings.learn_across_runs;
  for (std::size_t g = 0; g < collection.groups().size(); ++g) {
    const Group& group = collection.groups()[g];
    GroupResult& result = evaluation.groups.emplace_back();
    result.group = g;
    std::vector<std::size_t> learning;
    for (std::size_t i = 0; i < group.buffers.size(); ++i) {
      if (!group.buffers[i].normal) continue;
      ++result.normal_buffers;
      if (learning.size() < settings.learn) learning.push_back(i);
    }
    if (learning.size() < settings.learn) continue;

    // The learning buffers go first, then every other buffer in the order
    // of the input, through one replay as orvo-replay runs it.
    std::vector<std::size_t> order = learning;
    std::vector<bool> is_learning(group.buffers.size(), false);
    for (std::size_t i : learning) is_learning[i] = true;
    for (std::size_t i = 0; i < group.buffers.size(); ++i) {
      if (!is_learning[i]) order.push_back(i);
    }
    result.buffers.resize(group.buffers.size());
    replay::BufferResult last;
    replay::Replay replay(rs, [&last](const replay::BufferResult& r) { last = r; });
    replay.begin();
    for (std::size_t i : order) {
      const Buffer& b = group.buffers[i];
      replay::BufferFill::Buffer data = b.data;  // the library takes a writable buffer
      if (!replay.add_buffer(data, b.first_line, b.run, "", collection.runs()[b.run])) {
        evaluation.error = Evaluation::Error{g, *replay.error()};
        return evaluation;
      }
      result.buffers[i].learnt = last.learning;
      result.buffers[i].result = last.result;
    }
    result.scored = true;
    result.learnt_run = group.buffers[learning.front()].run;
    summarize_labels(group, settings, result);
  }
  return evaluation;
}

}  // namespace eval
