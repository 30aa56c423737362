// ntreg export KEY FILE [/y] [/regedit4]
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ntreg.h"
#include "regfile.h"
#include "sys/errors.h"

namespace ntreg {
namespace {

const char kHelp[] =
    "Usage: ntreg export KEY FILE [/y] [/regedit4]\n"
    "\n"
    "Writes KEY, its values and every subkey below it to FILE as a registry\n"
    "file, which \"ntreg import\" reads back exactly.\n"
    "\n"
    "  KEY        [\\\\COMPUTER\\]ROOT\\SUBKEY, ROOT one of HKLM, HKU, HKCU, HKCR\n"
    "  FILE       a file of this computer (a host path)\n"
    "  /y         overwrite FILE without asking\n"
    "  /regedit4  write the REGEDIT4 format of Windows NT 4.0 (8-bit text of\n"
    "             the ANSI code page) instead of the default \"Windows Registry\n"
    "             Editor Version 5.00\" format (UTF-16LE with a byte-order mark)\n"
    "\n"
    "Both formats have CRLF line ends. A value that the chosen format cannot\n"
    "carry exactly (in REGEDIT4: a string of an odd number of bytes, or text\n"
    "outside the ANSI code page) is refused, and FILE is left as it was.\n";

// Appends KEY and everything below it; a Win32 code, or ERROR_INVALID_DATA
// with `refusal` set when the format cannot carry a name or value.
LONG export_key(regfile::Format format, HKEY key, const std::string& name, std::string& out, std::string& refusal) {
  // Values and subkey names are both read before a section is added, so a key that cannot be
  // listed adds nothing to out.
  std::vector<ValueData> values;
  std::vector<std::string> subkeys;
  if (LONG rc = read_values(key, values); rc != ERROR_SUCCESS) return rc;
  if (LONG rc = read_subkeys(key, subkeys); rc != ERROR_SUCCESS) return rc;
  // The key's own section goes in before those of its subkeys, so parents come before children in
  // the file.
  if (!regfile::section(format, name, values, out, refusal)) return ERROR_INVALID_DATA;
  for (const std::string& s : subkeys) {
    Key sub;
    if (LONG rc = RegOpenKeyExA(key, s.c_str(), 0, KEY_READ, sub.out()); rc != ERROR_SUCCESS) return rc;
    // The name grows with each level, so every section carries its full path from the root.
    if (LONG rc = export_key(format, sub.get(), name + "\\" + s, out, refusal); rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

// The whole text is built and encoded in memory before FILE is looked at. An unreadable key or a
// value the format refuses therefore ends the command before the question about overwriting.
int run_export(const Args& args) {
  if (wants_help(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::vector<std::string> positional;
  bool overwrite = false;
  regfile::Format format = regfile::Format::version5;
  for (const std::string& a : args) {
    if (is_option(a, "y")) overwrite = true;
    else if (is_option(a, "regedit4")) format = regfile::Format::regedit4;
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
  std::string text = regfile::header(format), refusal;
  // Leaves out the computer name, so a key exported from another computer is written as a local
  // path such as HKEY_LOCAL_MACHINE\Software.
  std::string top = arg.root + (arg.path.empty() ? "" : "\\" + arg.path);
  // A filled refusal explains more than the bare code that comes with it, so it is preferred for
  // the message.
  if (LONG rc = export_key(format, key.get(), top, text, refusal); rc != ERROR_SUCCESS)
    return refusal.empty() ? fail_code(rc) : fail(refusal + " Nothing was written.");
  std::string out;
  if (!regfile::encode(format, text, out, refusal)) return fail(refusal + " Nothing was written.");

  const std::filesystem::path file = positional[1];
  std::error_code ec;
  if (!overwrite && std::filesystem::exists(file, ec) &&
      !confirm("File " + file.string() + " already exists. Overwrite (Yes/No)? ")) {
    std::printf("The operation was canceled by the user.\n");
    return 0;
  }
  // Written beside the target and renamed over it, so a failed export leaves the old file.
  std::filesystem::path temp = file;
  // For out.reg this gives out.reg.ntreg-tmp in the same directory, so the rename does not have to
  // cross file systems.
  temp += ".ntreg-tmp";
  {
    // Cleared first, so that a value left by an earlier call is not blamed for a failure here.
    errno = 0;
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    // The flush brings out write errors, such as a full disk, while the old file is still in
    // place. The block then closes the stream before the rename.
    if (!f || !f.write(out.data(), static_cast<std::streamsize>(out.size())) || !f.flush()) {
      // A stream can fail without setting errno; a general input/output error stands in then.
      int err = errno ? errno : EIO;
      std::filesystem::remove(temp, ec);
      return fail("Cannot write " + file.string() + ": " + system_text(nt::win32_from_errno(err)));
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    // Saved first, because the remove below overwrites ec with its own result.
    int err = ec.value();
    std::filesystem::remove(temp, ec);
    return fail("Cannot write " + file.string() + ": " + system_text(nt::win32_from_errno(err)));
  }
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace ntreg
