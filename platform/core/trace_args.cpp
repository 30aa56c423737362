/*
 * Turns single argument values into text for a trace line, appending to the caller's string so
 * that pieces can be chained. Narrow and wide strings share one template and differ in their
 * prefix and in how characters beyond ASCII are escaped.
 */
#include "core/trace_args.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace nt::trace {
namespace {

// A resource name may be an integer id (MAKEINTRESOURCE) instead of a string.
bool is_int_resource(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer) < 0x10000; }

// Bytes beyond ASCII as \xNN, UTF-16 units beyond ASCII as \uNNNN.
void append_escaped(std::string& out, uint32_t c, bool wide) {
  char buffer[16];
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else if (c < 0x80 || !wide) {
    // Control characters of either kind and narrow bytes from 0x80 up: 0xC3 is shown as \xc3.
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
    out += buffer;
  } else {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
    out += buffer;
  }
}

template <class Char>
void append_quoted(std::string& out, const Char* text, const char* prefix) {
  // Tested before the id check, which would also accept NULL and print #0.
  if (!text) {
    out += "NULL";
    return;
  }
  // An id is not an address, so it has to be caught before text is read: 5 prints as #5.
  if (is_int_resource(text)) {
    out += '#';
    out += std::to_string(reinterpret_cast<uintptr_t>(text));
    return;
  }
  out += prefix;
  out += '"';
  size_t n = 0;
  for (; text[n] && n < kStringCap; ++n) {
    // Going through the unsigned type stops sign extension: a char 0xE9 stays 0xE9 and doesn't
    // become 0xFFFFFFE9.
    uint32_t c = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(text[n]));
    append_escaped(out, c, sizeof(Char) > 1);
  }
  out += '"';
  // The dots mean text remains past the cap; a string of exactly 80 characters gets none.
  if (text[n]) out += "...";
}

}  // namespace

void append_signed(std::string& out, long long value) { out += std::to_string(value); }

void append_unsigned(std::string& out, unsigned long long value) {
  char buffer[24];
  // Below 10 decimal and hex look the same, so the prefix is dropped: 8 prints as 8, 16 as 0x10.
  std::snprintf(buffer, sizeof buffer, value < 10 ? "%llu" : "0x%llx", value);
  out += buffer;
}

void append_pointer(std::string& out, const void* pointer) {
  if (!pointer) {
    out += "NULL";
    return;
  }
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(pointer));
  out += buffer;
}

void append_string(std::string& out, const char* text) { append_quoted(out, text, ""); }

void append_wide(std::string& out, const WCHAR* text) { append_quoted(out, text, "L"); }

}  // namespace nt::trace
