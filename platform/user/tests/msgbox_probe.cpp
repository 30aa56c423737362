// Shows one message box as a program would: msgbox_probe TYPE CAPTION TEXT [W].
// The exit code is the answer; a failure prints the last error on stdout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text.h"
#include "windows.h"

int main(int argc, char** argv) {
  if (argc < 4) return 100;
  UINT type = static_cast<UINT>(std::strtoul(argv[1], nullptr, 0));
  const char* caption = std::strcmp(argv[2], "(null)") == 0 ? nullptr : argv[2];
  int answer;
  if (argc > 4 && std::strcmp(argv[4], "W") == 0) {
    std::u16string text = nt::to_utf16(argv[3]);
    std::u16string title = caption ? nt::to_utf16(caption) : u"";
    answer = MessageBoxW(nullptr, nt::as_wchar(text.c_str()), caption ? nt::as_wchar(title.c_str()) : nullptr, type);
  } else {
    answer = MessageBoxA(nullptr, argv[3], caption, type);
  }
  if (answer == 0) std::printf("%lu", static_cast<unsigned long>(GetLastError()));
  return answer;
}
