/* String-table resources (user32). */
#pragma once
#include "../windef.h"

/* Declares the lookup of a module's string resources by number, copied into the caller's buffer. */
NT_BEGIN_DECLS
int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
NT_END_DECLS
