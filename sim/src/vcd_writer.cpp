#include "sim/vcd_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {
constexpr char kFirstCode = '!';
constexpr std::size_t kCodes = '~' - '!' + 1;  // 94 printable characters

bool name_fits(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (c <= ' ' || c > '~') return false;  // a reference ends at white space
  return true;
}
}  // namespace

std::string VcdWriter::identifier(std::size_t index) {
  std::string code;
  do {
    code += static_cast<char>(kFirstCode + index % kCodes);
    index /= kCodes;
  } while (index-- > 0);
  return code;
}

VcdWriter::VcdWriter(const std::string& path, const std::string& writer, std::span<const VcdSignal> signals)
    : path_(path) {
  for (const VcdSignal& s : signals)
    if (!name_fits(s.name))
      throw std::invalid_argument("a VCD signal name needs printable characters and no space: '" + s.name + "'");
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  put("$version " + writer + " $end\n$timescale 1 ps $end\n$scope module board $end\n");
  for (std::size_t i = 0; i < signals.size(); ++i) {
    codes_.push_back(identifier(i));
    levels_.push_back(signals[i].initial);
    put("$var wire 1 " + codes_[i] + " " + signals[i].name + " $end\n");
  }
  put("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (std::size_t i = 0; i < signals.size(); ++i) put((levels_[i] ? "1" : "0") + codes_[i] + "\n");
  put("$end\n");
  time_written_ = true;
}

VcdWriter::~VcdWriter() {
  if (file_) std::fclose(file_);
}

void VcdWriter::put(std::string_view text) {
  if (!file_ || failed()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(errno);
}

void VcdWriter::fail(int error_number) {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(error_number ? error_number : EIO);
}

void VcdWriter::change(uint64_t t_ps, std::size_t index, bool level) {
  if (t_ps < time_)
    throw std::logic_error("VCD change at " + std::to_string(t_ps) + " ps after one at " + std::to_string(time_) +
                           " ps");
  if (index >= levels_.size()) throw std::logic_error("VCD signal " + std::to_string(index) + " does not exist");
  if (levels_[index] == level) return;
  levels_[index] = level;
  if (t_ps != time_) {
    time_ = t_ps;
    time_written_ = false;
  }
  // "#t\n" when the time is new, then "<level><code>\n", in one write
  // from a buffer kept between calls.
  line_.clear();
  if (!time_written_) {
    char digits[24];
    line_ += '#';
    line_.append(digits, std::to_chars(digits, digits + sizeof digits, time_).ptr);
    line_ += '\n';
    time_written_ = true;
  }
  line_ += level ? '1' : '0';
  line_ += codes_[index];
  line_ += '\n';
  put(line_);
}

bool VcdWriter::finish(uint64_t end_ps) {
  if (!file_) return !failed();
  if (end_ps > time_) {
    time_ = end_ps;
    put("#" + std::to_string(time_) + "\n");
  }
  errno = 0;
  if (std::fflush(file_) != 0) fail(errno);
  errno = 0;
  if (std::fclose(file_) != 0) fail(errno);
  file_ = nullptr;
  return !failed();
}

}  // namespace sim
