// The 8-bit boundary of the platform. Inside, the platform keeps text as
// UTF-8 (std::string, lossless for every UTF-16 string) and UTF-16 (registry
// data); every 8-bit Win32 call takes and gives text in the caller's code
// page, which is the machine's ANSI code page (GetACP) unless the call names
// another one. These helpers are the only place that converts between the
// two, so that a machine in code page 1252 and one in 932 differ in nothing
// but these conversions.
#pragma once

#include <string>
#include <string_view>

#include "nt/nls.h"
#include "windef.h"

namespace nt::cp {

// The machine's code pages (HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage,
// values ACP and OEMCP), read once per process; 1252 and 437 when absent.
UINT ansi();
UINT oem();
// CP_ACP, CP_OEMCP (and CP_THREAD_ACP, CP_MACCP where declared) as the code
// page they stand for; any other value unchanged.
UINT resolve(UINT code_page);

// 8-bit text of `code_page` as UTF-8. Bytes the code page does not define
// become what MultiByteToWideChar without MB_ERR_INVALID_CHARS gives them.
std::string to_inner(std::string_view bytes, UINT code_page = CP_ACP);
// UTF-8 as 8-bit text of `code_page`; what the code page cannot write becomes
// its default character ('?'), and *lossy, when given, says whether any did.
std::string from_inner(std::string_view utf8, UINT code_page = CP_ACP, bool* lossy = nullptr);

// The same for UTF-16.
std::u16string to_wide(std::string_view bytes, UINT code_page = CP_ACP);
std::string from_wide(std::u16string_view wide, UINT code_page = CP_ACP, bool* lossy = nullptr);

// A NUL-terminated 8-bit argument of an A call as UTF-8 ("" for NULL).
inline std::string arg(LPCSTR s) { return s ? to_inner(s) : std::string(); }

}  // namespace nt::cp
