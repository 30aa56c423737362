/* remove.c: /REMOVE puts back the files a hotfix replaced and deletes its
   archive entry and backup directory; /QFEUPD resets the whole hotfix state.

   A remove either completes or leaves the hotfix installed: before a file is
   restored, the hotfix's version of it is renamed aside ("HFX" temporary name
   next to it, deleted at the next restart), so a restore needs room only for
   the backup copy it writes. A file that cannot be restored, whatever its
   flags, stops the remove; the files restored before it, and the archive
   entry when it cannot be deleted, go back as they were, and every backup
   copy stays. */
#include "hotfix.h"
#include "journal.h"
#include "fileops.h"

#include <string.h>

/* One file this run restored. The hotfix's version is not copied: it is
   renamed aside to an HFX name next to it (no space needed), registered for
   deletion at the next restart, and renamed back when the remove is undone. */
typedef struct HFUNDO {
  char Target[HF_PATH_SIZE];
  char Aside[MAX_PATH]; /* HFX name of the hotfix's version; empty when there was none */
  BOOL Registered;      /* Aside is registered for deletion at the next restart */
  BOOL Written;         /* the backup copy was (or began to be) copied to Target */
  struct HFUNDO *Earlier; /* the file restored before this one */
} HFUNDO;

static BOOL IsHotfixProgram(const char *name)
{
  const char *slash = LastSeparator(name);
  return slash && lstrcmpiA(slash + 1, "HOTFIX.EXE") == 0;
}

/* Puts the hotfix's version of one file back; FALSE when something of it
   could not be put back. */
static BOOL TakeBack(HFUNDO *undo)
{
  BOOL ok = TRUE;
  HANDLE placeholder;
  if (undo->Written || undo->Aside[0]) SetFileAttributesA(undo->Target, FILE_ATTRIBUTE_NORMAL);
  if (!undo->Aside[0]) {
    if (undo->Written && !DeleteFileA(undo->Target) && !IsMissingError(GetLastError())) ok = FALSE;
    return ok;
  }
  if (!MoveFileExA(undo->Aside, undo->Target, MOVEFILE_REPLACE_EXISTING)) return FALSE;
  /* The HFX name is registered for deletion at the next restart: an empty
     file takes its place, so that deletion finds what it was given. */
  if (!undo->Registered) return ok;
  placeholder = CreateFileA(undo->Aside, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (placeholder != INVALID_HANDLE_VALUE) CloseHandle(placeholder);
  return ok;
}

/* Takes back every restore of the stack, the last first (TRUE when every
   one went back), or, when the remove completed, only forgets them: their
   HFX files go at the next restart. The stack is empty afterwards. */
static BOOL DiscardUndo(HFUNDO **top, BOOL takeBack)
{
  BOOL ok = TRUE;
  while (*top) {
    HFUNDO *undo = *top;
    *top = undo->Earlier;
    if (takeBack && !TakeBack(undo)) ok = FALSE;
    HfFree(undo);
  }
  return ok;
}

/* The backup copy of a file: the translated backup directory, "\\" and the
   file's name. FALSE when that path does not fit. */
static BOOL BackupCopyPath(const char *backupDir, const char *path, char *copy /* HF_PATH_SIZE */)
{
  char dir[HF_PATH_SIZE], name[HF_PATH_SIZE];
  SplitPath(path, dir, name);
  if (!CopyField(copy, HF_PATH_SIZE, backupDir)) return FALSE;
  TranslatePath(backupDir, copy);
  if (strlen(copy) + 1 + strlen(name) >= HF_PATH_SIZE) return FALSE;
  strcat(copy, "\\");
  strcat(copy, name);
  return TRUE;
}

/* Restores one file: the hotfix's version is renamed aside and registered
   for deletion at the next restart, then the backup copy (when `fromCopy`)
   is copied in with the attributes the file has now. Every step that fails
   makes the restore fail; `undo` then says what to take back. */
static BOOL PutBack(HFFILE *file, const char *backupDir, BOOL fromCopy, HFUNDO *undo)
{
  char dir[HF_PATH_SIZE], name[HF_PATH_SIZE], copy[HF_PATH_SIZE];
  DWORD attributes;
  if (!CopyField(undo->Target, sizeof undo->Target, file->Name) || !TranslatePath(file->Name, undo->Target)) return FALSE;
  if (!BackupCopyPath(backupDir, undo->Target, copy)) return FALSE;
  SplitPath(undo->Target, dir, name);
  attributes = GetFileAttributesA(undo->Target);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!GetTempFileNameA(dir, HF_TEMP_PREFIX, 0, undo->Aside)) {
      undo->Aside[0] = '\0';
      return FALSE;
    }
    DeleteFileA(undo->Aside); /* only the name is wanted; the rename replaces a placeholder left */
    if (!MoveFileExA(undo->Target, undo->Aside, MOVEFILE_REPLACE_EXISTING)) {
      DeleteFileA(undo->Aside);
      undo->Aside[0] = '\0';
      return FALSE;
    }
    if (!MoveFileExA(undo->Aside, NULL, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
      /* Not yet registered: renamed back, nothing is left to delete later. */
      if (MoveFileExA(undo->Aside, undo->Target, MOVEFILE_REPLACE_EXISTING)) undo->Aside[0] = '\0';
      return FALSE;
    }
    undo->Registered = TRUE;
  } else if (!IsMissingError(GetLastError())) {
    return FALSE;
  }
  if (!fromCopy) return TRUE; /* a file the hotfix added: moved aside is removed */
  undo->Written = TRUE;
  if (!CopyFileA(copy, undo->Target, FALSE)) return FALSE;
  return attributes == INVALID_FILE_ATTRIBUTES || SetFileAttributesA(undo->Target, attributes);
}

