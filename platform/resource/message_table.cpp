/*
 * Reads and builds message tables: a block count, 12-byte blocks holding the low id, high id and
 * offset of a run, then the entries themselves. find_message picks the block whose range holds the
 * id and walks its variable-length entries. build_message_table writes the same layout, with one
 * block for each run of consecutive ids. Offsets count from the start of the table.
 */
#include <algorithm>

#include "core/text.h"
#include "resource/tables.h"
#include "winerror.h"

namespace nt::resource {
namespace {

constexpr uint16_t kUnicodeEntry = 0x0001;

// Writes the low 16 bits, little-endian; the vector must already reach past `at + 1`.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

}  // namespace

DWORD find_message(Bytes table, DWORD id, std::u16string& text) {
  auto blocks = table.u32(0);
  // Once the whole block array is known to fit, the block fields below are read without further
  // tests.
  if (!blocks || !table.has(4, static_cast<size_t>(*blocks) * 12)) return ERROR_INVALID_DATA;
  for (uint32_t b = 0; b < *blocks; ++b) {
    uint32_t low = *table.u32(4 + b * 12), high = *table.u32(8 + b * 12);
    if (id < low || id > high) continue;
    size_t at = *table.u32(12 + b * 12);
    // Entries have variable length: walk from the first of the run.
    for (DWORD skip = id - low;; --skip) {
      // The length includes the 4-byte header, so smaller values are refused; a 0 would keep the
      // walk on one spot.
      auto length = table.u16(at);
      if (!length || *length < 4 || !table.has(at, *length)) return ERROR_INVALID_DATA;
      if (skip == 0) break;
      at += *length;
    }
    size_t length = *table.u16(at);
    uint16_t flags = *table.u16(at + 2);
    Bytes body = *table.sub(at + 4, length - 4);
    text.clear();
    if (flags & kUnicodeEntry) {
      // The length also covers padding, so the text ends at the first NUL; an odd last byte is
      // ignored.
      for (size_t k = 0; k + 1 < body.size(); k += 2) {
        char16_t c = *body.u16(k);
        if (c == 0) break;
        text.push_back(c);
      }
    } else {
      size_t n = 0;
      while (n < body.size() && body.data()[n] != 0) ++n;
      text = to_utf16(std::string_view(reinterpret_cast<const char*>(body.data()), n));
    }
    return 0;
  }
  return ERROR_MR_MID_NOT_FOUND;
}

std::vector<uint8_t> build_message_table(std::vector<Message> messages, bool unicode) {
  std::sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) { return a.id < b.id; });
  struct Run {
    size_t first, last;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (!runs.empty() && messages[i].id == messages[runs.back().last].id + 1)
      runs.back().last = i;
    else if (runs.empty() || messages[i].id != messages[runs.back().last].id)
      runs.push_back(Run{i, i});
  }
  // Space for all blocks is reserved first, so entries can be appended and out.size() gives each
  // run's offset.
  std::vector<uint8_t> out(4 + runs.size() * 12, 0);
  put32(out, 0, static_cast<uint32_t>(runs.size()));
  for (size_t r = 0; r < runs.size(); ++r) {
    put32(out, 4 + r * 12, messages[runs[r].first].id);
    put32(out, 8 + r * 12, messages[runs[r].last].id);
    put32(out, 12 + r * 12, static_cast<uint32_t>(out.size()));
    for (size_t i = runs[r].first; i <= runs[r].last; ++i) {
      std::string narrow;
      size_t text_bytes;
      if (unicode) {
        text_bytes = (messages[i].text.size() + 1) * 2;
      } else {
        narrow = to_utf8(messages[i].text);
        text_bytes = narrow.size() + 1;
      }
      size_t at = out.size();
      // A wide "Hi" takes 6 bytes with its NUL, 8 when aligned, 12 with the header. The zero fill
      // supplies both NUL and padding.
      size_t length = 4 + align4(text_bytes);
      out.resize(at + length, 0);
      put16(out, at, static_cast<uint32_t>(length));
      put16(out, at + 2, unicode ? kUnicodeEntry : 0);
      if (unicode) {
        for (size_t k = 0; k < messages[i].text.size(); ++k) put16(out, at + 4 + k * 2, messages[i].text[k]);
      } else {
        std::copy(narrow.begin(), narrow.end(), out.begin() + static_cast<ptrdiff_t>(at + 4));
      }
    }
  }
  return out;
}

}  // namespace nt::resource
