// The recording reader: header, column selection, filters, runs and the
// conversion of each selected line into a sample.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "escape.h"
#include "columns.h"
#include "condition.h"
#include "fields.h"
#include "line_source.h"
#include "plain_lines.h"
#include "read_ahead.h"
#include "recording.h"

namespace recording {

namespace {

// What the options say, parsed once.
struct Parsed {
  std::vector<ColumnRef> columns;
  std::vector<Condition> filters;
  std::optional<ColumnRef> run_column;
  std::vector<ColumnRef> attached_columns;
  std::vector<Condition> attached_conditions;
};

std::optional<Error> parse_options(const Options& options, Parsed& out) {
  out = Parsed{};
  if (!options.columns.empty()) {
    if (options.columns.size() != 3) {
      return Error{0, "three columns are needed for x, y, z, got " + std::to_string(options.columns.size())};
    }
    for (const std::string& c : options.columns) {
      ColumnRef ref;
      if (auto e = parse_column(c, ref)) return Error{0, *e};
      out.columns.push_back(ref);
    }
  }
  if (options.scale && !(std::isfinite(*options.scale) && *options.scale > 0.0)) {
    return Error{0, "the scale must be a positive finite number, got " + format_double(*options.scale)};
  }
  for (const std::string& w : options.where) {
    auto parsed = Condition::parse(w);
    if (auto* e = std::get_if<std::string>(&parsed)) return Error{0, "filter " + *e};
    out.filters.push_back(std::move(std::get<Condition>(parsed)));
  }
  if (options.run_column) {
    ColumnRef ref;
    if (auto e = parse_column(*options.run_column, ref)) return Error{0, "run column: " + *e};
    out.run_column = ref;
  }
  for (const Options::Attachment& a : options.attached_columns) {
    ColumnRef ref;
    if (auto e = parse_column(a.text, ref)) return Error{0, a.role + ": " + *e};
    out.attached_columns.push_back(ref);
  }
  for (const Options::Attachment& a : options.attached_conditions) {
    auto parsed = Condition::parse(a.text);
    if (auto* e = std::get_if<std::string>(&parsed)) return Error{0, a.role + " " + *e};
    out.attached_conditions.push_back(std::move(std::get<Condition>(parsed)));
  }
  return std::nullopt;
}

}  // namespace

std::string describe(const Error& error, std::string_view source_name) {
  std::string out(source_name);
  if (error.line != 0) {
    out += ':';
    out += std::to_string(error.line);
  }
  out += ": ";
  out += error.message;
  return out;
}

std::optional<Error> check(const Options& options) {
  Parsed parsed;
  return parse_options(options, parsed);
}

struct Reader::Impl {
  Impl(std::string n, const Options& o, int fd, bool owned) : name(std::move(n)), options(o), source(fd, owned) {}
  Impl(std::string n, const Options& o, std::string text) : name(std::move(n)), options(o), source(std::move(text)) {}

  Status fail(std::uint64_t line, std::string message) {
    error = Error{line, std::move(message)};
    state = Status::error;
    return state;
  }

  // What a column is called in messages.
  std::string label(std::size_t at) const {
    std::string s = "column " + std::to_string(at + 1);
    if (!header.empty()) s += " (" + text::escaped(header[at]) + ")";  // a header name is input too
    return s;
  }

  // Resolves a column reference against the first line, or says why not.
  std::optional<std::string> resolve(const ColumnRef& ref, std::size_t& at) const {
    return resolve_column(ref, header, columns, at);
  }

