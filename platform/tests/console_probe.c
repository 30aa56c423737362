/* A console program for the console tests: each argument is one step.
     out:HEX   writes these bytes to standard output
     err:HEX   writes these bytes to standard error
     flush     flushes standard output
     cp:N      SetConsoleOutputCP(N)
     getcp     prints GetConsoleOutputCP()
     cmdline   prints GetCommandLineA()
     hex:TEXT  prints the bytes of TEXT as main() received them, in hex */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

static void put_hex(FILE* f, const char* hex) {
  while (hex[0] && hex[1]) {
    char pair[3] = {hex[0], hex[1], 0};
    fputc((int)strtoul(pair, NULL, 16), f);
    hex += 2;
  }
}

int main(int argc, char** argv) {
  int i;
  for (i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (strncmp(a, "out:", 4) == 0) {
      put_hex(stdout, a + 4);
    } else if (strncmp(a, "err:", 4) == 0) {
      put_hex(stderr, a + 4);
    } else if (strcmp(a, "flush") == 0) {
      fflush(stdout);
    } else if (strncmp(a, "cp:", 3) == 0) {
      printf("cp %d\n", SetConsoleOutputCP((UINT)strtoul(a + 3, NULL, 10)) ? 1 : 0);
    } else if (strcmp(a, "cmdline") == 0) {
      printf("%s\n", GetCommandLineA());
    } else if (strcmp(a, "getcp") == 0) {
      printf("getcp %u\n", GetConsoleOutputCP());
    } else if (strncmp(a, "hex:", 4) == 0) {
      const unsigned char* p;
      for (p = (const unsigned char*)a + 4; *p; ++p) printf("%02x", *p);
      printf("\n");
    }
  }
  return 0;
}
