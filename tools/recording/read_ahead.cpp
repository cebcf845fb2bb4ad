#include "read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "line_count.h"
#include "line_source.h"

namespace recording {

namespace {
// Lines read at a time; the chunk's buffers grow by this.
constexpr std::size_t kStep = 1024;
// A plain line's end is kept as a 32-bit offset from its chunk's start.
constexpr std::size_t kMostChunkBytes = std::size_t{1} << 30;
}  // namespace

ReadAhead::ReadAhead(const PlainShape& shape, const char* begin, const char* end, const char* readable_end,
                     std::uint64_t first_line, std::size_t chunk_bytes, unsigned threads)
    : shape_(shape),
      begin_(begin),
      end_(end),
      readable_end_(readable_end),
      chunk_bytes_(std::clamp<std::size_t>(chunk_bytes, 1, kMostChunkBytes)),
      chunk_count_((static_cast<std::size_t>(end - begin) + chunk_bytes_ - 1) / chunk_bytes_),
      next_first_line_(first_line) {
  // Two chunks per worker: one being read, one read and waiting, so that a
  // worker seldom waits for the reader.
  slots_.resize(2 * static_cast<std::size_t>(threads) + 2);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back(&ReadAhead::worker, this);
    } catch (const std::system_error&) {
      break;  // the threads started so far do the work (or the reader, with none)
    }
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

const char* ReadAhead::chunk_begin(std::size_t k) const {
  if (k == 0) return begin_;
  if (k >= chunk_count_) return end_;
  // A line starts just past a "\n"; the byte before the share is looked at
  // too, so that a line starting exactly there is this chunk's. No "\n" in
  // the next kMaxLine + 1 bytes means a line too long to read: the reader
  // stops at it with an error, and the chunk before runs to the end.
  const char* const from = begin_ + k * chunk_bytes_ - 1;
  const std::size_t span = std::min(static_cast<std::size_t>(end_ - from), LineSource::kMaxLine + 1);
  const void* nl = std::memchr(from, '\n', span);
  return nl == nullptr ? end_ : static_cast<const char*>(nl) + 1;
}

void ReadAhead::read_chunk(Chunk& c) const {
  c.count = 0;
  const char* p = c.begin;
  for (;;) {
    if (c.xyz.size() < c.count + kStep) {
      c.xyz.resize(c.count + kStep);
      c.ends.resize(c.count + kStep);
    }
    const std::size_t n = read_plain_lines(shape_, p, c.end, readable_end_, c.xyz.data() + c.count, kStep,
                                           c.ends.data() + c.count, c.begin);
    c.count += n;
    if (n < kStep) return;
  }
}

bool ReadAhead::work(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return stop_ || claimed_ >= chunk_count_ || claimed_ < taking_ + slots_.size(); });
  if (stop_ || claimed_ >= chunk_count_) return false;
  const std::size_t k = claimed_++;
  Chunk& c = slot(k);
  c.counted = c.done = false;
  lock.unlock();

  c.begin = chunk_begin(k);
  c.end = std::max(c.begin, chunk_begin(k + 1));
  c.lines = count_lines(c.begin, c.end);

  lock.lock();
  c.counted = true;
  // Number every chunk whose predecessors are all counted.
  while (numbered_ < claimed_ && slot(numbered_).counted) {
    Chunk& n = slot(numbered_);
    n.first_line = next_first_line_;
    next_first_line_ += n.lines;
    ++numbered_;
  }
  changed_.notify_all();
  lock.unlock();

  // The readings do not depend on the line numbers: the chunk is read at
  // once (the reader takes it only when it and all before it are done, and
  // so numbered).
  read_chunk(c);

  lock.lock();
  c.done = true;
  changed_.notify_all();
  return true;
}

void ReadAhead::worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (work(lock)) {
  }
}

const ReadAhead::Chunk& ReadAhead::chunk_at(const char* p) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (workers_.empty()) {
      // No worker: this thread reads the chunk it waits for.
      while (claimed_ <= taking_ && work(lock)) {
      }
    }
    changed_.wait(lock, [this] { return claimed_ > taking_ && slot(taking_).done; });
    Chunk& c = slot(taking_);
    if (p < c.end || taking_ + 1 >= chunk_count_) return c;
    ++taking_;
    changed_.notify_all();
  }
}

}  // namespace recording

namespace recording {

unsigned Options::ReadAhead::default_threads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware <= 1 ? 0 : std::min(hardware - 1, 7u);
}

}  // namespace recording