  // Looks at the first line: separator, header, columns. Returns true when
  // the line was a header (and so holds no sample).
  bool start(std::string_view line, std::uint64_t number) {
    separator = detect_separator(line);
    decimal_comma = separator == Separator::semicolon;
    split_fields(line, separator, fields);
    columns = fields.size();
    bool any_name = false;
    bool any_number = false;
    for (std::string_view f : fields) {
      any_name = any_name || !f.empty();
      any_number = any_number || parse_number(f, decimal_comma).has_value();
    }
    const bool is_header = any_name && !any_number;
    if (is_header) {
      for (std::string_view f : fields) header.emplace_back(f);
    }

    if (parsed.columns.empty()) {
      ColumnRef x{"x", 0}, y{"y", 0}, z{"z", 0};
      std::size_t a = 0, b = 0, c = 0;
      if (is_header && !resolve(x, a) && !resolve(y, b) && !resolve(z, c)) {
        xyz = {a, b, c};
      } else if (columns == 3) {
        xyz = {0, 1, 2};
      } else {
        fail(number, std::to_string(columns) + " columns and no header naming x, y and z: select the x, y, z columns");
        return true;
      }
    } else {
      for (std::size_t i = 0; i < 3; ++i) {
        if (auto e = resolve(parsed.columns[i], xyz[i])) {
          fail(number, *e);
          return true;
        }
      }
    }
    for (Condition& f : parsed.filters) {
      if (auto e = f.resolve(header, columns)) {
        fail(number, "filter on " + quote_field(e->column) + ": " + e->message);
        return true;
      }
    }
    if (parsed.run_column) {
      std::size_t at = 0;
      if (auto e = resolve(*parsed.run_column, at)) {
        fail(number, "run column: " + *e);
        return true;
      }
      run_at = at;
    }
    for (std::size_t i = 0; i < parsed.attached_conditions.size(); ++i) {
      if (auto e = parsed.attached_conditions[i].resolve(header, columns)) {
        fail(number, options.attached_conditions[i].role + " on " + quote_field(e->column) + ": " + e->message);
        return true;
      }
    }
    for (std::size_t i = 0; i < parsed.attached_columns.size(); ++i) {
      if (auto e = resolve(parsed.attached_columns[i], attached_at.emplace_back())) {
        fail(number, options.attached_columns[i].role + ": " + *e);
        return true;
      }
    }
    attached_holds.assign(parsed.attached_conditions.size(), 0);
    return is_header;
  }

  // Whether plain lines may take the fast path: nothing to filter, skip,
  // scale or attach, a separator character, and three distinct columns.
  void plan_fast_path() {
    fast = options.plain_line_shortcut && skipped >= options.skip && !options.scale && parsed.filters.empty() &&
           !run_at && attached_at.empty() && attached_holds.empty() && separator != Separator::blank &&
           xyz[0] != xyz[1] && xyz[0] != xyz[2] && xyz[1] != xyz[2];
    plain.columns = columns;
    plain.axis_of.assign(columns, -1);
    for (int a = 0; a < 3; ++a) plain.axis_of[xyz[static_cast<std::size_t>(a)]] = static_cast<int8_t>(a);
    plain.separator = separator == Separator::semicolon ? ';' : ',';
  }

  // Plain lines from the block, at most `max` of them (and no more than the
  // limit allows): read ahead, or read here into `scratch`. Only whole lines
  // are looked at: a line not wholly in the block, and every line that is
  // not plain, is left to the general path.
  Reader::Readings plain_readings(std::size_t max) {
    if (options.limit) {
      const std::uint64_t left = *options.limit - emitted;
      if (left < max) max = static_cast<std::size_t>(left);
    }
    const std::string_view block = source.pending();
    const char* const begin = block.data();
    const char* const end = begin + block.size();
    if (!whole_lines_known || source.refills() != refills_seen) {
      // A new block: where its last whole line ends.
      whole_lines_known = true;
      refills_seen = source.refills();
      const void* nl = block.empty() ? nullptr : ::memrchr(begin, '\n', block.size());
      whole_lines_end = nl ? static_cast<const char*>(nl) + 1 : nullptr;
    }
    if (max == 0 || whole_lines_end == nullptr || whole_lines_end <= begin || whole_lines_end > end) return {};
    const std::uint64_t line = source.line_number() + 1;
    const char* limit = whole_lines_end;
    if (!ahead && worth_reading_ahead(begin)) {
      const Options::ReadAhead& r = options.read_ahead;
      ahead = std::make_unique<ReadAhead>(plain, begin, whole_lines_end, end, line, r.chunk_bytes, r.threads);
    }
    if (ahead && begin < ahead->end()) {
      const ReadAhead::Chunk& c = ahead->chunk_at(begin);
      // The chunk's own readings when the reader is at one of its lines.
      if (line >= c.first_line && line - c.first_line < c.count) {
        const auto i = static_cast<std::size_t>(line - c.first_line);
        if (c.begin + (i == 0 ? 0 : c.ends[i - 1]) == begin) {
          const std::size_t n = std::min(max, c.count - i);
          source.take_lines(static_cast<std::size_t>(c.begin + c.ends[i + n - 1] - begin), n);
          emitted += n;
          return {{c.xyz.data() + i, n}, line};
        }
      }
      // Past them (after a line that is not plain): read here, up to the
      // next chunk.
      limit = c.end;
    }
    max = std::min(max, kScratch);
    scratch.resize(kScratch);
    const char* p = begin;
    const std::size_t n = read_plain_lines(plain, p, limit, end, scratch.data(), max);
    if (n > 0) source.take_lines(static_cast<std::size_t>(p - begin), n);
    emitted += n;
    return {{scratch.data(), n}, line};
  }

