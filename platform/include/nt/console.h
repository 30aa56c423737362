/* The console's code pages (kernel32). Programs write 8-bit bytes to their
   console; a terminal shows them as text of the console output code page,
   the machine's OEM code page unless a program chooses another. */
#pragma once
#include "../windef.h"

NT_BEGIN_DECLS
UINT WINAPI GetConsoleCP(void);
BOOL WINAPI SetConsoleCP(UINT wCodePageID);
UINT WINAPI GetConsoleOutputCP(void);
BOOL WINAPI SetConsoleOutputCP(UINT wCodePageID);
NT_END_DECLS
