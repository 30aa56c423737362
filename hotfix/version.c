/* version.c: the operating system version, build and service pack of the
   computer whose archive is open, and the line that names them. */
#include "hotfix.h"

#include <string.h>

char SystemVersion[HF_SYSTEXT_SIZE];
char SystemBuild[HF_SYSTEXT_SIZE];
char SystemServicePack[HF_SYSTEXT_SIZE];

/* Stores text cut to the 19 characters of a system text. */
static void StoreSystemText(char *field, const char *text)
{
  size_t length = strlen(text);
  if (length >= HF_SYSTEXT_SIZE)
    length = HF_SYSTEXT_SIZE - 1;
  memcpy(field, text, length);
  field[length] = '\0';
}

/* Reads a string value of at most `size` bytes into text (size + 1 bytes);
   the text ends right after the stored bytes. */
static BOOL QueryText(HKEY key, const char *name, char *text, DWORD size)
{
  DWORD type = 0;
  DWORD length = size;
  if (RegQueryValueExA(key, name, NULL, &type, (LPBYTE)text, &length) != ERROR_SUCCESS)
    return FALSE;
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    return FALSE;
  text[length < size ? length : size] = '\0';
  return TRUE;
}

BOOL ProbeSystemVersion(HKEY root)
{
  HKEY key;
  char text[81];
  char build[41];
  BYTE data[80];
  DWORD type = 0;
  DWORD size = sizeof(data);

  if (RegOpenKeyExA(root, HF_ARCHIVE_PARENT, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return FALSE;

  /* Service pack: a text, or a number whose low byte is a letter revision.
     Any other type (REG_EXPAND_SZ included) is no service pack text. */
  text[0] = '\0';
  if (RegQueryValueExA(key, "CSDVersion", NULL, &type, data, &size) == ERROR_SUCCESS) {
    if (type == REG_SZ) {
      memcpy(text, data, size);
      text[size] = '\0';
    } else if (type == REG_DWORD && size == sizeof(DWORD)) {
      DWORD value;
      memcpy(&value, data, sizeof(value));
      snprintf(text, sizeof(text), "%d", (int)((value >> 8) & 0xFF));
      if ((value & 0xFF) != 0)
        snprintf(text + strlen(text), sizeof(text) - strlen(text), "%c.", (char)(64 + (value & 0xFF)));
    }
  }
  StoreSystemText(SystemServicePack, text);

  /* Build: CurrentBuildNumber, else the middle number of a dotted CurrentBuild. */
  if (!QueryText(key, "CurrentBuildNumber", build, 40)) {
    if (QueryText(key, "CurrentBuild", build, 40)) {
      char *first = strchr(build, '.');
      char *last = first != NULL ? strrchr(first + 1, '.') : NULL;
      if (first != NULL && last != NULL) {
        *last = '\0';
        memmove(build, first + 1, strlen(first + 1) + 1);
      } else {
        strcpy(build, "???.");
      }
    } else {
      strcpy(build, "???.");
    }
  }
  StoreSystemText(SystemBuild, build);

  if (!QueryText(key, "CurrentVersion", text, 40))
    text[0] = '\0';
  StoreSystemText(SystemVersion, text);

  RegCloseKey(key);
  return TRUE;
}

void PrintVersionLine(const char *computer)
{
  char local[MAX_COMPUTERNAME_LENGTH + 1];
  if (computer == NULL || computer[0] == '\0') {
    DWORD size = sizeof(local);
    if (!GetComputerNameA(local, &size))
      local[0] = '\0';
    computer = local;
  }
  printf("\n%s is %s version %s, build %s,", computer, "Windows NT", SystemVersion, SystemBuild);
  printf(" %s\n", SystemServicePack[0] != '\0' ? SystemServicePack : "No Service Pack");
}

const char *GetSystemBuild(void)
{
  return SystemBuild;
}

const char *GetSystemServicePack(void)
{
  return SystemServicePack;
}
