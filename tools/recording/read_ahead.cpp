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
// The first chunks are an eighth, an eighth, a quarter and a half of the
// others, so that the reader has readings soon after the workers start,
// for chunks large enough to be cut so.
constexpr std::size_t kRampChunks = 4;
constexpr std::size_t kSmallestRampedChunk = 4;
}  // namespace

ReadAhead::ReadAhead(const PlainShape& shape, const char* begin, const char* end, const char* readable_end,
                     std::uint64_t first_line, std::size_t chunk_bytes, unsigned threads)
    : shape_(shape),
      begin_(begin),
      end_(end),
      readable_end_(readable_end),
      chunk_bytes_(std::clamp<std::size_t>(chunk_bytes, 1, kMostChunkBytes)),
      next_first_line_(first_line) {
  const auto bytes = static_cast<std::size_t>(end - begin);
  chunk_count_ = 0;
  while (share_offset(chunk_count_) < bytes) ++chunk_count_;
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
  room_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::size_t ReadAhead::share_offset(std::size_t k) const {
  if (chunk_bytes_ < kSmallestRampedChunk * 8) return k * chunk_bytes_;
  if (k < kRampChunks) return k == 0 ? 0 : (chunk_bytes_ << (k - 1)) / 8;
  return (k - (kRampChunks - 1)) * chunk_bytes_;
}

const char* ReadAhead::chunk_begin(std::size_t k) const {
  if (k == 0) return begin_;
  if (k >= chunk_count_) return end_;
  // A line starts just past a "\n"; the byte before the share is looked at
  // too, so that a line starting exactly there is this chunk's. No "\n" in
  // the next kMaxLine + 1 bytes means a line too long to read: the reader
  // stops at it with an error, and the chunk before runs to the end.
  const char* const from = begin_ + share_offset(k) - 1;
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
  room_.wait(lock, [this] { return stop_ || claimed_ >= chunk_count_ || claimed_ < taking_ + slots_.size(); });
  if (stop_ || claimed_ >= chunk_count_) return false;
  const std::size_t k = claimed_++;
  Chunk& c = slot(k);
  c.counted = c.done = false;
  lock.unlock();

  c.begin = chunk_begin(k);
  c.end = std::max(c.begin, chunk_begin(k + 1));
  // The readings do not depend on the line numbers, and the reader takes a
  // chunk only when it and all before it are read, so the lines are counted
  // after the reading: each plain line read holds one "\n", and only the
  // rest of the chunk is looked at again.
  read_chunk(c);
  const char* const rest = c.begin + (c.count == 0 ? 0 : c.ends[c.count - 1]);
  c.lines = c.count + count_lines(rest, c.end);

  lock.lock();
  c.counted = true;
  // Number every chunk whose predecessors are all counted.
  while (numbered_ < claimed_ && slot(numbered_).counted) {
    Chunk& n = slot(numbered_);
    n.first_line = next_first_line_;
    next_first_line_ += n.lines;
    ++numbered_;
  }
  c.done = true;
  ready_.notify_one();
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
    } else if (!(claimed_ > taking_ && slot(taking_).done) && claimed_ < chunk_count_ &&
               claimed_ < taking_ + slots_.size()) {
      // Its chunk is not read yet and there is room: rather than wait, this
      // thread reads the next chunk (its own one, should no worker have
      // claimed that yet), as the workers would.
      work(lock);
      continue;
    }
    ready_.wait(lock, [this] { return claimed_ > taking_ && slot(taking_).done; });
    Chunk& c = slot(taking_);
    if (p < c.end || taking_ + 1 >= chunk_count_) return c;
    ++taking_;
    // One slot is free: one worker can claim a chunk.
    room_.notify_one();
  }
}

}  // namespace recording

namespace recording {

unsigned Options::ReadAhead::default_threads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware <= 1 ? 0 : std::min(hardware - 1, 7u);
}

}  // namespace recording
