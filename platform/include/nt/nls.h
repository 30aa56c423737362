/* Code pages and their conversions. The machine's ANSI and OEM code pages are
   the REG_SZ values ACP and OEMCP of HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage. */
#pragma once
#include "../windef.h"

/* The values 0 to 3 are selectors that stand for a configured code page, not code page numbers.
   GetACP and GetOEMCP give the actual numbers. */
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

typedef struct _cpinfo {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  /* Pairs of first and last lead byte, ended by a pair of zeros. Twelve bytes hold five ranges and
     the terminator; a single-byte code page has none. */
  BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

NT_BEGIN_DECLS
UINT WINAPI GetACP(void);
UINT WINAPI GetOEMCP(void);
BOOL WINAPI IsValidCodePage(UINT CodePage);
BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo);
/* Judges the byte's value alone. A trail byte can have the same value, so text must be walked from
   a character boundary. */
BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
LPSTR WINAPI CharNextA(LPCSTR lpsz);
/* Needs the start of the string because a double-byte character can't be recognised reliably by
   looking backwards from its last byte. */
LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent);
LPSTR WINAPI CharNextExA(WORD CodePage, LPCSTR lpCurrentChar, DWORD dwFlags);
LPSTR WINAPI CharPrevExA(WORD CodePage, LPCSTR lpStart, LPCSTR lpCurrentChar, DWORD dwFlags);
/* A cbMultiByte of -1 takes the input up to and including its NUL; an explicit length adds no NUL.
   With cchWideChar zero the call only returns the size needed: "abc" with -1 gives 4. */
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
int WINAPI lstrlenA(LPCSTR s);
int WINAPI lstrlenW(LPCWSTR s);
LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s);
LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s);
/* n counts the NUL, so n = 4 copies at most three characters. */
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
LPSTR WINAPI CharLowerA(LPSTR s);
DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);
DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
/* At most 1024 characters are written, the terminating NUL included. */
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
NT_END_DECLS
