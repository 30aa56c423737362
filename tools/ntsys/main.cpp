// ntsys: creates and inspects the emulated NT machine. One row per command;
// each command lives in its own file.
#include <cstdio>
#include <cstring>
#include <string>

#include "ntsys.h"

namespace ntsys {
// Picks the command named by the first argument from a table and hands it the remaining arguments;
// its return value becomes the exit code. The run functions are declared here by hand, so their
// signatures must stay in step with the definitions and with Command::run. Requested help goes to
// standard output with 0, while a missing or unknown command prints the usage on standard error
// with 1.
int run_init(const Args& args);
int run_restart(const Args& args);
int run_info(const Args& args);
int run_drive(const Args& args);
int run_disk(const Args& args);
int run_port(const Args& args);
int run_message(const Args& args);
}  // namespace ntsys

namespace {

const ntsys::Command kCommands[] = {
    {"init", "create a new machine (its computer name, version, code pages)", ntsys::run_init},
    {"info", "show what the machine is", ntsys::run_info},
    {"drive", "map a drive letter and set its free-space cap", ntsys::run_drive},
    {"disk", "attach a disk image as a physical drive", ntsys::run_disk},
    {"port", "attach a tty device as a COM port", ntsys::run_port},
    {"message", "print the text of a message or status code", ntsys::run_message},
    {"restart", "carry out the file operations pending until the next restart", ntsys::run_restart},
};

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: ntsys COMMAND [ARGUMENTS]\n"
               "Creates and inspects the emulated NT machine in the directory NT_ROOT names\n"
               "(default: $XDG_DATA_HOME/veltra-nt/default).\n\nCommands:\n");
  for (const ntsys::Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out, "\n\"ntsys COMMAND --help\" describes a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 1;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    usage(stdout);
    return 0;
  }
  // Names must match exactly, case included. argv + 2 leaves out the program and the command name,
  // so a command without arguments gets an empty list.
  for (const ntsys::Command& c : kCommands)
    if (name == c.name) return c.run(ntsys::Args(argv + 2, argv + argc));
  std::fprintf(stderr, "ntsys: unknown command \"%s\".\n", name.c_str());
  usage(stderr);
  return 1;
}
