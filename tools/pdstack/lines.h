// pdstack send's input as lines: read in large blocks, each line handed over
// where it lies in the block, without its line feed. A last line without a
// line feed counts; a line longer than the block comes in pieces of the
// block's size (longer than any frame).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pdstack {

class LineReader {
 public:
  static constexpr size_t kBlockBytes = 1 << 20;

  explicit LineReader(int fd);
  // The next line, valid until the next call; false at the end of the input.
  bool next(std::string_view& line);

 private:
  int fd_;
  std::vector<char> block_;
  size_t start_ = 0, end_ = 0;  // the bytes in hand not yet handed over
  bool ended_ = false;
};

}  // namespace pdstack
