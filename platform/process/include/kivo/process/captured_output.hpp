#pragma once
// The read ends of a child's standard output and standard error, read together: while the
// caller waits for output, error text is taken in as well, so a child that writes much to one
// stream never blocks on a full pipe while the other is being read.

#include <cstddef>
#include <optional>
#include <string>

namespace kivo::process {

class CapturedOutput {
 public:
  // How much of the error stream is kept: its last bytes, up to this many.
  static constexpr std::size_t kErrorBytesKept = 64 * 1024;

  CapturedOutput() = default;  // no pipes: every read is at its end
  CapturedOutput(int output_fd, int error_fd) : output_fd_(output_fd), error_fd_(error_fd) {}
  CapturedOutput(CapturedOutput&& other) noexcept;
  CapturedOutput& operator=(CapturedOutput&& other) noexcept;
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput();

  // The next line of standard output without its line feed (and a carriage return before it);
  // a last line without a line feed counts too. None at the end of the output, and after a read
  // error. The bytes are returned as they came; a line longer than `max_bytes` comes back cut
  // to its first `max_bytes` bytes, and the rest of it is read and dropped.
  std::optional<std::string> next_line(std::size_t max_bytes = std::string::npos);

  // Standard output from where it stands to its end, or to the first read error (what came
  // before the error is kept).
  std::string read_rest();

  // The same, but reading stops once more than `max_bytes` have come: none then, and the
  // output is left unread.
  std::optional<std::string> read_rest(std::size_t max_bytes);

  // Reads both streams to their ends (standard output is dropped) and returns the error stream:
  // its last kErrorBytesKept bytes, starting on a UTF-8 character boundary.
  std::string read_error_rest();

  // Closes both read ends; a child that writes afterwards gets EPIPE (or SIGPIPE).
  void close() noexcept;

 private:
  // Waits until a stream has data or ends, and takes what came. False when both are closed.
  bool pump();
  void read_from(int& fd, bool is_output);
  void keep_error_tail();

  int output_fd_ = -1;
  int error_fd_ = -1;
  std::string output_;          // read from standard output, not yet handed out
  std::string error_;           // the error stream's last bytes
  bool dropping_line_ = false;  // the rest of a line cut by next_line is being dropped
};

}  // namespace kivo::process
