/* remove.c: /REMOVE puts back the files a hotfix replaced and deletes its
   archive entry and backup directory; /QFEUPD resets the whole hotfix state.

   A remove either completes or leaves the machine as it was: before a file is
   restored, the hotfix's version of it is copied aside ("HFX" temporary file
   next to it). When a later file cannot be restored, or the archive entry
   cannot be deleted, those copies go back in place, so a failed remove never
   leaves a hotfix whose files match neither its archive entry nor the
   original system. */
#include "hotfix.h"
#include "journal.h"

#include <string.h>

/* One file this run restored, with what it held before. */
typedef struct HFUNDO {
  char Target[HF_PATH_SIZE];
  char Saved[HF_PATH_SIZE]; /* copy of the hotfix's version; empty when the file was absent */
  DWORD Attributes;
} HFUNDO;

static BOOL IsHotfixProgram(const char *name)
{
  const char *slash = strrchr(name, '\\');
  return slash && lstrcmpiA(slash + 1, "HOTFIX.EXE") == 0;
}

/* Copies the current target aside so that its restore can be taken back. */
static HFUNDO *SaveForUndo(HFFILE *file)
{
  char dir[HF_PATH_SIZE], name[HF_PATH_SIZE];
  HFUNDO *undo = (HFUNDO *)HfAlloc(sizeof(HFUNDO));
  if (!undo) return NULL;
  if (!CopyField(undo->Target, sizeof undo->Target, file->Name)) {
    HfFree(undo);
    return NULL;
  }
  TranslatePath(file->Name, undo->Target);
  undo->Attributes = GetFileAttributesA(undo->Target);
  if (undo->Attributes == INVALID_FILE_ATTRIBUTES) return undo; /* nothing to keep */
  SplitPath(undo->Target, dir, name);
  if (!GetTempFileNameA(dir, "HFX", 0, undo->Saved) || !CopyFileA(undo->Target, undo->Saved, FALSE)) {
    if (undo->Saved[0]) DeleteFileA(undo->Saved);
    HfFree(undo);
    return NULL;
  }
  return undo;
}

/* Puts the hotfix's version of one file back. */
static void TakeBack(HFUNDO *undo)
{
  SetFileAttributesA(undo->Target, FILE_ATTRIBUTE_NORMAL);
  if (!undo->Saved[0]) {
    DeleteFileA(undo->Target);
    return;
  }
  if (MoveFileExA(undo->Saved, undo->Target, MOVEFILE_REPLACE_EXISTING))
    SetFileAttributesA(undo->Target, undo->Attributes);
}

/* Drops the copies once the remove has completed. */
static void DiscardUndo(HFLIST *undoList, BOOL takeBack)
{
  HFUNDO *undo;
  while ((undo = (HFUNDO *)ListPopFirst(undoList)) != NULL) {
    if (takeBack) {
      TakeBack(undo);
    } else if (undo->Saved[0] && !DeleteFileA(undo->Saved)) {
      MoveFileExA(undo->Saved, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    HfFree(undo);
  }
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

/* RestoreFile passes over a failed copy of a file that is not required,
   since such a file may have had no backup copy. When the copy exists and the
   file is gone, the restore lost it: that is a failure. */
static BOOL LostInRestore(const char *backupDir, const HFUNDO *undo)
{
  char copy[HF_PATH_SIZE];
  return BackupCopyPath(backupDir, undo->Target, copy) && GetFileAttributesA(copy) != INVALID_FILE_ATTRIBUTES &&
         GetFileAttributesA(undo->Target) == INVALID_FILE_ATTRIBUTES;
}

BOOL CheckBackupCopy(HFFILE *file, const char *backupDir)
{
  char copy[HF_PATH_SIZE];
  return BackupCopyPath(backupDir, file->Name, copy) && GetLinkDate(copy) == file->OldLinkDate;
}

/* What a remove does with one file. */
typedef enum HFRESTORE { RESTORE_FILE, PASS_OVER, RESTORE_FAILS } HFRESTORE;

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
  if (!existedBefore) return RESTORE_FILE;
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

/* Restores every file; on failure the files already restored are taken back.
   On success the undo copies are handed to the caller in `undoList`. */
static BOOL RestoreFilesKeepingUndo(HFFIX *fix, HFLIST *undoList)
{
  HFFILE *file;
  if (!CheckRemovable(fix)) return FALSE;
  for (file = FirstFile(fix); file; file = NextFile(fix)) {
    HFUNDO *undo;
    HFRESTORE action;
    if (IsHotfixProgram(file->Name)) continue;
    action = RestoreAction(file, fix->BackupDir);
    if (action == PASS_OVER) continue;
    if (action == RESTORE_FAILS) {
      ShowMessage(MSG_NOT_BACKED_OUT, file->Name);
      DiscardUndo(undoList, TRUE);
      return FALSE;
    }
    undo = SaveForUndo(file);
    if (undo && !ListAppend(undoList, undo)) {
      if (undo->Saved[0]) DeleteFileA(undo->Saved);
      HfFree(undo);
      undo = NULL;
    }
    /* A file that cannot be restored is left as it was by RestoreFile. */
    if (!undo || !RestoreFile(file, fix->BackupDir) || LostInRestore(fix->BackupDir, undo)) {
      ShowMessage(MSG_NOT_BACKED_OUT, file->Name);
      DiscardUndo(undoList, TRUE);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL RestoreFiles(HFFIX *fix)
{
  HFLIST undoList;
  BOOL ok;
  ListInit(&undoList);
  ok = RestoreFilesKeepingUndo(fix, &undoList);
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
  HFLIST undoList;
  BOOL removed = FALSE;
  char *replaced;
  char backupDir[HF_PATH_SIZE];

  if (!fix) return FALSE;
  InitFix(fix);
  ListInit(&undoList);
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
  } else if (RestoreFilesKeepingUndo(fix, &undoList)) {
    if (JournalRemoveRestored() && DeleteKeyTree(Archive.ArchiveKey, fix->Name)) {
      removed = TRUE;
      JournalRemoveEntryDeleted();
      DiscardUndo(&undoList, FALSE);
      DeleteDirectoryTree(backupDir);
    } else {
      /* The entry stays: its files go back to the hotfix's version, and
         whatever part of the entry went is written again. */
      DiscardUndo(&undoList, TRUE);
      WriteFix(fix);
    }
  }

  if (removed) {
    for (replaced = FirstReplaces(fix); replaced; replaced = NextReplaces(fix)) ClearReplacedMark(replaced, fix);
  }
  JournalEnd();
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
