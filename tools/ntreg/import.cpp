// ntreg import FILE
#include <cstdio>

#include "ntreg.h"
#include "regfile.h"
#include "sys/errors.h"

namespace ntreg {
namespace {

// Reads the named host file whole, turns its bytes into UTF-8 text with regfile::decode and that
// text into a list of changes with regfile::parse, then hands the list to apply_changes in one
// call. The registry is not touched until the last line has parsed, so an error near the end of a
// file costs nothing. A failure at any of these stages returns early through fail with status 1.
const char kHelp[] =
    "Usage: ntreg import FILE\n"
    "\n"
    "Applies a registry file to the local registry. It reads both formats that\n"
    "\"ntreg export\" writes: \"Windows Registry Editor Version 5.00\" (UTF-16LE\n"
    "with a byte-order mark, or UTF-8; strings in hex(N): are UTF-16LE bytes)\n"
    "and REGEDIT4 (8-bit text of the ANSI code page; strings in hex(1):, hex(2):\n"
    "and hex(7): are 8-bit text too).\n"
    "\n"
    "[KEY] creates a key, [-KEY] deletes it with its subkeys, \"NAME\"=DATA and\n"
    "@=DATA set values, \"NAME\"=- deletes one. The whole file is one change: a\n"
    "malformed file is refused with its line number, and a refused write (for\n"
    "example without Administrators) leaves the registry as it was.\n";

}  // namespace

int run_import(const Args& args) {
  if (wants_help(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.size() != 1 || args[0].empty()) return syntax_error("import", "FILE is needed.");
  std::string bytes;
  if (DWORD rc = nt::read_host_file(args[0], bytes); rc != ERROR_SUCCESS)
    return fail("Cannot open " + args[0] + ": " + system_text(rc));
  std::vector<nt::registry::Change> changes;
  regfile::ParseError error;
  std::string decoded;
  // parse runs on decoded text alone, so the || stops after a failed decode. Both fill the same
  // error, which gives the message one form for either stage.
  if (!regfile::decode(bytes, decoded, error) || !regfile::parse(decoded, changes, error))
    return fail(args[0] + ", line " + std::to_string(error.line) + ": " + error.reason + ". Nothing was imported.");
  nt::registry::BatchResult result = nt::registry::apply_changes(changes);
  if (result.code != ERROR_SUCCESS) {
    // failed is an index into the list just passed in, so changes must stay as it was until here.
    // A change on a root itself has an empty path and shows no backslash.
    const nt::registry::Change& c = changes[result.failed];
    return fail(error_text(result.code) + " (" + c.root + (c.path.empty() ? "" : "\\" + c.path) +
                "). Nothing was imported.");
  }
  std::printf("The operation completed successfully.\n");
  return 0;
}

}  // namespace ntreg
