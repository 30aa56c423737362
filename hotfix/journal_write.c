/* journal_write.c: writing the journal of an install or a remove: its
   records appended and flushed one by one, each with its sequence number and
   checksum; the journal's end, and a backup root a failed install made. */
#include "journal_records.h"
#include "fileops.h"

#include <stddef.h>
#include <string.h>

/* The journal of this process's own run. */
static HANDLE Journal = INVALID_HANDLE_VALUE;
static DWORD NextSequence;
static DWORD CurrentOp;
static HFJREC Scratch;
static BOOL MadeRoot;   /* this run created the backup root */
static BOOL JournalKept; /* this run's journal stays for the next command */

/* ---- small helpers -------------------------------------------------------- */

static void Copy(char *field, size_t size, const char *text)
{
  size_t length;
  if (text == NULL)
    text = "";
  length = strlen(text);
  if (length >= size)
    length = size - 1;
  memcpy(field, text, length);
  field[length] = '\0';
}

DWORD JournalChecksum(const HFJREC *record)
{
  const BYTE *p = (const BYTE *)record;
  DWORD hash = 2166136261u;
  size_t i;
  for (i = 0; i < sizeof(HFJREC); i++) {
    BYTE b = p[i];
    if (i >= offsetof(HFJREC, Checksum) && i < offsetof(HFJREC, Checksum) + sizeof(DWORD))
      b = 0;
    hash = (hash ^ b) * 16777619u;
  }
  return hash;
}

BOOL JournalPath(char *path)
{
  return TranslatePath(JOURNAL_PATH, path);
}

/* ---- writing -------------------------------------------------------------- */

static void ReportWrite(DWORD error)
{
  char path[HF_PATH_SIZE];
  if (!JournalPath(path))
    path[0] = '\0';
  ShowMessage(MSG_JOURNAL_WRITE, path);
  ShowSystemError(error);
}

static void ClearScratch(DWORD kind)
{
  memset(&Scratch, 0, sizeof(Scratch));
  Scratch.Kind = kind;
  Scratch.Op = CurrentOp;
}

