// Bounds-checked little-endian reads over untrusted bytes. Every parser of
// this area reads through this class, so a short or hostile file yields an
// empty optional instead of a read outside the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nt::resource {

using ByteSpan = std::span<const uint8_t>;

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(ByteSpan data) : data_(data) {}
  Bytes(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data), size) {}

  size_t size() const { return data_.size(); }
  const uint8_t* data() const { return data_.data(); }
  ByteSpan span() const { return data_; }

  bool has(size_t offset, size_t count) const {
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  std::optional<uint8_t> u8(size_t offset) const {
    if (!has(offset, 1)) return std::nullopt;
    return data_[offset];
  }
  std::optional<uint16_t> u16(size_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::optional<uint32_t> u32(size_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
           (static_cast<uint32_t>(data_[offset + 2]) << 16) | (static_cast<uint32_t>(data_[offset + 3]) << 24);
  }
  std::optional<uint64_t> u64(size_t offset) const {
    auto lo = u32(offset), hi = u32(offset + 4);
    if (!lo || !hi) return std::nullopt;
    return *lo | (static_cast<uint64_t>(*hi) << 32);
  }
  // A sub-range; empty optional when it does not lie inside the data.
  std::optional<Bytes> sub(size_t offset, size_t count) const {
    if (!has(offset, count)) return std::nullopt;
    return Bytes(data_.subspan(offset, count));
  }
  // `count` UTF-16 units at `offset`.
  std::optional<std::u16string> utf16(size_t offset, size_t count) const {
    if (count > data_.size() / 2 || !has(offset, count * 2)) return std::nullopt;
    std::u16string s(count, u'\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char16_t>(data_[offset + 2 * i] | (data_[offset + 2 * i + 1] << 8));
    return s;
  }
  // A NUL-terminated UTF-16 string at `offset`; `end` receives the offset after the NUL.
  std::optional<std::u16string> utf16z(size_t offset, size_t* end) const {
    std::u16string s;
    for (size_t at = offset;; at += 2) {
      auto c = u16(at);
      if (!c) return std::nullopt;
      if (*c == 0) {
        if (end) *end = at + 2;
        return s;
      }
      s.push_back(static_cast<char16_t>(*c));
    }
  }

 private:
  ByteSpan data_;
};

inline size_t align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

}  // namespace nt::resource
