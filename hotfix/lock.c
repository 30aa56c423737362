/* lock.c: one writer per machine.

   The commands that change the archive or files hold a named mutex for their
   whole run. A mutex left by a command that ended without releasing it (a
   crash, a power loss) is abandoned: the next command owns it, and finds the
   journal of the interrupted run. */
#include "journal.h"

#define LOCK_NAME "Global\\HotfixArchiveLock"

static HANDLE LockHandle;
static BOOL LockOwned;

static BOOL OpenLock(void)
{
  if (LockHandle == NULL)
    LockHandle = CreateMutexA(NULL, FALSE, LOCK_NAME);
  return LockHandle != NULL;
}

static BOOL Owned(DWORD wait)
{
  LockOwned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  return LockOwned;
}

BOOL TakeMachineLock(void)
{
  DWORD wait;
  if (!OpenLock()) {
    ShowMessage(MSG_LOCK_ERROR);
    ShowSystemError(GetLastError());
    return FALSE;
  }
  wait = WaitForSingleObject(LockHandle, 0);
  if (wait == WAIT_TIMEOUT) {
    /* Said on the console only: a message box would hold the wait up. */
    WriteMessage(stdout, MSG_LOCK_WAITING);
    fflush(stdout);
    wait = WaitForSingleObject(LockHandle, HF_LOCK_WAIT_SECONDS * 1000);
  }
  if (Owned(wait))
    return TRUE;
  if (wait == WAIT_TIMEOUT) {
    ShowMessage(MSG_LOCK_TIMEOUT, HF_LOCK_WAIT_SECONDS);
  } else {
    ShowMessage(MSG_LOCK_ERROR);
    ShowSystemError(GetLastError());
  }
  return FALSE;
}

BOOL TryMachineLock(void)
{
  return OpenLock() && Owned(WaitForSingleObject(LockHandle, 0));
}

void ReleaseMachineLock(void)
{
  /* A failed release is left to the process end, which abandons the mutex. */
  if (LockOwned)
    ReleaseMutex(LockHandle);
  LockOwned = FALSE;
  if (LockHandle != NULL)
    CloseHandle(LockHandle);
  LockHandle = NULL;
}
