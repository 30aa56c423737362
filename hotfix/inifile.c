/* inifile.c: reads a hotfix's HOTFIX.INI (section HOTFIX) into an HFFIX.
   Values longer than their field are refused with a message and make the
   description unreadable; nothing is ever stored cut. */
#include "hotfix.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

/* Sizes both the section buffer in ReadDescription and the working copy in ParseFileLine, so a
   value taken from the section always fits the copy; change them together. */
#define INI_SECTION_SIZE 2048
#define INI_NAME "HOTFIX.INI"
#define IIS_KEY "SOFTWARE\\MICROSOFT\\INetStp"
#define IIS_VALUE_SIZE 256

/* Set when a FILE= line held a text longer than its field. */
static BOOL FileLineRefused;

/* Only key is folded, so name must be given in upper case. The explicit length lets a key be
   compared inside its line without cutting it at the "=". */
static BOOL KeyIs(const char *key, size_t length, const char *name)
{
  size_t i;
  if (strlen(name) != length)
    return FALSE;
  for (i = 0; i < length; i++)
    if (toupper((unsigned char)key[i]) != (unsigned char)name[i])
      return FALSE;
  return TRUE;
}

/* Because "=" separates like a blank, "/ALIAS=B.DLL" and "/ALIAS B.DLL" both yield two tokens. */
static BOOL IsSeparator(char c)
{
  return c == ' ' || c == '=' || c == '\r' || c == '\n';
}

/* Cuts the next token out of *cursor in place; NULL at the end. */
static char *NextToken(char **cursor)
{
  char *p = *cursor;
  char *start;
  while (*p && IsSeparator(*p))
    p++;
  if (*p == '\0') {
    *cursor = p;
    return NULL;
  }
  start = p;
  while (*p && !IsSeparator(*p))
    p++;
  /* Steps over a separator but never over the final NUL, so a further call finds the end again and
     returns NULL instead of reading past the buffer. */
  if (*p)
    *p++ = '\0';
  *cursor = p;
  return start;
}

/* A decimal number as the C library's atol reads it, kept to 32 bits. */
static LONG ReadNumber(const char *text)
{
  /* Unsigned arithmetic makes an overflow wrap instead of being undefined: "4294967297" gives 1.
     The first non-digit ends the number, and text without digits gives 0. */
  DWORD value = 0;
  BOOL negative = FALSE;
  if (*text == '+' || *text == '-')
    negative = *text++ == '-';
  while (isdigit((unsigned char)*text))
    value = value * 10 + (DWORD)(*text++ - '0');
  /* For "-5", 0 - 5 wraps to 4294967291, which as a LONG is -5. */
  return (LONG)(negative ? 0u - value : value);
}

/* Splits a private copy of value into tokens and fills file from them. The record must have been
   through InitFile, since flags are only added to it. After a bad qualifier the loop goes on, so
   one pass reports the other errors of the line too; on FALSE the record may be partly filled and
   is to be discarded. */
BOOL ParseFileLine(HFFILE *file, const char *value)
{
  char work[INI_SECTION_SIZE];
  char path[HF_PATH_SIZE];
  char *cursor = work;
  char *token;
  BOOL valid = TRUE;
  BOOL named = FALSE;

  if (value[0] == '/')
    return FALSE;
  if (!CopyField(work, sizeof(work), value)) {
    ShowMessage(MSG_INI_TOO_LONG, "FILE", INI_NAME, (int)sizeof(work) - 1);
    FileLineRefused = TRUE;
    return FALSE;
  }

  while ((token = NextToken(&cursor)) != NULL) {
    if (token[0] == '/') {
      const char *q = token + 1;
      size_t length = strlen(q);
      if (KeyIs(q, length, "NEW")) {
        file->Flags |= HFF_NEW;
      } else if (KeyIs(q, length, "REQ")) {
        file->Flags |= HFF_REQ;
      } else if (KeyIs(q, length, "NOTREQ")) {
        /* This qualifier sets no flag of its own; it is only checked against the flags gathered so
           far. */
        if (file->Flags & HFF_NEW) {
          ShowMessage(MSG_NEW_NOTREQ);
          valid = FALSE;
        } else if (file->Flags & HFF_REQ) {
          ShowMessage(MSG_REQ_NOTREQ);
          valid = FALSE;
        }
      } else if (KeyIs(q, length, "ALIAS")) {
        /* Taking the argument through the shared cursor consumes it, so the main loop does not see
           it as a second file name. */
        char *alias = NextToken(&cursor);
        if (alias == NULL) {
          ShowMessage(MSG_NO_ALIAS);
          valid = FALSE;
        } else if (!CopyField(file->Alias, sizeof(file->Alias), alias)) {
          ShowMessage(MSG_INI_TOO_LONG, "/ALIAS", INI_NAME, (int)sizeof(file->Alias) - 1);
          FileLineRefused = TRUE;
          valid = FALSE;
        } else {
          file->Flags |= HFF_ALIAS;
        }
      } else if (KeyIs(q, length, "OLDDATE")) {
        char *date = NextToken(&cursor);
        if (date == NULL) {
          ShowMessage(MSG_NO_OLDDATE);
          valid = FALSE;
        } else {
          file->OldDate = ReadNumber(date);
          file->Flags |= HFF_OLDDATE;
        }
      }
      /* Any other qualifier is ignored. */
    } else if (named) {
      ShowMessage(MSG_TWO_NAMES, file->Name, token);
    } else {
      named = TRUE;
      if (!TranslatePath(token, path)) {
        /* The path buffer is larger than the Name field: a translated path of 79 characters is
           stored, one of 80 to 131 is refused here. */
        valid = FALSE;
      } else if (!CopyField(file->Name, sizeof(file->Name), path)) {
        ShowMessage(MSG_PATH_TOO_LONG, path, (int)sizeof(file->Name) - 1);
        /* The return value alone cannot tell a malformed line from an over-long one; this flag
           makes ReadDescription fail the whole description. */
        FileLineRefused = TRUE;
        valid = FALSE;
      }
    }
  }
  return valid;
}

