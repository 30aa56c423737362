// pdstack send's input: read in large blocks and cut into lines where it lies.
#include "lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pdstack {

LineReader::LineReader(int fd) : fd_(fd), block_(kBlockBytes) {}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    if (const void* nl = std::memchr(block_.data() + start_, '\n', end_ - start_)) {
      size_t at = static_cast<size_t>(static_cast<const char*>(nl) - block_.data());
      line = std::string_view(block_.data() + start_, at - start_);
      start_ = at + 1;
      return true;
    }
    if (ended_ || (start_ == 0 && end_ == block_.size())) {
      // The input's last line without a line feed, or a line longer than the
      // block (and so than any frame), handed over as far as it is in hand.
      if (start_ == end_) return false;
      line = std::string_view(block_.data() + start_, end_ - start_);
      start_ = end_ = 0;
      return true;
    }
    // A line runs past the bytes in hand: move it to the front and read on.
    std::memmove(block_.data(), block_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    ssize_t n;
    do {
      n = ::read(fd_, block_.data() + end_, block_.size() - end_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      ended_ = true;  // the end of the input; a read error ends it as well
    } else {
      end_ += static_cast<size_t>(n);
    }
  }
}

}  // namespace pdstack
