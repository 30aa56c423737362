// The program's own resources (compiled from testres.rc by windres and
// linked in) read back through the Win32 calls.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/faults.h"
#include "core/text.h"
#include "env.h"
#include "testkit.h"
#include "testres.h"
#include "windows.h"
#include "last_error.h"

namespace {

// Exercises the string, resource, version and module calls against resources linked into the test
// program itself, so a null or own module handle reaches known data. Table-driven cases arm the
// last error just before a call and then compare the result, the last error and the bytes written.
// Output goes into canary buffers larger than the size passed to the call, which exposes a write
// beyond the permitted length. Raw blocks are decoded by hand from little-endian bytes,
// independently of the calls that normally interpret them. The closing test makes a chosen call
// fail by injection.
TEST(Strings, LoadStringAFromTheProgramsTable) {
  struct Case {
    HINSTANCE instance;
    UINT id;
    int size;
    const char* text;
    int result;
    DWORD error;
  };
  HINSTANCE self = GetModuleHandleA(nullptr);
  const Case cases[] = {
      {self, IDS_HELLO, 256, "Hello, world\n", 13, 0},
      {nullptr, IDS_HELLO, 256, "Hello, world\n", 13, 0},
      {self, IDS_ZERO, 256, "zero", 4, 0},
      {self, IDS_SECOND, 4, "Sec", 3, 0},                       // cut to the buffer, NUL included
      {self, IDS_SECOND, 1, "", 0, 0},
      {self, IDS_ACCENTS, 256, "Gr\xfc\xdf" "e", 5, 0},   // UTF-16 inside, ANSI code page (1252) out
      {self, IDS_ACCENTS, 4, "Gr\xfc", 3, 0},
      {self, IDS_ACCENTS, 5, "Gr\xfc\xdf", 4, 0},
      {self, IDS_BLOCK_END, 256, "Last of its block", 17, 0},
      {self, IDS_NEXT_BLOCK, 256, "First of the next block", 23, 0},
      {self, 102, 256, "", 0, ERROR_RESOURCE_NAME_NOT_FOUND},     // empty slot of an existing block
      {self, 4000, 256, "", 0, ERROR_RESOURCE_NAME_NOT_FOUND},    // no such block
      {self, IDS_HELLO, 0, nullptr, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.size);
    // The buffer stays at 256 bytes whatever size the row passes, so a call that ignores a size of
    // 4 still writes into owned memory and is caught by the canary check.
    nt::test::CanaryBuffer buffer(256);
    nt::test::arm_last_error();
    int n = LoadStringA(c.instance, c.id, buffer.data(), c.size);
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(GetLastError(), nt::test::error_after(c.error));
    // A null text marks a row where the call must not write at all, while an empty text still
    // expects a terminator in the first byte.
    if (c.text) {
      EXPECT_STREQ(buffer.data(), c.text);
      EXPECT_TRUE(buffer.untouched_past(static_cast<size_t>(n) + 1));  // the text and its terminator only
    } else {
      EXPECT_TRUE(buffer.untouched_past(0));
    }
  }
}

TEST(Strings, LoadStringWCopiesOrPointsIntoTheResource) {
  // CanaryBuffer is sized in bytes but LoadStringW counts characters, so 128 bytes are passed
  // below as 64.
  nt::test::CanaryBuffer whole(128), cut(128);
  WCHAR* buffer = reinterpret_cast<WCHAR*>(whole.data());
  EXPECT_EQ(LoadStringW(nullptr, IDS_ACCENTS, buffer, 64), 5);
  EXPECT_EQ(nt::to_utf8(nt::wide_view(buffer)), "Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_TRUE(whole.untouched_past(2 * 6));  // five characters and the terminator
  // Room for three characters yields two and a terminator, which is six bytes; the return value
  // leaves the terminator out.
  EXPECT_EQ(LoadStringW(nullptr, IDS_SECOND, reinterpret_cast<WCHAR*>(cut.data()), 3), 2);
  EXPECT_EQ(nt::to_utf8(nt::wide_view(reinterpret_cast<WCHAR*>(cut.data()))), "Se");
  EXPECT_TRUE(cut.untouched_past(2 * 3));
  // A zero-sized buffer receives a pointer to the text inside the resource.
  LPCWSTR in_place = nullptr;
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, reinterpret_cast<LPWSTR>(&in_place), 0), 13);
  ASSERT_NE(in_place, nullptr);
  // Text inside the resource carries a length instead of a terminator, so the view must be built
  // from the 13 characters returned above.
  EXPECT_EQ(nt::to_utf8(std::u16string_view(nt::as_u16(in_place), 13)), "Hello, world\n");
  nt::test::arm_last_error();
  // Id 102 shares a block with 100, 101 and 103 (102 / 16 + 1 = 7), so the block is found and the
  // empty slot alone causes the failure.
  EXPECT_EQ(LoadStringW(nullptr, 102, buffer, 64), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(Resources, FindResourceByNumberNameAndLanguage) {
  HMODULE self = GetModuleHandleA(nullptr);
  // The German string block exists beside the English one.
  HRSRC german = FindResourceExA(self, RT_STRING, MAKEINTRESOURCEA(IDS_HELLO / 16 + 1), 0x0407);
  ASSERT_NE(german, nullptr);
  const BYTE* block = static_cast<const BYTE*>(LockResource(LoadResource(self, german)));
  ASSERT_NE(block, nullptr);
  // Slot 4 of block 7 (id 100): skip four empty slots.
  std::u16string hello;
  size_t at = 0;
  // Each slot is a 16-bit character count followed by that many UTF-16 units. An empty slot is
  // just its two-byte count, so four of them move the offset to 8.
  for (int i = 0; i < 4; ++i) at += 2 + 2 * (block[at] | block[at + 1] << 8);
  size_t length = block[at] | block[at + 1] << 8;
  for (size_t k = 0; k < length; ++k) hello.push_back(static_cast<char16_t>(block[at + 2 + 2 * k] | block[at + 3 + 2 * k] << 8));
  EXPECT_EQ(nt::to_utf8(hello), "Hallo, Welt\n");

  struct Case {
    LPCSTR name;
    LPCSTR type;
    WORD language;
    DWORD error;
  };
  // The rows mix the ways to name one resource: a number, its "#200" string form, and "#10" for
  // RT_RCDATA. The failing rows miss at different levels, and each level has its own error:
  // unknown type, unknown name in a known type, or a known name without the requested language.
  const Case cases[] = {
      {MAKEINTRESOURCEA(IDR_ICON_BYTES), RT_RCDATA, 0, 0},
      {"#200", RT_RCDATA, 0, 0},
      {"config", RT_RCDATA, 0, 0},  // names compare without case
      {"CONFIG", "#10", 0, 0},
      {MAKEINTRESOURCEA(IDD_TEST), RT_DIALOG, 0x0409, 0},
      {MAKEINTRESOURCEA(IDD_TEST), RT_DIALOG, 0x0407, ERROR_RESOURCE_LANG_NOT_FOUND},
      {MAKEINTRESOURCEA(999), RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEA(1), RT_BITMAP, 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    nt::test::arm_last_error();
    // The call takes the type before the name, the reverse of the order in Case.
    HRSRC found = FindResourceExA(self, c.type, c.name, c.language);
    EXPECT_EQ(found != nullptr, c.error == 0);
    EXPECT_EQ(GetLastError(), nt::test::error_after(c.error));
  }
}

TEST(Resources, RawBytesAndDialogTemplate) {
  HRSRC icon = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_ICON_BYTES), RT_RCDATA);
  ASSERT_NE(icon, nullptr);
  // The size is asserted first because the memcmp below reads 14 bytes from the resource.
  ASSERT_EQ(SizeofResource(nullptr, icon), 14u);
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, icon)));
  const BYTE expected[] = {0, 0, 1, 0, 1, 0, 0x20, 0x20, 0x10, 0, 1, 0, 4, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);

  HRSRC dialog = FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_TEST), RT_DIALOG);
  ASSERT_NE(dialog, nullptr);
  const BYTE* t = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, dialog)));
  // Both readers assemble little-endian values byte by byte, so they need no alignment; u32 takes
  // the low word first, then the high word two bytes later.
  auto u16 = [&](size_t at) { return static_cast<unsigned>(t[at] | t[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(u16(0), 1u);        // dlgVer
  EXPECT_EQ(u16(2), 0xFFFFu);   // signature of an extended template
  // DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
  EXPECT_EQ(u32(12), 0x40u | 0x80u | 0x80000000u | 0x10000000u | 0x00C00000u | 0x00080000u);
  EXPECT_EQ(u16(16), 2u);       // controls
  // The next four words are x, y, width and height in dialog units.
  EXPECT_EQ(u16(18), 18u);
  EXPECT_EQ(u16(20), 39u);
  EXPECT_EQ(u16(22), 177u);
  EXPECT_EQ(u16(24), 184u);
  // No menu, default class, then the title.
  EXPECT_EQ(u16(26), 0u);
  EXPECT_EQ(u16(28), 0u);
  std::string title;
  // The absent menu and the default class take one zero word each, at 26 and 28, so the title
  // starts at 30 and runs to its zero word. Narrowing each unit to char suffices because the title
  // is ASCII.
  for (size_t at = 30; u16(at); at += 2) title.push_back(static_cast<char>(u16(at)));
  EXPECT_EQ(title, "Test Dialog");

  // A handle that is not the module's resource is refused.
  nt::test::arm_last_error();
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&title)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Version, ValuesOfTheProgramsOwnFile) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  // A nonzero start value proves that the call itself stores the 0 checked below.
  DWORD handle = 99;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  // The 16 extra bytes lie beyond the size passed to the call and show whether it writes too far.
  nt::test::CanaryBuffer whole(size + 16);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, whole.data()));
  EXPECT_TRUE(whole.untouched_past(size));
  std::vector<char> block(whole.data(), whole.data() + size);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each half of a version DWORD holds one part, the more significant in the high word: 0x00040000
  // is 4.0, and the LS value adds 1381.1, giving 4.0.1381.1.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00040000u);
  EXPECT_EQ(fixed->dwFileVersionLS, (1381u << 16) | 1u);
  EXPECT_EQ(fixed->dwProductVersionLS, (1381u << 16) | 2u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Case {
    const char* query;
    const char* text;
  };
  // The second row spells its keys in lower case to show that the path is matched without regard
  // to case.
  const Case strings[] = {
      {"\\StringFileInfo\\040904B0\\FileDescription", "Resource Test Program"},
      {"\\StringFileInfo\\040904b0\\internalname", "restest"},
  };
  for (const Case& c : strings) {
    char* text = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), c.query, reinterpret_cast<LPVOID*>(&text), &length)) << c.query;
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, std::strlen(c.text) + 1);
  }
  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length));
  EXPECT_EQ(length, 4u);
  // The language is the low word and the code page the high word, so 0x04B00409 corresponds to the
  // string table key 040904B0, which puts the language first.
  EXPECT_EQ(*translation, 0x04B00409u);

  WCHAR* wide = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\InternalName", reinterpret_cast<LPVOID*>(&wide), &length));
  // Length counts characters for text, so "restest" and its terminator give 8 although they fill
  // 16 bytes.
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(nt::to_utf8(nt::wide_view(wide)), "restest");

  nt::test::arm_last_error();
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\CompanyName", reinterpret_cast<LPVOID*>(&wide), &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

  // A short copy stays readable: queries end inside it.
  nt::test::CanaryBuffer short_copy(120 + 16);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, 120, short_copy.data()));
  EXPECT_TRUE(short_copy.untouched_past(120));
  std::vector<char> part(short_copy.data(), short_copy.data() + 120);
  // The result is deliberately not compared: the block's root length was cut to 120 by the copy,
  // and the query just has to cope with a tree that ends there.
  VerQueryValueA(part.data(), "\\StringFileInfo\\040904B0\\InternalName", reinterpret_cast<LPVOID*>(&wide), &length);
}