/* Appends Scratch and flushes it; FALSE (reported) on failure. */
static BOOL Append(void)
{
  DWORD written = 0;
  if (Journal == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    ReportWrite(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Scratch.Magic = RECORD_MAGIC;
  Scratch.Sequence = NextSequence;
  Scratch.Checksum = JournalChecksum(&Scratch);
  if (!WriteFile(Journal, &Scratch, sizeof(Scratch), &written, NULL) || written != sizeof(Scratch) ||
      !FlushFileBuffers(Journal)) {
    ReportWrite(GetLastError());
    return FALSE;
  }
  NextSequence++;
  return TRUE;
}

static BOOL AppendStep(DWORD step)
{
  ClearScratch(KIND_STEP);
  Scratch.Step = step;
  return Append();
}

BOOL JournalAppendStep(DWORD step)
{
  return AppendStep(step);
}

HANDLE JournalHandle(void)
{
  return Journal;
}

void JournalContinue(HANDLE handle, DWORD records, DWORD op)
{
  Journal = handle;
  NextSequence = records;
  if (op != 0)
    CurrentOp = op;
}

/* Creates the journal of this run; FALSE (reported) when it cannot be made durable. */
static BOOL Create(DWORD op)
{
  char path[HF_PATH_SIZE], root[HF_PATH_SIZE];
  DWORD error;
  if (!TranslatePath(BACKUP_ROOT, root) || !JournalPath(path))
    return FALSE;
  MadeRoot = FALSE;
  JournalKept = FALSE;
  if (CreateDirectoryA(root, NULL)) {
    MadeRoot = TRUE;
  } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    ReportWrite(GetLastError());
    return FALSE;
  }
  /* Never over another run's journal: that one is finished first. */
  Journal = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (Journal == INVALID_HANDLE_VALUE) {
    ReportWrite(GetLastError());
    return FALSE;
  }
  NextSequence = 0;
  CurrentOp = op;
  if (!FlushDirectory(root)) {
    error = GetLastError();
    JournalEnd();
    ReportWrite(error);
    return FALSE;
  }
  return TRUE;
}

static BOOL AppendSnapshot(HFFIX *fix, BOOL withAttributes)
{
  HFFILE *file;
  char *name;
  ClearScratch(KIND_SNAPSHOT);
  Copy(Scratch.Name, sizeof(Scratch.Name), fix->Name);
  Copy(Scratch.InstalledBy, sizeof(Scratch.InstalledBy), fix->InstalledBy);
  Copy(Scratch.ReplacedBy, sizeof(Scratch.ReplacedBy), fix->ReplacedBy);
  Copy(Scratch.Path, sizeof(Scratch.Path), fix->BackupDir);
  Copy(Scratch.Text, sizeof(Scratch.Text), fix->Description);
  Scratch.InstalledOn = fix->InstalledOn;
  Scratch.Valid = fix->Valid;
  if (!Append())
    return FALSE;
  for (file = FirstFile(fix); file != NULL; file = NextFile(fix)) {
    char target[HF_PATH_SIZE];
    ClearScratch(KIND_SNAPSHOT_FILE);
    Copy(Scratch.File, sizeof(Scratch.File), file->Name);
    Scratch.Flags = file->Flags;
    Scratch.OldLinkDate = file->OldLinkDate;
    Scratch.NewLinkDate = file->NewLinkDate;
    Scratch.Attributes = INVALID_FILE_ATTRIBUTES;
    if (withAttributes && TranslatePath(file->Name, target))
      Scratch.Attributes = GetFileAttributesA(target);
    if (!Append())
      return FALSE;
  }
  for (name = FirstReplaces(fix); name != NULL; name = NextReplaces(fix)) {
    ClearScratch(KIND_SNAPSHOT_REPLACES);
    Copy(Scratch.Name, sizeof(Scratch.Name), name);
    if (!Append())
      return FALSE;
  }
  return TRUE;
}

static BOOL AppendBegin(DWORD op, HFFIX *fix, const char *server)
{
  ClearScratch(KIND_BEGIN);
  Scratch.ProcessId = GetCurrentProcessId();
  Copy(Scratch.Name, sizeof(Scratch.Name), fix->Name);
  Copy(Scratch.Server, sizeof(Scratch.Server), server);
  Copy(Scratch.Path, sizeof(Scratch.Path), fix->BackupDir);
  (void)op;
  return Append();
}

BOOL JournalBeginInstall(HFFIX *fix, const char *server)
{
  if (!Create(OP_INSTALL))
    return FALSE;
  if (!AppendBegin(OP_INSTALL, fix, server)) {
    JournalEnd();
    return FALSE;
  }
  return TRUE;
}

BOOL JournalChecked(HFFIX *fix, BOOL reinstall)
{
  BOOL ok;
  CurrentOp = reinstall ? OP_REINSTALL : OP_INSTALL;
  if (reinstall) {
    /* The entry the reinstall overwrites, to write it back on undo. */
    HFFIX earlier;
    InitFix(&earlier);
    CopyField(earlier.Name, sizeof(earlier.Name), fix->Name);
    if (!FindFix(&earlier)) {
      ShowMessage(MSG_LOCATE_FIX, fix->Name);
      ok = FALSE;
    } else {
      ok = AppendSnapshot(&earlier, FALSE);
    }
    ResetFix(&earlier);
  } else {
    ok = TRUE;
  }
  if (ok) {
    ClearScratch(KIND_CHECKED);
    Copy(Scratch.Name, sizeof(Scratch.Name), fix->Name);
    Copy(Scratch.Path, sizeof(Scratch.Path), fix->BackupDir);
    ok = Append();
  }
  if (!ok) {
    JournalEnd();
    /* Nothing was changed yet: a new backup directory goes again. */
    if (!reinstall)
      DeleteDirectoryTree(fix->BackupDir);
  }
  return ok;
}

BOOL JournalFileStep(HFFILE *file, const char *target, const char *temp, const char *backup, DWORD attributes,
                     const char *newFile)
{
  ClearScratch(KIND_FILE);
  Copy(Scratch.File, sizeof(Scratch.File), file->Name);
  Copy(Scratch.Path, sizeof(Scratch.Path), backup);
  Copy(Scratch.Temp, sizeof(Scratch.Temp), temp);
  Copy(Scratch.Text, sizeof(Scratch.Text), newFile);
  Scratch.Flags = file->Flags;
  Scratch.Attributes = attributes;
  (void)target;
  return Append();
}

BOOL JournalArchiveStep(HFFIX *fix)
{
  char *name;
  for (name = FirstReplaces(fix); name != NULL; name = NextReplaces(fix)) {
    ClearScratch(KIND_REPLACES);
    Copy(Scratch.Name, sizeof(Scratch.Name), name);
    if (!Append())
      return FALSE;
  }
  return AppendStep(STEP_ARCHIVE);
}

BOOL JournalCommit(void)
{
  return AppendStep(STEP_COMMIT);
}

BOOL JournalBeginRemove(HFFIX *fix)
{
  if (!Create(OP_REMOVE))
    return FALSE;
  if (!AppendBegin(OP_REMOVE, fix, "") || !AppendSnapshot(fix, TRUE) || !AppendStep(STEP_READY)) {
    JournalEnd();
    return FALSE;
  }
  return TRUE;
}

BOOL JournalRemoveRestored(void)
{
  return AppendStep(STEP_RESTORED);
}

void JournalRemoveEntryDeleted(void)
{
  /* Not needed for recovery (it looks at the archive itself); a failure is harmless. */
  AppendStep(STEP_ENTRY);
}

void JournalEnd(void)
{
  char path[HF_PATH_SIZE];
  if (Journal == INVALID_HANDLE_VALUE)
    return;
  CloseHandle(Journal);
  Journal = INVALID_HANDLE_VALUE;
  /* A journal that cannot be deleted is finished by the next command, and
     goes at the next restart. */
  if (JournalPath(path) && !DeleteFileA(path) && !IsMissingError(GetLastError()))
    MoveFileExA(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
}

void JournalDropBackupRoot(void)
{
  char root[HF_PATH_SIZE];
  if (!MadeRoot || Journal != INVALID_HANDLE_VALUE || JournalKept || !TranslatePath(BACKUP_ROOT, root))
    return;
  MadeRoot = FALSE;
  /* Only an empty directory is removed; one that still holds what goes at
     the next restart goes after it. */
  if (!RemoveDirectoryA(root) && !IsMissingError(GetLastError()))
    MoveFileExA(root, NULL, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
}

void JournalLeave(void)
{
  if (Journal == INVALID_HANDLE_VALUE)
    return;
  CloseHandle(Journal);
  Journal = INVALID_HANDLE_VALUE;
  JournalKept = TRUE;
}
