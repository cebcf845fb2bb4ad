// Splits a byte stream (a file descriptor or text in memory) into lines,
// reading the stream in large blocks, or, for a regular file, mapping it
// into memory whole. Line ends are "\n"; a final line
// without one is still a line. The "\r" of a CR LF end is left to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace recording {

class LineSource {
 public:
  static constexpr std::size_t kMaxLine = 1 << 20;

  // Reads from `fd`; closes it on destruction when `owned`. A regular file
  // is mapped, so its lines are handed out without a copy; it is read as it
  // was when opened (a later append is not seen).
  LineSource(int fd, bool owned);
  explicit LineSource(std::string text);
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;
  ~LineSource();

  enum class Got { line, end, error };
  // The next line (valid until the next call) and its 1-based number. On
  // error, error_message() says what failed.
  Got next(std::string_view& line) {
    // Fast path: a whole line already in the block.
    if (error_.empty() && end_ > begin_) {
      const char* const first = data_ + begin_;
      const std::size_t avail = end_ - begin_;
      const void* nl = std::memchr(first, '\n', avail > kMaxLine ? kMaxLine + 1 : avail);
      if (nl != nullptr) {
        ++line_number_;
        line = std::string_view(first, static_cast<std::size_t>(static_cast<const char*>(nl) - first));
        begin_ += line.size() + 1;
        return Got::line;
      }
    }
    return next_slow(line);
  }
  // The bytes read but not yet handed out as lines (empty after an error),
  // and the hand-out of the next `length` of them (`lines` whole lines with
  // their "\n") by a caller that split them itself.
  std::string_view pending() const {
    return error_.empty() ? std::string_view(data_ + begin_, end_ - begin_) : std::string_view();
  }
  void take_lines(std::size_t length, std::size_t lines) {
    begin_ += length;
    line_number_ += lines;
  }
  // Counts the times the block was refilled (its bytes moved or replaced),
  // so that a caller can tell whether what it learnt of pending() holds.
  std::uint64_t refills() const { return refills_; }
  // Whether the whole rest of the input is in pending() (a mapped file, text
  // in memory, or a stream's last block): nothing more will be read.
  bool all_read() const { return eof_; }

  std::uint64_t line_number() const { return line_number_; }
  const std::string& error_message() const { return error_; }
  // The line an error is about, 0 for a read error.
  std::uint64_t error_line() const { return error_line_; }

 private:
  Got next_slow(std::string_view& line);
  bool refill();

  bool map(int fd);

  int fd_ = -1;
  bool owned_ = false;
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  std::vector<char> block_;
  std::string text_;
  const char* data_ = nullptr;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t line_number_ = 0;
  std::uint64_t refills_ = 0;
  std::string error_;
  std::uint64_t error_line_ = 0;
};

}  // namespace recording
