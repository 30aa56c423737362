/*
 * Folds registry names for comparison, cuts key paths into components and recognizes the paths
 * that are hive roots. split_path keeps the case of each component, so folding is left to the
 * lookup.
 */
#include "registry/names.h"

#include <locale.h>
#include <wctype.h>

#include "core/text.h"
#include "sys/registry.h"

namespace nt::registry {
namespace {

// Folding must not depend on the process's locale: names are compared the
// same way by every program on the machine.
char16_t fold_unit(char16_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // A surrogate half is no character by itself, so it goes to upper16, as does every unit when the
  // locale could not be made.
  if (!utf8 || (c >= 0xd800 && c < 0xe000)) return upper16(c);
  wint_t upper = towupper_l(static_cast<wint_t>(c), utf8);
  // An upper-case form that does not fit one UTF-16 unit leaves the character as it was.
  return upper <= 0xffff ? static_cast<char16_t>(upper) : c;
}

}  // namespace

std::string fold(std::string_view name) {
  bool ascii = true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return ascii_upper(name);
  std::u16string wide = to_utf16(name);
  for (char16_t& c : wide) c = fold_unit(c);
  return to_utf8(wide);
}

std::optional<std::vector<std::string>> split_path(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  if (path.front() == '\\') return std::nullopt;
  if (path.back() == '\\') path.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool is_hive_root(std::string_view root, std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  // The path is matched without regard to case, the root name exactly. Deeper paths such as
  // SOFTWARE\Classes do not match.
  std::string name = ascii_upper(path);
  if (root == "HKEY_LOCAL_MACHINE")
    return name == "SOFTWARE" || name == "SYSTEM" || name == "HARDWARE" || name == "SAM" || name == "SECURITY";
  if (root == "HKEY_USERS") return name == ".DEFAULT";
  if (root == "HKEY_CURRENT_USER") return name.empty();
  return false;
}

}  // namespace nt::registry
