// The .reg file reader on arbitrary bytes, and the writer/reader round trip
// on arbitrary values in both formats: every value written must read back
// with the same name, type and bytes, or be refused by the writer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "regfile.h"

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

void round_trip(ntreg::regfile::Format format, const std::vector<ntreg::ValueData>& values) {
  namespace rf = ntreg::regfile;
  std::string text = rf::header(format), refusal, bytes, decoded;
  if (!rf::section(format, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Fuzz", values, text, refusal)) {
    // Only REGEDIT4 refuses values, and only strings it cannot write.
    if (format == rf::Format::version5 || refusal.empty()) std::abort();
    return;
  }
  if (!rf::encode(format, text, bytes, refusal)) std::abort();
  std::vector<nt::registry::Change> changes;
  rf::ParseError error;
  if (!rf::decode(bytes, decoded, error) || !rf::parse(decoded, changes, error)) std::abort();
  if (changes.size() != values.size() + 1) std::abort();
  for (size_t i = 0; i < values.size(); ++i) {
    const nt::registry::Change& c = changes[i + 1];
    if (c.kind != nt::registry::Change::Kind::set_value || c.name != values[i].name || c.type != values[i].type ||
        c.data != values[i].data)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<nt::registry::Change> changes;
  ntreg::regfile::ParseError error;
  std::string text;
  if (ntreg::regfile::decode(std::string_view(reinterpret_cast<const char*>(data), size), text, error))
    ntreg::regfile::parse(text, changes, error);

  std::vector<ntreg::ValueData> values = values_from(data, size);
  round_trip(ntreg::regfile::Format::version5, values);
  round_trip(ntreg::regfile::Format::regedit4, values);
  return 0;
}
