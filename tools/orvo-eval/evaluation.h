// The evaluation: in each group, learn from the first normal buffers as the
// firmware would (through the same replay as orvo-replay), score every
// other buffer of the group, and sum up the similarities per label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collection.h"
#include "detection.h"
#include "statistics.h"

namespace eval {

struct Settings {
  unsigned learn = 10;  // normal buffers to learn from in each group
  int threshold = 50;   // similarities at or below it are counted
  bool learn_across_runs = false;
};

enum class Role { normal, other, mixed };

struct LabelResult {
  std::size_t label = 0;  // index into the group's labels
  Role role = Role::other;
  std::size_t refused = 0;  // scored buffers whose detection gave no similarity
  std::optional<Summary> summary;
  std::optional<double> auc;  // normal against this label's other buffers
};

// One buffer of the group, in the order of the input.
struct BufferResult {
  bool learnt = false;
  replay::Detection result;  // a learnt buffer: the status of learn
};

struct GroupResult {
  std::size_t group = 0;  // index into the collection's groups
  std::size_t normal_buffers = 0;
  bool scored = false;  // false: fewer normal buffers than learning needs
  std::size_t learnt_run = 0;
  std::vector<LabelResult> labels;  // the normal labels first, then in order of appearance
  std::vector<BufferResult> buffers;
};

struct Evaluation {
  std::vector<GroupResult> groups;
  // Learning in group `group` would span runs: the evaluation stops there.
  struct Error {
    std::size_t group = 0;
    std::string message;
  };
  std::optional<Error> error;
  std::size_t scored_groups() const;
};

Evaluation evaluate(const Collection& collection, const Settings& settings);

// "COLUMN=VALUE, COLUMN=VALUE" for a group; "all" without group columns.
std::string group_name(const std::vector<std::string>& columns, const Group& group);

}  // namespace eval
