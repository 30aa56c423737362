/* The process environment (host variables plus the machine's system
   environment), the computer name, the command line, time and process exit. */
#pragma once
#include "../windef.h"

/* Declares access to environment variables, the computer name, the command line, clocks and
   process exit. The text calls fill a buffer whose size the caller passes in characters. The limit
   of 15 excludes the terminating null, so a name buffer needs 16. */
#define MAX_COMPUTERNAME_LENGTH 15

NT_BEGIN_DECLS
DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
LPSTR WINAPI GetCommandLineA(void);
LPWSTR WINAPI GetCommandLineW(void);

void WINAPI Sleep(DWORD dwMilliseconds);
/* Milliseconds in 32 bits, which wrap after about 49.7 days; compare times by unsigned
   subtraction, not by order. */
DWORD WINAPI GetTickCount(void);
void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
/* Returns -1, 0 or 1 as the first time is earlier, equal or later. */
LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

void WINAPI ExitProcess(UINT uExitCode);
NT_END_DECLS
