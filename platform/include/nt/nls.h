/* Code page conversion. The ANSI code page of this platform is UTF-8 (65001). */
#pragma once
#include "../windef.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

NT_BEGIN_DECLS
UINT WINAPI GetACP(void);
UINT WINAPI GetOEMCP(void);
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
int WINAPI lstrlenA(LPCSTR s);
int WINAPI lstrlenW(LPCWSTR s);
LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s);
LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s);
LPSTR WINAPI lstrcpynA(LPSTR d, LPCSTR s, int n);
LPWSTR WINAPI lstrcpynW(LPWSTR d, LPCWSTR s, int n);
LPWSTR WINAPI lstrcatW(LPWSTR d, LPCWSTR s);
LPSTR WINAPI lstrcatA(LPSTR d, LPCSTR s);
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b);
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b);
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b);
LPWSTR WINAPI CharUpperW(LPWSTR s);
LPWSTR WINAPI CharLowerW(LPWSTR s);
LPSTR WINAPI CharUpperA(LPSTR s);
/* At most 1024 characters are written, the terminating NUL included. */
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
NT_END_DECLS
