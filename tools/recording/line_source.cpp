#include "line_source.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace recording {

namespace {
// Block size: large enough to amortise the system calls, and at least one
// maximal line plus a margin so that any line fits after compaction.
constexpr std::size_t kBlock = LineSource::kMaxLine + (1 << 16);
}  // namespace

LineSource::LineSource(int fd, bool owned) : fd_(fd), owned_(owned) {
  if (map(fd)) return;
  block_.resize(kBlock);
  data_ = block_.data();
}

bool LineSource::map(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* const m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (m == MAP_FAILED) return false;  // read it block by block instead
  ::madvise(m, size, MADV_SEQUENTIAL);
  mapping_ = m;
  mapping_size_ = size;
  data_ = static_cast<const char*>(m);
  end_ = size;
  eof_ = true;
  return true;
}

LineSource::LineSource(std::string text) : text_(std::move(text)), eof_(true) {
  data_ = text_.data();
  end_ = text_.size();
}

LineSource::~LineSource() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool LineSource::refill() {
  ++refills_;
  // Move the unfinished line to the front, then read behind it.
  if (begin_ > 0) {
    std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < block_.size()) {
    const ssize_t n = ::read(fd_, block_.data() + end_, block_.size() - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    error_ = std::string("read error: ") + std::strerror(errno);
    return false;
  }
  return true;
}

LineSource::Got LineSource::next_slow(std::string_view& line) {
  if (!error_.empty()) return Got::error;
  for (;;) {
    const std::size_t avail = end_ - begin_;
    const char* const first = data_ + begin_;
    const char* const last = first + avail;
    const char* nl = first;
    while (nl != last && *nl != '\n') ++nl;
    if (nl != last) {
      const std::size_t len = static_cast<std::size_t>(nl - first);
      ++line_number_;
      if (len > kMaxLine) {
        error_line_ = line_number_;
        error_ = "line longer than " + std::to_string(kMaxLine) + " bytes";
        return Got::error;
      }
      line = std::string_view(data_ + begin_, len);
      begin_ += len + 1;
      return Got::line;
    }
    if (avail > kMaxLine) {
      ++line_number_;
      error_line_ = line_number_;
      error_ = "line longer than " + std::to_string(kMaxLine) + " bytes";
      return Got::error;
    }
    if (eof_) {
      if (avail == 0) return Got::end;
      ++line_number_;
      line = std::string_view(data_ + begin_, avail);
      begin_ = end_;
      return Got::line;
    }
    if (!refill()) return Got::error;
  }
}

}  // namespace recording
