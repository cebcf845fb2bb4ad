// Pits the recording reader's shortcut for plain lines against its general
// path: the same text and options read both ways must give the same samples
// (readings, line numbers) and the same error, word for word, at the same
// line. The shortcut is read in batches of a fuzzed size, the general path
// one sample at a time, and the shortcut read ahead in chunks of a fuzzed
// size (by worker threads, or by the reader itself) is taken as views of
// samples or of readings.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "recording.h"

namespace {

struct Outcome {
  std::vector<recording::Sample> samples;
  bool opened = true;
  bool failed = false;
  recording::Error error;
};

enum class Taken { batches, views, readings };

Outcome read(const std::string& text, const recording::Options& options, std::size_t batch,
             Taken taken = Taken::batches) {
  Outcome o;
  auto opened = recording::Reader::from_text(text, options, "fuzz.csv");
  if (auto* e = std::get_if<recording::Error>(&opened)) {
    o.opened = false;
    o.error = *e;
    return o;
  }
  recording::Reader& reader = std::get<recording::Reader>(opened);
  std::vector<recording::Sample> got(batch);
  for (;;) {
    if (taken == Taken::views) {
      const std::span<const recording::Sample> view = reader.next_samples(batch);
      FUZZ_CHECK(view.size() <= batch);
      o.samples.insert(o.samples.end(), view.begin(), view.end());
      if (!view.empty()) continue;
    }
    if (taken == Taken::readings) {
      const recording::Reader::Readings r = reader.next_readings(batch);
      FUZZ_CHECK(r.xyz.size() <= batch);
      for (std::size_t i = 0; i < r.xyz.size(); ++i) o.samples.push_back({r.xyz[i], r.first_line + i, 0});
      if (!r.xyz.empty()) continue;
    }
    const std::size_t n = batch > 1 && taken == Taken::batches ? reader.next_batch(got.data(), batch) : 0;
    o.samples.insert(o.samples.end(), got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == batch && batch > 1) continue;
    recording::Sample s;
    const recording::Status st = reader.next(s);
    if (st == recording::Status::sample) {
      o.samples.push_back(s);
      continue;
    }
    if (st == recording::Status::error) {
      o.failed = true;
      o.error = reader.error();
    }
    return o;
  }
}

// Column choices that make the shortcut apply: none (x, y, z by header or
// three columns), or three distinct columns of a wider line.
const char* const kColumnSets[][3] = {{"1", "2", "3"}, {"3", "1", "2"}, {"2", "4", "5"}, {"x", "y", "z"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  recording::Options options;
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  if (flags & 1) {
    for (const char* c : kColumnSets[(flags >> 1) & 3]) options.columns.push_back(c);
  }
  if (flags & 8) options.limit = in.ConsumeIntegralInRange<std::uint64_t>(0, 64);
  const std::size_t batch = 1 + (flags >> 4);
  const uint8_t ahead = in.ConsumeIntegral<uint8_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();

  recording::Options general = options;
  general.plain_line_shortcut = false;
  recording::Options in_place = options;
  in_place.read_ahead.enabled = false;
  recording::Options read_ahead = options;
  read_ahead.read_ahead.chunk_bytes = 1 + (ahead & 63);
  read_ahead.read_ahead.threads = ahead >> 6;  // 0 to 3
  const Outcome slow = read(text, general, 1);
  for (const Outcome& fast :
       {read(text, in_place, batch), read(text, read_ahead, batch, batch % 2 ? Taken::readings : Taken::views)}) {
    FUZZ_CHECK(fast.opened == slow.opened);
    FUZZ_CHECK(fast.failed == slow.failed);
    FUZZ_CHECK(fast.samples.size() == slow.samples.size());
    for (std::size_t i = 0; i < fast.samples.size(); ++i) {
      FUZZ_CHECK(fast.samples[i].xyz == slow.samples[i].xyz);
      FUZZ_CHECK(fast.samples[i].line == slow.samples[i].line);
      FUZZ_CHECK(fast.samples[i].run == slow.samples[i].run);
    }
    FUZZ_CHECK(fast.error.line == slow.error.line);
    FUZZ_CHECK(fast.error.message == slow.error.message);
  }
  return 0;
}
