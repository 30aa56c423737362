// The entry point of a window program: main() builds WinMain's arguments
// (the module handle and the command line after the program name) and ends
// with its result.
#include <string>

#include "resource/modules.h"
#include "windows.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i > 1) command_line += ' ';
    bool quote = arg.empty() || arg.find_first_of(" \t\"") != std::string::npos;
    if (!quote) {
      command_line += arg;
      continue;
    }
    // Quoted as Windows' command-line splitting reads it back.
    command_line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') command_line.append(backslashes * 2 + 1, '\\');
      else command_line.append(backslashes, '\\');
      backslashes = 0;
      command_line += c;
    }
    command_line.append(backslashes * 2, '\\');
    command_line += '"';
  }
  HINSTANCE instance = nt::resource::builtin_handle(nt::resource::Builtin::program);
  return WinMain(instance, nullptr, command_line.data(), SW_SHOWDEFAULT);
}
