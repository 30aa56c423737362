/* dlgdrive PROGRAM STEP...: starts a dialog program, waits for its dialog
   and drives it with the messages its own controls send, one step each:
     select:ID:TEXT  the combo box ID chooses TEXT and notifies CBN_SELCHANGE
     click:ID        the button ID is clicked (BM_CLICK, which notifies
                     BN_CLICKED as a mouse click does)
   Then waits for the program to end and prints its exit code. Exit code 1
   when the dialog does not appear or the program does not end. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static HWND Dialog;

static BOOL CALLBACK FindDialog(HWND window, LPARAM process) {
  DWORD owner = 0;
  char className[16];
  GetWindowThreadProcessId(window, &owner);
  if (owner == (DWORD)process && GetClassNameA(window, className, sizeof(className)) &&
      strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
    Dialog = window;
    return FALSE;
  }
  return TRUE;
}

int main(int argc, char **argv) {
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  DWORD code = 0;
  int i, tries;
  if (argc < 2) {
    fputs("usage: dlgdrive PROGRAM STEP...\n", stderr);
    return 2;
  }
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  if (!CreateProcessA(argv[1], NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    printf("cannot start %s: error %lu\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  WaitForInputIdle(process.hProcess, 30000);
  for (tries = 0; tries < 300 && Dialog == NULL; ++tries) {
    EnumWindows(FindDialog, (LPARAM)process.dwProcessId);
    if (Dialog == NULL) Sleep(100);
  }
  if (Dialog == NULL) {
    puts("the dialog did not appear");
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  for (i = 2; i < argc; ++i) {
    int id = atoi(strchr(argv[i], ':') ? strchr(argv[i], ':') + 1 : "0");
    HWND control = GetDlgItem(Dialog, id);
    if (strncmp(argv[i], "select:", 7) == 0) {
      const char *text = strchr(argv[i] + 7, ':');
      if (control == NULL || text == NULL || SendMessageA(control, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)(text + 1)) == CB_ERR) {
        printf("%s: no such choice\n", argv[i]);
        continue;
      }
      SendMessageA(Dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)control);
    } else if (strncmp(argv[i], "click:", 6) == 0 && control != NULL) {
      SendMessageA(control, BM_CLICK, 0, 0);
    } else {
      printf("%s: unknown step or control\n", argv[i]);
    }
  }
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    puts("the program did not end");
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  GetExitCodeProcess(process.hProcess, &code);
  printf("exit code %lu\n", (unsigned long)code);
  return 0;
}
