// Fuzzes the recording reader with arbitrary text and options. Aborts when
// an error is not one line naming a line of the input, when samples come
// out of order, or when the same text read with a scale of 1 gives other
// samples than read as whole numbers (which also pits the reader's fast
// path for plain lines against its general path), or when reading in
// batches gives other samples than reading one at a time.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "recording.h"

namespace {

const char* const kNames[] = {"1", "2", "3", "4", "5", "x", "y", "z", "X", "a", "0", "", " 2 ", "99999999999999999999"};

std::string column_name(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
  return in.ConsumeRandomLengthString(8);
}

struct Outcome {
  std::vector<recording::Sample> samples;
  bool failed = false;
  recording::Error error;
};

Outcome read(const std::string& text, const recording::Options& options, std::uint64_t lines) {
  Outcome o;
  auto opened = recording::Reader::from_text(text, options, "fuzz.csv");
  if (auto* e = std::get_if<recording::Error>(&opened)) {
    FUZZ_CHECK(e->line == 0);
    FUZZ_CHECK(!e->message.empty() && e->message.find('\n') == std::string::npos);
    o.failed = true;
    o.error = *e;
    return o;
  }
  recording::Reader& reader = std::get<recording::Reader>(opened);
  recording::Sample s;
  std::uint64_t last_line = 0;
  std::uint32_t last_run = 0;
  for (;;) {
    const recording::Status st = reader.next(s);
    if (st == recording::Status::end) {
      FUZZ_CHECK(reader.next(s) == recording::Status::end);
      return o;
    }
    if (st == recording::Status::error) {
      const recording::Error& e = reader.error();
      FUZZ_CHECK(e.line >= 1 && e.line <= lines);
      FUZZ_CHECK(e.line > last_line);
      FUZZ_CHECK(!e.message.empty() && e.message.find('\n') == std::string::npos);
      FUZZ_CHECK(reader.next(s) == recording::Status::error);
      o.failed = true;
      o.error = e;
      return o;
    }
    FUZZ_CHECK(s.line > last_line && s.line <= lines);
    FUZZ_CHECK(s.run == last_run || s.run == last_run + 1);
    FUZZ_CHECK(options.run_column || s.run == 0);
    FUZZ_CHECK(!options.limit || o.samples.size() < *options.limit);
    last_line = s.line;
    last_run = s.run;
    o.samples.push_back(s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  recording::Options options;
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  if (flags & 1) options.scale = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>() : 256.0;
  if (flags & 2) {
    const int n = (flags & 64) ? in.ConsumeIntegralInRange<int>(0, 4) : 3;
    for (int i = 0; i < n; ++i) options.columns.push_back(column_name(in));
  }
  if (flags & 4) options.where.push_back(column_name(in) + "=" + in.ConsumeRandomLengthString(6));
  if (flags & 8) options.skip = in.ConsumeIntegralInRange<std::uint64_t>(0, 4);
  if (flags & 16) options.limit = in.ConsumeIntegralInRange<std::uint64_t>(0, 8);
  if (flags & 32) options.run_column = column_name(in);
  const std::string text = in.ConsumeRemainingBytesAsString();

  std::uint64_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;

  const Outcome plain = read(text, options, lines);
  if (!options.run_column) {
    // Batches give the same samples and the same end as one at a time.
    auto opened = recording::Reader::from_text(text, options, "fuzz.csv");
    if (auto* reader = std::get_if<recording::Reader>(&opened)) {
      const std::size_t size = 1 + (flags >> 6);
      std::vector<recording::Sample> batch(size);
      std::size_t at = 0;
      for (;;) {
        const std::size_t n = reader->next_batch(batch.data(), size);
        FUZZ_CHECK(n <= size && at + n <= plain.samples.size());
        for (std::size_t i = 0; i < n; ++i, ++at) {
          FUZZ_CHECK(batch[i].xyz == plain.samples[at].xyz && batch[i].line == plain.samples[at].line);
        }
        if (n == size) continue;
        recording::Sample s;
        const recording::Status st = reader->next(s);
        if (st == recording::Status::sample) {
          FUZZ_CHECK(at < plain.samples.size() && s.line == plain.samples[at].line);
          ++at;
          continue;
        }
        FUZZ_CHECK(at == plain.samples.size());
        FUZZ_CHECK((st == recording::Status::error) == plain.failed);
        if (plain.failed) FUZZ_CHECK(reader->error().line == plain.error.line);
        break;
      }
    }
  }
  if (!options.scale && !plain.failed) {
    // Whole numbers read through the scaled path give the same readings.
    recording::Options unit = options;
    unit.scale = 1.0;
    const Outcome scaled = read(text, unit, lines);
    FUZZ_CHECK(!scaled.failed);
    FUZZ_CHECK(scaled.samples.size() == plain.samples.size());
    for (std::size_t i = 0; i < plain.samples.size(); ++i) {
      FUZZ_CHECK(scaled.samples[i].xyz == plain.samples[i].xyz);
      FUZZ_CHECK(scaled.samples[i].line == plain.samples[i].line);
      FUZZ_CHECK(scaled.samples[i].run == plain.samples[i].run);
    }
  }
  return 0;
}