  // Readings made samples, into `out`.
  static void to_samples(const Reader::Readings& r, Sample* out) {
    for (std::size_t k = 0; k < r.xyz.size(); ++k) {
      // Field by field: a copy of the whole Sample through a temporary
      // stalls on the store of six bytes read back as more.
      out[k].xyz[0] = r.xyz[k][0];
      out[k].xyz[1] = r.xyz[k][1];
      out[k].xyz[2] = r.xyz[k][2];
      out[k].line = r.first_line + k;
      out[k].run = 0;
    }
  }

  // Whether to read ahead from `at`: input held wholly in memory, and at
  // least two chunks of it left (and wanted, under a limit; a line has at
  // least two bytes per column).
  bool worth_reading_ahead(const char* at) const {
    const Options::ReadAhead& r = options.read_ahead;
    if (!r.enabled || !source.all_read() || whole_lines_end == nullptr) return false;
    const auto bytes = static_cast<std::uint64_t>(whole_lines_end - at);
    if (bytes < 2 * static_cast<std::uint64_t>(r.chunk_bytes)) return false;
    return !options.limit || (*options.limit - emitted) * 2 * plain.columns >= 2 * r.chunk_bytes;
  }

  std::size_t fast_samples(Sample* out, std::size_t max) {
    std::size_t n = 0;
    while (n < max) {
      const Reader::Readings got = plain_readings(max - n);
      if (got.xyz.empty()) break;
      to_samples(got, out + n);
      n += got.xyz.size();
    }
    return n;
  }

  std::span<const Sample> next_samples(std::size_t max) {
    if (!fast || state != Status::sample) return {};
    const Reader::Readings got = plain_readings(std::min(max, kScratch));
    samples.resize(kScratch);
    to_samples(got, samples.data());
    return {samples.data(), got.xyz.size()};
  }

  Reader::Readings next_readings(std::size_t max) {
    if (!fast || state != Status::sample) return {};
    return plain_readings(max);
  }

  std::size_t next_batch(Sample* out, std::size_t max) {
    std::size_t n = 0;
    while (n < max) {
      if (fast && state == Status::sample) {
        n += fast_samples(out + n, max - n);
        if (n == max) break;
      }
      if (next(out[n]) != Status::sample) break;
      ++n;
    }
    return n;
  }

  bool passes_filters() const {
    for (const Condition& f : parsed.filters) {
      if (!f.holds(fields, decimal_comma)) return false;
    }
    return true;
  }

  Status next(Sample& out) {
    if (state != Status::sample) return state;
    if (options.limit && emitted >= *options.limit) return state = Status::end;
    if (fast && fast_samples(&out, 1) == 1) return Status::sample;
    std::string_view line;
    for (;;) {
      const LineSource::Got got = source.next(line);
      if (got == LineSource::Got::end) return state = Status::end;
      if (got == LineSource::Got::error) return fail(source.error_line(), source.error_message());
      const std::uint64_t number = source.line_number();
      if (number == 1 && line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) {
        line.remove_prefix(3);
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) continue;
      const char lead = line.front();
      if ((lead == ' ' || lead == '\t' || lead == '\r') && line.find_first_not_of(" \t\r") == std::string_view::npos) {
        continue;
      }

      if (!started) {
        started = true;
        const bool was_header = start(line, number);
        if (state == Status::error) return state;
        plan_fast_path();
        if (was_header) continue;
      }

      split_fields(line, separator, fields);
      if (fields.size() != columns) {
        return fail(number, "expected " + std::to_string(columns) + " columns, found " + std::to_string(fields.size()));
      }
      if (!passes_filters()) continue;
      if (skipped < options.skip) {
        if (++skipped == options.skip) plan_fast_path();
        continue;
      }

      for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view field = fields[xyz[i]];
        const Reading r = parse_reading(field, options.scale, decimal_comma);
        if (r.error != ReadingError::none) {
          return fail(number, label(xyz[i]) + ": " + describe_reading_error(r, quote_field(field), options.scale));
        }
        out.xyz[i] = r.value;
      }
      if (run_at) {
        const std::string_view key = fields[*run_at];
        if (emitted > 0 && key != run_text) ++run;
        run_text.assign(key);
      }
      for (std::size_t i = 0; i < attached_holds.size(); ++i) {
        attached_holds[i] = parsed.attached_conditions[i].holds(fields, decimal_comma) ? 1 : 0;
      }
      out.line = number;
      out.run = run;
      ++emitted;
      return Status::sample;
    }
  }

