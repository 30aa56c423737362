// Windows command lines: splitting them into arguments as the C runtime of
// Windows programs does, and finding the host program a name stands for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace nt::process {

// The program name (first token: quotes delimit it, backslashes are literal)
// and the arguments (2n backslashes before a quote give n and toggle quoting,
// 2n+1 give n and a literal quote, "" inside quotes is a literal quote).
std::vector<std::string> split_command_line(std::string_view line);

// One argument written so that split_command_line gives it back unchanged:
// as it is when it needs no quotes, else quoted with its backslashes and
// quotes escaped.
std::string quote_argument(std::string_view arg);

struct Program {
  std::vector<std::string> argv;  // host program (argv[0]) and its fixed arguments
  bool uses_terminal = false;     // an editor: runs in the foreground with the terminal
};

// What a Windows program name stands for on this machine:
//  - "notepad" (any case, with or without .exe or a directory): the user's
//    editor, VISUAL, then EDITOR, then the [programs] setting "notepad",
//    then nano or vi from PATH;
//  - other names: the machine setting [programs] NAME = host program;
//  - a Windows path to an existing executable file on the machine.
// 0 or a Win32 error code (ERROR_FILE_NOT_FOUND).
DWORD find_program(const std::string& name, Program& out);

// An argument that is a Windows path (X:\..., X:/...) becomes the host path
// of the machine's drive; anything else is passed unchanged.
std::string host_argument(const std::string& arg);

}  // namespace nt::process
