/* journal.c: the journal of an install or a remove, and its recovery.

   The journal is a sequence of fixed-size records, appended and flushed one
   by one. A record carries its own sequence number and checksum, so a record
   torn by a crash is recognised and ends the journal there.

   Install: BEGIN (with a snapshot of the archive entry a reinstall
   overwrites), one FILE record per target before it is moved aside or
   written (its attributes, its HFX temporary name, its backup copy, already
   flushed), ARCHIVE before the archive write (with the hotfixes it will mark
   as replaced), COMMIT once the entry is written. Undo puts every original
   back, preferably by renaming its moved-aside file back (no space needed),
   else from its backup copy, then takes back the archive write.

   Remove: BEGIN with a snapshot of the entry and the attributes of every
   file, RESTORED once every file is back, ENTRY once the archive entry is
   deleted. An interrupted remove is completed from the backup copies, which
   stay until the very end. */
#include "journal.h"

#include <stddef.h>
#include <string.h>

#define JOURNAL_PATH "%SystemRoot%\\HOTFIX\\HOTFIX.JNL"
#define BACKUP_ROOT "%SystemRoot%\\HOTFIX"
#define SCRATCH_NAME "~HFCOPY.TMP"
#define RECORD_MAGIC 0x314A4648 /* "HFJ1" */
#define MAX_RECORDS 512 /* HOTFIX.INI holds at most 2048 bytes: far fewer files */

enum {
  KIND_BEGIN = 1,
  KIND_SNAPSHOT,
  KIND_SNAPSHOT_FILE,
  KIND_SNAPSHOT_REPLACES,
  KIND_FILE,
  KIND_REPLACES,
  KIND_STEP,
  KIND_CHECKED /* install: the checks passed; Op and backup directory settled */
};
enum { OP_INSTALL = 1, OP_REINSTALL, OP_REMOVE };
enum {
  STEP_ARCHIVE = 1, /* the archive write begins */
  STEP_COMMIT,      /* the install is recorded: nothing to undo */
  STEP_FILES_UNDONE,
  STEP_ARCHIVE_UNDONE,
  STEP_READY,    /* remove: the snapshot is whole; changes may begin */
  STEP_RESTORED, /* remove: every file restored */
  STEP_ENTRY     /* remove: archive entry deleted */
};

/* One record; 1024 bytes on disk. */
typedef struct HFJREC {
  DWORD Magic;
  DWORD Sequence;
  DWORD Checksum;
  DWORD Kind;
  DWORD Op;
  DWORD Step;
  DWORD ProcessId;
  DWORD Flags;
  DWORD Attributes;
  DWORD OldLinkDate;
  DWORD NewLinkDate;
  DWORD InstalledOn;
  DWORD Valid;
  DWORD Reserved[3];
  char Name[HF_NAME_SIZE];
  char Server[HF_NAME_SIZE];
  char InstalledBy[HF_NAME_SIZE];
  char ReplacedBy[HF_NAME_SIZE];
  char File[HF_FILE_SIZE];
  char Path[HF_PATH_SIZE];
  char Temp[MAX_PATH];
  char Text[HF_DESC_SIZE + 1];
  char Padding[1024 - 64 - 4 * HF_NAME_SIZE - HF_FILE_SIZE - HF_PATH_SIZE - MAX_PATH - HF_DESC_SIZE - 1];
} HFJREC;

typedef char RecordSizeCheck[sizeof(HFJREC) == 1024 ? 1 : -1];

/* The journal of this process's own run. */
static HANDLE Journal = INVALID_HANDLE_VALUE;
static DWORD NextSequence;
static DWORD CurrentOp;
static HFJREC Scratch;
static BOOL MadeRoot;   /* this run created the backup root */
static BOOL JournalKept; /* this run's journal stays for the next command */

/* A journal read back (ours for a rollback, or one left behind). */
static HFJREC Records[MAX_RECORDS];
static DWORD RecordCount;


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

/* dir + "\" + name into a path buffer; FALSE when it does not fit. */
static BOOL Join(char *out, const char *dir, const char *name)
{
  size_t dirLength = strlen(dir), nameLength = strlen(name);
  if (dirLength + 1 + nameLength >= HF_PATH_SIZE)
    return FALSE;
  memcpy(out, dir, dirLength);
  out[dirLength] = '\\';
  memcpy(out + dirLength + 1, name, nameLength + 1);
  return TRUE;
}

