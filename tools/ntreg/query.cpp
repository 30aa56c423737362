// ntreg query KEY [/v NAME | /ve] [/s]
#include <cstdio>

#include "ntreg.h"
#include "sys/text.h"

namespace ntreg {
namespace {

// Prints a key's values and subkeys, or looks up one value in a key and, with /s, in everything
// below it. run_query fills a Query from the arguments, and show_key passes that same object down
// the recursion, so its match count covers the whole walk. Output appears while the walk proceeds,
// so an error further down leaves the keys already shown on the screen. A search for one value
// without a match ends with status 1.
const char kHelp[] =
    "Usage: ntreg query KEY [/v NAME | /ve] [/s]\n"
    "\n"
    "Shows the values and subkeys of a registry key.\n"
    "\n"
    "  KEY      [\\\\COMPUTER\\]ROOT\\SUBKEY, ROOT one of HKLM, HKU, HKCU, HKCR\n"
    "           (or HKEY_LOCAL_MACHINE, ...); a computer allows HKLM and HKU\n"
    "  /v NAME  only the value NAME (found as the registry finds names, without\n"
    "           regard to case; shown as typed)\n"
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
  // Counts the keys shown. It decides the summary and exit status of a search for one value.
  int matches = 0;
};

// The one value NAME of a key, asked of the registry; `found` false when the key has none.
LONG query_value(HKEY key, const std::string& name, ValueData& value, bool& found) {
  // Must stay alive while `wname` is in use, because that pointer refers to its buffer.
  const std::u16string wide = nt::to_utf16(name);
  LPCWSTR wname = nt::as_wchar(wide.c_str());
  found = false;
  DWORD type = 0, size = 0;
  LONG rc = RegQueryValueExW(key, wname, nullptr, &type, nullptr, &size);
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    // The value may grow between the two calls: ask again with the new size.
    value.data.resize(size);
    // `got` goes in as the buffer's capacity and comes back as the size of the data, or as the
    // size needed when the buffer was too small.
    DWORD got = size;
    rc = RegQueryValueExW(key, wname, nullptr, &type, value.data.data(), &got);
    if (rc == ERROR_SUCCESS) {
      // The value may also have shrunk since the size was asked, so surplus bytes are cut off.
      value.data.resize(got);
      value.name = name;
      value.type = type;
      found = true;
      return ERROR_SUCCESS;
    }
    size = got;
  }
  // A key without the value is no error: `found` stays false, and a recursive search goes on to
  // the next key.
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

// Shows a key; returns a Win32 code.
LONG show_key(HKEY key, const std::string& display, Query& q, bool top) {
  std::vector<ValueData> values;
  std::vector<std::string> subkeys;
  // Both lists are read before anything is printed, so a key that cannot be enumerated does not
  // leave a half-finished listing.
  if (!q.one_value) {
    if (LONG rc = read_values(key, values); rc != ERROR_SUCCESS) return rc;
  }
  if (!q.one_value || q.recurse) {
    if (LONG rc = read_subkeys(key, subkeys); rc != ERROR_SUCCESS) return rc;
  }
  if (q.one_value) {
    ValueData value;
    bool found = false;
    if (LONG rc = query_value(key, q.value, value, found); rc != ERROR_SUCCESS) return rc;
    if (found) {
      std::printf("\n%s\n", display.c_str());
      print_value(value);
      // A missing default value gets a line of its own for a plain /ve on the named key. With /s
      // such keys are passed over, or every key lacking a default would count as a match.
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
  // Without /s the subkeys are listed by full name but not opened.
  if (!q.recurse) {
    if (!q.one_value) {
      if (!values.empty()) std::printf("\n");
      for (const std::string& s : subkeys) std::printf("%s\\%s\n", display.c_str(), s.c_str());
    } else if (q.matches) {
      std::printf("\n");
    }
    return ERROR_SUCCESS;
  }
  // Depth first: a subkey and everything below it is shown before its next sibling. Each level
  // holds its key open until its subkeys are done.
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
      // An empty NAME has the same effect as /ve, since both leave `value` empty.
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
  // Comes before the check for no matches, so a fruitless search prints a count of 0 and then the
  // error.
  if (q.recurse && q.one_value) {
    std::printf("End of search: %d match(es) found.\n", q.matches);
  }
  if (q.one_value && q.matches == 0) return fail_code(ERROR_FILE_NOT_FOUND);
  return 0;
}

}  // namespace ntreg
