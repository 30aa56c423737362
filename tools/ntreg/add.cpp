// ntreg add KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]
#include <cstdio>

#include "ntreg.h"

namespace ntreg {
namespace {

const char kHelp[] =
    "Usage: ntreg add KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]\n"
    "\n"
    "Creates a registry key, or sets a value in it (creating the key when missing).\n"
    "\n"
    "  KEY      [\\\\COMPUTER\\]ROOT\\SUBKEY, ROOT one of HKLM, HKU, HKCU, HKCR\n"
    "  /v NAME  the value to set\n"
    "  /ve      the unnamed value, (Default)\n"
    "  /t TYPE  REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD,\n"
    "           REG_BINARY, REG_NONE, REG_DWORD_BIG_ENDIAN\n"
    "  /s SEP   the character that separates the strings of REG_MULTI_SZ data\n"
    "           (default: the two characters \\0)\n"
    "  /d DATA  the data: text, a number (decimal or 0x hex) for REG_DWORD and\n"
    "           REG_QWORD, hexadecimal digits for REG_BINARY and REG_NONE\n"
    "  /f       overwrite an existing value without asking\n"
    "\n"
    "Writing below HKLM needs a token with Administrators.\n";

}  // namespace

// Arguments are parsed and the data encoded before the registry is touched, so a bad type, key or
// number ends the run without creating anything. Help, success and a declined overwrite all return
// 0; every error path returns 1.
int run_add(const Args& args) {
  if (wants_help(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // The default separator is two characters, a backslash and a zero, the same mark show_data
  // prints between strings.
  std::string key_text, name, data, type_text = "REG_SZ", separator = "\\0";
  bool has_value = false, has_data = false, has_type = false, has_separator = false, force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool takes_value = is_option(a, "v") || is_option(a, "t") || is_option(a, "s") || is_option(a, "d");
    // Checked here once so that each args[++i] below stays inside the list.
    if (takes_value && i + 1 >= args.size()) return syntax_error("add", "Option " + a + " needs a value.");
    if (is_option(a, "v") || is_option(a, "ve")) {
      if (has_value) return syntax_error("add", "Give only one of /v and /ve.");
      has_value = true;
      // With /ve the name stays empty, which the registry takes as the default value.
      if (is_option(a, "v")) name = args[++i];
    } else if (is_option(a, "t")) {
      has_type = true;
      type_text = args[++i];
    } else if (is_option(a, "s")) {
      has_separator = true;
      separator = args[++i];
      if (separator.size() != 1) return syntax_error("add", "The separator of /s is one character.");
    } else if (is_option(a, "d")) {
      has_data = true;
      data = args[++i];
    } else if (is_option(a, "f")) {
      force = true;
    } else if (key_text.empty() && !a.empty() && a[0] != '/') {
      // The first free argument becomes KEY; a second one falls through to the syntax error.
      key_text = a;
    } else {
      return syntax_error("add", "Unexpected argument \"" + a + "\".");
    }
  }
  if (key_text.empty()) return syntax_error("add", "KEY is missing.");
  auto type = parse_type(type_text);
  if (!type) return syntax_error("add", "Unknown type \"" + type_text + "\".");
  if (has_separator && *type != REG_MULTI_SZ) return syntax_error("add", "/s goes with REG_MULTI_SZ only.");
  // "add HKLM\X /t REG_DWORD" therefore writes 0 to the unnamed value, because make_data reads
  // empty text as zero.
  if ((has_data || has_type) && !has_value) has_value = true;  // reg sets (Default) then
  KeyArg arg;
  std::string error;
  if (!parse_key(key_text, arg, error)) return fail(error);
  std::vector<uint8_t> bytes;
  if (has_value && !make_data(*type, data, separator, bytes, error)) return fail(error);

  // Declared before key, so that on return key is destroyed first and the connection it was opened
  // through last.
  Root root;
  if (LONG rc = root.connect(arg); rc != ERROR_SUCCESS) return fail_code(rc);
  Key key;
  // Query access serves the existence check below, set access the write.
  DWORD access = has_value ? KEY_SET_VALUE | KEY_QUERY_VALUE : KEY_READ;
  // Opens the key if it exists and otherwise creates it, with any missing parents.
  if (LONG rc = RegCreateKeyExA(root.get(), arg.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                key.out(), nullptr);
      rc != ERROR_SUCCESS)
    return fail_code(rc);
  if (has_value) {
    // wname points into name16, so this buffer must live until the last call that uses wname.
    std::vector<uint8_t> name16 = utf16_bytes(name);
    LPCWSTR wname = reinterpret_cast<LPCWSTR>(name16.data());
    DWORD existing = 0;
    // With no data buffer this just tests for existence; /f skips the query altogether.
    if (!force && RegQueryValueExW(key.get(), wname, nullptr, nullptr, nullptr, &existing) == ERROR_SUCCESS) {
      if (!confirm("Value " + (name.empty() ? std::string("(Default)") : name) + " exists, overwrite(Yes/No)? ")) {
        std::printf("The operation was canceled by the user.\n");
        return 0;
      }
    }
    // bytes may be empty: REG_BINARY without /d stores a value of length zero.
    if (LONG rc = RegSetValueExW(key.get(), wname, 0, *type, bytes.data(), static_cast<DWORD>(bytes.size()));
        rc != ERROR_SUCCESS)
      return fail_code(rc);
  }
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace ntreg
