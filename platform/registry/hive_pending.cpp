#include "registry/hive_pending.h"

#include "registry/names.h"
#include "sys/text.h"

namespace nt::registry::hive {
namespace {

constexpr std::string_view kNtPrefix = "\\??\\";
constexpr DWORD kRegSz = 1, kRegMultiSz = 7;

Key* child(Key& key, std::string_view name) {
  for (Key& k : key.subkeys)
    if (fold(k.name) == fold(name)) return &k;
  return nullptr;
}

Key* session_manager(Key& system_hive) {
  Key* set = child(system_hive, kCurrentControlSet);
  Key* control = set ? child(*set, "Control") : nullptr;
  return control ? child(*control, "Session Manager") : nullptr;
}

std::vector<uint8_t> utf16z(const std::string& text) {
  std::vector<uint8_t> out;
  for (char16_t u : nt::to_utf16(text)) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// The strings of REG_MULTI_SZ (or REG_SZ) data, empty ones kept, up to the final empty one.
std::vector<std::string> strings_of(const std::vector<uint8_t>& data) {
  std::vector<std::string> out;
  std::u16string current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    char16_t u = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (u) {
      current.push_back(u);
      continue;
    }
    out.push_back(nt::to_utf8(current));
    current.clear();
  }
  if (!current.empty()) out.push_back(nt::to_utf8(current));
  return out;
}

std::string without_prefix(std::string path) {
  if (path.compare(0, kNtPrefix.size(), kNtPrefix) == 0) path.erase(0, kNtPrefix.size());
  return path;
}

}  // namespace

void pending_into_store(Key& system_hive) {
  Key* sm = session_manager(system_hive);
  if (!sm) return;
  Key* ops = child(*sm, kStoreList);
  if (!ops) {
    sm->subkeys.push_back(Key{std::string(kStoreList), {}, {}, {}, {}});
    ops = &sm->subkeys.back();
  }
  for (auto it = sm->values.begin(); it != sm->values.end(); ++it) {
    if (fold(it->name) != fold(kWindowsList)) continue;
    std::vector<std::string> s = strings_of(it->data);
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      if (s[i].empty()) break;  // the list's end
      std::string destination = s[i + 1];
      bool replace = !destination.empty() && destination[0] == '!';
      destination = without_prefix(replace ? destination.substr(1) : destination);
      std::string source = without_prefix(s[i]);
      std::erase_if(ops->values, [&](const Value& v) { return fold(v.name) == fold(source); });
      ops->values.push_back(Value{source, kRegSz, utf16z((replace ? "!" : "") + destination)});
    }
    sm->values.erase(it);
    break;
  }
}

void pending_into_hive(Key& system_hive) {
  Key* sm = session_manager(system_hive);
  if (!sm) return;
  Key* ops = child(*sm, kStoreList);
  if (!ops) return;
  std::string list;
  std::vector<uint8_t> data;
  auto add = [&](const std::string& s) {
    std::vector<uint8_t> z = utf16z(s);
    data.insert(data.end(), z.begin(), z.end());
  };
  for (const Value& v : ops->values) {
    std::vector<std::string> s = strings_of(v.data);
    std::string destination = s.empty() ? std::string() : s[0];
    bool replace = !destination.empty() && destination[0] == '!';
    if (replace) destination.erase(0, 1);
    add(std::string(kNtPrefix) + v.name);
    add(destination.empty() ? std::string() : (replace ? "!" : "") + std::string(kNtPrefix) + destination);
  }
  std::erase_if(sm->subkeys, [&](const Key& k) { return fold(k.name) == fold(kStoreList); });
  std::erase_if(sm->values, [&](const Value& v) { return fold(v.name) == fold(kWindowsList); });
  if (data.empty()) return;
  data.push_back(0);
  data.push_back(0);
  sm->values.push_back(Value{std::string(kWindowsList), kRegMultiSz, std::move(data)});
}

}  // namespace nt::registry::hive
