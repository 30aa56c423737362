/* hotfix.h: shared declarations of the hotfix utility.

   The program is plain C (C17) in procedural Win32 style: fixed-size records,
   process-wide state, every operation returns a success flag (nonzero = success)
   and reports its own failures through the message catalogue.

   Module map (one source file per area):
     cmdline.c   command line, dispatch, banner, help, administrator check, main
     messages.c  message catalogue, system error texts, TranslatePath, SplitPath
     records.c   HFFIX / HFFILE records and HFLIST lists
     archive.c   the registry archive (HFARCHIVE)
     version.c   system version probe and version line
     listing.c   /LIST
     replace.c   /REPLACE:
     image.c     executable image inspection
     inifile.c   HOTFIX.INI reader
     install_check.c  the checks of /INSTALL (install.h: what they hand on)
     install.c   /INSTALL: backing up and replacing files, the undo, the command
     fileops.c   file operations of the backup store shared by install, remove
                 and the journal (fileops.h)
     renamelog.c pending rename log
     verify.c    /VERIFY
     remove.c    /REMOVE and /QFEUPD
     names.c     names folded as Windows resolves them; checks of hostile names
     journal_write.c  crash-safe install and remove: writing the journal
     journal_read.c   reading it back: recovery of a run cut short, undo of an install
                 (journal.h declares both, journal_records.h their records)
     lock.c      one writer per machine (journal.h)

   Calls run one way: install and remove use the journal and fileops; the
   journal's reader uses its writer; both use fileops, which uses neither.
*/
#pragma once

#include <windows.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOTFIX_VERSION "v1.2"

/* ---- Field and buffer sizes (NUL included) -------------------------------- */

#define HF_NAME_SIZE 40      /* hotfix names, user names, server name, /REPLACE: value */
#define HF_DESC_SIZE 255     /* HFFIX.Description */
#define HF_PATH_SIZE 132     /* BackupDir, SourceDir, TranslatePath/SplitPath buffers */
#define HF_FILE_SIZE 80      /* HFFILE.Name, HFFILE.Alias, positional argument slots */
#define HF_SLOTS 6           /* positional argument slots of the command line */
#define HF_REGSTR_SIZE 254   /* buffer for one registry string value of the archive */
#define HF_SYSERR_SIZE 256   /* system error text */
#define HF_TEMPLATE_SIZE 256 /* catalogue template */
#define HF_MESSAGE_SIZE 1280 /* formatted catalogue message */
#define HF_SYSTEXT_SIZE 20   /* SystemVersion, SystemBuild, SystemServicePack */
#define HF_COMPUTER_SIZE 40  /* HFARCHIVE.Computer ("\\\\" + name) */

/* ---- Command codes (HFCMD.Command) ---------------------------------------- */

#define HFC_NONE 0x000
#define HFC_LIST 0x001
#define HFC_HELP 0x002
#define HFC_VERIFY 0x004
#define HFC_INSTALL 0x008
#define HFC_QFEUPD 0x020
#define HFC_REMOVE 0x040
#define HFC_REPLACE 0x400

#define HF_DEBUG_FLAG 0x100 /* HFCMD.DebugFlag with /DEBUG */

/* ---- HFFILE.Flags --------------------------------------------------------- */

#define HFF_NEW 0x01
#define HFF_REQ 0x02
#define HFF_ALIAS 0x08
#define HFF_SKIP 0x10
#define HFF_OLDDATE 0x20

/* ---- Exit codes ----------------------------------------------------------- */

#define HF_EXIT_OK 0
#define HF_EXIT_FAIL 3

/* ---- Message catalogue ids (texts in hotfix.rc) --------------------------- */

