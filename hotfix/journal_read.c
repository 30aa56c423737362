/* journal_read.c: reading a journal back: a journal left behind by a run
   that did not finish is finished by the next command (an install is undone,
   a removal completed), and a failed install is undone from its own journal.
   Steps of the recovery itself are appended to the journal it reads. */
#include "journal_records.h"
#include "fileops.h"

#include <string.h>

/* A journal read back (ours for a rollback, or one left behind). */
static HFJREC Records[MAX_RECORDS];
static DWORD RecordCount;

/* ---- small helpers -------------------------------------------------------- */

static BOOL Exists(const char *path)
{
  return path[0] != '\0' && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/* 1 when the file is there, 0 when it is not, -1 when that cannot be told
   (a decision that depends on it must wait). */
static int Presence(const char *path)
{
  if (path[0] == '\0')
    return 0;
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
    return 1;
  return IsMissingError(GetLastError()) ? 0 : -1;
}

/* 1 when the file is empty, 0 when it is not, -1 when that cannot be told. */
static int Emptiness(const char *path)
{
  DWORD high = 0, low;
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
  if (handle == INVALID_HANDLE_VALUE)
    return -1;
  low = GetFileSize(handle, &high);
  CloseHandle(handle);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
    return -1;
  return low == 0 && high == 0;
}

/* Deletes a file the run added; TRUE when it is gone. */
/* Deletes an archive entry that may be there; FALSE when it may still be there. */
static BOOL DeleteEntry(const char *name)
{
  HKEY key;
  LONG status = RegOpenKeyExA(Archive.ArchiveKey, name, 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND)
    return TRUE;
  if (status != ERROR_SUCCESS)
    return FALSE;
  RegCloseKey(key);
  return DeleteKeyTree(Archive.ArchiveKey, name);
}

static BOOL DeleteAdded(const char *path)
{
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path) || IsMissingError(GetLastError());
}

/* True when both files exist and hold the same bytes. */
static BOOL SameBytes(const char *a, const char *b)
{
  DWORD error;
  return SameFileBytes(a, b, &error);
}

static BOOL IsHotfixProgram(const char *name)
{
  const char *slash = LastSeparator(name);
  return slash != NULL && lstrcmpiA(slash + 1, "HOTFIX.EXE") == 0;
}

/* The backup copy of a target: the translated backup directory, "\" and its name. */
static BOOL BackupCopyOf(const char *backupDir, const char *name, char *copy)
{
  char root[HF_PATH_SIZE], target[HF_PATH_SIZE], dir[HF_PATH_SIZE], file[HF_PATH_SIZE];
  if (!TranslatePath(backupDir, root) || !TranslatePath(name, target))
    return FALSE;
  SplitPath(target, dir, file);
  return JoinQuietly(copy, root, file);
}

/* ---- reading -------------------------------------------------------------- */

BOOL JournalExists(void)
{
  char path[HF_PATH_SIZE];
  return JournalPath(path) && Presence(path) == 1;
}

/* Reads the journal into Records up to its first torn record; FALSE (reported) when it cannot be read. */
static BOOL Load(HANDLE handle)
{
  RecordCount = 0;
  for (;;) {
    DWORD got = 0;
    HFJREC *record;
    if (RecordCount == MAX_RECORDS)
      return TRUE;
    record = &Records[RecordCount];
    if (!ReadFile(handle, record, sizeof(HFJREC), &got, NULL)) {
      char path[HF_PATH_SIZE];
      DWORD error = GetLastError();
      if (!JournalPath(path))
        path[0] = '\0';
      ShowMessage(MSG_JOURNAL_READ, path);
      ShowSystemError(error);
      return FALSE;
    }
    if (got != sizeof(HFJREC) || record->Magic != RECORD_MAGIC || record->Sequence != RecordCount ||
        record->Checksum != JournalChecksum(record))
      return TRUE;
    RecordCount++;
  }
}

