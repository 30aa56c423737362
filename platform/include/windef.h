/* Base types of the Win32 API, with the sizes Windows gives them. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* Defines the vocabulary the other API headers build on: fixed-size integers, pointer aliases,
   handle types, word-packing macros, shared records and access rights. Sizes follow Windows rather
   than the host compiler, so records and packed values keep their Windows layout on a 64-bit Linux
   build. The declaration macros give functions C linkage when the header is read as C++, which
   lets C and C++ sources link to the same symbols. */
#define NT_EXTERN_C extern "C"
#define NT_BEGIN_DECLS extern "C" {
#define NT_END_DECLS }
#else
#define NT_EXTERN_C
#define NT_BEGIN_DECLS
#define NT_END_DECLS
#endif

#define WINAPI
#define APIENTRY
#define CALLBACK
#define NTAPI
#define WINAPIV
#define CONST const
#define VOID void
#define IN
#define OUT
#define OPTIONAL

/* Four bytes, while BOOLEAN below is one byte; swapping them in a record or behind a pointer
   changes its layout. */
typedef int BOOL;
typedef unsigned char BOOLEAN;
typedef unsigned char BYTE;
typedef unsigned char UCHAR;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef int32_t INT;
typedef uint32_t UINT;
/* Not the C type long, which is 64 bits on 64-bit Linux; Windows keeps LONG and DWORD at 32 bits. */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef ptrdiff_t SSIZE_T;
typedef float FLOAT;

/* wchar_t is 16 bits: the whole project builds with -fshort-wchar. */
typedef wchar_t WCHAR;
#ifdef __cplusplus
/* Stops a build without the flag, in which wchar_t would be 4 bytes on Linux and every WCHAR
   buffer and string literal would have the wrong layout. */
static_assert(sizeof(WCHAR) == 2, "build with -fshort-wchar");
#else
_Static_assert(sizeof(WCHAR) == 2, "build with -fshort-wchar");
#endif

typedef void *PVOID, *LPVOID, *HANDLE;
typedef const void *LPCVOID;
typedef HANDLE *PHANDLE, *LPHANDLE;
typedef BOOL *PBOOL, *LPBOOL;
typedef BYTE *PBYTE, *LPBYTE;
typedef WORD *PWORD, *LPWORD;
typedef DWORD *PDWORD, *LPDWORD;
typedef LONG *PLONG, *LPLONG;
typedef ULONG *PULONG;
typedef UINT *PUINT;
typedef INT *PINT, *LPINT;
typedef CHAR *PCHAR, *PSTR, *LPSTR;
typedef const CHAR *PCSTR, *LPCSTR;
typedef WCHAR *PWCHAR, *PWSTR, *LPWSTR;
typedef WCHAR *LPWCH, *PWCH;
typedef const WCHAR *PCWSTR, *LPCWSTR;
typedef CHAR TCHAR; /* this project's programs are ANSI builds */
typedef LPSTR LPTSTR;
typedef LPCSTR LPCTSTR;
typedef SIZE_T *PSIZE_T;
typedef ULONG_PTR *PULONG_PTR;

typedef LONG NTSTATUS;
typedef LONG HRESULT;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
typedef WORD LANGID;
typedef DWORD LCID;
typedef WORD ATOM;
/* Pointer-sized, so a message can carry an address. Storing one in a UINT or LONG on the way would
   cut it on a 64-bit build. */
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

/* Gives each handle kind its own pointer type, so passing an HWND where an HKEY is expected does
   not compile. The struct is only a tag and its member has no use. HANDLE is void * and lacks this
   check against other handles passed to it. */
#define NT_DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__ *name
NT_DECLARE_HANDLE(HKEY);
NT_DECLARE_HANDLE(HWND);
NT_DECLARE_HANDLE(HINSTANCE);
NT_DECLARE_HANDLE(HRSRC);
NT_DECLARE_HANDLE(HICON);
NT_DECLARE_HANDLE(HMENU);
NT_DECLARE_HANDLE(HBRUSH);
NT_DECLARE_HANDLE(HFONT);
NT_DECLARE_HANDLE(HDC);
typedef HKEY *PHKEY;
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef PVOID PSID;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef NULL
#define NULL 0
#endif

/* Counts the terminating NUL, so a path of this limit has at most 259 characters. */
#define MAX_PATH 260
/* All bits set, not null. Calls differ in which of the two reports failure, and the pseudo handle
   of GetCurrentProcess has this same value. */
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFFu

#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
/* For 0x12345678 this gives 0x1234 and LOWORD gives 0x5678. The result is unsigned, so signed
   quantities such as mouse coordinates need a cast to short. */
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | (((WORD)((BYTE)(b))) << 8)))
/* The high part is widened to DWORD before the shift, since a promoted WORD shifted by 16 could
   overflow int. MAKELONG(0x5678, 0x1234) is 0x12345678. */
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | (((DWORD)((WORD)(b))) << 16)))
/* The DWORD cast prevents sign extension: with h = 0x8000 and l = 0, MAKELONG is negative, yet the
   result is 0x80000000 with the upper half clear on a 64-bit build. */
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

/* The primary language takes the low 10 bits and the sublanguage the bits above: LANG_ENGLISH with
   SUBLANG_ENGLISH_US is (1 << 10) | 9 = 0x0409. */
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01

/* Carries a 16-bit resource number in a string pointer. Such a pointer must never be dereferenced;
   IS_INTRESOURCE recognises it by the zero bits above the low 16. */
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

/* right and bottom lie just outside the rectangle, so the width is right - left with no 1 added. */
typedef struct _RECT { LONG left, top, right, bottom; } RECT, *PRECT, *LPRECT;
typedef const RECT *LPCRECT;
typedef struct _POINT { LONG x, y; } POINT, *PPOINT, *LPPOINT;

/* A 64-bit count of 100-nanosecond steps since 1601, split in two. Its alignment is only 4 bytes,
   so join the halves through ULARGE_INTEGER rather than casting the pointer. */
typedef struct _FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; } FILETIME, *PFILETIME, *LPFILETIME;
typedef struct _SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef union _LARGE_INTEGER {
  struct { DWORD LowPart; LONG HighPart; };
  /* Overlays QuadPart with the low half first, as on a little-endian machine: QuadPart 0x100000002
     reads as HighPart 1 and LowPart 2. */
  struct { DWORD LowPart; LONG HighPart; } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
  struct { DWORD LowPart; DWORD HighPart; };
  struct { DWORD LowPart; DWORD HighPart; } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES {
  /* Set by the caller to sizeof(SECURITY_ATTRIBUTES). */
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

/* The text need not end in a NUL, so Length decides where it stops. For L"abc" with its NUL,
   Length is 6 and MaximumLength 8. */
typedef struct _UNICODE_STRING {
  USHORT Length;        /* bytes, without the terminating NUL */
  USHORT MaximumLength; /* bytes */
  PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING *PCUNICODE_STRING;

/* Generic and standard access rights. */
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define MAXIMUM_ALLOWED 0x02000000L
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L

/* Tests the sign: success and informational codes are not negative, while warnings and errors have
   the top bit set. */
#define NT_SUCCESS(s) (((NTSTATUS)(s)) >= 0)
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