/* Needs Archive.RootKey to be open already; without it the answer is FALSE, as if IIS were absent.
   On success the install path is left in this process's environment as IISRoot. */
BOOL RequireIis(void)
{
  HKEY key = NULL;
  char path[IIS_VALUE_SIZE + 1];
  DWORD size = IIS_VALUE_SIZE;
  DWORD type = 0;
  LONG status;

  if (Archive.RootKey == NULL)
    return FALSE;
  if (RegOpenKeyExA(Archive.RootKey, IIS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return FALSE;
  status = RegQueryValueExA(key, "InstallPath", NULL, &type, (BYTE *)path, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS)
    return FALSE;
  /* Registry strings may be stored without a NUL. The buffer has one byte more than the size
     offered to the query, so even a full 256-byte value can be terminated at index 256. */
  path[size < IIS_VALUE_SIZE ? size : IIS_VALUE_SIZE] = '\0';
  SetEnvironmentVariableA("IISRoot", path);
  return TRUE;
}

/* Stores a single-valued key; a value longer than its field is refused. */
static BOOL StoreValue(char *field, size_t size, const char *key, const char *value, const char *iniPath)
{
  if (CopyField(field, size, value))
    return TRUE;
  ShowMessage(MSG_INI_TOO_LONG, key, iniPath, (int)size - 1);
  return FALSE;
}

/* Loads the section into a buffer and sorts its lines into fix by key. On FALSE, files and
   replaced names already added stay in fix, so the caller still has to release them. */
BOOL ReadDescription(HFFIX *fix, const char *sourceDir)
{
  char iniPath[MAX_PATH];
  char current[MAX_PATH];
  size_t dirLength;
  char *section;
  char *line;
  DWORD length;
  BOOL haveName = FALSE, haveDescription = FALSE, haveFile = FALSE;
  BOOL refused = FALSE;

  if (sourceDir == NULL || sourceDir[0] == '\0') {
    DWORD got = GetCurrentDirectoryA(sizeof(current), current);
    if (got == 0) {
      ShowSystemError(GetLastError());
      return FALSE;
    }
    /* With too small a buffer the call returns the size it needs, and current holds no usable
       path. */
    if (got >= sizeof(current)) {
      ShowSystemError(ERROR_FILENAME_EXCED_RANGE);
      return FALSE;
    }
    sourceDir = current;
  }
  dirLength = strlen(sourceDir);
  /* Always reserves room for a separator: 248 + 1 + 10 characters make 259, which fits with the
     NUL, so 248 is the limit reported. */
  if (dirLength + 1 + strlen(INI_NAME) >= sizeof(iniPath)) {
    ShowMessage(MSG_PATH_TOO_LONG, sourceDir, (int)(sizeof(iniPath) - 2 - strlen(INI_NAME)));
    return FALSE;
  }
  memcpy(iniPath, sourceDir, dirLength);
  if (!EndsWithSeparator(sourceDir))
    iniPath[dirLength++] = '\\';
  memcpy(iniPath + dirLength, INI_NAME, strlen(INI_NAME) + 1);

  section = (char *)HfAlloc(INI_SECTION_SIZE);
  if (section == NULL) {
    ShowMessage(MSG_PROFILE_BUFFER);
    return FALSE;
  }
  /* The flag is static, so a refusal from an earlier read would otherwise fail this one. */
  FileLineRefused = FALSE;

  length = GetPrivateProfileSectionA("HOTFIX", section, INI_SECTION_SIZE, iniPath);
  if (length == 0) {
    ShowMessage(MSG_READ_SECTION, iniPath);
  } else {
    /* The section arrives as consecutive NUL-terminated lines, closed by an empty one. */
    for (line = section; *line; line += strlen(line) + 1) {
      /* The first "=" ends the key; later ones, as in "/ALIAS=", stay in the value. A line without
         one gets an empty value. */
      char *equals = strchr(line, '=');
      size_t keyLength = equals ? (size_t)(equals - line) : strlen(line);
      char *value = equals ? equals + 1 : line + keyLength;

      if (KeyIs(line, keyLength, "HOTFIXNAME")) {
        if (StoreValue(fix->Name, sizeof(fix->Name), "HOTFIXNAME", value, iniPath)) {
          UpperCaseLetters(fix->Name);
          haveName = TRUE;
        } else {
          refused = TRUE;
        }
      } else if (KeyIs(line, keyLength, "DESCRIPTION")) {
        if (StoreValue(fix->Description, sizeof(fix->Description), "DESCRIPTION", value, iniPath))
          haveDescription = TRUE;
        else
          refused = TRUE;
      } else if (KeyIs(line, keyLength, "FILE")) {
        HFFILE *file = (HFFILE *)HfAlloc(sizeof(HFFILE));
        if (file == NULL) {
          ShowMessage(MSG_ALLOC_HFFILE);
          HfFree(section);
          return FALSE;
        }
        InitFile(file);
        /* A rejected line loses only its own record here, and reading continues. After AddFile
           succeeds the record belongs to fix and must not be freed. */
        if (!ParseFileLine(file, value)) {
          HfFree(file);
        } else if (!AddFile(fix, file)) {
          HfFree(file);
          ShowMessage(MSG_ALLOC_HFFILE);
          HfFree(section);
          return FALSE;
        } else {
          haveFile = TRUE;
        }
      } else if (KeyIs(line, keyLength, "BUILD")) {
        /* Accumulates with |= so that a later good value cannot erase an earlier refusal, and
           every over-long value gets its message. */
        refused |= !StoreValue(fix->Build, sizeof(fix->Build), "BUILD", value, iniPath);
      } else if (KeyIs(line, keyLength, "SERVICEPACK")) {
        refused |= !StoreValue(fix->ServicePack, sizeof(fix->ServicePack), "SERVICEPACK", value, iniPath);
      } else if (KeyIs(line, keyLength, "REPLACES")) {
        char *copy;
        if (strlen(value) >= HF_NAME_SIZE) {
          ShowMessage(MSG_INI_TOO_LONG, "REPLACES", iniPath, HF_NAME_SIZE - 1);
          refused = TRUE;
        } else if ((copy = HfStrDup(value)) == NULL || !AddReplaces(fix, copy)) {
          HfFree(copy);
          ShowMessage(MSG_NO_MEMORY);
          HfFree(section);
          return FALSE;
        }
      } else if (KeyIs(line, keyLength, "REQUIRES")) {
        UpperCaseLetters(value);
        if (strcmp(value, "IIS") == 0) {
          if (!RequireIis()) {
            ShowMessage(MSG_NEEDS_IIS);
            HfFree(section);
            return FALSE;
          }
        } else {
          /* An unknown requirement is reported but does not stop the read. */
          ShowMessage(MSG_REQUIRES_UNKNOWN, value);
        }
      } else if (KeyIs(line, keyLength, "FIXRENAMEREG")) {
        if (strcmp(value, "1") == 0)
          fix->FixRenameReg = 1;
      }
    }
  }
  HfFree(section);

  /* Tested before the missing keys, since a refused value has already been reported and would
     otherwise be called missing too. */
  if (refused || FileLineRefused)
    return FALSE;
  if (!haveName || !haveDescription || !haveFile) {
    /* Names one missing key only, FILE first. An unreadable section ends here as well, with all
       three flags still FALSE. */
    ShowMessage(MSG_MISSING_KEY, !haveFile ? "FILE" : !haveDescription ? "DESCRIPTION" : "HOTFIXNAME", iniPath);
    return FALSE;
  }
  return TRUE;
}