static BOOL HasStep(DWORD step)
{
  DWORD i;
  for (i = 0; i < RecordCount; i++)
    if (Records[i].Kind == KIND_STEP && Records[i].Step == step)
      return TRUE;
  return FALSE;
}

/* Rebuilds the archive entry a snapshot holds; FALSE without memory. */
static BOOL SnapshotFix(HFFIX *fix)
{
  DWORD i;
  InitFix(fix);
  for (i = 0; i < RecordCount; i++) {
    const HFJREC *r = &Records[i];
    if (r->Kind == KIND_SNAPSHOT) {
      CopyField(fix->Name, sizeof(fix->Name), r->Name);
      CopyField(fix->InstalledBy, sizeof(fix->InstalledBy), r->InstalledBy);
      CopyField(fix->ReplacedBy, sizeof(fix->ReplacedBy), r->ReplacedBy);
      CopyField(fix->BackupDir, sizeof(fix->BackupDir), r->Path);
      CopyField(fix->Description, sizeof(fix->Description), r->Text);
      fix->InstalledOn = r->InstalledOn;
      fix->Valid = r->Valid;
    } else if (r->Kind == KIND_SNAPSHOT_FILE) {
      HFFILE *file = (HFFILE *)HfAlloc(sizeof(HFFILE));
      if (file == NULL)
        return FALSE;
      InitFile(file);
      CopyField(file->Name, sizeof(file->Name), r->File);
      file->Flags = r->Flags;
      file->OldLinkDate = r->OldLinkDate;
      file->NewLinkDate = r->NewLinkDate;
      if (!AddFile(fix, file)) {
        HfFree(file);
        return FALSE;
      }
    } else if (r->Kind == KIND_SNAPSHOT_REPLACES) {
      char *name = HfStrDup(r->Name);
      if (name == NULL || !AddReplaces(fix, name)) {
        HfFree(name);
        return FALSE;
      }
    }
  }
  return TRUE;
}

/* ---- undo of an install --------------------------------------------------- */

/* Puts one target back as it was before the run. */
static BOOL UndoFile(const HFJREC *r, BOOL recovering)
{
  char target[HF_PATH_SIZE];
  int moved;
  if (!TranslatePath(r->File, target))
    return FALSE;
  moved = Presence(r->Temp);
  if (moved == 1) {
    /* An earlier undo that did not finish may have left an empty placeholder
       under the name: the original is then in place already, or in its backup copy. */
    const char *saved = r->Path[0] != '\0' ? r->Path : r->Text;
    int tempEmpty = Emptiness(r->Temp);
    int savedEmpty = Emptiness(saved);
    if (tempEmpty < 0)
      return FALSE;
    if (tempEmpty == 1 && savedEmpty != 1)
      moved = Presence(saved) == 1 ? 0 : -1;
  }
  if (moved < 0)
    return FALSE;
  if (moved) {
    /* The original itself, moved aside: renamed back, no space needed. */
    HANDLE placeholder;
    SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExA(r->Temp, target, MOVEFILE_REPLACE_EXISTING))
      return FALSE;
    /* Its deletion at the next restart may be registered already: an empty
       file under the name takes the deletion (and is registered for it). */
    placeholder = CreateFileA(r->Temp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (placeholder != INVALID_HANDLE_VALUE) {
      CloseHandle(placeholder);
      MoveFileExA(r->Temp, NULL, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    }
  } else if (r->Path[0] != '\0' || r->Attributes != INVALID_FILE_ATTRIBUTES) {
    /* Its HFX name is gone (the restart deleted it) or it was never moved:
       the flushed backup copy this run made, or for a file that already was
       the hotfix's own version, the hotfix's file. */
    const char *from = r->Path[0] != '\0' ? r->Path : r->Text;
    if (!SameBytes(target, from)) {
      if (!Exists(from))
        return FALSE;
      SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(target); /* frees its space first; in use, it is copied over */
      if (!CopyFileA(from, target, FALSE))
        return FALSE;
    }
  } else {
    /* The system had no such file. The run's own undo leaves a new file in
       place, as an install always has; recovery takes it away again. */
    return !recovering || DeleteAdded(target);
  }
  return r->Attributes == INVALID_FILE_ATTRIBUTES || SetFileAttributesA(target, r->Attributes);
}

/* Takes back the archive write of an install. */
static BOOL UndoArchive(const HFJREC *begin, DWORD op, BOOL recovering)
{
  HFFIX earlier;
  HFFIX self;
  DWORD i;
  BOOL ok = TRUE;

  if (Archive.ArchiveKey == NULL)
    return !recovering; /* the run's own archive never opened: nothing was written */
  InitFix(&self);
  CopyField(self.Name, sizeof(self.Name), begin->Name);
  for (i = 0; i < RecordCount; i++)
    if (Records[i].Kind == KIND_REPLACES)
      ClearReplacedMark(Records[i].Name, &self);
  ok = DeleteEntry(begin->Name);
  if (ok && op == OP_REINSTALL) {
    ok = SnapshotFix(&earlier) && WriteFix(&earlier);
    ResetFix(&earlier);
  }
  ResetFix(&self);
  return ok;
}

/* Opens the local archive for a recovery, without the version line an
   ordinary open prints. */
static BOOL OpenArchiveQuietly(void)
{
  ClearArchiveState();
  Archive.RootKey = HKEY_LOCAL_MACHINE;
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, HF_ARCHIVE_KEY, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                         &Archive.ArchiveKey, NULL) == ERROR_SUCCESS;
}