#define MSG_NO_MEMORY 100
#define MSG_REG_CONNECT 101
#define MSG_RETRIEVING 102
#define MSG_OPEN_FILE_KEY 103
#define MSG_ALLOC_HFFILE 104
#define MSG_READ_FILE_VALUE 105
#define MSG_MARK_REPLACED 107
#define MSG_CLEAR_REPLACED 108
#define MSG_OPEN_KEY 109
#define MSG_BAD_TREE 110
#define MSG_ADD_FILE_VALUE 111
#define MSG_CREATE_FILE_KEY 112
#define MSG_ADD_REPLACES 113
#define MSG_PROFILE_BUFFER 114
#define MSG_READ_SECTION 115
#define MSG_NEEDS_IIS 116
#define MSG_REQUIRES_UNKNOWN 117
#define MSG_MISSING_KEY 118
#define MSG_UNDO_NO_DEST 119
#define MSG_UNDO_FAILED 120
#define MSG_REPLACED_BY 121
#define MSG_BACKUP_DIR 122
#define MSG_BUILD_MISMATCH 123
#define MSG_SP_MISMATCH 124
#define MSG_NO_NEW_FILE 125
#define MSG_NO_SYSTEM_FILE 126
#define MSG_OLDER_FILE 127
#define MSG_ALREADY_INSTALLED 128
#define MSG_DISK_SPACE 129
#define MSG_NOT_BACKED_OUT 130
#define MSG_BACKUP_COPY 131
#define MSG_NEW_NOTREQ 132
#define MSG_REQ_NOTREQ 133
#define MSG_NO_ALIAS 134
#define MSG_NO_OLDDATE 135
#define MSG_TWO_NAMES 136
#define MSG_BAD_QUALIFIER 137
#define MSG_TOO_MANY_PARAMS 138
#define MSG_TWO_SERVERS 139
#define MSG_BAD_SERVER 140
#define MSG_TWO_LIST_NAMES 141
#define MSG_TOO_MANY_CMD_PARAMS 142
#define MSG_TWO_HOTFIX_NAMES 143
#define MSG_NO_HOTFIX_NAME 144
#define MSG_TOO_MANY_INSTALL 145
#define MSG_TWO_SOURCE_DIRS 146
#define MSG_NAME_REQUIRED 147
#define MSG_SET_REPLACED 148
#define MSG_INTERNAL_1 149
#define MSG_NOT_ADMIN 150
#define MSG_CONFLICT 151
#define MSG_UNC 152
#define MSG_INSTALL_FILE 153
#define MSG_WILL_NOT_INSTALL 154
#define MSG_LOCATE_FIX 155
#define MSG_ADD_REPLACED_BY 156
#define MSG_ADD_VALID 157
#define MSG_ADD_BACKUPDIR 158
#define MSG_ADD_DESCRIPTION 159
#define MSG_ADD_INSTALLED_ON 160
#define MSG_ADD_INSTALLED_BY 161
#define MSG_ADD_HOTFIX 162
#define MSG_RENAME_KEY 163
#define MSG_RENAME_DELETE 164
#define MSG_RENAME_LOG 165
#define MSG_LOG_HEADER 166
#define MSG_LOG_HOTFIX 167
#define MSG_LOG_ENTRY 168
#define MSG_LOG_ENTRY_NUM 169
/* Entries after the original catalogue: over-long input is refused, never cut.
   170-179: command line, archive and listing; 190-199 and 210: description
   file, install, rename log and verify. */
#define MSG_ARG_TOO_LONG 170   /* "'%s' is too long ... at most %d characters" (argument, limit) */
#define MSG_VALUE_TOO_LONG 171 /* (value name, key name, limit) */
#define MSG_ENTRY_TOO_LONG 172 /* (subkey name, limit): hotfix subkey name too long, entry skipped */
#define MSG_REPLACES_LIMIT 173 /* (hotfix name, limit): more "Replaces" than the archive can hold */
#define MSG_OTHER_COMPUTER 174 /* (server as given, command name): a command that works on this computer only */

/* Description file, install and rename log: texts longer than their field,
   two targets sharing one backup copy, no free backup directory number. */
#define MSG_INI_TOO_LONG 190     /* (key name, HOTFIX.INI path, limit) */
#define MSG_PATH_TOO_LONG 191    /* (path, limit) */
#define MSG_SHARED_BACKUP 192    /* (first target path, second target path) */
#define MSG_NO_BACKUP_NUMBER 193 /* (backup root) */
#define MSG_DISK_SPACE_64 194    /* 129 with 64-bit counts: (needed, root, free, root) */

/* Hostile names and packages. */
#define MSG_BAD_HOTFIX_NAME 195  /* (hotfix name) */
#define MSG_REPLACES_ITSELF 196  /* (hotfix name, REPLACES value) */
#define MSG_SAME_TARGET 197      /* (first FILE name, second FILE name) */
#define MSG_OUTSIDE_STORE 198    /* (backup directory, backup store) */
#define MSG_NO_BACKUP_LEFT 199   /* (file name) */
#define MSG_UNREADABLE_FILE 210  /* (file path); followed by the system error text */

/* ---- Records and lists ---------------------------------------------------- */

typedef struct HFNODE {
  struct HFNODE *Next; /* towards the last node */
  struct HFNODE *Prev; /* towards the first node */
  void *Item;
} HFNODE;

typedef struct HFLIST {
  HFNODE *First;
  HFNODE *Last;
  DWORD Count;
} HFLIST;

typedef struct HFFILE {
  DWORD OldLinkDate;
  DWORD NewLinkDate;
  DWORD Flags;
  char Name[HF_FILE_SIZE];
  char Alias[HF_FILE_SIZE];
  LONG OldDate;
} HFFILE;

