/*
 * Collects a child's two output pipes into two string buffers. The reading methods loop on pump,
 * which waits on both pipes at once and does one read from each that is ready, and then take what
 * they need from output_. A descriptor of -1 marks a stream that ended, failed or was closed, and
 * this is what stops the loops. Text already in the buffers outlives the descriptors and can still
 * be read.
 */
#include "kivo/process/captured_output.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace kivo::process {
namespace {

constexpr std::size_t kReadSize = 8192;

void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  // Marks the stream closed, so closing it again does nothing.
  fd = -1;
}

}  // namespace

// The source's descriptors become -1, so its destructor does not close the pipes this object now
// owns.
CapturedOutput::CapturedOutput(CapturedOutput&& other) noexcept
    : output_fd_(std::exchange(other.output_fd_, -1)),
      error_fd_(std::exchange(other.error_fd_, -1)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)),
      dropping_line_(std::exchange(other.dropping_line_, false)) {}

CapturedOutput& CapturedOutput::operator=(CapturedOutput&& other) noexcept {
  if (this != &other) {
    close();
    output_fd_ = std::exchange(other.output_fd_, -1);
    error_fd_ = std::exchange(other.error_fd_, -1);
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
    dropping_line_ = std::exchange(other.dropping_line_, false);
  }
  return *this;
}

CapturedOutput::~CapturedOutput() { close(); }

void CapturedOutput::close() noexcept {
  close_fd(output_fd_);
  close_fd(error_fd_);
}

// Example with max_bytes = 4 and "abcdefg\nxy\n": the first call returns "abcd" and sets
// dropping_line_; the second erases "efg\n" and returns "xy".
std::optional<std::string> CapturedOutput::next_line(std::size_t max_bytes) {
  const auto without_return = [](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  while (true) {
    if (dropping_line_) {
      const auto end = output_.find('\n');
      if (end == std::string::npos) {
        // All of the buffer belongs to the cut line, so a very long line does not pile up in
        // memory.
        output_.clear();
      } else {
        output_.erase(0, end + 1);
        dropping_line_ = false;
        continue;
      }
    } else if (const auto end = output_.find('\n'); end != std::string::npos && end <= max_bytes) {
      std::string line = output_.substr(0, end);
      output_.erase(0, end + 1);
      return without_return(std::move(line));
    } else if (output_.size() > max_bytes) {
      // Reached only with more than max_bytes buffered; at exactly max_bytes the loop reads on, as
      // the next byte may be the line feed.
      std::string line = output_.substr(0, max_bytes);
      output_.erase(0, max_bytes);
      dropping_line_ = true;
      return without_return(std::move(line));
    }
    if (output_fd_ < 0) break;
    pump();
  }
  // The end of the output also ends a cut line, whose rest gives no second result.
  dropping_line_ = false;
  if (output_.empty()) return std::nullopt;
  return without_return(std::exchange(output_, {}));
}

std::string CapturedOutput::read_rest() {
  while (output_fd_ >= 0) pump();
  return std::exchange(output_, {});
}

std::optional<std::string> CapturedOutput::read_rest(std::size_t max_bytes) {
  while (output_fd_ >= 0 && output_.size() <= max_bytes) pump();
  // Exactly max_bytes is still accepted. Above that the bytes stay in output_ for a later read.
  if (output_.size() > max_bytes) return std::nullopt;
  return std::exchange(output_, {});
}

std::string CapturedOutput::read_error_rest() {
  while (pump()) output_.clear();
  // Needed when both streams were already closed: the loop body never ran, and output_ may still
  // hold text.
  output_.clear();
  if (error_.size() <= kErrorBytesKept) return std::exchange(error_, {});
  // Start on a character: skip the UTF-8 continuation bytes the cut left at the front.
  auto start = error_.size() - kErrorBytesKept;
  while (start < error_.size() && (static_cast<unsigned char>(error_[start]) & 0xC0) == 0x80) ++start;
  std::string kept = error_.substr(start);
  error_.clear();
  return kept;
}

bool CapturedOutput::pump() {
  std::array<pollfd, 2> fds{pollfd{output_fd_, POLLIN, 0}, pollfd{error_fd_, POLLIN, 0}};
  if (output_fd_ < 0 && error_fd_ < 0) return false;
  // A negative descriptor is skipped by poll.
  if (::poll(fds.data(), fds.size(), -1) < 0) {
    // An interrupted wait counts as progress, so the caller simply loops again.
    if (errno == EINTR || errno == EAGAIN) return true;
    close();  // nothing more can be read
    return false;
  }
  // Tests for any event, not just POLLIN: a hang-up without data must also reach read, which then
  // closes the stream.
  if (fds[0].revents != 0) read_from(output_fd_, true);
  if (fds[1].revents != 0) read_from(error_fd_, false);
  return true;
}

// fd refers to the member itself, so closing it here is seen by the loops above.
void CapturedOutput::read_from(int& fd, bool is_output) {
  std::array<char, kReadSize> buffer;
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {  // the end of the stream, or an error that ends it
    close_fd(fd);
    return;
  }
  auto& into = is_output ? output_ : error_;
  into.append(buffer.data(), static_cast<std::size_t>(got));
  if (!is_output) keep_error_tail();
}

// Lets error_ grow to 128 KiB before cutting it to its last 64 KiB; read_error_rest makes the
// final cut.
void CapturedOutput::keep_error_tail() {
  // Trim in large steps so that a flood costs one move per kErrorBytesKept bytes.
  if (error_.size() > 2 * kErrorBytesKept) error_.erase(0, error_.size() - kErrorBytesKept);
}

}  // namespace kivo::process
