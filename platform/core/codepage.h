// The 8-bit boundary of the platform. Inside, the platform keeps text as
// UTF-8 (std::string, lossless for every UTF-16 string) and UTF-16 (registry
// data); every 8-bit Win32 call takes and gives text in the caller's code
// page, which is the machine's ANSI code page (GetACP) unless the call names
// another one. These helpers are the only place that converts between the
// two, so that a machine in code page 1252 and one in 932 differ in nothing
// but these conversions.
#pragma once

#include <optional>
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

// ---- Below the Win32 calls (nls.cpp) ----------------------------------------

namespace tables {
struct CodePage;
}
// The table of a code page (CP_ACP and CP_OEMCP not resolved), null for
// CP_UTF8 and for code pages the platform does not have.
const tables::CodePage* find(UINT code_page);
// A code page the conversions know (after resolve): a table's or CP_UTF8.
bool known(UINT code_page);
bool is_lead_byte(UINT code_page, BYTE b);
// MultiByteToWideChar's conversion of a known code page (MB_COMPOSITE honoured);
// false when the text holds a byte or sequence that is no character of it.
bool decode(UINT code_page, DWORD flags, std::string_view in, std::u16string& out);
// WideCharToMultiByte's (WC_COMPOSITECHECK, WC_DISCARDNS, WC_DEFAULTCHAR,
// WC_NO_BEST_FIT_CHARS honoured); `default_char` null for '?'. False when
// some character could not be written as itself (a default character, a best
// fit, an unpaired surrogate of UTF-16).
bool encode(UINT code_page, DWORD flags, std::u16string_view in, const char* default_char, std::string& out,
            bool* used_default);
// Simple case mapping of UTF-16 units (the Unicode character database).
char16_t upper(char16_t c);
char16_t lower(char16_t c);

// How the machine's values are read: the registry area sets it (the core
// cannot reach the registry). `name` is "ACP" or "OEMCP"; nullopt when absent.
using ValueReader = std::optional<std::string> (*)(const char* name);
void set_value_reader(ValueReader read);

// A NUL-terminated 8-bit argument of an A call as UTF-8 ("" for NULL).
inline std::string arg(LPCSTR s) { return s ? to_inner(s) : std::string(); }

}  // namespace nt::cp
