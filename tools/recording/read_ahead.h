// Reads the plain lines of a text held wholly in memory (a mapped file)
// ahead of the reader, on worker threads. The text is cut into chunks at
// line ends; a worker takes the next chunk, reads its plain lines into
// samples, then counts its lines (which numbers the lines of the chunks
// after it), and the reader takes the chunks in order; while its chunk is
// not read yet, the reader reads the next one itself rather than wait (on
// a busy machine a worker may be held up). At most a window of
// chunks is held at once: a worker waits while the window is full, so the
// memory used does not grow with the input. Like read_plain_lines, a
// chunk's reading stops at its first line that is not plain; the reader
// reads the rest of that chunk itself, so every other line still takes the
// general path and every error is named as without the read-ahead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "plain_lines.h"
#include "recording.h"

namespace recording {

class ReadAhead {
 public:
  struct Chunk {
    const char* begin = nullptr;   // its first line's first byte
    const char* end = nullptr;     // just past its last line's "\n"
    std::uint64_t first_line = 0;  // the number of its first line
    std::uint64_t lines = 0;       // its lines (its "\n"s)
    std::size_t count = 0;         // plain lines read from `begin` on
    // Their readings (the first `count`; their lines follow first_line one
    // by one), six bytes a line: what the reader's thread has to fetch from
    // the worker's cache.
    std::vector<Xyz> xyz;
    std::vector<std::uint32_t> ends;  // per plain line: where it ends (past its "\n"), from `begin`
    bool counted = false;             // `lines` is known
    bool done = false;                // the samples are read and the chunk numbered
  };

  // Reads ahead the lines from `begin` to `end` (just past a "\n"), the
  // first numbered `first_line`; bytes up to `readable_end` may be read.
  // `threads` 0 reads each chunk in the caller's thread, when it asks for
  // it (also the way taken should no thread start).
  ReadAhead(const PlainShape& shape, const char* begin, const char* end, const char* readable_end,
            std::uint64_t first_line, std::size_t chunk_bytes, unsigned threads);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the workers (each finishes the chunk it is reading) and waits for them.
  ~ReadAhead();

  const char* end() const { return end_; }
  // The chunk that holds `p` (begin <= p < end), once read; it stays valid
  // until a call for a later chunk. Chunks before it are given up: `p`
  // must never move back.
  const Chunk& chunk_at(const char* p);

 private:
  // Where share `k` of the text begins, from begin_; and where chunk `k`
  // begins: the first line that starts at or after its share.
  std::size_t share_offset(std::size_t k) const;
  const char* chunk_begin(std::size_t k) const;
  Chunk& slot(std::size_t k) { return slots_[k % slots_.size()]; }
  // Claims the next chunk and reads it; false once there is none or the
  // workers stop.
  bool work(std::unique_lock<std::mutex>& lock);
  void read_chunk(Chunk& c) const;
  void worker();

  PlainShape shape_;
  const char* begin_;
  const char* end_;
  const char* readable_end_;
  std::size_t chunk_bytes_;
  std::size_t chunk_count_ = 0;

  std::mutex mutex_;
  // Workers wait on room_ for a free slot, the reader on ready_ for its
  // chunk: each wakes only those that can go on (one worker per slot given
  // up, not every worker).
  std::condition_variable room_;
  std::condition_variable ready_;
  std::vector<Chunk> slots_;  // chunk k in slots_[k % size]
  std::size_t claimed_ = 0;   // chunks handed to a worker
  std::size_t numbered_ = 0;  // chunks whose first_line is set
  std::uint64_t next_first_line_;
  std::size_t taking_ = 0;  // the chunk the reader is at; those before are given up
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace recording
