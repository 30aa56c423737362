// The text of a registry string value as the machine area reads it.
#pragma once

#include <string>
#include <vector>

#include "core/text.h"
#include "windef.h"

namespace nt::machine {

// UTF-16 data up to its first NUL, as UTF-8.
inline std::string registry_text(const std::vector<BYTE>& data) {
  std::u16string w;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (!c) break;
    w.push_back(c);
  }
  return to_utf8(w);
}

}  // namespace nt::machine
