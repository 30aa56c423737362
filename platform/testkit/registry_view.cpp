/*
 * Reads and edits one machine's HKEY_LOCAL_MACHINE through the Win32 registry calls. A public
 * operation points NT_ROOT at the view's machine for its own duration, opens a key that closes
 * itself, and converts names between UTF-8 and the UTF-16 the calls take. Text and dword reads
 * interpret the bytes of the raw value read, and the typed writes go through the raw write.
 * Failures come back as false, an empty result or nullopt, without the error code.
 */
#include "registry_view.h"

#include <cstring>

#include "env.h"
#include "testkit.h"
#include "wide.h"
#include "winreg.h"

namespace nt::test {
namespace {

// The calls of one view operation run on the view's machine.
class OnMachine {
 public:
  explicit OnMachine(const std::filesystem::path& machine) : env_("NT_ROOT", machine.string()) {}

 private:
  EnvGuard env_;
};

// Owns one open key handle and closes it on destruction. Pass out() to a single open call: a
// second one would overwrite the first handle without closing it. After a failed open the handle
// stays null and nothing is closed.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }
  PHKEY out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

LONG open(std::string_view path, REGSAM access, Key& key) {
  std::u16string wide_path = utf16(path);
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(wide_path), 0, access, key.out());
}

LONG create(std::string_view path, Key& key) {
  std::u16string wide_path = utf16(path);
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(wide_path), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, key.out(), nullptr);
}

std::vector<std::string> enum_subkeys(HKEY key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    // Reset for each call: it goes in as the buffer's capacity and comes back as the name's length
    // without the NUL. Key names have at most 255 characters, so 256 leaves room for the
    // terminator.
    DWORD chars = 256;
    if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), chars)));
  }
  return names;
}

std::vector<RegValue> enum_values(HKEY key) {
  std::vector<RegValue> values;
  std::vector<BYTE> data(256);
  for (DWORD index = 0;;) {
    // Value names can be 16383 characters long, plus the NUL; hence a heap buffer rather than the
    // stack array used for key names.
    std::vector<WCHAR> name(16384);
    DWORD chars = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    LONG rc = RegEnumValueW(key, index, name.data(), &chars, nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      // The call has put the needed byte count in size. A 300-byte value fails against the first
      // 256 bytes, the buffer grows to 300 and the retry succeeds; the larger buffer then serves
      // the later values.
      data.resize(size);
      continue;  // the same index again, with room for its data
    }
    if (rc != ERROR_SUCCESS) break;
    values.push_back({utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), chars)), type,
                      std::string(reinterpret_cast<const char*>(data.data()), size)});
    ++index;
  }
  return values;
}

// Depth first: a key's own values come before its subkeys, so two trees compare equal only if the
// enumeration order matches too. A 4-byte REG_DWORD named A gives a line starting "A=4:4:", which
// is the type, then the size from digest, then the hash.
std::string tree_of(HKEY key, const std::string& path) {
  std::string text = "[" + path + "]\n";
  for (const RegValue& v : enum_values(key)) text += v.name + "=" + std::to_string(v.type) + ":" + digest(v.data) + "\n";
  for (const std::string& sub : enum_subkeys(key)) {
    Key child;
    std::u16string wide_sub = utf16(sub);
    if (RegOpenKeyExW(key, wide(wide_sub), 0, KEY_READ, child.out()) != ERROR_SUCCESS) {
      // A child that cannot be opened leaves a line of its own, so it still shows in a comparison.
      text += "[" + path + "\\" + sub + "] unreadable\n";
      continue;
    }
    text += tree_of(child.get(), path + "\\" + sub);
  }
  return text;
}

bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

bool RegistryView::exists(std::string_view key) const {
  // Declared before the key, so it is destroyed after it: the handle closes while NT_ROOT still
  // names this machine.
  OnMachine on(machine_);
  Key k;
  return open(key, KEY_READ, k) == ERROR_SUCCESS;
}

std::vector<std::string> RegistryView::subkeys(std::string_view key) const {
  OnMachine on(machine_);
  Key k;
  if (open(key, KEY_READ, k) != ERROR_SUCCESS) return {};
  return enum_subkeys(k.get());
}