BOOL CheckBackupCopy(HFFILE *file, const char *backupDir)
{
  char copy[HF_PATH_SIZE];
  return BackupCopyPath(backupDir, file->Name, copy) && GetLinkDate(copy) == file->OldLinkDate;
}

/* What a remove does with one file. */
typedef enum HFRESTORE { RESTORE_FILE, REMOVE_ADDED, PASS_OVER, RESTORE_FAILS } HFRESTORE;

/* A skipped file was never changed; a file that was on the system before the
   install and has no backup copy any more cannot be restored, and moving it
   aside would lose it for good: it stays as it is. A file the hotfix added as
   new has no backup copy and is still taken away by RestoreFile. */
static HFRESTORE RestoreAction(HFFILE *file, const char *backupDir)
{
  char copy[HF_PATH_SIZE];
  BOOL existedBefore = !(file->Flags & HFF_NEW) || file->OldLinkDate != 0;
  DWORD error;
  if (file->Flags & HFF_SKIP) return PASS_OVER;
  if (!existedBefore) return REMOVE_ADDED;
  if (!BackupCopyPath(backupDir, file->Name, copy)) return RESTORE_FAILS;
  if (GetFileAttributesA(copy) != INVALID_FILE_ATTRIBUTES) return RESTORE_FILE;
  error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return RESTORE_FAILS;
  ShowMessage(MSG_NO_BACKUP_LEFT, file->Name);
  return PASS_OVER;
}

BOOL CheckRemovable(HFFIX *fix)
{
  HFFILE *file;
  if (fix->Valid == 0) return FALSE;
  for (file = FirstFile(fix); file; file = NextFile(fix)) {
    if (file->Flags & (HFF_NEW | HFF_SKIP)) continue;
    if (IsHotfixProgram(file->Name)) continue;
    if (!VerifyFile(file)) return FALSE;
    if ((file->Flags & HFF_REQ) && !CheckBackupCopy(file, fix->BackupDir)) return FALSE;
  }
  return TRUE;
}

/* Restores every file. A file that cannot be restored, whatever its flags,
   makes the remove fail: the files already restored are taken back, so the
   hotfix stays installed and every backup copy stays. On success the undo
   entries are handed to the caller in `undoList`; *undone is FALSE when a
   failure could not be taken back whole. */
