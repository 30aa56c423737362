/* msgtext MODULE CODE [INSERT...]: the text FormatMessage gives for CODE
   (decimal, or hexadecimal with 0x) from the message table of MODULE,
   loaded as data, as an event viewer reads a message library. Without
   inserts, %1 and the like stay as written. Exit code 1 with the system's
   error number when there is no such text. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char **argv) {
  HMODULE module;
  DWORD code, flags, length;
  LPSTR text = NULL;
  if (argc < 3) {
    fprintf(stderr, "usage: msgtext MODULE CODE [INSERT...]\n");
    return 2;
  }
  module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (module == NULL) {
    printf("LoadLibraryEx failed: %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  code = (DWORD)strtoul(argv[2], NULL, 0);
  flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  flags |= argc > 3 ? FORMAT_MESSAGE_ARGUMENT_ARRAY : FORMAT_MESSAGE_IGNORE_INSERTS;
  length = FormatMessageA(flags, module, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), (LPSTR)&text, 0,
                          argc > 3 ? (va_list *)(argv + 3) : NULL);
  if (length == 0) {
    printf("FormatMessage failed: %lu\n", (unsigned long)GetLastError());
    FreeLibrary(module);
    return 1;
  }
  fwrite(text, 1, length, stdout);
  LocalFree(text);
  FreeLibrary(module);
  return 0;
}