std::vector<RegValue> RegistryView::values(std::string_view key) const {
  OnMachine on(machine_);
  Key k;
  if (open(key, KEY_READ, k) != ERROR_SUCCESS) return {};
  return enum_values(k.get());
}

std::optional<RegValue> RegistryView::value(std::string_view key, std::string_view name) const {
  OnMachine on(machine_);
  Key k;
  if (open(key, KEY_QUERY_VALUE, k) != ERROR_SUCCESS) return std::nullopt;
  std::u16string wide_name = utf16(name);
  DWORD type = 0, size = 0;
  // With a null data pointer the call reports only the type and size, which sizes the buffer for
  // the second call.
  if (RegQueryValueExW(k.get(), wide(wide_name), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::string data(size, '\0');
  if (RegQueryValueExW(k.get(), wide(wide_name), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  return RegValue{std::string(name), type, std::move(data)};
}

std::optional<std::string> RegistryView::text(std::string_view key, std::string_view name) const {
  std::optional<RegValue> v = value(key, name);
  if (!v || !is_text_type(v->type)) return std::nullopt;
  // Whole UTF-16 units only: 5 stored bytes give 2 characters and the odd byte is dropped. The
  // copy avoids reading the byte string through a char16_t pointer.
  std::u16string chars(v->data.size() / 2, u'\0');
  if (!chars.empty()) std::memcpy(chars.data(), v->data.data(), chars.size() * 2);
  return utf8(chars);
}

std::optional<DWORD> RegistryView::dword(std::string_view key, std::string_view name) const {
  std::optional<RegValue> v = value(key, name);
  if (!v || v->type != REG_DWORD || v->data.size() != sizeof(DWORD)) return std::nullopt;
  DWORD d;
  std::memcpy(&d, v->data.data(), sizeof d);
  return d;
}

std::string RegistryView::tree(std::string_view key) const {
  OnMachine on(machine_);
  Key k;
  if (open(key, KEY_READ, k) != ERROR_SUCCESS) return "";
  return tree_of(k.get(), std::string(key));
}

bool RegistryView::set(std::string_view key, std::string_view name, DWORD type, std::string_view bytes) const {
  OnMachine on(machine_);
  Key k;
  if (create(key, k) != ERROR_SUCCESS) return false;
  std::u16string wide_name = utf16(name);
  return RegSetValueExW(k.get(), wide(wide_name), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

bool RegistryView::set_text(std::string_view key, std::string_view name, std::string_view text, bool terminated,
                            DWORD type) const {
  std::u16string chars = utf16(text);
  // The NUL counts as stored data: "ab" becomes 3 units, 6 bytes, with it and 4 bytes without.
  if (terminated) chars.push_back(u'\0');
  return set(key, name, type, std::string_view(reinterpret_cast<const char*>(chars.data()), chars.size() * 2));
}

bool RegistryView::set_dword(std::string_view key, std::string_view name, DWORD value) const {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  return set(key, name, REG_DWORD, std::string_view(bytes, sizeof bytes));
}

bool RegistryView::remove_value(std::string_view key, std::string_view name) const {
  OnMachine on(machine_);
  Key k;
  if (open(key, KEY_SET_VALUE, k) != ERROR_SUCCESS) return false;
  std::u16string wide_name = utf16(name);
  return RegDeleteValueW(k.get(), wide(wide_name)) == ERROR_SUCCESS;
}

bool RegistryView::remove_tree(std::string_view key) const {
  if (key.empty()) return false;  // HKEY_LOCAL_MACHINE itself stays
  // Children go first because RegDeleteKeyW refuses a key that still has subkeys. Their names are
  // collected before the first deletion, since deleting during an enumeration would shift the
  // indexes. A failure stops the walk, and whatever was already removed stays removed.
  std::vector<std::string> below = subkeys(key);
  for (const std::string& sub : below)
    if (!remove_tree(std::string(key) + "\\" + sub)) return false;
  OnMachine on(machine_);
  std::u16string wide_path = utf16(key);
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide(wide_path)) == ERROR_SUCCESS;
}

}  // namespace nt::test
