/* fileops.h: the file operations of the backup store that install, remove
   and the journal share (SameFileBytes and DeleteDirectoryTree are declared
   in hotfix.h with the rest of the program's shared operations). */
#pragma once

#include "hotfix.h"

#define HF_TEMP_PREFIX "HFX"
/* Scratch name of a backup copy while it is written, in the backup directory. */
#define HF_SCRATCH_NAME "~HFCOPY.TMP"

BOOL IsMissingError(DWORD error); /* file or path not found */
/* dir + "\" + name into a path buffer of HF_PATH_SIZE; refused (with a message) when too long. */
BOOL JoinPath(char *out, const char *dir, const char *name);
/* The same without a message: FALSE when it does not fit. */
BOOL JoinQuietly(char *out, const char *dir, const char *name);
/* Reserves an HFX temporary name in `dir` (the placeholder the system creates
   is deleted at once; *placeholder stays TRUE when it could not be). */
BOOL ReserveTempName(const char *dir, char *temp, BOOL *placeholder);
/* Makes a file's data, or a directory's entries, durable. */
BOOL FlushFile(const char *path);
BOOL FlushDirectory(const char *dir);
/* Copies the target to its backup copy through a scratch name, flushed and
   renamed, so a backup copy is always whole; its directory is flushed too
   unless the caller flushes it once for several copies. FALSE with the last
   error set. */
BOOL CopyToBackup(const char *target, const char *backup, BOOL flushDirectory);