static DWORD Checksum(const HFJREC *record)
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

static BOOL JournalPath(char *path)
{
  return TranslatePath(JOURNAL_PATH, path);
}

/* Makes a file's data, or a directory's entries, durable. */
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

static BOOL FlushDirectory(const char *dir)
{
  return FlushPath(dir, FILE_FLAG_BACKUP_SEMANTICS);
}

static BOOL FlushFile(const char *path)
{
  return FlushPath(path, 0);
}

static BOOL Exists(const char *path)
{
  return path[0] != '\0' && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static BOOL IsMissingError(DWORD error)
{
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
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
  const char *slash = strrchr(name, '\\');
  return slash != NULL && lstrcmpiA(slash + 1, "HOTFIX.EXE") == 0;
}

/* The backup copy of a target: the translated backup directory, "\" and its name. */
static BOOL BackupCopyOf(const char *backupDir, const char *name, char *copy)
{
  char root[HF_PATH_SIZE], target[HF_PATH_SIZE], dir[HF_PATH_SIZE], file[HF_PATH_SIZE];
  if (!TranslatePath(backupDir, root) || !TranslatePath(name, target))
    return FALSE;
  SplitPath(target, dir, file);
  return Join(copy, root, file);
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
  Scratch.Checksum = Checksum(&Scratch);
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

BOOL JournalFlushDirectory(const char *dir)
{
  return FlushDirectory(dir);
}

BOOL JournalBackupCopy(const char *target, const char *backup, BOOL flushDirectory)
{
  char dir[HF_PATH_SIZE], name[HF_PATH_SIZE], scratch[HF_PATH_SIZE];
  DWORD error;
  SplitPath(backup, dir, name);
  if (!Join(scratch, dir, SCRATCH_NAME)) {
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
        record->Checksum != Checksum(record))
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
  if (!TranslatePath(BACKUP_ROOT, root) || !Join(pattern, root, "HF*") || !OpenArchiveQuietly()) {
    CloseArchiveQuietly();
    return;
  }
  find = FindFirstFileA(pattern, &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && strlen(entry.cFileName) == 6 &&
          Join(dir, root, entry.cFileName) && !BackupDirInUse(dir))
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
      filesRecorded = AppendStep(STEP_FILES_UNDONE);
  }
  if (ok && HasStep(STEP_ARCHIVE) && !HasStep(STEP_ARCHIVE_UNDONE)) {
    /* A remote archive is only reachable by the run that opened it. */
    if (!recovering || begin->Server[0] == '\0') {
      BOOL opened = recovering && OpenArchiveQuietly();
      ok = UndoArchive(begin, op, recovering);
      if (recovering && opened)
        CloseArchiveQuietly();
      if (ok)
        AppendStep(STEP_ARCHIVE_UNDONE);
    }
  }
  if (ok && TranslatePath(checked->Path, dir) && Join(scratch, dir, SCRATCH_NAME) && Exists(scratch)) {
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
  if (Journal == INVALID_HANDLE_VALUE)
    return FALSE;
  ok = SetFilePointer(Journal, 0, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER && Load(Journal) &&
       SetFilePointer(Journal, (LONG)(RecordCount * sizeof(HFJREC)), NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
  NextSequence = RecordCount;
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
      ok = AppendStep(STEP_RESTORED);
  }
  if (ok) {
    if (!OpenArchiveQuietly()) {
      ok = FALSE;
    } else {
      ok = DeleteEntry(fix.Name);
      if (ok) {
        AppendStep(STEP_ENTRY);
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
  Journal = handle;
  NextSequence = RecordCount;
  CurrentOp = RecordCount > 0 ? begin->Op : 0;
  if (SetFilePointer(handle, (LONG)(RecordCount * sizeof(HFJREC)), NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    ShowMessage(MSG_JOURNAL_READ, path);
    ShowSystemError(GetLastError());
    CloseHandle(handle);
    Journal = INVALID_HANDLE_VALUE;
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
    CloseHandle(Journal);
    Journal = INVALID_HANDLE_VALUE;
    return FALSE;
  }
  ShowMessage(begin->Op == OP_REMOVE ? MSG_RECOVERED_REMOVE : MSG_RECOVERED_INSTALL, begin->Name);
  fflush(stdout);
  JournalEnd();
  return TRUE;
}
