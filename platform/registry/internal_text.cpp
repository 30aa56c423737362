// Text views of stored values for the platform's own readers.
#include <cstring>

#include "core/text.h"
#include "registry/internal.h"

namespace nt::registry {

std::optional<std::string> get_string(std::string_view key_path, std::string_view name,
                                      const std::filesystem::path& machine) {
  std::optional<Value> v = get_value(key_path, name, machine);
  if (!v || (v->type != 1 /*REG_SZ*/ && v->type != 2 /*REG_EXPAND_SZ*/)) return std::nullopt;
  std::u16string text(v->data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), v->data.data(), text.size() * 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return to_utf8(text);
}

}  // namespace nt::registry
