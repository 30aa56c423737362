// The REGEDIT4 reader on arbitrary text, and the writer/reader round trip on
// arbitrary values: every value written must read back with the same name,
// type and bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "regedit4.h"

namespace {

// Splits the input into values: [name length][name][type byte][data length][data]...
std::vector<ntreg::ValueData> values_from(const uint8_t* data, size_t size) {
  std::vector<ntreg::ValueData> values;
  size_t pos = 0;
  auto take = [&](size_t n) {
    n = std::min(n, size - pos);
    std::string s(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return s;
  };
  while (pos + 3 <= size && values.size() < 16) {
    ntreg::ValueData v;
    std::string name = take(data[pos++] % 12);
    // Names come from the registry as UTF-8 without line breaks.
    for (char c : name) {
      char ascii = static_cast<char>(c & 0x7f);
      if (ascii == '\r' || ascii == '\n') continue;
      v.name.push_back(ascii ? ascii : 'x');
    }
    if (pos + 2 > size) break;
    uint8_t type = data[pos++];
    v.type = type < 12 ? type : 0x100u + type;
    std::string bytes = take(data[pos++] % 64);
    v.data.assign(bytes.begin(), bytes.end());
    values.push_back(std::move(v));
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<nt::registry::Change> changes;
  ntreg::regedit4::ParseError error;
  ntreg::regedit4::parse(std::string(reinterpret_cast<const char*>(data), size), changes, error);

  std::vector<ntreg::ValueData> values = values_from(data, size);
  std::string text = std::string(ntreg::regedit4::kHeader) + "\n" +
                     ntreg::regedit4::section("HKEY_LOCAL_MACHINE\\SOFTWARE\\Fuzz", values);
  if (!ntreg::regedit4::parse(text, changes, error)) std::abort();
  if (changes.size() != values.size() + 1) std::abort();
  for (size_t i = 0; i < values.size(); ++i) {
    const nt::registry::Change& c = changes[i + 1];
    if (c.kind != nt::registry::Change::Kind::set_value || c.name != values[i].name || c.type != values[i].type ||
        c.data != values[i].data)
      std::abort();
  }
  return 0;
}
