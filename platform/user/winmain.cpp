// The entry point of a window program: main() builds WinMain's arguments
// (the module handle and the command line after the program name) and ends
// with its result.
#include <string>

#include "process/command_line.h"
#include "resource/modules.h"
#include "windows.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += nt::process::quote_argument(argv[i]);
  }
  HINSTANCE instance = nt::resource::builtin_handle(nt::resource::Builtin::program);
  return WinMain(instance, nullptr, command_line.data(), SW_SHOWDEFAULT);
}
