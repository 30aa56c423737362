/* msgtext MODULE ITEM...: for each ITEM, CODE or CODE,INSERT (CODE decimal,
   or hexadecimal with 0x), a line "[CODE]" and the text FormatMessage gives
   for CODE from the message table of MODULE, loaded as data as an event
   viewer reads a message library; "(no text)" when there is none. Without
   an insert, %1 and the like stay as written. Exit code 1 when MODULE does
   not load. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char **argv) {
  HMODULE module;
  int i;
  if (argc < 3) {
    fprintf(stderr, "usage: msgtext MODULE CODE[,INSERT]...\n");
    return 2;
  }
  module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (module == NULL) {
    printf("LoadLibraryEx failed: %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  for (i = 2; i < argc; ++i) {
    char item[256];
    char *insert;
    const char *inserts[1];
    DWORD code, flags, length;
    LPSTR text = NULL;
    lstrcpynA(item, argv[i], sizeof(item));
    insert = strchr(item, ',');
    if (insert != NULL) *insert++ = '\0';
    inserts[0] = insert;
    code = (DWORD)strtoul(item, NULL, 0);
    flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    flags |= insert != NULL ? FORMAT_MESSAGE_ARGUMENT_ARRAY : FORMAT_MESSAGE_IGNORE_INSERTS;
    length = FormatMessageA(flags, module, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), (LPSTR)&text, 0,
                            insert != NULL ? (va_list *)inserts : NULL);
    printf("[%s]\n", item);
    if (length == 0) {
      puts("(no text)");
      continue;
    }
    fwrite(text, 1, length, stdout);
    LocalFree(text);
  }
  FreeLibrary(module);
  return 0;
}
