// The recordings the evaluation reads, and how each sample is sorted into
// the collection: its group columns, its label column and whether it meets
// the normal condition, told by the recording reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "collection.h"
#include "recording.h"

namespace eval {

struct Input {
  std::vector<std::string> paths;  // "-" is standard input
  recording::Options options;      // columns, scale, filters, run column: the same for every path
  std::vector<std::string> group_columns;
  std::optional<std::string> label_column;  // by default the column the normal condition names
  std::string normal;                       // the condition that marks a sample normal
};

// Sets `column` to the label column, or says why there is none: the normal
// condition does not parse, or names more than one column and no label
// column is given.
std::optional<std::string> label_column_of(const Input& input, std::string& column);

// Reads every path into `collection` (made for the input's group columns
// and run column), or gives the first error as one line.
std::optional<std::string> read_into(const Input& input, const std::string& label_column, Collection& collection);

}  // namespace eval
