/* fileops.c: file operations of the backup store shared by install, remove
   and the journal: comparing two files, joining paths, reserving HFX names,
   flushing, writing a backup copy whole, and deleting a backup directory. */
#include "fileops.h"

#include <string.h>

#define COMPARE_BLOCK (64 * 1024)

static BYTE CompareA[COMPARE_BLOCK];
static BYTE CompareB[COMPARE_BLOCK];

BOOL IsMissingError(DWORD error)
{
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

BOOL JoinPath(char *out, const char *dir, const char *name)
{
  const char *separator = EndsWithSeparator(dir) ? "" : "\\";
  int length = snprintf(out, HF_PATH_SIZE, "%s%s%s", dir, separator, name);
  if (length < 0 || length >= HF_PATH_SIZE) {
    char shown[MAX_PATH * 2];
    snprintf(shown, sizeof(shown), "%s%s%s", dir, separator, name);
    ShowMessage(MSG_PATH_TOO_LONG, shown, HF_PATH_SIZE - 1);
    out[0] = '\0';
    return FALSE;
  }
  return TRUE;
}

BOOL JoinQuietly(char *out, const char *dir, const char *name)
{
  size_t dirLength = strlen(dir), nameLength = strlen(name);
  if (dirLength + 1 + nameLength >= HF_PATH_SIZE)
    return FALSE;
  memcpy(out, dir, dirLength);
  out[dirLength] = '\\';
  memcpy(out + dirLength + 1, name, nameLength + 1);
  return TRUE;
}

/* True when the two files hold the same bytes; *error is the code of a
   failed open or read (then the answer is unknown), else NO_ERROR. */
BOOL SameFileBytes(const char *a, const char *b, DWORD *error)
{
  BOOL same = FALSE;
  HANDLE fa = CreateFileA(a, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                          OPEN_EXISTING, 0, NULL);
  HANDLE fb = CreateFileA(b, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                          OPEN_EXISTING, 0, NULL);
  *error = NO_ERROR;
  if (fa == INVALID_HANDLE_VALUE || fb == INVALID_HANDLE_VALUE)
    *error = GetLastError();
  if (fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE) {
    for (;;) {
      DWORD gotA = 0, gotB = 0;
      if (!ReadFile(fa, CompareA, COMPARE_BLOCK, &gotA, NULL) || !ReadFile(fb, CompareB, COMPARE_BLOCK, &gotB, NULL)) {
        *error = GetLastError();
        break;
      }
      if (gotA != gotB || memcmp(CompareA, CompareB, gotA) != 0)
        break;
      if (gotA == 0) {
        same = TRUE;
        break;
      }
    }
  }
  if (fa != INVALID_HANDLE_VALUE)
    CloseHandle(fa);
  if (fb != INVALID_HANDLE_VALUE)
    CloseHandle(fb);
  return same;
}

/* Reserves an HFX temporary name in `dir`: the placeholder the system creates
   is deleted at once. *placeholder stays TRUE when it could not be deleted. */
BOOL ReserveTempName(const char *dir, char *temp, BOOL *placeholder)
{
  *placeholder = FALSE;
  if (GetTempFileNameA(dir, HF_TEMP_PREFIX, 0, temp) == 0) {
    temp[0] = '\0';
    return FALSE;
  }
  *placeholder = !DeleteFileA(temp);
  return TRUE;
}

static BOOL FlushPath(const char *path, DWORD flags)
{
  BOOL ok;
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, flags, NULL);
  if (handle == INVALID_HANDLE_VALUE)
    return FALSE;
  ok = FlushFileBuffers(handle);
  if (!CloseHandle(handle))
    ok = FALSE;
  return ok;
}

BOOL FlushDirectory(const char *dir)
{
  return FlushPath(dir, FILE_FLAG_BACKUP_SEMANTICS);
}

BOOL FlushFile(const char *path)
{
  return FlushPath(path, 0);
}

BOOL CopyToBackup(const char *target, const char *backup, BOOL flushDirectory)
{
  char dir[HF_PATH_SIZE], name[HF_PATH_SIZE], scratch[HF_PATH_SIZE];
  DWORD error;
  SplitPath(backup, dir, name);
  if (!JoinQuietly(scratch, dir, HF_SCRATCH_NAME)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  if (!CopyFileA(target, scratch, FALSE))
    return FALSE;
  /* The copy keeps the target's attributes; a read-only copy could be
     neither flushed nor replaced by a later reinstall. */
  if (SetFileAttributesA(scratch, FILE_ATTRIBUTE_NORMAL) && FlushFile(scratch) &&
      MoveFileExA(scratch, backup, MOVEFILE_REPLACE_EXISTING) && (!flushDirectory || FlushDirectory(dir)))
    return TRUE;
  error = GetLastError();
  DeleteFileA(scratch);
  SetLastError(error);
  return FALSE;
}

/* What cannot be deleted now (in use, or refused for the moment) is
   registered for deletion at the next restart; `deleted` says whether it
   went already. */
static void DeleteLater(const char *path, BOOL deleted)
{
  if (!deleted && !IsMissingError(GetLastError()))
    MoveFileExA(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
}

BOOL DeleteDirectoryTree(const char *path)
{
  BOOL whole = TRUE;
  char dir[HF_PATH_SIZE];
  char pattern[HF_PATH_SIZE];
  char upper[HF_PATH_SIZE];
  char folded[MAX_PATH];
  WIN32_FIND_DATAA entry;
  HANDLE find;

  CopyField(dir, sizeof(dir), path);
  if (!TranslatePath(path, dir) || !JoinPath(pattern, dir, "*"))
    return FALSE;
  CopyField(upper, sizeof(upper), pattern);
  UpperCaseLetters(upper);
  /* ".." is resolved before the test: HOTFIX\..\.. is not below HOTFIX. */
  if (!FoldName(dir, folded, sizeof(folded)) || FindPart(folded, "\\HOTFIX") == NULL || FindPart(upper, "\\HOTFIX") == NULL) {
    ShowMessage(MSG_BAD_TREE, upper);
    ExitProcess(HF_EXIT_FAIL);
  }

  find = FindFirstFileA(upper, &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      char child[HF_PATH_SIZE];
      if (strcmp(entry.cFileName, ".") == 0 || strcmp(entry.cFileName, "..") == 0)
        continue;
      if (!JoinPath(child, dir, entry.cFileName)) {
        whole = FALSE;
        continue;
      }
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        /* A link is removed as a link; what it points to is never entered. */
        if (!RemoveDirectoryA(child))
          DeleteLater(child, DeleteFileA(child));
      } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!DeleteDirectoryTree(child))
          whole = FALSE;
      } else {
        DeleteLater(child, DeleteFileA(child));
      }
    } while (FindNextFileA(find, &entry));
    if (GetLastError() != ERROR_NO_MORE_FILES)
      whole = FALSE;
    FindClose(find);
  } else if (!IsMissingError(GetLastError())) {
    whole = FALSE;
  }
  /* A directory whose every entry went, or goes at the next restart, goes
     with them; one that was not seen whole stays. */
  if (!RemoveDirectoryA(dir) && whole)
    DeleteLater(dir, FALSE);
  return TRUE;
}
