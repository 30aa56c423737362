/* journal.h: crash-safe install and remove, and the machine-wide lock.

   Before its first change an install or a remove writes a journal of what it
   is about to do (%SystemRoot%\HOTFIX\HOTFIX.JNL, fixed-size records, each
   flushed to stable storage before the step that depends on it). Every
   backup copy is flushed before the file it saves is replaced. The journal
   goes when the run has finished, or when its undo is complete; a journal
   that outlives its run is finished by the next hotfix command: an install
   is undone, a removal is completed.

   Commands that change the archive or files hold the machine lock (a named
   mutex) for their whole run; the journal is only ever read or written
   under it. */
#pragma once

#include "hotfix.h"

/* Catalogue ids 200-209 (texts in hotfix.rc). */
#define MSG_LOCK_WAITING 200   /* another command runs; waiting */
#define MSG_LOCK_TIMEOUT 201   /* (seconds) */
#define MSG_LOCK_ERROR 202     /* followed by the system error */
#define MSG_RECOVERED_INSTALL 203 /* (hotfix name) */
#define MSG_RECOVERED_REMOVE 204  /* (hotfix name) */
#define MSG_JOURNAL_WRITE 205  /* (journal path), followed by the system error */
#define MSG_RECOVERY_FAILED 206 /* (hotfix name) */
#define MSG_UNDO_INCOMPLETE 207 /* (hotfix name) */
#define MSG_JOURNAL_READ 208   /* (journal path), followed by the system error */

/* Seconds a command waits for the machine lock before it gives up. */
#define HF_LOCK_WAIT_SECONDS 60

/* ---- lock.c ---- */
BOOL TakeMachineLock(void);  /* waits; FALSE (reported) when it cannot be had */
BOOL TryMachineLock(void);   /* no wait, no message */
void ReleaseMachineLock(void);

/* ---- journal_read.c: every command ---- */
BOOL JournalExists(void);
/* Finishes the run of a journal left behind; FALSE (reported) when it could
   not be finished, and the command must not go on. Call with the lock held. */
BOOL JournalRecover(void);
/* Undoes this run's install from its journal; FALSE when no journal was begun. */
BOOL JournalRollBack(void);

/* ---- journal_write.c: install ---- */
BOOL JournalBeginInstall(HFFIX *fix, const char *server); /* before the checks; reported */
/* The checks passed: records the backup directory and, for a reinstall, the
   entry it overwrites. Reported; a new backup directory goes on failure. */
BOOL JournalChecked(HFFIX *fix, BOOL reinstall);
/* Records one target before it is moved aside or written; FALSE (reported).
   Its backup copy is made (CopyToBackup, fileops.h) and flushed before. */
BOOL JournalFileStep(HFFILE *file, const char *target, const char *temp, const char *backup, DWORD attributes,
                     const char *newFile);
BOOL JournalArchiveStep(HFFIX *fix); /* before the archive write; reported */
BOOL JournalCommit(void);            /* after the archive write; reported */

/* ---- journal_write.c: remove ---- */
BOOL JournalBeginRemove(HFFIX *fix); /* reported */
BOOL JournalRemoveRestored(void);    /* every file restored; reported */
void JournalRemoveEntryDeleted(void);

/* ---- journal_write.c: every run ---- */
/* The run is over: its journal goes. */
void JournalEnd(void);
/* After a failed install: the backup root goes again when this run made it
   and left no journal in it. */
void JournalDropBackupRoot(void);
/* The run stops with its work half done: its journal stays for the next
   command to finish. */
void JournalLeave(void);
