/* verify.c: /VERIFY. A hotfix passes when every file it put on the system
   still carries the link time stamp the hotfix's own file had. The outcome
   is printed per hotfix and kept in its "Valid" value. */
#include "hotfix.h"


#include <string.h>

/* The file the last VerifyFile could not read: a check that could not read a
   file has no outcome, so the hotfix keeps the mark it had. */
static BOOL Unreadable;
static char UnreadablePath[HF_PATH_SIZE];
static DWORD UnreadableError;

/* Checks one hotfix loaded into `fix` and records the outcome. */
static void VerifyLoadedFix(HFFIX *fix, BOOL *result)
{
  BOOL passed;
  printf("\n   Verifying %s - ", fix->Name);
  if (fix->ReplacedBy[0]) {
    /* A replaced hotfix keeps its stored outcome. */
    printf("replaced by %s", fix->ReplacedBy);
    return;
  }
  Unreadable = FALSE;
  passed = VerifyFix(fix);
  if (Unreadable) {
    ShowMessage(MSG_UNREADABLE_FILE, UnreadablePath);
    ShowSystemError(UnreadableError);
    *result = FALSE;
    return;
  }
  if (passed) {
    printf("%s", "Passed");
    fix->Valid = 1;
  } else {
    printf("%s", "FAILED");
    fix->Valid = 0;
    *result = FALSE;
  }
  WriteValid(fix);
}

BOOL VerifyHotfixes(HFCMD *cmd)
{
  HFFIX *fix = (HFFIX *)HfAlloc(sizeof(HFFIX));
  BOOL result = TRUE;
  BOOL found = FALSE;
  DWORD counted = 0;

  if (!fix) return FALSE;
  InitFix(fix);
  ClearArchiveState();
  if (!OpenArchive(cmd->ServerName)) {
    CloseArchiveIfOpen();
    HfFree(fix);
    return FALSE;
  }

  if (cmd->HotfixName[0]) {
    CopyField(fix->Name, sizeof fix->Name, cmd->HotfixName);
    if (FindFix(fix)) {
      counted++;
      VerifyLoadedFix(fix, &result);
      ResetFix(fix);
      found = TRUE;
    }
  } else {
    while (ReadNextFix(fix)) {
      counted++;
      VerifyLoadedFix(fix, &result);
      ResetFix(fix);
      found = TRUE;
    }
  }

  printf("\n");
  if (!found) {
    if (cmd->HotfixName[0] || counted) {
      printf("\n  Hotfix: The specified fix was not found.");
      /* Nothing was verified: that is not a success. */
      if (cmd->HotfixName[0]) result = FALSE;
    } else {
      printf("\n   Hotfix: No hotfixes installed on system.");
    }
  }

  CloseArchive();
  ResetFix(fix);
  CloseArchiveIfOpen();
  HfFree(fix);
  return result;
}

BOOL VerifyFix(HFFIX *fix)
{
  HFFILE *file;
  for (file = FirstFile(fix); file; file = NextFile(fix))
    if (!VerifyFile(file)) return FALSE;
  return TRUE;
}

static BOOL IsMissing(DWORD error)
{
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

BOOL VerifyFile(HFFILE *file)
{
  char path[HF_PATH_SIZE];
  const char *slash;
  DWORD date, error;

  /* A skipped file was never changed by the install: nothing to check. */
  if (file->Flags & HFF_SKIP) return TRUE;
  /* Without a translation the name is looked up as it stands. */
  if (!CopyField(path, sizeof path, file->Name)) return FALSE;
  TranslatePath(file->Name, path);
  slash = LastSeparator(path);
  if (slash && lstrcmpiA(slash + 1, "HOTFIX.EXE") == 0) return TRUE;
  date = ReadLinkDate(path, &error);
  if (error != NO_ERROR && !IsMissing(error)) {
    Unreadable = TRUE;
    CopyField(UnreadablePath, sizeof UnreadablePath, path);
    UnreadableError = error;
    return FALSE;
  }
  if (date == 0xFFFFFFFFu && !(file->Flags & (HFF_NEW | HFF_REQ))) return TRUE;
  return date == file->NewLinkDate;
}
