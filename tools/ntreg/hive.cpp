// ntreg save KEY FILE [/y], ntreg restore KEY FILE, ntreg load KEY FILE,
// ntreg unload KEY: hive files through RegSaveKeyA, RegRestoreKeyA,
// RegLoadKeyA and RegUnLoadKeyA. FILE is a host path, handed to the calls as
// the machine's Windows path of it.
#include <cstdio>
#include <filesystem>

#include "ntreg.h"
#include "sys/files.h"

namespace ntreg {
namespace {

const char kSaveHelp[] =
    "Usage: ntreg save KEY FILE [/y]\n"
    "\n"
    "Saves KEY, its values and every subkey below it (volatile keys left out)\n"
    "to FILE as a registry hive file (regf, version 1.3), which \"ntreg restore\"\n"
    "and \"ntreg load\" read, and so do the registry tools of Windows.\n"
    "\n"
    "  KEY   [\\\\COMPUTER\\]ROOT\\SUBKEY, ROOT one of HKLM, HKU, HKCU, HKCR\n"
    "  FILE  a file of this computer (a host path)\n"
    "  /y    overwrite FILE without asking\n"
    "\n"
    "Saving needs the backup privilege, which a token with Administrators holds.\n";

const char kRestoreHelp[] =
    "Usage: ntreg restore KEY FILE\n"
    "\n"
    "Replaces the values and subkeys of KEY with those of the hive file FILE\n"
    "(made by \"ntreg save\" or by Windows). The file is checked whole first: a\n"
    "damaged file is refused and KEY is left as it was.\n"
    "\n"
    "  KEY   [\\\\COMPUTER\\]ROOT\\SUBKEY, ROOT one of HKLM, HKU, HKCU, HKCR\n"
    "  FILE  a hive file of this computer (a host path)\n"
    "\n"
    "Restoring needs the restore privilege, which a token with Administrators holds.\n";

const char kLoadHelp[] =
    "Usage: ntreg load KEY FILE\n"
    "\n"
    "Loads the hive file FILE as the new key KEY, directly below HKLM or HKU.\n"
    "Changes to the loaded keys go into FILE when it is unloaded (\"ntreg\n"
    "unload\"), flushed (RegFlushKey) or the machine restarts, which unloads\n"
    "every loaded hive. A FILE that does not exist is made as an empty hive.\n"
    "\n"
    "  KEY   HKLM\\NAME or HKU\\NAME, NAME a key that does not exist yet\n"
    "  FILE  a hive file of this computer (a host path)\n"
    "\n"
    "Loading needs the backup and restore privileges, which a token with\n"
    "Administrators holds.\n";

const char kUnloadHelp[] =
    "Usage: ntreg unload KEY\n"
    "\n"
    "Writes the hive loaded at KEY back to its file and removes it from the\n"
    "registry.\n"
    "\n"
    "  KEY   HKLM\\NAME or HKU\\NAME, a key made by \"ntreg load\"\n"
    "\n"
    "Unloading needs the backup and restore privileges, which a token with\n"
    "Administrators holds.\n";

// The hive calls' own failures in reg's words; the rest as every command says them.
int fail_hive(LONG code) {
  // These codes have wording here that error_text does not list; the rest go through fail_code, so
  // each path prints one message and returns 1.
  switch (code) {
    case ERROR_PRIVILEGE_NOT_HELD: return fail("A required privilege is not held by the client.");
    case ERROR_NOT_REGISTRY_FILE:
      return fail(
          "The system has attempted to load or restore a file into the registry, but the specified file is not "
          "in a registry file format.");
    case ERROR_ALREADY_EXISTS: return fail("Cannot create a file when that file already exists.");
    case ERROR_SHARING_VIOLATION:
      return fail("The process cannot access the file because it is being used by another process.");
    case ERROR_PATH_NOT_FOUND: return fail("The system cannot find the path specified.");
    default: return fail_code(code);
  }
}

// The machine's Windows path of a host path.
std::string windows_file(const std::string& host) {
  std::error_code ec;
  // Relative paths are resolved against the current directory; if that fails, the path is used as
  // given. The normalising works on the text alone: "/a/b/../c" becomes "/a/c" without a look at
  // the disk.
  std::filesystem::path absolute = std::filesystem::absolute(host, ec);
  return nt::file::windows_path_of((ec ? std::filesystem::path(host) : absolute).lexically_normal().string());
}

// What parse collects: the arguments in the order given, KEY first and then FILE where one is
// wanted.
struct Parsed {
  std::vector<std::string> positional;
  bool yes = false;
};

// Positional arguments and /y (where `takes_y`); 0 when fine, else the exit status.
int parse(const char* command, const Args& args, size_t wanted, bool takes_y, Parsed& out) {
  // Host paths begin with a slash too, so only a slash with a single character after it is taken
  // for an option: "/tmp/a.hiv" is kept as a FILE, "/x" is refused. Where /y is not accepted, it
  // is refused by the same test.
  for (const std::string& a : args) {
    if (takes_y && is_option(a, "y")) out.yes = true;
    else if (!a.empty() && out.positional.size() < wanted && !(a[0] == '/' && a.size() == 2)) out.positional.push_back(a);
    else return syntax_error(command, "Unexpected argument \"" + a + "\".");
  }
  if (out.positional.size() != wanted)
    return syntax_error(command, wanted == 2 ? "KEY and FILE are needed." : "KEY is needed.");
  return 0;
}

// KEY of load and unload: a name directly below HKLM or HKU of this computer.
int parse_top_key(const std::string& text, KeyArg& arg) {
  std::string error;
  if (!parse_key(text, arg, error)) return fail(error);
  // Comparing the handles covers both the short and the long root names. HKLM alone fails for its
  // empty path, and HKLM\A\B for the backslash in it.
  if (!arg.computer.empty() || (arg.root_key != HKEY_LOCAL_MACHINE && arg.root_key != HKEY_USERS) ||
      arg.path.empty() || arg.path.find('\\') != std::string::npos)
    return fail("Invalid key name.");
  return 0;
}

// Opens the KEY argument of save and restore for reading; 0, or the exit code
// of the message it printed.
int open_named_key(const std::string& name, Root& root, Key& key) {
  // Root and Key belong to the caller, so the handles stay open after this returns. Callers
  // declare root first, which makes key go before the connection it was opened through.
  KeyArg arg;
  std::string error;
  if (!parse_key(name, arg, error)) return fail(error);
  if (LONG rc = root.connect(arg); rc != ERROR_SUCCESS) return fail_code(rc);
  if (LONG rc = RegOpenKeyExA(root.get(), arg.path.c_str(), 0, KEY_READ, key.out()); rc != ERROR_SUCCESS)
    return fail_code(rc);
  return 0;
}

}  // namespace

// The arguments are checked and KEY is opened before FILE is touched, so a mistyped key leaves an
// existing file alone.
int run_save(const Args& args) {
  // The comma operator prints the help and then returns 0 as the exit status.
  if (wants_help(args)) return std::fputs(kSaveHelp, stdout), 0;
  Parsed p;
  if (int rc = parse("save", args, 2, true, p)) return rc;
  Root root;
  Key key;
  if (int rc = open_named_key(p.positional[0], root, key)) return rc;
  const std::filesystem::path file = p.positional[1];
  std::error_code ec;
  // Looks at the link itself rather than its target, so a symbolic link that points nowhere counts
  // as existing too. The remove below likewise takes away the link and not the file it points to.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    if (!p.yes && !confirm("File " + file.string() + " already exists. Overwrite (Yes/No)? ")) {
      std::printf("The operation was canceled by the user.\n");
      return 0;
    }
    // RegSaveKey makes a new file only: the old one goes first.
    if (!std::filesystem::remove(file, ec) || ec) return fail("Cannot write " + file.string() + ".");
  }
  // The null pointer asks for default security attributes on the new file.
  if (LONG rc = RegSaveKeyA(key.get(), windows_file(file.string()).c_str(), nullptr); rc != ERROR_SUCCESS)
    return fail_hive(rc);
  std::printf("The operation completed successfully.\n");
  return 0;
}