  std::string name;
  Options options;
  LineSource source;
  Status state = Status::sample;
  Error error;

  Parsed parsed;

  bool started = false;
  Separator separator = Separator::comma;
  bool decimal_comma = false;
  std::size_t columns = 0;
  std::vector<std::string> header;
  std::array<std::size_t, 3> xyz{};
  std::optional<std::size_t> run_at;
  std::string run_text;
  std::uint32_t run = 0;
  std::vector<std::string_view> fields;
  bool fast = false;
  PlainShape plain;
  // Readings the shortcut read here, not ahead, and samples made of
  // readings, handed out as views (small enough to stay in the cache).
  static constexpr std::size_t kScratch = 1024;
  std::vector<Xyz> scratch;
  std::vector<Sample> samples;
  // The read-ahead of a mapped file; declared after `source`, whose bytes it
  // reads, so that its workers stop first.
  std::unique_ptr<ReadAhead> ahead;
  bool whole_lines_known = false;         // whether whole_lines_end is that of the block
  std::uint64_t refills_seen = 0;         // the block's refill count when it was found
  const char* whole_lines_end = nullptr;  // just past its last "\n", or nullptr
  std::uint64_t skipped = 0;
  std::uint64_t emitted = 0;
  std::vector<std::size_t> attached_at;  // per attached column: where it is
  std::vector<char> attached_holds;      // per attached condition: whether the latest sample meets it
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

std::variant<Reader, Error> Reader::open(const std::string& path, const Options& options) {
  if (auto e = check(options)) return *e;
  std::unique_ptr<Impl> impl;
  if (path == "-") {
    impl = std::make_unique<Impl>("<stdin>", options, 0, false);
  } else {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{0, std::string("cannot open: ") + std::strerror(errno)};
    impl = std::make_unique<Impl>(path, options, fd, true);
  }
  parse_options(options, impl->parsed);
  return Reader(std::move(impl));
}

std::variant<Reader, Error> Reader::from_text(std::string text, const Options& options, std::string name) {
  auto impl = std::make_unique<Impl>(std::move(name), options, std::move(text));
  if (auto e = parse_options(options, impl->parsed)) return *e;
  return Reader(std::move(impl));
}

Status Reader::next(Sample& out) { return impl_->next(out); }
std::size_t Reader::next_batch(Sample* out, std::size_t max) { return impl_->next_batch(out, max); }
std::span<const Sample> Reader::next_samples(std::size_t max) { return impl_->next_samples(max); }
Reader::Readings Reader::next_readings(std::size_t max) { return impl_->next_readings(max); }
const Error& Reader::error() const { return impl_->error; }
const std::string& Reader::name() const { return impl_->name; }
std::uint64_t Reader::lines_read() const { return impl_->source.line_number(); }
const std::string& Reader::run_value() const { return impl_->run_text; }
std::string_view Reader::attached_value(std::size_t i) const { return impl_->fields[impl_->attached_at[i]]; }
bool Reader::attached_holds(std::size_t i) const { return impl_->attached_holds[i] != 0; }

std::variant<std::vector<Sample>, Error> read_all(Reader& reader) {
  std::vector<Sample> samples;
  Sample s;
  for (;;) {
    switch (reader.next(s)) {
      case Status::sample: samples.push_back(s); break;
      case Status::end: return samples;
      case Status::error: return reader.error();
    }
  }
}

}  // namespace recording
