/* renamelog.c: clears the system's pending file renames of every entry that
   hotfix did not make itself, and logs what it deleted to hfx_rlog.txt in
   the current directory. */
#include "hotfix.h"

#include <string.h>

#define RENAME_NAME_SIZE 256 /* value names of up to 255 characters */
#define RENAME_DATA_SIZE 256 /* data of up to 256 bytes */

static const char *const TypeNames[] = {
  NULL,
  "REG_SZ",
  "REG_EXPAND_SZ",
  "REG_BINARY",
  "REG_DWORD",
  "REG_DWORD_xxx_ENDIAN",
  "REG_LINK",
  "REG_MULTI_SZ",
  "REG_RESOURCE_LIST",
  "REG_FULL_RESOURCE_DESCRIPTOR",
  "REG_RESOURCE_REQUIREMENTS_LIST",
};

/* Entries hotfix makes itself: the delayed deletions of its HFX temporary files. */
static BOOL IsOwnEntry(const char *name)
{
  return FindPart(name, "HFX") != NULL && FindPart(name, "tmp") != NULL;
}

static void LogEntry(FILE *log, const char *name, DWORD type, const BYTE *data, DWORD size)
{
  /* The data is written as text up to its first NUL, never past the bytes read. */
  char text[RENAME_DATA_SIZE + 1];
  DWORD length = 0;
  while (length < size && data[length] != 0)
    length++;
  memcpy(text, data, length);
  text[length] = '\0';

  if (type >= 1 && type < sizeof(TypeNames) / sizeof(TypeNames[0]))
    WriteMessage(log, MSG_LOG_ENTRY, name, TypeNames[type], text);
  else
    WriteMessage(log, MSG_LOG_ENTRY_NUM, name, (int)type, text);
}

void CleanPendingRenames(HFFIX *fix)
{
  HKEY key = NULL;
  FILE *log;
  LONG status;
  DWORD index = 0;

  status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, HF_RENAME_KEY, 0, KEY_ALL_ACCESS, &key);
  if (status != ERROR_SUCCESS) {
    ShowMessage(MSG_RENAME_KEY, (int)status);
    return;
  }
  log = fopen(HF_RENAME_LOG, "w");
  if (log == NULL) {
    ShowMessage(MSG_RENAME_LOG, HF_RENAME_LOG);
    RegCloseKey(key);
    return;
  }

  WriteMessage(log, MSG_LOG_HOTFIX, fix->Name);
  WriteMessage(log, MSG_LOG_HEADER,
               "\n  HKEY_LOCAL_MACHINE\n    \\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations\n");

  for (;;) {
    char name[RENAME_NAME_SIZE];
    BYTE data[RENAME_DATA_SIZE];
    DWORD nameSize = sizeof(name);
    DWORD dataSize = sizeof(data);
    DWORD type = 0;

    /* Also a name or data that does not fit ends the walk: that value and
       every later one stay. */
    status = RegEnumValueA(key, index, name, &nameSize, NULL, &type, data, &dataSize);
    if (status != ERROR_SUCCESS)
      break;
    if (IsOwnEntry(name)) {
      index++;
      continue;
    }
    status = RegDeleteValueA(key, name);
    if (status != ERROR_SUCCESS) {
      ShowMessage(MSG_RENAME_DELETE, name, (int)status);
      index++;
      continue;
    }
    /* The next value has moved into this index. */
    LogEntry(log, name, type, data, dataSize);
  }

  fclose(log);
  RegCloseKey(key);
}