// Same steps as run_save up to the open key, but FILE is only read, so there is no /y and no
// question. KEY has to exist already, since it is opened and not created.
int run_restore(const Args& args) {
  if (wants_help(args)) return std::fputs(kRestoreHelp, stdout), 0;
  Parsed p;
  if (int rc = parse("restore", args, 2, false, p)) return rc;
  Root root;
  Key key;
  if (int rc = open_named_key(p.positional[0], root, key)) return rc;
  // The 0 means no restore flags, so neither a volatile hive nor a forced restore is asked for.
  if (LONG rc = RegRestoreKeyA(key.get(), windows_file(p.positional[1]).c_str(), 0); rc != ERROR_SUCCESS)
    return fail_hive(rc);
  std::printf("The operation completed successfully.\n");
  return 0;
}

// Works without Root or an open key: parse_top_key has refused computer names, so the predefined
// root handle can be used as it is.
int run_load(const Args& args) {
  if (wants_help(args)) return std::fputs(kLoadHelp, stdout), 0;
  Parsed p;
  if (int rc = parse("load", args, 2, false, p)) return rc;
  KeyArg arg;
  if (int rc = parse_top_key(p.positional[0], arg)) return rc;
  // The path is a single name here, as RegLoadKeyA needs: it makes the new key directly below the
  // root.
  if (LONG rc = RegLoadKeyA(arg.root_key, arg.path.c_str(), windows_file(p.positional[1]).c_str());
      rc != ERROR_SUCCESS)
    return fail_hive(rc);
  std::printf("The operation completed successfully.\n");
  return 0;
}

// Takes KEY alone, since the registry knows which file the hive was loaded from. KEY passes the
// same check as in run_load, so each name that load accepts can be given here.
int run_unload(const Args& args) {
  if (wants_help(args)) return std::fputs(kUnloadHelp, stdout), 0;
  Parsed p;
  if (int rc = parse("unload", args, 1, false, p)) return rc;
  KeyArg arg;
  if (int rc = parse_top_key(p.positional[0], arg)) return rc;
  // Fails for a key that is not the root of a loaded hive; fail_hive then words the code.
  if (LONG rc = RegUnLoadKeyA(arg.root_key, arg.path.c_str()); rc != ERROR_SUCCESS) return fail_hive(rc);
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace ntreg
