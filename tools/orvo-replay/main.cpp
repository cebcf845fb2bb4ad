// orvo-replay: runs a recorded accelerometer CSV through the anomaly-detection
// library as the firmware would and prints one line per buffer of 256 samples.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "recording.h"
#include "replay.h"

namespace {

constexpr const char* kTool = "orvo-replay";

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: error: %s\n", kTool, message.c_str());
  return 1;
}

void warn(const std::string& message) { std::fprintf(stderr, "%s: warning: %s\n", kTool, message.c_str()); }

bool write_all(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Replays an accelerometer recording (CSV, one sample per line) through the anomaly detection: "
      "learns from the first buffers of 256 samples, scores every later one, and prints one line per "
      "buffer (CSV: buffer, line, phase, status, similarity)."};
  app.set_help_flag("-h,--help", "Print this help and exit");

  std::string input;
  unsigned learn = 10;
  bool console = false;
  bool explain = false;
  double scale = 0.0;
  std::vector<std::string> columns;
  std::vector<std::string> where;
  std::uint64_t skip = 0;
  std::uint64_t limit = 0;
  std::string run_column;

  app.add_option("recording", input, "CSV recording; '-' reads standard input")->required();
  app.add_option("--learn", learn, "Number of buffers to learn from (default 10)")->check(CLI::Range(0u, 1000000000u));
  auto* console_flag = app.add_flag("--console", console, "Print the firmware's console lines instead of CSV");
  app.add_flag("--explain", explain,
               "Add the six normalised deviations (x, y, z; first and second half) of each detected buffer")
      ->excludes(console_flag);
  auto* scale_opt = app.add_option("--scale", scale,
                                   "Multiply values in physical units by F and round to the nearest reading "
                                   "(e.g. 256 for g at 1/256 g per step)");
  scale_opt->type_name("F");
  app.add_option("--columns", columns, "The x, y, z columns: 1-based indexes or header names, e.g. 3,4,5 or x,y,z")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->type_name("A,B,C");
  app.add_option("--where", where, "Use only lines whose COLUMN holds VALUE (repeatable; all must hold)")
      ->allow_extra_args(false)
      ->type_name("COLUMN=VALUE");
  app.add_option("--skip", skip, "Skip the first N selected samples")->type_name("N");
  auto* limit_opt = app.add_option("--limit", limit, "Use at most N selected samples")->type_name("N");
  auto* run_opt = app.add_option("--run-column", run_column,
                                 "Start a new buffer whenever this column's value changes, so that no "
                                 "buffer spans two runs")
                      ->type_name("COLUMN");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: error: %s (see --help)\n", kTool, e.what());
    return 2;
  }

  recording::Options options;
  options.columns = columns;
  if (scale_opt->count() > 0) options.scale = scale;
  options.where = where;
  options.skip = skip;
  if (limit_opt->count() > 0) options.limit = limit;
  if (run_opt->count() > 0) options.run_column = run_column;
  if (auto e = recording::check(options)) {
    std::fprintf(stderr, "%s: error: %s\n", kTool, e->message.c_str());
    return 2;
  }

  auto opened = recording::Reader::open(input, options);
  if (auto* e = std::get_if<recording::Error>(&opened)) {
    return fail(recording::describe(*e, input == "-" ? "<stdin>" : input));
  }
  recording::Reader& reader = std::get<recording::Reader>(opened);

  replay::Settings settings;
  settings.learn = learn;
  settings.format = console ? replay::Format::console : replay::Format::csv;
  settings.explain = explain;
  settings.show_runs = run_opt->count() > 0;

  // The output is collected and written only once the whole input has been
  // read without error, so a bad line never leaves half an answer behind.
  std::string out;
  replay::Replay run(settings, out);
  run.begin();

  const bool progress = ::isatty(STDERR_FILENO) == 1;
  bool progress_shown = false;
  std::uint64_t count = 0;
  // Samples are taken in batches, except with a run column, where each
  // sample's run value is needed.
  const std::size_t batch_size = settings.show_runs ? 1 : 4096;
  std::vector<recording::Sample> batch(batch_size);
  for (;;) {
    const std::size_t n = reader.next_batch(batch.data(), batch_size);
    for (std::size_t i = 0; i < n; ++i) run.add(batch[i], reader.run_value());
    count += n;
    if (n == batch_size) {
      if (progress && (count & 0x3FFFF) < batch_size) {
        std::fprintf(stderr, "\r%s: %llu lines read", kTool, static_cast<unsigned long long>(reader.lines_read()));
        progress_shown = true;
      }
      continue;
    }
    recording::Sample sample;
    const recording::Status st = reader.next(sample);
    if (st == recording::Status::sample) {
      run.add(sample, reader.run_value());
      ++count;
      continue;
    }
    if (st == recording::Status::end) break;
    if (progress_shown) std::fputs("\r\033[K", stderr);
    return fail(recording::describe(reader.error(), reader.name()));
  }
  run.finish();
  if (progress_shown) std::fputs("\r\033[K", stderr);

  if (run.buffers() == 0) {
    return fail(reader.name() + ": no complete buffer of 256 samples in the input (" + std::to_string(count) +
                " samples)");
  }
  if (run.init_result() != ORVO_OK && !console) {
    warn(std::string("library init returned ") + replay::status_name(run.init_result()));
  }
  for (const std::string& w : run.warnings()) warn(reader.name() + ": " + w);
  if (learn < MINIMUM_ITERATION_CALLS_FOR_EFFICIENT_LEARNING && run.detected() > 0) {
    warn("detection needs at least 10 learnt buffers; with --learn " + std::to_string(learn) +
         " every detection is refused");
  }
  if (run.detected() == 0) {
    warn("only " + std::to_string(run.buffers()) + " complete buffers, all used for learning: nothing was detected");
  }
  if (!write_all(out)) return fail("cannot write the output");
  return 0;
}
