// The buffers of one or more recordings, grouped for the evaluation: each
// buffer is 256 consecutive samples of one source that share their group,
// their label, their normality and their run. Memory grows with the number
// of buffers kept (3 KiB each), never with the length of the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "buffer_fill.h"

namespace eval {

struct Buffer {
  replay::BufferFill::Buffer data;
  std::uint64_t first_line = 0;
  std::size_t source = 0;  // index into Collection::sources()
  std::size_t run = 0;     // index into Collection::runs()
  std::size_t label = 0;   // index into its group's labels
  bool normal = false;
};

struct Group {
  std::vector<std::string> values;  // one per group column
  std::vector<std::string> labels;  // in the order they first appear
  std::vector<Buffer> buffers;      // in the order of the input
};

// Where one sample belongs.
struct SampleKey {
  const std::vector<std::string_view>& group;
  std::string_view label;
  bool normal;
  std::uint64_t run;  // changes with the run within a source
  std::string_view run_value;
};

class Collection {
 public:
  // With `named_runs`, runs are told apart by a column, whose value names
  // them; else each source is one run.
  Collection(std::size_t group_columns, bool named_runs);

  // Starts the next source (a file), named `name` in messages.
  void begin_source(std::string_view name);
  // Adds one sample from line `line` of the current source. A change of
  // group, label, normality or run ends the stretch of samples before it;
  // an unfilled buffer at the end of a stretch is dropped and counted.
  void add(const std::array<int16_t, 3>& xyz, std::uint64_t line, const SampleKey& key);
  // Ends the current source; its unfilled buffer is dropped and counted.
  void end_source();

  const std::vector<Group>& groups() const { return groups_; }
  const std::vector<std::string>& sources() const { return sources_; }
  const std::vector<std::string>& runs() const { return runs_; }
  std::size_t group_columns() const { return group_columns_; }
  std::uint64_t samples() const { return samples_; }

  // The samples of stretches too short for a buffer.
  struct Dropped {
    std::uint64_t stretches = 0;
    std::uint64_t samples = 0;
    std::string first;  // "N samples (lines A to B) of SOURCE"
  };
  const Dropped& dropped() const { return dropped_; }

 private:
  bool same_stretch(const SampleKey& key) const;
  void start_stretch(const SampleKey& key, std::uint64_t line);
  void drop_partial();

  std::size_t group_columns_;
  bool named_runs_;
  std::vector<Group> groups_;
  std::map<std::vector<std::string>, std::size_t> group_index_;
  std::vector<std::string> sources_;
  std::vector<std::string> runs_;
  std::uint64_t samples_ = 0;
  Dropped dropped_;

  // The stretch being read.
  bool in_stretch_ = false;
  std::size_t group_ = 0;
  std::size_t label_ = 0;
  bool normal_ = false;
  std::uint64_t run_key_ = 0;
  bool in_run_ = false;
  replay::BufferFill fill_;
};

}  // namespace eval
