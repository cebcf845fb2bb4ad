// orvo-replay: runs a recorded accelerometer CSV through the anomaly-detection
// library as the firmware would and prints one line per buffer of 256 samples.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "board_sampling.h"
#include "command_line.h"
#include "escape.h"
#include "exit_status.h"
#include "number_options.h"
#include "recording.h"
#include "recording_options.h"
#include "replay.h"
#include "replay_output.h"

namespace {

constexpr const char* kTool = "orvo-replay";

// A bad recording: exit status 2, as for a bad option (the table of
// exit_status.h, shared with the board tools).
int fail(const std::string& message) {
  std::fprintf(stderr, "%s: error: %s\n", kTool, text::escaped(message).c_str());
  return vibrane::kExitUsage;
}

void warn(const std::string& message) {
  std::fprintf(stderr, "%s: warning: %s\n", kTool, text::escaped(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Replays an accelerometer recording (CSV, one sample per line) through the anomaly detection: "
      "learns from the first buffers of 256 samples, scores every later one, and prints one line per "
      "buffer (CSV: buffer, line, phase, status, similarity)."};
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.footer(
      "Exit status (the same table in vibrane-sim, vibrane-emu and orvo-replay):\n"
      "  0  the recording was replayed and every line of the output written\n"
      "  1  standard output could not be written (a full device, closed)\n"
      "  2  bad command line or input (a recording that cannot be read, a bad line, no\n"
      "     complete buffer)");
  vibrane::add_version_flag(app, kTool);

  std::string input;
  unsigned learn = 10;
  bool console = false;
  bool explain = false;
  bool learn_across_runs = false;

  app.add_option("recording", input, "CSV recording; '-' reads standard input")->required();
  app.add_option("--learn", learn, "Number of buffers to learn from (default 10)")
      ->transform(vibrane::whole_number(0, 1000000000u));
  auto* console_flag = app.add_flag("--console", console, "Print the firmware's console lines instead of CSV");
  app.add_flag("--explain", explain,
               "Add the six normalised deviations (x, y, z; first and second half) of each detected buffer")
      ->excludes(console_flag);
  const recording::CommandLineOptions reading(app);
  app.add_flag("--learn-across-runs", learn_across_runs,
               "Let the learning buffers come from more than one run (by default that is an error)");
  bool as_board = false;
  std::string board = "vibrane-emu";
  std::optional<double> recording_hz;
  auto* as_board_flag =
      app.add_flag("--as-board", as_board,
                   "Take the samples the firmware stores on the board: the sensor's updates at 208 Hz, read at the "
                   "firmware's sampling times (repeats, zeros before the first update, torn low/high bytes)");
  app.add_option("--board", board, "With --as-board: whose sampling times (vibrane-emu: the image; vibrane-sim)")
      ->check(CLI::IsMember({"vibrane-emu", "vibrane-sim"}))
      ->needs(as_board_flag);
  app.add_option("--recording-rate", recording_hz,
                 "With --as-board: the recording is the machine's motion recorded at HZ (without: the sensor's own "
                 "output, one record per output period)")
      ->check(CLI::PositiveNumber)
      ->needs(as_board_flag);

  if (auto status = vibrane::parse_command_line(app, argc, argv, kTool)) return *status;

  const recording::Options options = reading.options();
  if (as_board && options.run_column) {
    std::fprintf(stderr, "%s: error: --as-board reads the recording as one stream; it takes no --run-column\n", kTool);
    return 2;
  }
  if (auto e = recording::check(options)) {
    std::fprintf(stderr, "%s: error: %s\n", kTool, e->message.c_str());
    return vibrane::kExitUsage;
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
  settings.show_runs = options.run_column.has_value();
  settings.learn_across_runs = learn_across_runs;

  // The output is collected and written only once the whole input has been
  // read without error, so a bad line never leaves half an answer behind.
  std::string out;
  replay::Output output(settings, out);
  std::optional<replay::BoardSampling> sampling;
  if (as_board)
    sampling.emplace(board == "vibrane-sim" ? sim::firmware_sampling::kHostSim : sim::firmware_sampling::kEmulated,
                     recording_hz, learn);
  replay::Replay run(settings, [&output, &sampling](const replay::BufferResult& r) {
    output.buffer(r);
    if (sampling) sampling->buffer_done(r.learning, r.result.similarity);
  });
  output.begin(run.begin());

  std::uint64_t count = 0;
  while (sampling) {
    recording::Sample sample;
    const replay::BoardSampling::Result got = sampling->next(reader, sample);
    if (got == replay::BoardSampling::Result::error) return fail(recording::describe(reader.error(), reader.name()));
    if (got == replay::BoardSampling::Result::end) break;
    ++count;
    if (!run.add(sample, "")) break;
  }

  const bool progress = ::isatty(STDERR_FILENO) == 1;
  bool progress_shown = false;
  // Plain lines come as runs of readings, read ahead; every other line (and
  // each sample with a run column, whose run value is needed) one at a time.
  constexpr std::size_t kRun = 4096;
  // On a terminal, the lines read so far, every 2^18 samples.
  const auto show_progress = [&](std::uint64_t before) {
    if (!progress || (count >> 18) == (before >> 18)) return;
    std::fprintf(stderr, "\r%s: %llu lines read", kTool, static_cast<unsigned long long>(reader.lines_read()));
    progress_shown = true;
  };
  while (!sampling) {
    const recording::Reader::Readings readings = reader.next_readings(kRun);
    if (!readings.xyz.empty()) {
      if (!run.add(readings)) break;
      const std::uint64_t before = count;
      count += readings.xyz.size();
      show_progress(before);
      continue;
    }
    recording::Sample sample;
    const recording::Status st = reader.next(sample);
    if (st == recording::Status::sample) {
      if (!run.add(sample, reader.run_value())) break;
      ++count;
      show_progress(count - 1);
      continue;
    }
    if (st == recording::Status::end) break;
    if (progress_shown) std::fputs("\r\033[K", stderr);
    return fail(recording::describe(reader.error(), reader.name()));
  }
  if (progress_shown) std::fputs("\r\033[K", stderr);
  if (run.error()) return fail(reader.name() + ": " + *run.error());
  run.finish();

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
  if (!vibrane::write_stdout(out)) {
    std::fprintf(stderr, "%s: error: cannot write the output to standard output\n", kTool);
    return vibrane::kExitOutputFailed;
  }
  return vibrane::kExitOk;
}