typedef struct HFFIX {
  DWORD InstalledOn;
  DWORD Valid;
  DWORD FixRenameReg;
  char Name[HF_NAME_SIZE];
  char InstalledBy[HF_NAME_SIZE];
  char Build[HF_NAME_SIZE];
  char ServicePack[HF_NAME_SIZE];
  char Description[HF_DESC_SIZE];
  char BackupDir[HF_PATH_SIZE];
  char ReplacedBy[HF_NAME_SIZE];
  HFLIST Files;
  HFNODE *FilesCursor;
  HFLIST Replaces;
  HFNODE *ReplacesCursor;
} HFFIX;

/* Items are heap blocks of the process heap (HeapAlloc(GetProcessHeap(), ...)). */
void *HfAlloc(SIZE_T size); /* zero-filled block, NULL without memory */
void HfFree(void *block);
char *HfStrDup(const char *text); /* heap copy of exactly its length plus NUL */

void ListInit(HFLIST *list);
BOOL ListAppend(HFLIST *list, void *item);
HFNODE *ListFirstNode(HFLIST *list);
void *ListNext(HFLIST *list, HFNODE **cursor);
void *ListPopFirst(HFLIST *list);
void ListFreeAll(HFLIST *list);

void InitFix(HFFIX *fix);
void ResetFix(HFFIX *fix);
BOOL AddFile(HFFIX *fix, HFFILE *file);
HFFILE *FirstFile(HFFIX *fix);
HFFILE *NextFile(HFFIX *fix);
BOOL AddReplaces(HFFIX *fix, char *name); /* name: a heap string (HfStrDup); owned by the list after success */
char *FirstReplaces(HFFIX *fix);
char *NextReplaces(HFFIX *fix);
void InitFile(HFFILE *file);

/* Copies text into a field of `size` bytes; FALSE (field unchanged) when it does not fit. */
BOOL CopyField(char *field, size_t size, const char *text);

/* ---- Command line and dispatch -------------------------------------------- */

typedef struct HFCMD {
  DWORD Command;
  DWORD ListLevel;
  DWORD DebugFlag;
  char HotfixName[HF_NAME_SIZE];
  char ServerName[HF_NAME_SIZE];
  char SourceDir[HF_PATH_SIZE];
  char ReplacedByName[HF_NAME_SIZE];
} HFCMD;

extern BOOL UsePopups;
extern BOOL PauseAtEnd;
extern char SpaceChar;

void ParseCommandLine(int argc, char **argv, HFCMD *cmd); /* ends the process (exit 3) on a parse error */
BOOL SetCommand(HFCMD *cmd, DWORD code);
const char *CommandName(DWORD code);
BOOL SetIfEmpty(char *field, size_t size, const char *text);
BOOL Dispatch(HFCMD *cmd);
void ShowBanner(void);
BOOL ShowHelp(void);
BOOL IsAdministrator(void);
BOOL ReplaceFixes(HFCMD *cmd); /* /REPLACE: */

/* ---- Messages and paths --------------------------------------------------- */

void ShowMessage(UINT id, ...);
void WriteMessage(FILE *stream, UINT id, ...);
void GetSystemErrorText(DWORD code, char *buffer /* HF_SYSERR_SIZE */);
void ShowSystemError(DWORD code);
BOOL TranslatePath(const char *path, char *output /* HF_PATH_SIZE */);
void SplitPath(const char *path, char *dir /* HF_PATH_SIZE */, char *file /* HF_PATH_SIZE */);

/* ---- Description file (HOTFIX.INI) ---------------------------------------- */

BOOL ReadDescription(HFFIX *fix, const char *sourceDir);
BOOL ParseFileLine(HFFILE *file, const char *value);
BOOL RequireIis(void);

/* ---- Install engine and backup store -------------------------------------- */

BOOL InstallHotfix(HFCMD *cmd);
BOOL CheckInstall(HFFIX *fix, const char *sourceDir);
BOOL InstallFiles(HFFIX *fix, const char *sourceDir);
BOOL InstallFile(HFFILE *file, const char *sourceDir, const char *backupDir);
BOOL UndoInstall(HFFIX *fix);
BOOL RestoreFile(HFFILE *file, const char *backupDir);
/* fileops.c */
BOOL DeleteDirectoryTree(const char *path);
BOOL SameFileBytes(const char *a, const char *b, DWORD *error); /* same bytes; *error: why unknown */

/* ---- Executable image inspection ------------------------------------------ */

DWORD GetLinkDate(const char *path); /* 0xFFFFFFFF: not opened; 0: not an image */
/* GetLinkDate that also tells why: *error is the code of the failed open or
   read, NO_ERROR when the file was read (image or not). */
DWORD ReadLinkDate(const char *path, DWORD *error);
BOOL IsMultiprocessorKernel(const char *path);

