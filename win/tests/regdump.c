/* regdump KEY: every key and value below HKLM\KEY (KEY given as HKLM\...),
   printed as the Linux platform's `ntreg query KEY /s` prints them: the key
   path on a line of its own, then "    name    TYPE    data" per value.
   Reads the values itself instead of through Wine's reg.exe, whose display
   of zero-length strings is unreliable. Exit code 1 when the key is missing. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Takes an explicit length, so the text needs no terminator and none is written. A length of 0
   makes the conversion return 0, and nothing is printed. */
static void PrintUtf8(const WCHAR *text, int length) {
  char out[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, out, sizeof(out), NULL, NULL);
  fwrite(out, 1, n > 0 ? (size_t)n : 0, stdout);
}

static const char *TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_QWORD: return "REG_QWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_NONE: return "REG_NONE";
    default: return "REG_UNKNOWN";
  }
}

static void PrintData(DWORD type, const BYTE *data, DWORD size) {
  const WCHAR *text = (const WCHAR *)data;
  DWORD chars = size / sizeof(WCHAR), i;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    /* Stored strings may lack a terminator, so the scan stops at the first NUL or at the end of
       the data, whichever comes first. */
    for (i = 0; i < chars && text[i] != 0; ++i) {}
    PrintUtf8(text, (int)i);
    return;
  }
  /* Trailing NULs are dropped and inner ones shown as a literal \0: the units a,0,b,0,0 print as
     a\0b. */
  if (type == REG_MULTI_SZ) {
    while (chars > 0 && text[chars - 1] == 0) --chars;
    for (i = 0; i < chars; ++i) {
      if (text[i] == 0) fputs("\\0", stdout);
      else PrintUtf8(text + i, 1);
    }
    return;
  }
  if ((type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) && size == 4) {
    /* Bytes 01 00 00 00 give 0x1 as REG_DWORD but 0x1000000 as big-endian. The cast keeps the top
       byte's shift out of the sign bit. */
    DWORD v = type == REG_DWORD ? (DWORD)(data[0] | data[1] << 8 | data[2] << 16 | (DWORD)data[3] << 24)
                                : (DWORD)(data[3] | data[2] << 8 | data[1] << 16 | (DWORD)data[0] << 24);
    printf("0x%lx", (unsigned long)v);
    return;
  }
  if (type == REG_QWORD && size == 8) {
    unsigned long long v = 0;
    /* Runs from the last byte down because the lowest byte is stored first; testing before the
       decrement lets the unsigned index stop at 0. */
    for (i = 8; i-- > 0;) v = v << 8 | data[i];
    printf("0x%llx", v);
    return;
  }
  /* Other types end up here as plain hex, as do numbers whose size doesn't match their type. */
  for (i = 0; i < size; ++i) printf("%02X", data[i]);
}

static void Dump(HKEY key, const WCHAR *path) {
  /* Static, so all recursion levels share one buffer. This works because a key's values are all
     printed before any child is visited. */
  static BYTE data[65536];
  WCHAR name[16384], sub[32768];
  DWORD at, nameLength, size, type;
  fputs("\n", stdout);
  PrintUtf8(path, lstrlenW(path));
  fputs("\n", stdout);
  for (at = 0;; ++at) {
    /* Both lengths are overwritten by each call, so they must be reset to full capacity every
       time. */
    nameLength = sizeof(name) / sizeof(name[0]);
    size = sizeof(data);
    if (RegEnumValueW(key, at, name, &nameLength, NULL, &type, data, &size) != ERROR_SUCCESS) break;
    fputs("    ", stdout);
    if (nameLength == 0) fputs("(Default)", stdout);
    else PrintUtf8(name, (int)nameLength);
    printf("    %s    ", TypeName(type));
    PrintData(type, data, size);
    fputs("\n", stdout);
  }
  for (at = 0;; ++at) {
    HKEY child;
    nameLength = sizeof(name) / sizeof(name[0]);
    if (RegEnumKeyExW(key, at, name, &nameLength, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    /* A subkey that cannot be opened is skipped along with everything below it, and its siblings
       still follow. */
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    lstrcpyW(sub, path);
    lstrcatW(sub, L"\\");
    lstrcatW(sub, name);
    Dump(child, sub);
    RegCloseKey(child);
  }
}

int wmain(int argc, WCHAR **argv) {
  HKEY key;
  const WCHAR *path;
  WCHAR display[32768];
  if (argc != 2 || _wcsnicmp(argv[1], L"HKLM\\", 5) != 0) {
    fputs("usage: regdump HKLM\\KEY\n", stderr);
    return 2;
  }
  path = argv[1] + 5;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  /* The heading spells out the root: HKLM\Software is printed as HKEY_LOCAL_MACHINE\Software. */
  lstrcpyW(display, L"HKEY_LOCAL_MACHINE\\");
  lstrcatW(display, path);
  Dump(key, display);
  RegCloseKey(key);
  return 0;
}
