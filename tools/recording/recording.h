// Reading accelerometer recordings: CSV text, one sample per line, whose
// selected columns hold the x, y and z readings (raw signed 16-bit values,
// or values in physical units converted with a scale).
//
// The input may start with a header line; columns are separated by commas,
// semicolons or white space (whichever the first line uses; in a file
// separated by semicolons a decimal comma is accepted). Blank lines are
// skipped, CR LF line ends and a UTF-8 byte-order mark are accepted, and a
// field may be enclosed in double quotes. Every problem is reported as an
// Error value naming the line; nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace recording {

// One sample: x, y, z readings and the 1-based line it came from.
struct Sample {
  std::array<int16_t, 3> xyz{};
  std::uint64_t line = 0;
  // Count of the run the sample belongs to (see Options::run_column),
  // starting at 0; always 0 without a run column.
  std::uint32_t run = 0;
};

struct Error {
  std::uint64_t line = 0;  // 1-based; 0 when the error is not tied to a line
  std::string message;
};

// "NAME:LINE: message", or "NAME: message" for an error without a line.
std::string describe(const Error& error, std::string_view source_name);

struct Options {
  // The x, y, z columns, each a 1-based index ("3") or a header name ("x",
  // compared without regard to case). Empty: the columns named x, y and z
  // when the header has them, otherwise the input must have three columns.
  std::vector<std::string> columns;
  // Multiply each value by this factor and round to the nearest whole
  // number (halves away from zero). Without a scale, values must be whole.
  std::optional<double> scale;
  // Filters: only lines that meet every one are samples. Each is a
  // condition as condition.h describes: "COLUMN=VALUE" (numeric comparison
  // when both sides are numbers, exact text otherwise), the other
  // comparisons, and "and" and "or".
  std::vector<std::string> where;
  // Drop the first `skip` samples that pass the filters, then stop after
  // `limit` samples (the rest of the input is not read).
  std::uint64_t skip = 0;
  std::optional<std::uint64_t> limit;
  // A column whose change of value starts a new run (Sample::run).
  std::optional<std::string> run_column;
  // Columns whose text the reader gives with each sample
  // (Reader::attached_value), and conditions it tells for each sample
  // (Reader::attached_holds) without selecting by them. Messages about one
  // start with its role (what the user gave it as, e.g. "--group").
  struct Attachment {
    std::string text;
    std::string role;
  };
  std::vector<Attachment> attached_columns;
  std::vector<Attachment> attached_conditions;
  // Lines of the common plain shape take a shortcut that gives the same
  // samples and errors as the general path; tests and fuzzers turn it off
  // to compare the two.
  bool plain_line_shortcut = true;
  // Plain lines of input held wholly in memory (a mapped file, text) are
  // read ahead on worker threads, in chunks cut at line ends, once the
  // input left spans two chunks; the samples, line numbers and errors are
  // the same. Tests and fuzzers set the chunk size and the threads (0
  // threads: the reader reads each chunk itself) or turn it off.
  struct ReadAhead {
    bool enabled = true;
    std::size_t chunk_bytes = 1 << 18;
    unsigned threads = default_threads();
    // The hardware's threads less the reader's own, at most seven.
    static unsigned default_threads();
  };
  ReadAhead read_ahead;
};

// Checks the options that can be checked before any input is read.
std::optional<Error> check(const Options& options);

enum class Status { sample, end, error };

class Reader {
 public:
  // Opens a file, or standard input for "-".
  static std::variant<Reader, Error> open(const std::string& path, const Options& options);
  // Reads from text held in memory (tests, fuzzers).
  static std::variant<Reader, Error> from_text(std::string text, const Options& options, std::string name = "<text>");

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The next sample, the end of the input, or an error; after an error or
  // the end every further call returns the same.
  Status next(Sample& out);
  // Up to `max` samples at once (quicker on long recordings); fewer only at
  // the end of the input or at an error, which the following next() call
  // then returns. Without a run column or attachments.
  std::size_t next_batch(Sample* out, std::size_t max);
  // The same without a copy: the samples stay valid until the next call on
  // the reader. Empty when the next sample is not a plain line the
  // shortcut reads (or at the end or an error): next() then takes it.
  std::span<const Sample> next_samples(std::size_t max);
  // The same in the shortcut's own form: the x, y, z readings of lines that
  // follow one another from `first_line` on, all of run 0.
  struct Readings {
    std::span<const std::array<std::int16_t, 3>> xyz;
    std::uint64_t first_line = 0;
  };
  Readings next_readings(std::size_t max);
  const Error& error() const;

  // "<stdin>" or the path given.
  const std::string& name() const;
  // Lines read so far.
  std::uint64_t lines_read() const;
  // The text of the run column for the latest sample ("" without one).
  const std::string& run_value() const;
  // For the latest sample: the text of attached column `i` (valid until the
  // next call of next), and whether it meets attached condition `i`.
  std::string_view attached_value(std::size_t i) const;
  bool attached_holds(std::size_t i) const;

 private:
  struct Impl;
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Reads every sample of a reader, or its first error.
std::variant<std::vector<Sample>, Error> read_all(Reader& reader);

}  // namespace recording
