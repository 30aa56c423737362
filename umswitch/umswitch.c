/* umswitch: queries, enables or disables the switch that lets User Manager
   accept long server names on this server, and reports the state in one
   line. Everything, help included, goes to standard error. */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "parse_args.h"
#include "umswitch_res.h"

#define SWITCH_KEY L"SOFTWARE\\Veltra\\Compatibility"
#define SWITCH_VALUE L"UsrMgrAllowLongServerNames"

#define MESSAGE_CHARS 2048  /* the system message buffer */
#define STRING_CHARS 256    /* a string of the string table */
#define FORMATTED_CHARS 512 /* its formatted form */

/* The switches of the option table; the parser stores 1 in those given. */
static int QuerySwitch;
static int EnableSwitch;
static int DisableSwitch;
static int HelpSwitch;

static ARGTOKEN OptionTable[] = {
    {L"/q", 0, AK_SWITCH, 2, &QuerySwitch},
    {L"/enable", 0, AK_SWITCH, 2, &EnableSwitch},
    {L"/disable", 0, AK_SWITCH, 2, &DisableSwitch},
    {L"/?", 0, AK_SWITCH, 2, &HelpSwitch},
    {NULL, 0, 0, 0, NULL},
};

static WCHAR MessageBuffer[MESSAGE_CHARS];
static HMODULE NtdllModule;

/* Writes 16-bit text to standard error as UTF-8. */
static void PutText(const WCHAR *text) {
  static char utf8[MESSAGE_CHARS * 3 + 1];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
  if (n > 0) fputs(utf8, stderr);
}

static void PutSystemError(DWORD code, DWORD count, const WCHAR **inserts);

static void PutMessage(UINT id, ...) {
  WCHAR format[STRING_CHARS];
  char format8[STRING_CHARS * 3 + 1];
  char text[FORMATTED_CHARS * 3 + 1];
  va_list args;

  if (!LoadStringW(NULL, id, format, STRING_CHARS)) {
    DWORD error = GetLastError();
    /* %ld of the 32-bit long: codes with the high bit set print negative. */
    fprintf(stderr, "{ErrorMessage(): LoadString failed, Error %ld, (0x%08X)}\n", (long)(LONG)error, (unsigned)error);
    PutSystemError(error, 0, NULL);
    return;
  }
  /* The strings carry no directives of their own; the arguments are
     formatted as the wide sprintf would, and the result is written as it
     is, never used as a format again. */
  if (WideCharToMultiByte(CP_UTF8, 0, format, -1, format8, (int)sizeof format8, NULL, NULL) <= 0) return;
  va_start(args, id);
  vsnprintf(text, sizeof text, format8, args);
  va_end(args);
  fputs(text, stderr);
}

/* Insert references of a message: every '%' with a digit from 1 to 9 counts
   one ("%%" is skipped). The array built from this must also reach the
   highest insert number used, so a text like "%3" or "%12" never reads past
   the inserts. */
static DWORD CountInserts(const WCHAR *text, DWORD *highest) {
  DWORD count = 0;
  *highest = 0;
  while (*text) {
    if (text[0] == L'%' && text[1] == L'%') {
      text += 2;
    } else if (text[0] == L'%' && text[1] >= L'1' && text[1] <= L'9') {
      DWORD number = (DWORD)(text[1] - L'0');
      if (text[2] >= L'0' && text[2] <= L'9') number = number * 10 + (DWORD)(text[2] - L'0');
      if (number > *highest) *highest = number;
      count++;
      text += 2;
    } else {
      text++;
    }
  }
  return count;
}

static void HexText(DWORD value, WCHAR *out) {
  static const WCHAR digits[] = L"0123456789abcdef";
  WCHAR reversed[9];
  int n = 0, i;
  do {
    reversed[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value);
  for (i = 0; i < n; i++) out[i] = reversed[n - 1 - i];
  out[n] = 0;
}

/* Fills MessageBuffer with the system's text for code: the system tables
   first, then the table of the module NTDLL, else message 317 naming the
   code. Gives the text's length, or 0. */
static DWORD FormatSystemText(DWORD code, const WCHAR *defaultInsert, DWORD count, const WCHAR **inserts) {
  DWORD source = 0;
  LPCVOID module = NULL;
  MessageBuffer[0] = 0;

  if (code != ERROR_MR_MID_NOT_FOUND) {
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0, MessageBuffer,
                       MESSAGE_CHARS, NULL)) {
      source = FORMAT_MESSAGE_FROM_SYSTEM;
    } else {
      if (!NtdllModule) NtdllModule = GetModuleHandleA("NTDLL");
      if (NtdllModule && FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, NtdllModule,
                                        code, 0, MessageBuffer, MESSAGE_CHARS, NULL)) {
        source = FORMAT_MESSAGE_FROM_HMODULE;
        module = NtdllModule;
      }
    }
  }

  if (source) {
    DWORD highest;
    DWORD needed = CountInserts(MessageBuffer, &highest);
    DWORD length;
    if (highest > needed) needed = highest;
    if (needed > count) {
      DWORD_PTR *all = (DWORD_PTR *)HeapAlloc(GetProcessHeap(), 0, needed * sizeof(DWORD_PTR));
      DWORD i;
      if (!all) return (DWORD)lstrlenW(MessageBuffer); /* the text with its insert marks */
      for (i = 0; i < needed; i++) all[i] = (DWORD_PTR)(i < count ? inserts[i] : defaultInsert);
      length = FormatMessageW(source | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, code, 0, MessageBuffer, MESSAGE_CHARS,
                              (va_list *)all);
      HeapFree(GetProcessHeap(), 0, all);
    } else {
      length = FormatMessageW(source | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, code, 0, MessageBuffer, MESSAGE_CHARS,
                              (va_list *)inserts);
    }
    return length;
  }

  {
    WCHAR hex[9];
    DWORD_PTR args[2];
    HexText(code, hex);
    args[0] = (DWORD_PTR)hex;
    args[1] = (DWORD_PTR)L"System";
    return FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, NULL, ERROR_MR_MID_NOT_FOUND, 0,
                          MessageBuffer, MESSAGE_CHARS, (va_list *)args);
  }
}

