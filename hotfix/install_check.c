/* install_check.c: the checks of /INSTALL: whether the hotfix is installed
   already or replaced, its numbered backup directory below
   %SystemRoot%\\HOTFIX, build and service pack, every file (present, readable,
   not older than the installed one, two files sharing no backup copy) and the
   free space per drive. */
#include "install.h"
#include "fileops.h"

#include <ctype.h>
#include <string.h>

#define BACKUP_ROOT "%SystemRoot%\\HOTFIX"
#define KERNEL_NAME "\\NTOSKRNL.EXE"
#define MP_KERNEL_NAME "\\NTKRNLMP.EXE"
#define DRIVES 26

HFFILE *Kept[MAX_TRACKED];
DWORD KeptCount;
HFFILE *Present[MAX_TRACKED];
DWORD PresentCount;
HFFILE *Carried[MAX_TRACKED];
DWORD CarriedCount;
BOOL WasArchived;

/* ---- small helpers -------------------------------------------------------- */

BOOL Track(HFFILE **set, DWORD *count, HFFILE *file)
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

BOOL IsTracked(HFFILE *const *set, DWORD count, const HFFILE *file)
{
  DWORD i;
  for (i = 0; i < count; i++)
    if (set[i] == file)
      return TRUE;
  return FALSE;
}

int CompareNoCase(const char *a, const char *b)
{
  for (;;) {
    size_t lengthA = (size_t)(CharNextA(a) - a), lengthB = (size_t)(CharNextA(b) - b);
    int ca = (unsigned char)*a, cb = (unsigned char)*b;
    if (lengthA <= 1 && lengthB <= 1) {
      ca = toupper(ca);
      cb = toupper(cb);
    }
    if (ca != cb || ca == 0)
      return ca - cb;
    /* A double-byte character matches only byte for byte: its second byte
       is no letter. */
    if (lengthA == 2 || lengthB == 2) {
      ca = (unsigned char)a[1];
      cb = (unsigned char)b[1];
      if (ca != cb)
        return ca - cb;
    }
    a += lengthA;
    b += lengthB;
  }
}

void SubstituteKernel(char *newFile, const char *target)
{
  size_t length = strlen(newFile);
  size_t tail = strlen(KERNEL_NAME);
  /* The name's own separator: a second byte that looks like one begins no name. */
  if (length >= tail && LastSeparator(newFile) == newFile + length - tail &&
      CompareNoCase(newFile + length - tail, KERNEL_NAME) == 0 && IsMultiprocessorKernel(target))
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

/* An open or read of `path` that failed with `error` although the file is
   there: a missing file, or a directory where a file was named (a FILE line
   without a name), is not unreadable. */
static BOOL Unreadable(const char *path, DWORD error)
{
  DWORD attributes;
  if (error == NO_ERROR || IsMissingError(error))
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

  SplitPath(file->Name, dir, name);
  UpperCaseLetters(name);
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