static void CloseArchiveQuietly(void)
{
  if (Archive.ArchiveKey != NULL)
    RegCloseKey(Archive.ArchiveKey);
  ClearArchiveState();
}

static const HFJREC *FindRecord(DWORD kind)
{
  DWORD i;
  for (i = 0; i < RecordCount; i++)
    if (Records[i].Kind == kind)
      return &Records[i];
  return NULL;
}

/* True when an archive entry names `dir` as its backup directory. */
static BOOL BackupDirInUse(const char *dir)
{
  char name[HF_NAME_SIZE + 1], value[HF_REGSTR_SIZE + 1];
  DWORD index, size, type;
  HKEY key;
  for (index = 0;; index++) {
    LONG status;
    size = sizeof(name);
    status = RegEnumKeyExA(Archive.ArchiveKey, index, name, &size, NULL, NULL, NULL, NULL);
    if (status == ERROR_NO_MORE_ITEMS)
      return FALSE;
    if (status != ERROR_SUCCESS || RegOpenKeyExA(Archive.ArchiveKey, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return TRUE; /* cannot tell: keep it */
    size = HF_REGSTR_SIZE;
    status = RegQueryValueExA(key, "Backup Dir", NULL, &type, (BYTE *)value, &size);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS) {
      value[size < HF_REGSTR_SIZE ? size : HF_REGSTR_SIZE] = '\0';
      if (lstrcmpiA(value, dir) == 0)
        return TRUE;
    }
  }
}

/* An install interrupted during its checks may have made its numbered backup
   directory without recording it: an empty one that no entry names goes. */
static void DropUnrecordedBackupDirs(void)
{
  char root[HF_PATH_SIZE], pattern[HF_PATH_SIZE], dir[HF_PATH_SIZE];
  WIN32_FIND_DATAA entry;
  HANDLE find;
  if (!TranslatePath(BACKUP_ROOT, root) || !JoinQuietly(pattern, root, "HF*") || !OpenArchiveQuietly()) {
    CloseArchiveQuietly();
    return;
  }
  find = FindFirstFileA(pattern, &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && strlen(entry.cFileName) == 6 &&
          JoinQuietly(dir, root, entry.cFileName) && !BackupDirInUse(dir))
        RemoveDirectoryA(dir); /* only an empty directory can go */
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  CloseArchiveQuietly();
}

/* Undoes the install the loaded journal describes; TRUE when nothing of it is left. */
static BOOL UndoInstallRecords(BOOL recovering)
{
  const HFJREC *begin = &Records[0];
  const HFJREC *checked = FindRecord(KIND_CHECKED);
  DWORD op = checked != NULL ? checked->Op : OP_INSTALL;
  DWORD i;
  BOOL ok = TRUE;
  BOOL filesRecorded;
  char scratch[HF_PATH_SIZE], dir[HF_PATH_SIZE];

  if (checked == NULL) {
    /* Stopped during the checks: nothing but a new backup directory was made. */
    if (recovering)
      DropUnrecordedBackupDirs();
    return TRUE;
  }

  /* A step that cannot be recorded (a full disk) does not stop the undo; it
     only keeps the backup directory, which a repeated undo would need. */
  filesRecorded = HasStep(STEP_FILES_UNDONE);
  if (!filesRecorded) {
    for (i = RecordCount; i-- > 0;)
      if (Records[i].Kind == KIND_FILE && !UndoFile(&Records[i], recovering))
        ok = FALSE;
    if (ok)
      filesRecorded = JournalAppendStep(STEP_FILES_UNDONE);
  }
  if (ok && HasStep(STEP_ARCHIVE) && !HasStep(STEP_ARCHIVE_UNDONE)) {
    /* A remote archive is only reachable by the run that opened it. */
    if (!recovering || begin->Server[0] == '\0') {
      BOOL opened = recovering && OpenArchiveQuietly();
      ok = UndoArchive(begin, op, recovering);
      if (recovering && opened)
        CloseArchiveQuietly();
      if (ok)
        JournalAppendStep(STEP_ARCHIVE_UNDONE);
    }
  }
  if (ok && TranslatePath(checked->Path, dir) && JoinQuietly(scratch, dir, HF_SCRATCH_NAME) && Exists(scratch)) {
    SetFileAttributesA(scratch, FILE_ATTRIBUTE_NORMAL); /* it may carry the original's read-only bit */
    DeleteFileA(scratch);
  }
  /* The backup directory of a new install goes with it: a failed install
     leaves no trace (a reinstall's directory holds the earlier copies). */
  if (ok && filesRecorded && op == OP_INSTALL && checked->Path[0] != '\0')
    DeleteDirectoryTree(checked->Path);
  return ok;
}

BOOL JournalRollBack(void)
{
  BOOL ok;
  HANDLE journal = JournalHandle();
  if (journal == INVALID_HANDLE_VALUE)
    return FALSE;
  ok = SetFilePointer(journal, 0, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER && Load(journal) &&
       SetFilePointer(journal, (LONG)(RecordCount * sizeof(HFJREC)), NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
  JournalContinue(journal, RecordCount, 0);
  if (ok && RecordCount > 0)
    ok = UndoInstallRecords(FALSE);
  if (ok) {
    JournalEnd();
  } else {
    /* The journal stays: the next command finishes the undo. */
    ShowMessage(MSG_UNDO_INCOMPLETE, RecordCount > 0 ? Records[0].Name : "");
    JournalLeave();
  }
  return TRUE;
}

/* ---- completing a remove -------------------------------------------------- */

static BOOL CompleteRemoveFile(const HFJREC *r, const char *backupDir)
{
  char target[HF_PATH_SIZE], copy[HF_PATH_SIZE];
  if (IsHotfixProgram(r->File))
    return TRUE;
  if (!TranslatePath(r->File, target) || !BackupCopyOf(backupDir, r->File, copy))
    return FALSE;
  switch (Presence(copy)) {
  case -1:
    return FALSE;
  case 0:
    /* A file the hotfix added goes; any other file without a backup copy stays as it is. */
    return !(r->Flags & HFF_NEW) || DeleteAdded(target);
  default:
    if (!SameBytes(target, copy)) {
      SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(target);
      if (!CopyFileA(copy, target, FALSE))
        return FALSE;
    }
    return r->Attributes == INVALID_FILE_ATTRIBUTES || SetFileAttributesA(target, r->Attributes);
  }
}

static BOOL CompleteRemove(void)
{
  HFFIX fix;
  DWORD i;
  BOOL ok = TRUE;
  char *name;

  if (!SnapshotFix(&fix)) {
    ResetFix(&fix);
    return FALSE;
  }
  if (!HasStep(STEP_RESTORED)) {
    for (i = 0; i < RecordCount; i++)
      if (Records[i].Kind == KIND_SNAPSHOT_FILE && !CompleteRemoveFile(&Records[i], fix.BackupDir))
        ok = FALSE;
    if (ok)
      ok = JournalAppendStep(STEP_RESTORED);
  }
  if (ok) {
    if (!OpenArchiveQuietly()) {
      ok = FALSE;
    } else {
      ok = DeleteEntry(fix.Name);
      if (ok) {
        JournalAppendStep(STEP_ENTRY);
        DeleteDirectoryTree(fix.BackupDir);
        for (name = FirstReplaces(&fix); name != NULL; name = NextReplaces(&fix))
          ClearReplacedMark(name, &fix);
      }
      CloseArchiveQuietly();
    }
  }
  ResetFix(&fix);
  return ok;
}

/* ---- recovery ------------------------------------------------------------- */

BOOL JournalRecover(void)
{
  char path[HF_PATH_SIZE];
  HANDLE handle;
  BOOL ok;
  const HFJREC *begin;

  /* A journal that may be there and cannot be looked at stops the command:
     it must not run over an interrupted one. */
  if (!JournalPath(path))
    return FALSE;
  switch (Presence(path)) {
  case 0:
    return TRUE;
  case -1:
    ShowMessage(MSG_JOURNAL_READ, path);
    ShowSystemError(GetLastError());
    return FALSE;
  }
  handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
      return TRUE;
    ShowMessage(MSG_JOURNAL_READ, path);
    ShowSystemError(error);
    return FALSE;
  }
  if (!Load(handle)) {
    CloseHandle(handle);
    return FALSE;
  }
  begin = &Records[0];
  /* Steps of the recovery itself are appended after the last whole record,
     so a recovery that is cut short does not redo what it finished. */
  JournalContinue(handle, RecordCount, RecordCount > 0 ? begin->Op : 0);
  if (SetFilePointer(handle, (LONG)(RecordCount * sizeof(HFJREC)), NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    ShowMessage(MSG_JOURNAL_READ, path);
    ShowSystemError(GetLastError());
    JournalLeave();
    return FALSE;
  }

  if (RecordCount == 0 || begin->Kind != KIND_BEGIN) {
    /* Torn before its first record was whole: nothing had been changed. */
    JournalEnd();
    return TRUE;
  }
  if (begin->Op == OP_REMOVE && !HasStep(STEP_READY)) {
    /* Stopped while it wrote down the entry: nothing was changed yet. */
    JournalEnd();
    return TRUE;
  } else if (begin->Op == OP_REMOVE) {
    ok = CompleteRemove();
  } else if (HasStep(STEP_COMMIT)) {
    /* The install was recorded: there is nothing to finish. */
    JournalEnd();
    return TRUE;
  } else {
    ok = UndoInstallRecords(TRUE);
  }
  if (!ok) {
    ShowMessage(MSG_RECOVERY_FAILED, begin->Name);
    JournalLeave();
    return FALSE;
  }
  ShowMessage(begin->Op == OP_REMOVE ? MSG_RECOVERED_REMOVE : MSG_RECOVERED_INSTALL, begin->Name);
  fflush(stdout);
  JournalEnd();
  return TRUE;
}
