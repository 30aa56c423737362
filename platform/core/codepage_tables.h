// The code page tables (codepage_tables.cpp, written by codepage_gen.py from
// the vendors' published mapping tables and the Unicode character database).
#pragma once

#include <cstddef>
#include <cstdint>

#include "windef.h"

namespace nt::cp::tables {

template <class T>
struct Span {
  const T* data;
  size_t size;
  const T* begin() const { return data; }
  const T* end() const { return data + size; }
};

// A UTF-16 unit and what stands for it: a byte, or a lead and trail byte as
// (lead << 8) | trail. Sorted by `wide`.
struct Pair {
  char16_t wide;
  uint16_t bytes;
};

// A precomposed character and its canonical decomposition into two.
struct Composite {
  char16_t composed;
  char16_t base;
  char16_t mark;
};

struct CodePage {
  UINT id;
  UINT max_char_size;          // 1, or 2 for a double-byte code page
  BYTE lead_ranges[12];        // pairs of first and last lead byte, ended by 0 (CPINFO.LeadByte)
  const char16_t* wide;        // [256]: each single byte as UTF-16 (0 for a lead byte other than 0x00)
  uint32_t invalid[8];         // bit per byte: converts (to a private-use character) but is no character
  const unsigned char* row;    // [256]: a lead byte's row of `trail`, 0xFF for other bytes; null if single-byte
  const char16_t (*trail)[256];  // per lead byte, each trail byte as UTF-16 (0: no character)
  Span<Pair> bytes;            // what writes each character the code page has
  Span<Pair> best_fit;         // what writes a character it lacks, unless WC_NO_BEST_FIT_CHARS
};

Span<CodePage> code_pages();
// Simple case mappings beyond ASCII, sorted by the first unit.
Span<Pair> upper_case();
Span<Pair> lower_case();
// Sorted by `composed`.
Span<Composite> composites();

}  // namespace nt::cp::tables
