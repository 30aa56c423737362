// Shared parts of ntreg's commands: key arguments, value data in the forms
// `reg` shows and takes, confirmation prompts and error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windows.h"
#include "winreg.h"

namespace ntreg {

using Args = std::vector<std::string>;

// "[\\COMPUTER\]ROOT[\path]" with ROOT one of HKLM, HKU, HKCU, HKCR or their long names.
struct KeyArg {
  std::string computer;  // without the leading backslashes; empty for the local machine
  std::string root;      // long name: "HKEY_LOCAL_MACHINE"
  HKEY root_key = nullptr;
  std::string path;      // below the root, as typed, without a trailing backslash
  // The key as ntreg prints it: "[\\COMPUTER\]HKEY_LOCAL_MACHINE\path".
  std::string display() const;
};
bool parse_key(const std::string& text, KeyArg& key, std::string& error);

// The root key of the local machine or, for "\\COMPUTER\...", a connected one.
class Root {
 public:
  Root() = default;
  ~Root();
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  LONG connect(const KeyArg& key);
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  bool owned_ = false;
};

// An open key, closed at the end of its scope.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

struct ValueData {
  std::string name;
  DWORD type = 0;
  std::vector<uint8_t> data;  // as stored: strings in UTF-16
};
// The values of a key in enumeration order, the names of its subkeys in order.
LONG read_values(HKEY key, std::vector<ValueData>& out);
LONG read_subkeys(HKEY key, std::vector<std::string>& out);

std::string type_name(DWORD type);
std::optional<DWORD> parse_type(std::string_view name);
// Data as `reg query` shows it.
std::string show_data(DWORD type, const std::vector<uint8_t>& data);
// Builds stored data from the text of /d (with the REG_MULTI_SZ separator).
bool make_data(DWORD type, const std::string& text, const std::string& separator, std::vector<uint8_t>& out,
               std::string& error);

// UTF-16 bytes of a text with its terminating NUL.
std::vector<uint8_t> utf16_bytes(std::string_view text, bool terminate = true);
std::string utf8_of(const std::vector<uint8_t>& utf16);

// Asks "PROMPT" on standard output and reads Yes/No from standard input
// (end of input counts as No).
bool confirm(const std::string& prompt);

std::string error_text(LONG code);
// The system's message text for a Win32 error code, without its line break.
std::string system_text(DWORD code);
// "ERROR: TEXT" on standard error; returns 1.
int fail(const std::string& text);
int fail_code(LONG code);
// "ERROR: Invalid syntax." and where to find the usage; returns 1.
int syntax_error(const char* command, const std::string& detail = {});
bool is_option(const std::string& arg, std::string_view name);
bool wants_help(const Args& args);

int run_query(const Args& args);
int run_add(const Args& args);
int run_delete(const Args& args);
int run_export(const Args& args);
int run_import(const Args& args);
int run_save(const Args& args);
int run_restore(const Args& args);
int run_load(const Args& args);
int run_unload(const Args& args);

}  // namespace ntreg
