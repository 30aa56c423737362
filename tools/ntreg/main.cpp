// ntreg: reads and changes the registry of the emulated NT machine, with the
// arguments of the Windows reg command. Runs with the caller's token, so
// writes below HKLM need Administrators.
#include <cstdio>
#include <string>

#include "ntreg.h"
#include "sys/debug.h"
#include "sys/machine.h"
#include "sys/text.h"

namespace {

// Picks the entry of kCommands whose name equals the first argument, ignoring ASCII case, and runs
// its function with the arguments after the name; what that function returns becomes the exit
// status. General help goes to standard output with status 0, while a missing or unknown command
// prints the same text to standard error with status 1. The table feeds both the lookup and the
// list that usage prints, so one new row serves both.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(const ntreg::Args& args);
};

const Command kCommands[] = {
    {"query", "show a key's values and subkeys", ntreg::run_query},
    {"add", "create a key or set a value", ntreg::run_add},
    {"delete", "delete a key with its subkeys, or values", ntreg::run_delete},
    {"export", "write a key and everything below it to a .reg file", ntreg::run_export},
    {"import", "apply a .reg file (Version 5.00 or REGEDIT4)", ntreg::run_import},
    {"save", "save a key and everything below it to a hive file", ntreg::run_save},
    {"restore", "replace a key's content with a hive file's", ntreg::run_restore},
    {"load", "load a hive file as a key below HKLM or HKU", ntreg::run_load},
    {"unload", "write a loaded hive to its file and remove it", ntreg::run_unload},
};

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: ntreg COMMAND [ARGUMENTS]\n"
               "Reads and changes the registry of the emulated NT machine in NT_ROOT\n"
               "(default: $XDG_DATA_HOME/veltra-nt/default), or of another computer of\n"
               "NT_NETWORK named as \\\\COMPUTER\\HKLM\\...\n\nCommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out, "\n\"ntreg COMMAND --help\" describes a command. Exit status: 0 success, 1 failure.\n");
}

}  // namespace

int main(int argc, char** argv) {
  nt::read_debug_settings();
  if (argc < 2) {
    usage(stderr);
    return 1;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "/?" || name == "help") {
    usage(stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (!nt::ascii_iequals(name, c.name)) continue;
    // With nothing after the command name argc is 2, so both ends are argv + 2 and the vector is
    // empty.
    ntreg::Args args(argv + 2, argv + argc);
    // wants_help is asked first so that a command's help prints without a usable machine. After a
    // failed check the command's function does not run.
    if (!ntreg::wants_help(args) && nt::machine::check() != ERROR_SUCCESS) return 1;
    return c.run(args);
  }
  std::fprintf(stderr, "ERROR: Unknown command \"%s\".\n", name.c_str());
  usage(stderr);
  return 1;
}
