/* Devices: I/O controls, DOS device names and drive types. */
#pragma once
#include "../windef.h"
#include "file.h" /* OVERLAPPED */

/* Declares the calls that send control codes to devices and look up DOS device names and drive
   types; the DRIVE_ values are the results of GetDriveType. */
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

NT_BEGIN_DECLS
BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped);
DWORD WINAPI QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax);
DWORD WINAPI QueryDosDeviceA(LPCSTR lpDeviceName, LPSTR lpTargetPath, DWORD ucchMax);
UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName);
UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName);
/* Returns one bit per drive letter, bit 0 for A:, so C: and D: alone give 0x0C. */
DWORD WINAPI GetLogicalDrives(void);
NT_END_DECLS