static BOOL RestoreFilesKeepingUndo(HFFIX *fix, HFUNDO **undoList, BOOL *undone)
{
  HFFILE *file;
  *undone = TRUE;
  if (!CheckRemovable(fix)) return FALSE;
  for (file = FirstFile(fix); file; file = NextFile(fix)) {
    HFUNDO *undo;
    HFRESTORE action;
    BOOL restored;
    if (IsHotfixProgram(file->Name)) continue;
    action = RestoreAction(file, fix->BackupDir);
    if (action == PASS_OVER) continue;
    undo = action == RESTORE_FAILS ? NULL : (HFUNDO *)HfAlloc(sizeof(HFUNDO));
    if (undo) {
      undo->Earlier = *undoList;
      *undoList = undo;
    }
    restored = undo && PutBack(file, fix->BackupDir, action == RESTORE_FILE, undo);
    if (!restored) {
      ShowMessage(MSG_NOT_BACKED_OUT, file->Name);
      *undone = DiscardUndo(undoList, TRUE);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL RestoreFiles(HFFIX *fix)
{
  HFUNDO *undoList = NULL;
  BOOL ok, undone;
  ok = RestoreFilesKeepingUndo(fix, &undoList, &undone);
  DiscardUndo(&undoList, FALSE);
  return ok;
}

/* The backup directory a remove deletes lies inside the backup store. */
static BOOL CheckBackupDirInStore(const char *backupDir, char *folded /* HF_PATH_SIZE */)
{
  char root[HF_PATH_SIZE];
  if (InsideBackupStore(backupDir, FALSE, folded)) return TRUE;
  if (!TranslatePath("%SystemRoot%", root)) root[0] = '\0';
  ShowMessage(MSG_OUTSIDE_STORE, backupDir, root);
  return FALSE;
}

BOOL RemoveHotfix(HFCMD *cmd)
{
  HFFIX *fix = (HFFIX *)HfAlloc(sizeof(HFFIX));
  HFUNDO *undoList = NULL;
  BOOL removed = FALSE;
  BOOL undone = TRUE;
  char *replaced;
  char backupDir[HF_PATH_SIZE];

  if (!fix) return FALSE;
  InitFix(fix);
  ClearArchiveState();
  OpenArchive("");

  CopyField(fix->Name, sizeof fix->Name, cmd->HotfixName);
  if (!FindFix(fix)) {
    ShowMessage(MSG_LOCATE_FIX, cmd->HotfixName);
    CloseArchiveIfOpen();
    ResetFix(fix);
    HfFree(fix);
    return FALSE;
  }

  if (fix->ReplacedBy[0]) {
    printf("\nError: fix has been replaced by %s, and cannot be removed.\n", fix->ReplacedBy);
  } else if (!CheckBackupDirInStore(fix->BackupDir, backupDir)) {
    /* Refused before any change: its deletion could reach any directory. */
  } else if (ArchiveEntryIncomplete) {
    /* Restoring from a record that lost file entries would forget those
       files for good once the entry is deleted; the read messages said why. */
  } else if (!JournalBeginRemove(fix)) {
    /* reported; nothing was changed */
  } else if (RestoreFilesKeepingUndo(fix, &undoList, &undone)) {
    if (JournalRemoveRestored() && DeleteKeyTree(Archive.ArchiveKey, fix->Name)) {
      removed = TRUE;
      JournalRemoveEntryDeleted();
      DiscardUndo(&undoList, FALSE);
      DeleteDirectoryTree(backupDir);
    } else {
      /* The entry stays: its files go back to the hotfix's version, and
         whatever part of the entry went is written again. */
      undone = DiscardUndo(&undoList, TRUE);
      WriteFix(fix);
    }
  }

  if (removed) {
    for (replaced = FirstReplaces(fix); replaced; replaced = NextReplaces(fix)) ClearReplacedMark(replaced, fix);
  }
  if (undone) {
    JournalEnd();
  } else {
    /* Files of both versions are on the system: the journal stays, and the
       next command completes the removal from the backup copies. */
    ShowMessage(MSG_RECOVERY_FAILED, fix->Name);
    JournalLeave();
  }
  printf("\nHotfix: Fix %s was%sremoved.", fix->Name, removed ? " " : " not ");

  CloseArchiveIfOpen();
  ResetFix(fix);
  HfFree(fix);
  return removed;
}

BOOL ResetArchive(HFCMD *cmd)
{
  char root[HF_PATH_SIZE];
  HKEY parent, archive;
  BOOL closed;
  LONG status;

  (void)cmd;
  if (TranslatePath("%SystemRoot%\\HOTFIX", root)) {
    char folded[HF_PATH_SIZE];
    if (InsideBackupStore(root, TRUE, folded)) DeleteDirectoryTree(folded);
  }

  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, HF_ARCHIVE_PARENT, 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS) {
    ShowMessage(MSG_OPEN_KEY, "HOTFIX");
    return FALSE;
  }
  DeleteKeyTree(parent, "HOTFIX");
  closed = RegCloseKey(parent) == ERROR_SUCCESS;

  /* A reset that left the archive behind did not reset anything. */
  status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, HF_ARCHIVE_KEY, 0, KEY_READ, &archive);
  if (status == ERROR_SUCCESS) RegCloseKey(archive);
  return closed && status == ERROR_FILE_NOT_FOUND;
}
