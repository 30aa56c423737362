// ntreg export KEY FILE [/y]
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ntreg.h"
#include "regedit4.h"

namespace ntreg {
namespace {

const char kHelp[] =
    "Usage: ntreg export KEY FILE [/y]\n"
    "\n"
    "Writes KEY, its values and every subkey below it to FILE in the REGEDIT4\n"
    "text format, which \"ntreg import\" reads back exactly.\n"
    "\n"
    "  KEY   [\\\\COMPUTER\\]ROOT\\SUBKEY, ROOT one of HKLM, HKU, HKCU, HKCR\n"
    "  FILE  a file of this computer (a host path)\n"
    "  /y    overwrite FILE without asking\n";

LONG export_key(HKEY key, const std::string& name, std::string& out) {
  std::vector<ValueData> values;
  std::vector<std::string> subkeys;
  if (LONG rc = read_values(key, values); rc != ERROR_SUCCESS) return rc;
  if (LONG rc = read_subkeys(key, subkeys); rc != ERROR_SUCCESS) return rc;
  // REGEDIT4 has no way to write a line break inside a name.
  auto writable = [](const std::string& n) { return n.find_first_of("\r\n") == std::string::npos; };
  if (!writable(name)) return ERROR_INVALID_DATA;
  for (const ValueData& v : values) {
    if (!writable(v.name)) return ERROR_INVALID_DATA;
  }
  out += regedit4::section(name, values);
  for (const std::string& s : subkeys) {
    Key sub;
    if (LONG rc = RegOpenKeyExA(key, s.c_str(), 0, KEY_READ, sub.out()); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = export_key(sub.get(), name + "\\" + s, out); rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

int run_export(const Args& args) {
  if (wants_help(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::vector<std::string> positional;
  bool overwrite = false;
  for (const std::string& a : args) {
    if (is_option(a, "y")) overwrite = true;
    else if (!a.empty() && positional.size() < 2) positional.push_back(a);
    else return syntax_error("export", "Unexpected argument \"" + a + "\".");
  }
  if (positional.size() != 2) return syntax_error("export", "KEY and FILE are needed.");
  KeyArg arg;
  std::string error;
  if (!parse_key(positional[0], arg, error)) return fail(error);
  Root root;
  if (LONG rc = root.connect(arg); rc != ERROR_SUCCESS) return fail_code(rc);
  Key key;
  if (LONG rc = RegOpenKeyExA(root.get(), arg.path.c_str(), 0, KEY_READ, key.out()); rc != ERROR_SUCCESS)
    return fail_code(rc);
  std::string out = std::string(regedit4::kHeader) + "\n";
  std::string top = arg.root + (arg.path.empty() ? "" : "\\" + arg.path);
  if (LONG rc = export_key(key.get(), top, out); rc != ERROR_SUCCESS) return fail_code(rc);

  const std::filesystem::path file = positional[1];
  std::error_code ec;
  if (!overwrite && std::filesystem::exists(file, ec) &&
      !confirm("File " + file.string() + " already exists. Overwrite (Yes/No)? ")) {
    std::printf("The operation was canceled by the user.\n");
    return 0;
  }
  // Written beside the target and renamed over it, so a failed export leaves the old file.
  std::filesystem::path temp = file;
  temp += ".ntreg-tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f || !f.write(out.data(), static_cast<std::streamsize>(out.size())) || !f.flush()) {
      std::filesystem::remove(temp, ec);
      return fail("Cannot write " + file.string() + ".");
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail("Cannot write " + file.string() + ".");
  }
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace ntreg