TEST(Modules, HandlesAndFileNames) {
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleW(nullptr));
  HMODULE ntdll = GetModuleHandleA("NTDLL");
  ASSERT_NE(ntdll, nullptr);
  // A name without an extension gets .dll appended, so this must give the same handle as "NTDLL"
  // above.
  EXPECT_EQ(GetModuleHandleA("ntdll.dll"), ntdll);
  EXPECT_EQ(GetModuleHandleW(L"NtDll.DLL"), ntdll);
  EXPECT_EQ(LoadLibraryA("ntdll.dll"), ntdll);
  nt::test::arm_last_error();
  EXPECT_EQ(GetModuleHandleA("nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  nt::test::CanaryBuffer name(MAX_PATH);
  DWORD n = GetModuleFileNameA(ntdll, name.data(), MAX_PATH);
  EXPECT_EQ(name.text(n), "C:\\WINNT\\system32\\ntdll.dll");
  EXPECT_TRUE(name.untouched_past(n + 1));
  // Too small: cut, NUL-terminated, the buffer size returned, ERROR_INSUFFICIENT_BUFFER.
  nt::test::CanaryBuffer cut(16);
  nt::test::arm_last_error();
  // Five bytes hold four characters and the terminator. The return value is the full buffer size,
  // 5, not the 4 characters stored, which is how a caller recognises a cut path.
  EXPECT_EQ(GetModuleFileNameA(ntdll, cut.data(), 5), 5u);
  EXPECT_STREQ(cut.data(), "C:\\W");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(cut.untouched_past(5));
}

TEST(Modules, FaultInjectionFailsTheCall) {
  // The setting lets the first LoadStringA call through and fails the second with error 8. Another
  // call to it inside this scope would shift the count.
  nt::test::ScopedFaults faults("LoadStringA#2=8");
  char buffer[64];
  EXPECT_EQ(LoadStringA(nullptr, IDS_HELLO, buffer, 64), 13);
  nt::test::arm_last_error();
  EXPECT_EQ(LoadStringA(nullptr, IDS_HELLO, buffer, 64), 0);
  EXPECT_EQ(GetLastError(), 8u);
}

}  // namespace