/* ---- Registry archive ----------------------------------------------------- */

#define HF_ARCHIVE_KEY "SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion\\HOTFIX"
#define HF_ARCHIVE_PARENT "SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion"
#define HF_MAX_REPLACES 99

typedef struct HFARCHIVE {
  HKEY RootKey;
  HKEY ArchiveKey;
  DWORD NextIndex;
  char Computer[HF_COMPUTER_SIZE];
} HFARCHIVE;

extern HFARCHIVE Archive;
/* Set when a stored value or name was longer than its field and was refused. */
extern BOOL ArchiveRefusedValue;
/* Set by ReadNextFix (and FindFix) when the entry it loaded lost a part on
   the way (a file entry, a "Replaces", a value that exists but could not be
   read): good enough to list, not to act on. */
extern BOOL ArchiveEntryIncomplete;
/* Set by ReadNextFix when a read of the entry failed for another reason than
   a missing value or key (the entry may be whole; this run did not see it all). */
extern BOOL ArchiveReadFailed;

void ClearArchiveState(void);
BOOL OpenArchive(const char *server);
BOOL CloseArchive(void);
BOOL CloseArchiveIfOpen(void);
void RestartWalk(void);
BOOL ReadNextFix(HFFIX *fix);
BOOL FindFix(HFFIX *fix);
BOOL WriteFix(HFFIX *fix);
BOOL WriteValid(HFFIX *fix);
BOOL SetReplacedBy(const char *name, const char *replacedBy);
void MarkReplaced(const char *name, HFFIX *replacing);
void ClearReplacedMark(const char *name, HFFIX *removed);
BOOL DeleteKeyTree(HKEY parent, const char *name);

/* ---- System version probe ------------------------------------------------- */

extern char SystemVersion[HF_SYSTEXT_SIZE];
extern char SystemBuild[HF_SYSTEXT_SIZE];
extern char SystemServicePack[HF_SYSTEXT_SIZE];

BOOL ProbeSystemVersion(HKEY root);
void PrintVersionLine(const char *computer);
const char *GetSystemBuild(void);
const char *GetSystemServicePack(void);

/* ---- Listing -------------------------------------------------------------- */

BOOL ListHotfixes(HFCMD *cmd);
void PrintHotfix(HFFIX *fix, DWORD level);
void FormatInstallTime(DWORD seconds, char *date /* 16 */, char *time /* 16 */);

/* ---- Verify --------------------------------------------------------------- */

BOOL VerifyHotfixes(HFCMD *cmd);
BOOL VerifyFix(HFFIX *fix);
BOOL VerifyFile(HFFILE *file);

/* ---- Remove and archive reset --------------------------------------------- */

BOOL RemoveHotfix(HFCMD *cmd);
BOOL CheckRemovable(HFFIX *fix);
BOOL CheckBackupCopy(HFFILE *file, const char *backupDir);
BOOL RestoreFiles(HFFIX *fix);
BOOL ResetArchive(HFCMD *cmd);

/* ---- Names (names.c) ---------------------------------------------------- */

/* Scans of text of the ANSI code page, character by character: the second
   byte of a double-byte character is never taken for a "\\" or a letter. */
char *LastSeparator(const char *path);             /* the last "\\" of path, NULL without one */
BOOL EndsWithSeparator(const char *path);          /* the last character of path is "\\" */
char *FindCharacter(const char *text, char c);     /* the first character c (ASCII) of text */
char *FindPart(const char *text, const char *part); /* the first place part begins at a character */
void UpperCaseLetters(char *text);                 /* a to z in upper case, other characters kept */

/* path folded: "/" as "\\", "." and ".." resolved, trailing dots and blanks of
   every component dropped, upper case. FALSE when it does not fit `size`. */
BOOL FoldName(const char *path, char *out, size_t size);
/* The folded last component of a path (the name of its backup copy). */
BOOL FoldedFileName(const char *path, char *out, size_t size);
BOOL SameTarget(const char *a, const char *b);
/* HOTFIXNAME, REPLACES and FILE lines that would damage the archive or share
   one target; reports each with its message. */
BOOL CheckDescriptionNames(HFFIX *fix);
/* TRUE when `path`, folded, lies below %SystemRoot%\HOTFIX (or another
   directory of the system root whose name begins with HOTFIX); with
   `rootAllowed` that directory itself counts too. */
BOOL InsideBackupStore(const char *path, BOOL rootAllowed, char *folded /* HF_PATH_SIZE */);

/* ---- Pending rename log --------------------------------------------------- */

#define HF_RENAME_KEY "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\FileRenameOperations"
#define HF_RENAME_LOG "hfx_rlog.txt"

void CleanPendingRenames(HFFIX *fix);

#ifdef __cplusplus
}
#endif
