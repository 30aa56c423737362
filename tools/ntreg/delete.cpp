// ntreg delete KEY [/v NAME | /ve | /va] [/f]
#include <cstdio>

#include "ntreg.h"
#include "sys/registry.h"

namespace ntreg {
namespace {

const char kHelp[] =
    "Usage: ntreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "\n"
    "Deletes a registry key with everything below it, or values of a key.\n"
    "\n"
    "  KEY      [\\\\COMPUTER\\]ROOT\\SUBKEY, ROOT one of HKLM, HKU, HKCU, HKCR\n"
    "  /v NAME  delete the value NAME only\n"
    "  /ve      delete the unnamed value, (Default)\n"
    "  /va      delete every value of KEY (its subkeys stay)\n"
    "  /f       do not ask for confirmation\n";

// Deletes the subkeys of `key` depth first, then `name` below `parent`.
LONG delete_tree(HKEY parent, const std::string& name) {
  {
    // The inner block ends the life of this handle before the key itself is deleted.
    Key key;
    if (LONG rc = RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, key.out()); rc != ERROR_SUCCESS) return rc;
    // The names are collected before the first deletion, because deleting while enumerating by
    // index would shift the remaining subkeys and skip some.
    std::vector<std::string> subkeys;
    if (LONG rc = read_subkeys(key.get(), subkeys); rc != ERROR_SUCCESS) return rc;
    for (const std::string& s : subkeys) {
      // The first failure ends the whole walk, and subkeys already deleted stay deleted.
      if (LONG rc = delete_tree(key.get(), s); rc != ERROR_SUCCESS) return rc;
    }
  }
  // RegDeleteKeyA refuses a key that still has subkeys, so this has to come after the loop.
  return RegDeleteKeyA(parent, name.c_str());
}

}  // namespace

// Parses the arguments, opens the key, asks unless /f was given, then deletes. Errors found on the
// way return 1, while a refusal at the prompt deletes nothing and returns 0.
int run_delete(const Args& args) {
  if (wants_help(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  enum class What { key, value, all_values } what = What::key;
  std::string key_text, name;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool value_option = is_option(a, "v") || is_option(a, "ve") || is_option(a, "va");
    // Once one of the three options has been seen, what is no longer key, so a second one is
    // refused, even the same one again.
    if (value_option && what != What::key) return syntax_error("delete", "Give only one of /v, /ve and /va.");
    if (is_option(a, "v")) {
      if (i + 1 >= args.size()) return syntax_error("delete", "Option /v needs a value.");
      what = What::value;
      // The next argument is taken as it stands, so "/v /f" names a value called /f and does not
      // turn off the question.
      name = args[++i];
    } else if (is_option(a, "ve")) {
      // name stays empty, which is how the registry calls address the unnamed value.
      what = What::value;
    } else if (is_option(a, "va")) {
      what = What::all_values;
    } else if (is_option(a, "f")) {
      force = true;
    } else if (key_text.empty() && !a.empty() && a[0] != '/') {
      key_text = a;
    } else {
      return syntax_error("delete", "Unexpected argument \"" + a + "\".");
    }
  }
  if (key_text.empty()) return syntax_error("delete", "KEY is missing.");
  KeyArg arg;
  std::string error;
  if (!parse_key(key_text, arg, error)) return fail(error);
  // Only the deletion of a whole key is stopped here; /v, /ve and /va also work on the values of a
  // root.
  if (what == What::key && arg.path.empty()) return fail("A root key cannot be deleted.");
  // The root of a hive (HKLM\SOFTWARE, HKU\.DEFAULT, ...) is refused before
  // anything below it is touched, as the system refuses to delete it.
  if (what == What::key && nt::registry::is_hive_root(arg.root, arg.path)) return fail_code(ERROR_ACCESS_DENIED);
  Root root;
  if (LONG rc = root.connect(arg); rc != ERROR_SUCCESS) return fail_code(rc);
  Key key;
  if (LONG rc = RegOpenKeyExA(root.get(), arg.path.c_str(), 0, KEY_READ | KEY_SET_VALUE, key.out()); rc != ERROR_SUCCESS) {
    // Deleting a whole key needs no write access to the key's values.
    if (rc != ERROR_ACCESS_DENIED || what != What::key) return fail_code(rc);
  }
  std::vector<ValueData> values;
  // The wide calls below take the name from these bytes, so the vector has to outlive the pointer
  // made from it.
  std::vector<uint8_t> name16 = utf16_bytes(name);
  switch (what) {
    case What::key:
      if (!force && !confirm("Permanently delete the registry key " + arg.display() + " (Yes/No)? ")) {
        std::printf("The operation was canceled by the user.\n");
        return 0;
      }
      // Starts from the root handle and the full path, since the deletion needs a parent handle
      // and a name below it.
      if (LONG rc = delete_tree(root.get(), arg.path); rc != ERROR_SUCCESS) return fail_code(rc);
      break;
    case What::value: {
      DWORD size = 0;
      LPCWSTR wname = reinterpret_cast<LPCWSTR>(name16.data());
      // Asks only for the size, to learn whether the value exists. A missing value is thus
      // reported before the user is asked to confirm.
      if (LONG rc = RegQueryValueExW(key.get(), wname, nullptr, nullptr, nullptr, &size); rc != ERROR_SUCCESS)
        return fail_code(rc);
      if (!force &&
          !confirm("Delete the registry value " + (name.empty() ? std::string("(Default)") : name) + " (Yes/No)? ")) {
        std::printf("The operation was canceled by the user.\n");
        return 0;
      }
      if (LONG rc = RegDeleteValueW(key.get(), wname); rc != ERROR_SUCCESS) return fail_code(rc);
      break;
    }
    case What::all_values:
      if (!force && !confirm("Delete all values under the registry key " + arg.display() + " (Yes/No)? ")) {
        std::printf("The operation was canceled by the user.\n");
        return 0;
      }
      if (LONG rc = read_values(key.get(), values); rc != ERROR_SUCCESS) return fail_code(rc);
      // Works from the list read beforehand, as each deletion would shift the indexes of an
      // enumeration still running. The first failure stops it, with earlier values already gone.
      for (const ValueData& v : values) {
        std::vector<uint8_t> n = utf16_bytes(v.name);
        if (LONG rc = RegDeleteValueW(key.get(), reinterpret_cast<LPCWSTR>(n.data())); rc != ERROR_SUCCESS)
          return fail_code(rc);
      }
      break;
  }
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace ntreg
