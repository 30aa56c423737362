/* install.c: /INSTALL: after the checks (install_check.c) every file it
   replaces is copied to the hotfix's backup directory, the old file is moved
   aside under an HFX temporary name that the system deletes at the next
   restart, the new file is copied in and the hotfix recorded in the archive.
   A failure after files were touched puts back the files this run replaced,
   from the journal; RestoreFile and UndoInstall put back backup copies. */
#include "install.h"
#include "journal.h"
#include "fileops.h"

#include <string.h>
#include <time.h>

/* State of the one install of this process run. */
static char FailedFile[HF_FILE_SIZE];  /* Name of the file InstallFiles stopped at */
static HFFILE *Replaced[MAX_TRACKED];  /* files this run moved aside or wrote over */
static DWORD ReplacedCount;
static HFFILE *BackedUp[MAX_TRACKED];  /* files whose backup copy this run made */
static DWORD BackedUpCount;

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
  if (CopyToBackup(target, backup, flushDirectory)) {
    *made = TRUE;
    return Track(BackedUp, &BackedUpCount, file);
  }
  /* A target that does not exist has nothing to back up. */
  error = GetLastError();
  if (!(file->Flags & HFF_REQ) && attributes == INVALID_FILE_ATTRIBUTES && IsMissingError(attributeError) &&
      IsMissingError(error))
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
  if (BackedUpCount > 0 && !FlushDirectory(backupRoot)) {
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
  if (attributes == INVALID_FILE_ATTRIBUTES && IsMissingError(attributeError)) {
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
