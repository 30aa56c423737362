/* verify.c: /VERIFY. A hotfix passes when every file it put on the system
   still carries the link time stamp the hotfix's own file had. The outcome
   is printed per hotfix and kept in its "Valid" value. */
#include "hotfix.h"

#include <string.h>

/* Checks one hotfix loaded into `fix` and records the outcome. */
static void VerifyLoadedFix(HFFIX *fix, BOOL *result)
{
  printf("\n   Verifying %s - ", fix->Name);
  if (fix->ReplacedBy[0]) {
    /* A replaced hotfix keeps its stored outcome. */
    printf("replaced by %s", fix->ReplacedBy);
    return;
  }
  if (VerifyFix(fix)) {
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

BOOL VerifyFile(HFFILE *file)
{
  char path[HF_PATH_SIZE];
  const char *slash;
  DWORD date;

  /* Without a translation the name is looked up as it stands. */
  if (!CopyField(path, sizeof path, file->Name)) return FALSE;
  TranslatePath(file->Name, path);
  date = GetLinkDate(path);
  if (date == 0xFFFFFFFFu && !(file->Flags & (HFF_NEW | HFF_REQ))) return TRUE;
  slash = strrchr(path, '\\');
  if (slash && lstrcmpiA(slash + 1, "HOTFIX.EXE") == 0) return TRUE;
  return date == file->NewLinkDate;
}
