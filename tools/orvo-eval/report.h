// The evaluation's answer as text: a table to read, CSV, or JSON. One row
// per label of each scored group: buffers scored, mean, median, minimum and
// maximum similarity, the share at or below the threshold, and the area
// under the ROC curve of the normal buffers against the label's others.
#pragma once

#include <string>
#include <vector>

#include "collection.h"
#include "evaluation.h"

namespace eval {

struct ReportColumns {
  std::vector<std::string> group;  // the group columns as given
  std::string label;
  std::string normal;  // the normal condition as given
};

std::string format_table(const Collection& collection, const Evaluation& evaluation, const ReportColumns& columns,
                         const Settings& settings);
std::string format_csv(const Collection& collection, const Evaluation& evaluation, const ReportColumns& columns,
                       const Settings& settings);
std::string format_json(const Collection& collection, const Evaluation& evaluation, const ReportColumns& columns,
                        const Settings& settings);

const char* role_name(Role role);

}  // namespace eval