static void PutSystemError(DWORD code, DWORD count, const WCHAR **inserts) {
  FormatSystemText(code, L" ", count, inserts);
  fprintf(stderr, "Error [%u]: ", (unsigned)code);
  PutText(MessageBuffer);
}

static void PrintUsage(BOOL withError) {
  if (withError) PutMessage(IDS_INVALID_PARAMETERS);
  PutMessage(IDS_USAGE_TITLE);
  PutMessage(IDS_USAGE_QUERY);
  PutMessage(IDS_USAGE_ENABLE);
  PutMessage(IDS_USAGE_DISABLE);
  PutMessage(IDS_USAGE_HELP);
}

/* 1 when the value exists and is not 0; a missing key or value reads as 0. */
static int QueryAllowSwitch(void) {
  HKEY key;
  DWORD value = 0, size = sizeof value, type;
  LONG status;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SWITCH_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  status = RegQueryValueExW(key, SWITCH_VALUE, NULL, &type, (LPBYTE)&value, &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && value != 0;
}

/* 1 when the value was written. The key is opened, never created. */
static int SetAllowSwitch(DWORD value) {
  HKEY key;
  LONG status;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SWITCH_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
  status = RegSetValueExW(key, SWITCH_VALUE, 0, REG_DWORD, (const BYTE *)&value, sizeof value);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

/* Splits the command line at spaces into at most `most` words; tabs and
   quotation marks are plain characters, except that a program name in
   quotation marks (a path with spaces) stays one word, as Windows reads it. */
static LONG SplitCommandLine(WCHAR *line, WCHAR **words, LONG most) {
  LONG n = 0;
  WCHAR *p = line;
  while (*p == L' ') p++;
  if (*p == L'"' && most > 0) {
    WCHAR *close = p + 1;
    while (*close && *close != L'"') close++;
    if (*close == L'"') {
      words[n++] = p;
      p = close + 1;
      while (*p && *p != L' ') p++;
      if (*p) *p++ = 0;
    }
  }
  while (n < most) {
    while (*p == L' ') p++;
    if (!*p) break;
    words[n++] = p;
    while (*p && *p != L' ') p++;
    if (*p) *p++ = 0;
  }
  words[n] = NULL;
  return n;
}

/* Carries out the parsed command line; the result is the exit code. */
static int Run(WCHAR **words, LONG count) {
  /* The program's name is dropped; only the words found are passed on. */
  USHORT result = parse_arguments(count > 0 ? count - 1 : 0, words + 1, OptionTable, 0);

  if (HelpSwitch) {
    PrintUsage(FALSE);
    return 0;
  }
  if (result == 0) {
    int written = 0;
    if (DisableSwitch) {
      written = SetAllowSwitch(0);
    } else if (EnableSwitch) {
      written = SetAllowSwitch(1);
    }
    if (QuerySwitch || written) {
      PutMessage(QueryAllowSwitch() ? IDS_STATE_ENABLED : IDS_STATE_DISABLED);
    } else {
      PutMessage(IDS_ACCESS_DENIED);
    }
    return 0;
  }
  if (result & PR_NO_ARGUMENTS) {
    PrintUsage(FALSE);
    return 0;
  }
  PrintUsage(TRUE);
  return 1;
}

int main(int argc, char **argv) {
  HANDLE heap = GetProcessHeap();
  const WCHAR *commandLine = GetCommandLineW();
  WCHAR **words;
  WCHAR *line;
  int exitCode = 1;
  (void)argv;

  words = (WCHAR **)HeapAlloc(heap, 0, ((size_t)argc + 1) * sizeof(WCHAR *));
  line = words && commandLine ? (WCHAR *)HeapAlloc(heap, 0, ((size_t)lstrlenW(commandLine) + 1) * sizeof(WCHAR)) : NULL;
  if (!words || !line) {
    PutMessage(IDS_ERROR_MEMORY);
  } else {
    lstrcpyW(line, commandLine);
    exitCode = Run(words, SplitCommandLine(line, words, argc));
  }
  if (line) HeapFree(heap, 0, line);
  if (words) HeapFree(heap, 0, words);
  return exitCode;
}
