/* install.c: /INSTALL and the backup store.

   An install reads HOTFIX.INI, checks that the hotfix fits the system, gives
   it a numbered backup directory below %SystemRoot%\HOTFIX, copies every file
   it replaces there, moves the old file aside under an HFX temporary name that
   the system deletes at the next restart, copies the new file in and records
   the hotfix in the archive. A failure after files were touched puts back the
   files this run replaced. */
#include "hotfix.h"
#include "journal.h"

#include <ctype.h>
#include <string.h>
#include <time.h>

#define BACKUP_ROOT "%SystemRoot%\\HOTFIX"
#define TEMP_PREFIX "HFX"
#define KERNEL_NAME "\\NTOSKRNL.EXE"
#define MP_KERNEL_NAME "\\NTKRNLMP.EXE"
#define DRIVES 26
#define COMPARE_BLOCK (64 * 1024)

/* HOTFIX.INI holds at most 2048 bytes of section text, so a hotfix has far
   fewer files than this. */
#define MAX_TRACKED 1024

/* State of the one install of this process run. */
static char FailedFile[HF_FILE_SIZE];  /* Name of the file InstallFiles stopped at */
static HFFILE *Replaced[MAX_TRACKED];  /* files this run moved aside or wrote over */
static DWORD ReplacedCount;
static HFFILE *Kept[MAX_TRACKED];      /* reinstall: the system already holds the hotfix's version */
static DWORD KeptCount;
static HFFILE *BackedUp[MAX_TRACKED];  /* files whose backup copy this run made */
static DWORD BackedUpCount;
static HFFILE *Present[MAX_TRACKED];   /* files whose target exists on the system */
static DWORD PresentCount;
static HFFILE *Carried[MAX_TRACKED];   /* reinstall: earlier files the new description no longer lists */
static DWORD CarriedCount;
static BOOL WasArchived;               /* the hotfix was in the archive before this run */
static BYTE CompareA[COMPARE_BLOCK];
static BYTE CompareB[COMPARE_BLOCK];

/* ---- small helpers -------------------------------------------------------- */

static BOOL Track(HFFILE **set, DWORD *count, HFFILE *file)
{
  DWORD i;
  for (i = 0; i < *count; i++)
    if (set[i] == file)
      return TRUE;
  if (*count >= MAX_TRACKED)
    return FALSE;
  set[(*count)++] = file;
  return TRUE;
}

static BOOL IsTracked(HFFILE *const *set, DWORD count, const HFFILE *file)
{
  DWORD i;
  for (i = 0; i < count; i++)
    if (set[i] == file)
      return TRUE;
  return FALSE;
}

static int CompareNoCase(const char *a, const char *b)
{
  for (;; a++, b++) {
    int ca = toupper((unsigned char)*a);
    int cb = toupper((unsigned char)*b);
    if (ca != cb || ca == 0)
      return ca - cb;
  }
}

