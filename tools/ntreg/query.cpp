// ntreg query KEY [/v NAME | /ve] [/s]
#include <cstdio>

#include "registry/names.h"
#include "ntreg.h"

namespace ntreg {
namespace {

const char kHelp[] =
    "Usage: ntreg query KEY [/v NAME | /ve] [/s]\n"
    "\n"
    "Shows the values and subkeys of a registry key.\n"
    "\n"
    "  KEY      [\\\\COMPUTER\\]ROOT\\SUBKEY, ROOT one of HKLM, HKU, HKCU, HKCR\n"
    "           (or HKEY_LOCAL_MACHINE, ...); a computer allows HKLM and HKU\n"
    "  /v NAME  only the value NAME (matched without regard to case)\n"
    "  /ve      only the unnamed value, shown as (Default)\n"
    "  /s       every subkey below KEY too\n";

void print_value(const ValueData& v) {
  std::printf("    %s    %s    %s\n", v.name.empty() ? "(Default)" : v.name.c_str(), type_name(v.type).c_str(),
              show_data(v.type, v.data).c_str());
}

struct Query {
  bool recurse = false;
  bool one_value = false;
  std::string value;  // with one_value: the name, "" for (Default)
  int matches = 0;
};

// Shows a key; returns a Win32 code.
LONG show_key(HKEY key, const std::string& display, Query& q, bool top) {
  std::vector<ValueData> values;
  std::vector<std::string> subkeys;
  if (LONG rc = read_values(key, values); rc != ERROR_SUCCESS) return rc;
  if (!q.one_value || q.recurse) {
    if (LONG rc = read_subkeys(key, subkeys); rc != ERROR_SUCCESS) return rc;
  }
  if (q.one_value) {
    const ValueData* found = nullptr;
    for (const ValueData& v : values) {
      if (nt::registry::fold(v.name) == nt::registry::fold(q.value)) {
        found = &v;
        break;
      }
    }
    if (found) {
      std::printf("\n%s\n", display.c_str());
      print_value(*found);
      ++q.matches;
    } else if (top && !q.recurse && q.value.empty()) {
      std::printf("\n%s\n    (Default)    REG_SZ    (value not set)\n", display.c_str());
      ++q.matches;
    }
  } else {
    std::printf("\n%s\n", display.c_str());
    for (const ValueData& v : values) print_value(v);
    ++q.matches;
  }
  if (!q.recurse) {
    if (!q.one_value) {
      if (!values.empty()) std::printf("\n");
      for (const std::string& s : subkeys) std::printf("%s\\%s\n", display.c_str(), s.c_str());
    } else if (q.matches) {
      std::printf("\n");
    }
    return ERROR_SUCCESS;
  }
  for (const std::string& s : subkeys) {
    Key sub;
    if (LONG rc = RegOpenKeyExA(key, s.c_str(), 0, KEY_READ, sub.out()); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = show_key(sub.get(), display + "\\" + s, q, false); rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

int run_query(const Args& args) {
  if (wants_help(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  Query q;
  std::string key_text;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (is_option(a, "v")) {
      if (q.one_value || i + 1 >= args.size()) return syntax_error("query");
      q.one_value = true;
      q.value = args[++i];
    } else if (is_option(a, "ve")) {
      if (q.one_value) return syntax_error("query");
      q.one_value = true;
    } else if (is_option(a, "s")) {
      q.recurse = true;
    } else if (key_text.empty() && !a.empty() && a[0] != '/') {
      key_text = a;
    } else {
      return syntax_error("query", "Unexpected argument \"" + a + "\".");
    }
  }
  if (key_text.empty()) return syntax_error("query", "KEY is missing.");
  KeyArg arg;
  std::string error;
  if (!parse_key(key_text, arg, error)) return fail(error);
  Root root;
  if (LONG rc = root.connect(arg); rc != ERROR_SUCCESS) return fail_code(rc);
  Key key;
  if (LONG rc = RegOpenKeyExA(root.get(), arg.path.c_str(), 0, KEY_READ, key.out()); rc != ERROR_SUCCESS)
    return fail_code(rc);
  if (LONG rc = show_key(key.get(), arg.display(), q, true); rc != ERROR_SUCCESS) return fail_code(rc);
  if (q.recurse && q.one_value) {
    std::printf("End of search: %d match(es) found.\n", q.matches);
  }
  if (q.one_value && q.matches == 0) return fail_code(ERROR_FILE_NOT_FOUND);
  return 0;
}

}  // namespace ntreg
