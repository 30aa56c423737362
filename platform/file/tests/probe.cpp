// A small Win32 program for the tests: runs each argument as one call and
// prints the outcome, so the tests can drive the platform as a program does.
//   get:NAME  set:NAME=VALUE  unset:NAME  expand:TEXT  computer  cmdline
//   copy:SRC|DST  attr:PATH  cwd
#include <stdio.h>
#include <string.h>

#include <windows.h>

// Arguments run in order within one process, so "set:A=1 get:A" shows the value just set. An
// unknown argument prints nothing, and the exit code is 0 even when calls fail; the outcome is in
// the printed text.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    char buf[1024];
    if (strncmp(a, "get:", 4) == 0) {
      DWORD n = GetEnvironmentVariableA(a + 4, buf, sizeof buf);
      if (n) printf("%s=%s\n", a + 4, buf);
      else printf("%s not set (%lu)\n", a + 4, (unsigned long)GetLastError());
    } else if (strncmp(a, "set:", 4) == 0) {
      char name[256];
      // Splits at the first '=', so "set:A=b=c" sets A to "b=c". Without one the value is an empty
      // string, not the NULL that unset passes to remove the variable.
      const char* eq = strchr(a + 4, '=');
      size_t len = eq ? (size_t)(eq - (a + 4)) : strlen(a + 4);
      memcpy(name, a + 4, len);
      name[len] = 0;
      printf("set %s: %d\n", name, SetEnvironmentVariableA(name, eq ? eq + 1 : "") ? 1 : 0);
    } else if (strncmp(a, "unset:", 6) == 0) {
      printf("unset %s: %d\n", a + 6, SetEnvironmentVariableA(a + 6, NULL) ? 1 : 0);
    } else if (strncmp(a, "expand:", 7) == 0) {
      DWORD n = ExpandEnvironmentStringsA(a + 7, buf, sizeof buf);
      printf("%s (%lu)\n", buf, (unsigned long)n);
    } else if (strcmp(a, "computer") == 0) {
      // Goes in as the buffer's capacity and comes back as the name's length, which is what gets
      // printed.
      DWORD size = sizeof buf;
      if (GetComputerNameA(buf, &size)) printf("computer %s (%lu)\n", buf, (unsigned long)size);
      else printf("computer failed %lu\n", (unsigned long)GetLastError());
    } else if (strcmp(a, "cmdline") == 0) {
      printf("%s\n", GetCommandLineA());
    } else if (strncmp(a, "copy:", 5) == 0) {
      char src[512];
      // '|' cannot occur in a Windows file name, so it separates the two paths without ambiguity.
      // Without it both names are empty.
      const char* bar = strchr(a + 5, '|');
      size_t len = bar ? (size_t)(bar - (a + 5)) : 0;
      memcpy(src, a + 5, len);
      src[len] = 0;
      if (CopyFileA(src, bar ? bar + 1 : "", FALSE)) printf("copied\n");
      else printf("copy failed %lu\n", (unsigned long)GetLastError());
    } else if (strncmp(a, "attr:", 5) == 0) {
      DWORD attr = GetFileAttributesA(a + 5);
      // Compares the whole value, since the failure value has every attribute bit set.
      if (attr != INVALID_FILE_ATTRIBUTES) printf("attr %lx\n", (unsigned long)attr);
      else printf("attr failed %lu\n", (unsigned long)GetLastError());
    } else if (strcmp(a, "cwd") == 0) {
      GetCurrentDirectoryA(sizeof buf, buf);
      printf("cwd %s\n", buf);
    }
  }
  return 0;
}