/* dir + "\" + name into a path buffer; refused (with a message) when too long. */
static BOOL JoinPath(char *out, const char *dir, const char *name)
{
  size_t dirLength = strlen(dir);
  const char *separator = (dirLength > 0 && dir[dirLength - 1] == '\\') ? "" : "\\";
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

/* On a multiprocessor system the hotfix's NTKRNLMP.EXE becomes NTOSKRNL.EXE. */
static void SubstituteKernel(char *newFile, const char *target)
{
  size_t length = strlen(newFile);
  size_t tail = strlen(KERNEL_NAME);
  if (length >= tail && CompareNoCase(newFile + length - tail, KERNEL_NAME) == 0 && IsMultiprocessorKernel(target))
    memcpy(newFile + length - tail, MP_KERNEL_NAME, tail);
}

/* Counter index of the drive a target lies on; -1 when it has no drive letter. */
static int DriveIndex(const char *target)
{
  char full[MAX_PATH];
  DWORD length;
  if (isalpha((unsigned char)target[0]) && target[1] == ':')
    return toupper((unsigned char)target[0]) - 'A';
  length = GetFullPathNameA(target, sizeof(full), full, NULL);
  if (length != 0 && length < sizeof(full) && isalpha((unsigned char)full[0]) && full[1] == ':')
    return toupper((unsigned char)full[0]) - 'A';
  return -1;
}

static BOOL OpenedSize(HANDLE file, ULONGLONG *size)
{
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
    return FALSE;
  *size = ((ULONGLONG)high << 32) | low;
  return TRUE;
}

static BOOL ValidDate(DWORD date)
{
  return date != 0 && date != (DWORD)-1;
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
static BOOL ReserveTempName(const char *dir, char *temp, BOOL *placeholder)
{
  *placeholder = FALSE;
  if (GetTempFileNameA(dir, TEMP_PREFIX, 0, temp) == 0) {
    temp[0] = '\0';
    return FALSE;
  }
  *placeholder = !DeleteFileA(temp);
  return TRUE;
}

static BOOL IsMissing(DWORD error)
{
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

/* An open or read of `path` that failed with `error` although the file is
   there: a missing file, or a directory where a file was named (a FILE line
   without a name), is not unreadable. */
static BOOL Unreadable(const char *path, DWORD error)
{
  DWORD attributes;
  if (error == NO_ERROR || IsMissing(error))
    return FALSE;
  attributes = GetFileAttributesA(path);
  return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

/* ---- checks --------------------------------------------------------------- */

/* TRUE only when the archive positively has no entry of that name (a walk
   that ends early must not make an installed hotfix look new). */
static BOOL EntryIsAbsent(const char *name)
{
  HKEY key;
  LONG status;
  if (Archive.ArchiveKey == NULL)
    return FALSE;
  status = RegOpenKeyExA(Archive.ArchiveKey, name, 0, KEY_READ, &key);
  if (status == ERROR_SUCCESS)
    RegCloseKey(key);
  return status == ERROR_FILE_NOT_FOUND;
}

/* A reinstall over a file that already is the hotfix's own version keeps the
   earlier install's backup copy and old link date for it. */
static BOOL KeepEarlierBackup(HFFILE *file, HFFIX *earlier, const char *newFile, const char *target, DWORD newDate,
                              DWORD oldDate, BOOL sameSize, DWORD *recordedOld)
{
  HFFILE *entry;
  BOOL own;
  DWORD error = NO_ERROR;
  for (entry = FirstFile(earlier); entry != NULL; entry = NextFile(earlier))
    if (CompareNoCase(entry->Name, file->Name) == 0 && !(entry->Flags & HFF_SKIP))
      break;
  if (entry == NULL)
    return TRUE;
  if (ValidDate(newDate) || ValidDate(oldDate))
    own = ValidDate(newDate) && newDate == oldDate;
  else
    own = newDate == 0 && oldDate == 0 && sameSize && SameFileBytes(newFile, target, &error);
  /* Not knowing would mean copying the hotfix's version over the original's backup. */
  if (error != NO_ERROR) {
    ShowSystemError(error);
    return FALSE;
  }
  if (own && Track(Kept, &KeptCount, file))
    *recordedOld = entry->OldLinkDate;
  return TRUE;
}

static BOOL HasControlCharacter(const char *text)
{
  for (; *text; text++)
    if ((unsigned char)*text < 0x20 || *text == 0x7F)
      return TRUE;
  return FALSE;
}

/* Examines one file (step 7 of the checks); FALSE when it stops the install. */
static BOOL ExamineFile(HFFILE *file, const char *source, HFFIX *earlier, ULONGLONG *need)
{
  char dir[HF_PATH_SIZE], name[HF_PATH_SIZE], newFile[HF_PATH_SIZE], target[HF_PATH_SIZE];
  DWORD newDate, oldDate = 0, dateError, openError;
  ULONGLONG newSize = 0, oldSize = 0;
  HANDLE handle;
  BOOL ok = TRUE;
  int drive;
  char *p;

  SplitPath(file->Name, dir, name);
  for (p = name; *p; p++)
    *p = (char)toupper((unsigned char)*p);
  if (!JoinPath(newFile, source, name))
    return FALSE;
  if (!TranslatePath(file->Name, target))
    return FALSE;
  SubstituteKernel(newFile, target);

  if (name[0] == '\0' || HasControlCharacter(file->Name)) {
    /* A name no file can have is in no source directory: the file is
       missing from it, and named, since the system's own text would not. */
    ShowMessage(MSG_NO_NEW_FILE, newFile);
    if (file->Flags & HFF_REQ)
      ok = FALSE;
    else
      file->Flags |= HFF_SKIP;
    file->OldLinkDate = 0;
    file->NewLinkDate = (DWORD)-1;
    return ok;
  }

  /* A date that could not be read would be recorded as the file's identity. */
  newDate = ReadLinkDate(newFile, &dateError);
  if (Unreadable(newFile, dateError)) {
    ShowSystemError(dateError);
    ok = FALSE;
  }
  handle = CreateFileA(newFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  openError = handle == INVALID_HANDLE_VALUE ? GetLastError() : NO_ERROR;
  if (Unreadable(newFile, openError)) {
    /* Present but unreadable is not "missing": skipping it would be a guess. */
    ShowSystemError(openError);
    ok = FALSE;
  } else if (handle == INVALID_HANDLE_VALUE) {
    if (file->Flags & HFF_REQ) {
      ShowMessage(MSG_NO_NEW_FILE, newFile);
      ok = FALSE;
    } else {
      file->Flags |= HFF_SKIP;
    }
  } else {
    if (!OpenedSize(handle, &newSize)) {
      ShowSystemError(GetLastError());
      ok = FALSE;
    }
    CloseHandle(handle);
    drive = DriveIndex(target);
    if (drive >= 0)
      need[drive] += newSize;

    handle = CreateFileA(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, 0, NULL);
    openError = handle == INVALID_HANDLE_VALUE ? GetLastError() : NO_ERROR;
    if (Unreadable(target, openError)) {
      /* A file that exists but cannot be opened must not be taken as new. */
      ShowSystemError(openError);
      ok = FALSE;
    } else if (handle == INVALID_HANDLE_VALUE) {
      if (file->Flags & HFF_REQ) {
        ShowMessage(MSG_NO_SYSTEM_FILE, target);
        ok = FALSE;
      } else if (!(file->Flags & HFF_NEW)) {
        file->Flags |= HFF_SKIP;
      }
    } else {
      if (!OpenedSize(handle, &oldSize)) {
        ShowSystemError(GetLastError());
        ok = FALSE;
      }
      CloseHandle(handle);
      if (drive >= 0)
        need[drive] += oldSize;
      oldDate = ReadLinkDate(target, &dateError);
      if (dateError != NO_ERROR) {
        ShowSystemError(dateError);
        ok = FALSE;
      }
      if (ValidDate(newDate) && ValidDate(oldDate) && newDate < oldDate) {
        ShowMessage(MSG_OLDER_FILE);
        ok = FALSE;
      }
      if (!Track(Present, &PresentCount, file))
        ok = FALSE;
      if (earlier != NULL && ok &&
          !KeepEarlierBackup(file, earlier, newFile, target, newDate, oldDate, newSize == oldSize, &oldDate))
        ok = FALSE;
    }
  }
  file->OldLinkDate = oldDate;
  file->NewLinkDate = newDate;
  return ok;
}

/* Two files present on the system whose backup copies would have one name. */
static BOOL CheckSharedBackups(void)
{
  DWORD i, j;
  BOOL ok = TRUE;
  for (i = 0; i < PresentCount; i++) {
    char nameI[HF_PATH_SIZE];
    if (!FoldedFileName(Present[i]->Name, nameI, sizeof(nameI)))
      continue;
    for (j = i + 1; j < PresentCount; j++) {
      char nameJ[HF_PATH_SIZE];
      if (FoldedFileName(Present[j]->Name, nameJ, sizeof(nameJ)) && strcmp(nameI, nameJ) == 0) {
        ShowMessage(MSG_SHARED_BACKUP, Present[i]->Name, Present[j]->Name);
        ok = FALSE;
      }
    }
  }
  return ok;
}

static BOOL CheckDiskSpace(const ULONGLONG *need)
{
  int drive;
  BOOL ok = TRUE;
  for (drive = 0; drive < DRIVES; drive++) {
    char root[4];
    ULARGE_INTEGER available, total, free;
    if (need[drive] == 0)
      continue;
    root[0] = (char)('A' + drive);
    root[1] = ':';
    root[2] = '\\';
    root[3] = '\0';
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) {
      ShowSystemError(GetLastError());
      ok = FALSE;
      continue;
    }
    if (free.QuadPart < need[drive]) {
      ShowMessage(MSG_DISK_SPACE_64, (unsigned long long)need[drive], root, (unsigned long long)free.QuadPart, root);
      ok = FALSE;
    }
  }
  return ok;
}

/* A reinstall keeps the files of the earlier install that its description
   no longer lists: their entries are carried into the new record (so the
   archive keeps them and /R restores them) and their backup copies stay. */
static BOOL CarryUnlisted(HFFIX *fix, HFFIX *earlier)
{
  HFFILE *entry, *file;
  BOOL ok = TRUE;
  for (entry = FirstFile(earlier); entry != NULL; entry = NextFile(earlier)) {
    HFFILE *copy;
    char carriedName[HF_PATH_SIZE];
    BOOL listed = FALSE;
    for (file = FirstFile(fix); file != NULL; file = NextFile(fix))
      if (!IsTracked(Carried, CarriedCount, file) && SameTarget(file->Name, entry->Name))
        listed = TRUE;
    if (listed)
      continue;
    /* Its backup copy must not be overwritten by a file of the new list. */
    if (!(entry->Flags & HFF_SKIP) && FoldedFileName(entry->Name, carriedName, sizeof(carriedName))) {
      DWORD i;
      for (i = 0; i < PresentCount; i++) {
        char name[HF_PATH_SIZE];
        if (FoldedFileName(Present[i]->Name, name, sizeof(name)) && strcmp(name, carriedName) == 0) {
          ShowMessage(MSG_SHARED_BACKUP, entry->Name, Present[i]->Name);
          ok = FALSE;
        }
      }
    }
    copy = (HFFILE *)HfAlloc(sizeof(HFFILE));
    if (copy == NULL) {
      ShowMessage(MSG_NO_MEMORY);
      return FALSE;
    }
    *copy = *entry;
    if (!Track(Carried, &CarriedCount, copy) || !AddFile(fix, copy)) {
      HfFree(copy);
      ShowMessage(MSG_NO_MEMORY);
      return FALSE;
    }
  }
  return ok;
}

BOOL CheckInstall(HFFIX *fix, const char *sourceDir)
{
  HFFIX other;
  char root[HF_PATH_SIZE];
  char source[HF_PATH_SIZE];
  ULONGLONG need[DRIVES];
  BOOL ok = TRUE;
  BOOL reinstall = FALSE;
  BOOL createdDir = FALSE;
  BOOL haveEarlier = FALSE;
  HFFILE *file;

  memset(need, 0, sizeof(need));
  KeptCount = 0;
  CarriedCount = 0;
  PresentCount = 0;
  WasArchived = FALSE;
  InitFix(&other);

  /* 1: already installed? Only a "Replaced By" equal to our SERVICEPACK allows a reinstall. */
  WasArchived = !EntryIsAbsent(fix->Name);
  CopyField(other.Name, sizeof(other.Name), fix->Name);
  if (FindFix(&other)) {
    WasArchived = TRUE;
    if (strcmp(other.ReplacedBy, fix->ServicePack) == 0) {
      reinstall = TRUE;
    } else {
      ShowMessage(MSG_ALREADY_INSTALLED);
      ResetFix(&other);
      return FALSE;
    }
  } else if (WasArchived) {
    /* Installed, but its entry could not be read: going on as a new install
       would back up the hotfix's own files as the originals. */
    ShowMessage(MSG_LOCATE_FIX, fix->Name);
    ResetFix(&other);
    return FALSE;
  }
  ResetFix(&other);

  /* 2: the backup root. */
  if (!TranslatePath(BACKUP_ROOT, root)) {
    ok = FALSE;
  } else if (!CreateDirectoryA(root, NULL)) {
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      ShowSystemError(error);
      ok = FALSE;
    }
  }

  if (ok) {
    /* 3: refused when an installed hotfix replaces this one. */
    RestartWalk();
    while (ReadNextFix(&other)) {
      char *name;
      BOOL replaced = FALSE;
      for (name = FirstReplaces(&other); name != NULL; name = NextReplaces(&other))
        if (strcmp(name, fix->Name) == 0)
          replaced = TRUE;
      if (replaced) {
        ShowMessage(MSG_REPLACED_BY, other.Name);
        ok = FALSE;
        break;
      }
      ResetFix(&other);
    }
    ResetFix(&other);

    /* 4: the backup directory, reused by a reinstall. */
    if (ok && reinstall) {
      CopyField(other.Name, sizeof(other.Name), fix->Name);
      if (FindFix(&other) && !ArchiveReadFailed) {
        CopyField(fix->BackupDir, sizeof(fix->BackupDir), other.BackupDir);
        haveEarlier = TRUE;
      } else {
        ShowMessage(MSG_LOCATE_FIX, fix->Name);
        ok = FALSE;
      }
    } else if (ok) {
      int number;
      for (number = 1; number < 10000; number++) {
        char dir[HF_PATH_SIZE];
        char name[16];
        DWORD error;
        snprintf(name, sizeof(name), "HF%04d", number);
        if (!JoinPath(dir, root, name)) {
          ok = FALSE;
          break;
        }
        if (CreateDirectoryA(dir, NULL)) {
          CopyField(fix->BackupDir, sizeof(fix->BackupDir), dir);
          createdDir = TRUE;
          break;
        }
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
          ShowMessage(MSG_BACKUP_DIR, dir);
          ShowSystemError(error);
          ok = FALSE;
          break;
        }
      }
      if (ok && !createdDir) {
        ShowMessage(MSG_NO_BACKUP_NUMBER, root);
        ok = FALSE;
      }
    }
  }

  /* 5, 6: build and service pack. */
  if (fix->Build[0] != '\0' && strcmp(fix->Build, SystemBuild) != 0) {
    ShowMessage(MSG_BUILD_MISMATCH, fix->Build, SystemBuild);
    ok = FALSE;
  }
  if (fix->ServicePack[0] != '\0' && CompareNoCase(fix->ServicePack, SystemServicePack) != 0) {
    ShowMessage(MSG_SP_MISMATCH, fix->ServicePack, SystemServicePack);
    ok = FALSE;
  }

  /* 7: every file; one failure does not stop the examination of the others. */
  if (ok) {
    if (!TranslatePath(sourceDir, source)) {
      ok = FALSE;
    } else {
      for (file = FirstFile(fix); file != NULL; file = NextFile(fix))
        if (!ExamineFile(file, source, haveEarlier ? &other : NULL, need))
          ok = FALSE;
      if (!CheckSharedBackups())
        ok = FALSE;
      if (haveEarlier && !CarryUnlisted(fix, &other))
        ok = FALSE;
    }
  }

  /* 8: free space per drive. */
  if (ok)
    ok = CheckDiskSpace(need);

  /* 9: a backup directory made by this run goes again; a reused one stays. */
  if (!ok && createdDir)
    DeleteDirectoryTree(fix->BackupDir);
  ResetFix(&other);
  return ok;
}

/* ---- installing ----------------------------------------------------------- */

/* Step 4 of InstallFile: the backup copy of one file, flushed to disk (and
   its directory with it when `flushDirectory`). TRUE when it was made (*made)
   or there is nothing to back up; FALSE (reported) when a file on the system
   could not be saved. */
static BOOL BackUpFile(HFFILE *file, const char *target, const char *backup, DWORD attributes, DWORD attributeError,
                       BOOL flushDirectory, BOOL *made)
{
  DWORD error;
  *made = IsTracked(BackedUp, BackedUpCount, file);
  if (*made || IsTracked(Kept, KeptCount, file))
    return TRUE;
  if (JournalBackupCopy(target, backup, flushDirectory)) {
    *made = TRUE;
    return Track(BackedUp, &BackedUpCount, file);
  }
  /* A target that does not exist has nothing to back up. */
  error = GetLastError();
  if (!(file->Flags & HFF_REQ) && attributes == INVALID_FILE_ATTRIBUTES && IsMissing(attributeError) &&
      IsMissing(error))
    return TRUE;
  ShowMessage(MSG_BACKUP_COPY);
  ShowSystemError(error);
  return FALSE;
}

/* Every backup copy before the first file is replaced, each flushed, and
   their directory once: a full disk or a crash never finds a replaced file
   whose original is not saved, and the flushes do not wait on each other. */
static BOOL BackUpAll(HFFIX *fix)
{
  char target[HF_PATH_SIZE], dir[HF_PATH_SIZE], name[HF_PATH_SIZE], backupRoot[HF_PATH_SIZE], backup[HF_PATH_SIZE];
  HFFILE *file;
  BOOL made;
  if (!TranslatePath(fix->BackupDir, backupRoot))
    return FALSE;
  for (file = FirstFile(fix); file != NULL; file = NextFile(fix)) {
    DWORD attributes, attributeError;
    /* A reinstall leaves the files it no longer lists, and their copies, alone. */
    if ((file->Flags & HFF_SKIP) || IsTracked(Carried, CarriedCount, file))
      continue;
    if (!TranslatePath(file->Name, target)) {
      CopyField(FailedFile, sizeof(FailedFile), file->Name);
      return FALSE;
    }
    SplitPath(target, dir, name);
    attributes = GetFileAttributesA(target);
    attributeError = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : NO_ERROR;
    if (!JoinPath(backup, backupRoot, name) ||
        !BackUpFile(file, target, backup, attributes, attributeError, FALSE, &made)) {
      CopyField(FailedFile, sizeof(FailedFile), file->Name);
      return FALSE;
    }
  }
  if (BackedUpCount > 0 && !JournalFlushDirectory(backupRoot)) {
    ShowMessage(MSG_BACKUP_COPY);
    ShowSystemError(GetLastError());
    file = FirstFile(fix);
    CopyField(FailedFile, sizeof(FailedFile), file != NULL ? file->Name : "");
    return FALSE;
  }
  return TRUE;
}

BOOL InstallFile(HFFILE *file, const char *sourceDir, const char *backupDir)
{
  char target[HF_PATH_SIZE], dir[HF_PATH_SIZE], name[HF_PATH_SIZE];
  char source[HF_PATH_SIZE], backupRoot[HF_PATH_SIZE], newFile[HF_PATH_SIZE], backup[HF_PATH_SIZE];
  char temp[MAX_PATH];
  DWORD attributes, attributeError;
  BOOL haveTemp, placeholder, movedAside = FALSE;
  BOOL backedUp = FALSE;
  BOOL result = TRUE;

  if ((file->Flags & HFF_SKIP) || IsTracked(Carried, CarriedCount, file))
    return TRUE;
  if (!TranslatePath(file->Name, target) || !TranslatePath(sourceDir, source) ||
      !TranslatePath(backupDir, backupRoot))
    return FALSE;
  SplitPath(target, dir, name);
  if (!JoinPath(newFile, source, name) || !JoinPath(backup, backupRoot, name))
    return FALSE;

  haveTemp = ReserveTempName(dir, temp, &placeholder);
  attributes = GetFileAttributesA(target);
  attributeError = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : NO_ERROR;

  /* A file on the system is never replaced without its backup copy, flushed
     to disk (made already when InstallFiles runs). */
  if (!BackUpFile(file, target, backup, attributes, attributeError, TRUE, &backedUp)) {
    if (placeholder)
      DeleteFileA(temp);
    return FALSE;
  }

  if ((file->Flags & HFF_OLDDATE) && file->OldDate != (LONG)file->OldLinkDate) {
    file->NewLinkDate = file->OldLinkDate;
    if (placeholder)
      DeleteFileA(temp);
    return TRUE;
  }

  SubstituteKernel(newFile, target);

  if ((!IsTracked(Kept, KeptCount, file) && !Track(Replaced, &ReplacedCount, file)) ||
      !JournalFileStep(file, target, haveTemp ? temp : "", backedUp ? backup : "", attributes, newFile)) {
    if (placeholder)
      DeleteFileA(temp);
    return FALSE;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES && IsMissing(attributeError)) {
    /* Nothing to move aside. */
    if (file->Flags & HFF_REQ)
      result = FALSE;
  } else if (!haveTemp) {
    result = FALSE;
  } else if (MoveFileExA(target, temp, MOVEFILE_REPLACE_EXISTING)) {
    movedAside = TRUE;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND || (file->Flags & HFF_REQ)) {
    result = FALSE;
  }

  if (!CopyFileA(newFile, target, FALSE)) {
    result = FALSE;
    /* The file this run moved aside goes straight back to its place. */
    if (movedAside && MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING))
      movedAside = FALSE;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesA(target, attributes);

  if ((movedAside || placeholder) && !MoveFileExA(temp, NULL, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
    /* Not left behind for good: deleted now when it is not in use. */
    DeleteFileA(temp);
    if (file->Flags & HFF_REQ)
      result = FALSE;
  }
  return result;
}

BOOL InstallFiles(HFFIX *fix, const char *sourceDir)
{
  HFFILE *file;
  BOOL any = FALSE;
  FailedFile[0] = '\0';
  if (!BackUpAll(fix))
    return FALSE;
  for (file = FirstFile(fix); file != NULL; file = NextFile(fix)) {
    any = TRUE;
    if (!InstallFile(file, sourceDir, fix->BackupDir)) {
      CopyField(FailedFile, sizeof(FailedFile), file->Name);
      return FALSE;
    }
  }
  return any;
}

/* ---- undo and restore ----------------------------------------------------- */

BOOL RestoreFile(HFFILE *file, const char *backupDir)
{
  char target[HF_PATH_SIZE], dir[HF_PATH_SIZE], name[HF_PATH_SIZE];
  char backupRoot[HF_PATH_SIZE], backup[HF_PATH_SIZE];
  char temp[MAX_PATH];
  DWORD attributes;
  BOOL haveTemp, placeholder, movedAside = FALSE;

  if (!TranslatePath(file->Name, target) || !TranslatePath(backupDir, backupRoot))
    return FALSE;
  SplitPath(target, dir, name);
  if (!JoinPath(backup, backupRoot, name))
    return FALSE;

  attributes = GetFileAttributesA(target);
  haveTemp = ReserveTempName(dir, temp, &placeholder);

  if (haveTemp && MoveFileExA(target, temp, MOVEFILE_REPLACE_EXISTING)) {
    movedAside = TRUE;
  } else if (file->Flags & (HFF_NEW | HFF_REQ)) {
    if (placeholder)
      DeleteFileA(temp);
    return FALSE;
  }

  if (!CopyFileA(backup, target, FALSE) && (file->Flags & HFF_REQ)) {
    if (movedAside)
      MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING);
    else if (placeholder)
      DeleteFileA(temp);
    return FALSE;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesA(target, attributes);

  if ((movedAside || placeholder) && !MoveFileExA(temp, NULL, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(temp);
    return FALSE;
  }
  return TRUE;
}

BOOL UndoInstall(HFFIX *fix)
{
  char dir[HF_PATH_SIZE], pattern[HF_PATH_SIZE];
  WIN32_FIND_DATAA entry;
  HANDLE find;
  DWORD error;
  BOOL result = TRUE;

  if (fix->BackupDir[0] == '\0')
    return TRUE;
  if (!TranslatePath(fix->BackupDir, dir) || !JoinPath(pattern, dir, "*"))
    return FALSE;
  find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE)
    return TRUE;
  do {
    HFFILE *file;
    BOOL matched = FALSE;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      continue;
    for (file = FirstFile(fix); file != NULL; file = NextFile(fix)) {
      char target[HF_PATH_SIZE], name[HF_PATH_SIZE], copyName[HF_PATH_SIZE];
      if (!TranslatePath(file->Name, target))
        continue;
      /* The backup copy carries the file name as Windows resolves it. */
      if (!FoldedFileName(target, name, sizeof(name)) ||
          !FoldedFileName(entry.cFileName, copyName, sizeof(copyName)) || strcmp(name, copyName) != 0)
        continue;
      matched = TRUE;
      /* Only what this run replaced goes back: a reinstall's directory also
         holds the copies of the earlier install. */
      if (IsTracked(Replaced, ReplacedCount, file))
        RestoreFile(file, fix->BackupDir);
    }
    if (!matched) {
      ShowMessage(MSG_UNDO_NO_DEST, entry.cFileName);
      result = FALSE;
    }
  } while (FindNextFileA(find, &entry));
  error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    ShowMessage(MSG_UNDO_FAILED);
    ShowSystemError(error);
    return FALSE;
  }
  return result;
}

/* What cannot be deleted now (in use, or refused for the moment) is
   registered for deletion at the next restart; `deleted` says whether it
   went already. */
static void DeleteLater(const char *path, BOOL deleted)
{
  if (!deleted && !IsMissing(GetLastError()))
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
  char *p;

  CopyField(dir, sizeof(dir), path);
  if (!TranslatePath(path, dir) || !JoinPath(pattern, dir, "*"))
    return FALSE;
  CopyField(upper, sizeof(upper), pattern);
  for (p = upper; *p; p++)
    if (*p >= 'a' && *p <= 'z')
      *p = (char)(*p - 'a' + 'A');
  /* ".." is resolved before the test: HOTFIX\..\.. is not below HOTFIX. */
  if (!FoldName(dir, folded, sizeof(folded)) || strstr(folded, "\\HOTFIX") == NULL || strstr(upper, "\\HOTFIX") == NULL) {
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
  } else if (!IsMissing(GetLastError())) {
    whole = FALSE;
  }
  /* A directory whose every entry went, or goes at the next restart, goes
     with them; one that was not seen whole stays. */
  if (!RemoveDirectoryA(dir) && whole)
    DeleteLater(dir, FALSE);
  return TRUE;
}

/* ---- the command ---------------------------------------------------------- */

/* Settles the source directory of /INSTALL; FALSE (reported) when it cannot be used. */
static BOOL SettleSourceDir(const char *given, char *source)
{
  char current[MAX_PATH];
  DWORD length;

  if (given[0] == '\\' && given[1] == '\\') {
    ShowMessage(MSG_UNC);
    return FALSE;
  }
  length = GetCurrentDirectoryA(sizeof(current), current);
  if (length == 0) {
    ShowSystemError(GetLastError());
    return FALSE;
  }
  if (length >= HF_PATH_SIZE) {
    ShowMessage(MSG_PATH_TOO_LONG, length < sizeof(current) ? current : "", HF_PATH_SIZE - 1);
    return FALSE;
  }
  if (given[0] == '\0')
    return CopyField(source, HF_PATH_SIZE, current);
  if (given[1] == ':')
    return CopyField(source, HF_PATH_SIZE, given);
  return JoinPath(source, current, given[0] == '\\' ? given + 1 : given);
}

/* The archive entry of a hotfix that was new to the archive goes again when
   its write failed, so a failed install never shows as installed. */
static void DropPartialEntry(HFFIX *fix)
{
  HKEY key;
  char *name;
  if (WasArchived || Archive.ArchiveKey == NULL)
    return;
  if (RegOpenKeyExA(Archive.ArchiveKey, fix->Name, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return;
  RegCloseKey(key);
  DeleteKeyTree(Archive.ArchiveKey, fix->Name);
  for (name = FirstReplaces(fix); name != NULL; name = NextReplaces(fix))
    ClearReplacedMark(name, fix);
}

/* A reinstall writes over the earlier entry; when that write fails, the
   earlier entry is written back whole, so the hotfix stays removable. */
static BOOL WriteOverEarlier(HFFIX *fix)
{
  HFFIX earlier;
  BOOL written;
  if (!WasArchived)
    return WriteFix(fix);
  InitFix(&earlier);
  CopyField(earlier.Name, sizeof(earlier.Name), fix->Name);
  if (!FindFix(&earlier) || ArchiveReadFailed) {
    ShowMessage(MSG_LOCATE_FIX, fix->Name);
    ResetFix(&earlier);
    return FALSE;
  }
  written = WriteFix(fix);
  if (!written && DeleteKeyTree(Archive.ArchiveKey, fix->Name))
    WriteFix(&earlier);
  ResetFix(&earlier);
  return written;
}

BOOL InstallHotfix(HFCMD *cmd)
{
  HFFIX fix;
  char source[HF_PATH_SIZE];
  BOOL ok = FALSE;
  BOOL writeFailed = FALSE;

  ReplacedCount = 0;
  BackedUpCount = 0;
  KeptCount = 0;
  CarriedCount = 0;
  PresentCount = 0;
  WasArchived = FALSE;
  FailedFile[0] = '\0';
  InitFix(&fix);

  if (!SettleSourceDir(cmd->SourceDir, source))
    return FALSE;

  ClearArchiveState();
  if (!OpenArchive(cmd->ServerName[0] != '\0' ? cmd->ServerName : NULL)) {
    /* Without the archive neither an earlier install nor a replacing
       hotfix can be seen: nothing is changed. */
    ShowMessage(MSG_WILL_NOT_INSTALL);
    CloseArchiveIfOpen();
    return FALSE;
  }
  InitFix(&fix);

  if (!ReadDescription(&fix, source)) {
    /* nothing was changed */
  } else if (!CheckDescriptionNames(&fix)) {
    ShowMessage(MSG_WILL_NOT_INSTALL);
  } else if (!JournalBeginInstall(&fix, cmd->ServerName)) {
    /* reported; nothing was changed */
  } else if (!CheckInstall(&fix, source)) {
    ShowMessage(MSG_WILL_NOT_INSTALL);
  } else if (!JournalChecked(&fix, WasArchived)) {
    /* reported; nothing was changed */
  } else {
    printf("\n   Installing hotfix %s", fix.Name);
    fflush(stdout);
    if (fix.FixRenameReg == 1)
      CleanPendingRenames(&fix);
    if (!InstallFiles(&fix, source)) {
      ShowMessage(MSG_INSTALL_FILE, FailedFile);
    } else {
      DWORD size = sizeof(fix.InstalledBy);
      if (!GetUserNameA(fix.InstalledBy, &size))
        CopyField(fix.InstalledBy, sizeof(fix.InstalledBy), "??????");
      fix.InstalledOn = (DWORD)time(NULL);
      fix.Valid = 1;
      if (JournalArchiveStep(&fix) && WriteOverEarlier(&fix) && JournalCommit())
        ok = TRUE;
      else
        writeFailed = TRUE;
    }
  }

  if (!ok) {
    if (writeFailed)
      DropPartialEntry(&fix);
    /* Undone from the journal: originals renamed back, no space needed. */
    if (!JournalRollBack())
      UndoInstall(&fix);
    JournalDropBackupRoot();
  } else {
    JournalEnd();
  }
  ResetFix(&fix);
  CloseArchiveIfOpen();
  return ok;
}
