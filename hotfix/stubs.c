/* stubs.c: handlers of the commands that are not built yet. Each reports the
   internal consistency error (message 149) and fails.

   When a real handler lands in its own module, delete its stub from this file
   (InstallHotfix: install.c; VerifyHotfixes: verify.c; RemoveHotfix and
   ResetArchive: remove.c). The module owners may edit this file for that. */
#include "hotfix.h"

BOOL VerifyHotfixes(HFCMD *cmd)
{
  (void)cmd;
  ShowMessage(MSG_INTERNAL_1);
  return FALSE;
}

BOOL RemoveHotfix(HFCMD *cmd)
{
  (void)cmd;
  ShowMessage(MSG_INTERNAL_1);
  return FALSE;
}

BOOL ResetArchive(HFCMD *cmd)
{
  (void)cmd;
  ShowMessage(MSG_INTERNAL_1);
  return FALSE;
}
