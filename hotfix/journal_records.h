/* journal_records.h: the records of the journal (journal.h), shared by
   what writes it (journal_write.c) and what reads it back to recover or undo
   a run (journal_read.c).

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
#pragma once

#include "journal.h"

#define JOURNAL_PATH "%SystemRoot%\\HOTFIX\\HOTFIX.JNL"
#define BACKUP_ROOT "%SystemRoot%\\HOTFIX"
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

/* ---- journal_write.c, for the reader ---- */
DWORD JournalChecksum(const HFJREC *record);
BOOL JournalPath(char *path);
BOOL JournalAppendStep(DWORD step); /* FALSE (reported) */
/* The journal this run writes to; INVALID_HANDLE_VALUE when none. */
HANDLE JournalHandle(void);
/* Goes on writing to an open journal after its first `records` records
   (with op 0 the run's operation stays). */
void JournalContinue(HANDLE handle, DWORD records, DWORD op);
