/* replace.c: /REPLACE: marks installed hotfixes as replaced by another one
   (or, with an empty value, as current again). */
#include "hotfix.h"

#include <string.h>

BOOL ReplaceFixes(HFCMD *cmd)
{
  BOOL ok = TRUE;

  ClearArchiveState();
  OpenArchive(cmd->ServerName); /* a failed open shows up as failed writes below */
  if (strcmp(cmd->HotfixName, "*") == 0) {
    HFFIX *fix = (HFFIX *)HfAlloc(sizeof(HFFIX));
    if (fix == NULL) {
      ShowMessage(MSG_NO_MEMORY);
      ok = FALSE;
    } else {
      InitFix(fix);
      RestartWalk();
      while (ReadNextFix(fix)) {
        if (!SetReplacedBy(fix->Name, cmd->ReplacedByName)) {
          ShowMessage(MSG_SET_REPLACED, cmd->ReplacedByName, "*");
          ok = FALSE;
        }
        ResetFix(fix);
      }
      ResetFix(fix);
      HfFree(fix);
    }
  } else if (!SetReplacedBy(cmd->HotfixName, cmd->ReplacedByName)) {
    ShowMessage(MSG_SET_REPLACED, cmd->ReplacedByName, cmd->HotfixName);
    ok = FALSE;
  }
  if (ArchiveRefusedValue)
    ok = FALSE;
  CloseArchiveIfOpen();
  return ok;
}
