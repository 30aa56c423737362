/* sessdbg: the debug settings dialog, the modem setup of the debug port and
   the boot partition search, and what they share. */
#ifndef SESSDBG_H
#define SESSDBG_H

#include <windows.h>

/* The modem setup of the debug port (modem.c: FillSerialPortList,
   ResetModem) and the boot partition search (bootfind.c: FindBootDriveLetter). */
#include "bootfind.h"
#include "modem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bits of the Session Manager's GlobalFlag that debugging needs. */
#define DEBUG_GLOBAL_FLAGS 0x000B0000

/* Longest WinStation name, without the terminator. */
#define WINSTATION_NAME_LENGTH 32

/* Debug settings dialog (sessdbg.c). */
BOOL FillWinStationList(HWND hDlg);
DWORD IsNtsdEnabled(LPCSTR WinStationName);
BOOL EnableNtsd(LPCSTR WinStationName);
BOOL DisableNtsd(LPCSTR WinStationName);
BOOL SetDebugGlobalFlags(void);
BOOL ClearDebugGlobalFlags(void);
BOOL HasDebugGlobalFlags(void);
DWORD ReadCrossWinStationDebug(void);
DWORD WriteCrossWinStationDebug(DWORD Value);
void EnableClearFlagsButton(BOOL Enable);

#ifdef __cplusplus
}
#endif

#endif
