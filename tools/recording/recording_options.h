// The recording reader's options on a host tool's command line: --scale,
// --columns, --where, --skip, --limit and --run-column, as Options. Header
// only, for the tools that use CLI11.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "number_options.h"
#include "recording.h"

namespace recording {

class CommandLineOptions {
 public:
  // Adds the options to `app`; `scope` ends the help of --skip and --limit
  // (e.g. " of each recording").
  explicit CommandLineOptions(CLI::App& app, const std::string& scope = "") {
    scale_ = app.add_option("--scale", scale_value_,
                            "Multiply values in physical units by F and round to the nearest reading "
                            "(e.g. 256 for g at 1/256 g per step)");
    scale_->type_name("F");
    app.add_option("--columns", options_.columns,
                   "The x, y, z columns: 1-based indexes or header names, e.g. 3,4,5 or x,y,z")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->type_name("A,B,C");
    app.add_option("--where", options_.where,
                   "Use only lines that meet CONDITION: COLUMN=VALUE, COLUMN!=VALUE, COLUMN<N, <=, >, >=, "
                   "joined by 'and' and 'or' (repeatable; all must hold)")
        ->allow_extra_args(false)
        ->type_name("CONDITION");
    app.add_option("--skip", options_.skip, "Skip the first N selected samples" + scope)
        ->type_name("N")
        ->transform(vibrane::whole_number(0, UINT64_MAX));
    limit_ = app.add_option("--limit", limit_value_, "Use at most N selected samples" + scope)
                 ->type_name("N")
                 ->transform(vibrane::whole_number(1, UINT64_MAX));
    run_column_ = app.add_option("--run-column", run_column_value_,
                                 "A change of this column's value starts a new run: no buffer spans two runs, and "
                                 "learning takes its buffers from one run (see --learn-across-runs)")
                      ->type_name("COLUMN");
  }

  // The options as given, once the command line is parsed.
  Options options() const {
    Options o = options_;
    if (scale_->count() > 0) o.scale = scale_value_;
    if (limit_->count() > 0) o.limit = limit_value_;
    if (run_column_->count() > 0) o.run_column = run_column_value_;
    return o;
  }

 private:
  Options options_;
  double scale_value_ = 0.0;
  std::uint64_t limit_value_ = 0;
  std::string run_column_value_;
  CLI::Option* scale_ = nullptr;
  CLI::Option* limit_ = nullptr;
  CLI::Option* run_column_ = nullptr;
};

}  // namespace recording
