// MSGBANK.dll as its consumers see it (LoadLibraryExA as a data file,
// FormatMessageA from the module), its structure as an independent reader
// (objdump) and a block parser of our own see it, and its reproducibility.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "msgbank/msgbank.h"
#include "testkit.h"
#include "windows.h"

namespace {

// The catalogue, written out here independently of messages.mc.
const std::map<DWORD, std::string> kCatalogue = {
    {0x400A0004, "The Client Drive Mapping Service Has Connected on WinStation.\r\n"},
    {0x400A0005, "The Client Drive Mapping Service Has Disconnected on WinStation.\r\n"},
    {0x400A003A, "The WinStation CSR process has trapped. The exception record is provided in\r\nthe binary data.\r\n"},
    {0xC00A0001, "WinStation name %1 is invalid.\r\n"},
    {0xC00A0002, "The protocol driver %1 is invalid.\r\n"},
    {0xC00A0003, "The protocol driver %1 was not found in the system path.\r\n"},
    {0xC00A0006, "A close operation is pending on the WinStation.\r\n"},
    {0xC00A0007, "There are no free output buffers available.\r\n"},
    {0xC00A0008, "The MODEM.INF file was not found.\r\n"},
    {0xC00A0009, "The modem (%1) was not found in MODEM.INF.\r\n"},
    {0xC00A000A, "The modem did not accept the command sent to it.\r\nVerify the configured modem name matches the attached modem.\r\n"},
    {0xC00A000B, "The modem did not respond to the command sent to it.\r\nVerify the modem is properly cabled and powered on.\r\n"},
    {0xC00A000C, "Carrier detect has failed or carrier has been dropped due to disconnect.\r\n"},
    {0xC00A000D, "Dial tone not detected within required time.\r\nVerify phone cable is properly attached and functional.\r\n"},
    {0xC00A000E, "Busy signal detected at remote site on callback.\r\n"},
    {0xC00A000F, "Voice detected at remote site on callback.\r\n"},
    {0xC00A0010, "Transport driver error\r\n"},
    {0xC00A0011, "This program cannot be run in text mode.\r\n"},
    {0xC00A0015, "The specified WinStation cannot be found.\r\n"},
    {0xC00A0016, "The specified WinStation name is already in use.\r\n"},
    {0xC00A0017, "The requested operation cannot be completed because\r\nthe WinStation is currently busy processing a connect,\r\ndisconnect, reset, or delete operation.\r\n"},
    {0xC00A0018, "An attempt has been made to connect to a session\r\nwhose video mode is not supported by the current WinStation.\r\n"},
    {0xC00A0022, "The application attempted to enable DOS graphics mode.\r\nDOS graphics mode is not supported.\r\n"},
    {0xC00A0024, "The requested operation can be performed only on the system console.\r\nThis is most often the result of a driver or system DLL requiring\r\ndirect console access.\r\n"},
    {0xC00A0026, "The client WinStation failed to respond to the server connect message.\r\n"},
    {0xC00A0027, "Disconnecting the console WinStation is not supported.\r\n"},
    {0xC00A0028, "Reconnecting a disconnected WinStation to the console is not supported.\r\n"},
    {0xC00A002A, "The request to shadow another session was denied.\r\n"},
    {0xC00A002B, "A process has requested access to a WinStation,\r\nbut has not been granted those access rights.\r\n"},
    {0xC00A002E, "The winstation driver %1 is invalid.\r\n"},
    {0xC00A002F, "The winstation driver %1 was not found in the system path.\r\n"},
    {0xC00A0030, "The requested session cannot be shadowed.\r\nThis may be because the session is disconnected or\r\ndoes not currently have a user logged on.\r\n"},
    {0xC00A0031, "The requested session is not configured to allow shadowing.\r\n"},
    {0xC00A0034, "Logon failed.  The Netware password is valid, however an\r\nerror occurred when attempting to update your password on\r\nthis domain.  Click OK to continue.\r\n"},
    {0xC00A0035, "The default administrator for Netware logons is not\r\nconfigured correctly for this domain.  Notify your system\r\nadministrator.  Click OK to continue.\r\n"},
    {0xC00A0039, "The WinStation CSR process has trapped. The WinStation may need to be reset.\r\nThe context record is provided in the binary data.\r\n"},
};

// One path serves the Win32 calls, objdump and the raw byte reads, so the tests below examine the
// same built file.
std::string dll_path() { return nt::test::bin("MSGBANK.dll").string(); }

// gtest builds a new fixture for each test, so a test gets its own load of the module and its own
// release of it.
class Msgbank : public testing::Test {
 protected:
  void SetUp() override {
    // Loading as a data file maps the module for resource lookups without running code from it,
    // which is what a message bank needs.
    module_ = LoadLibraryExA(dll_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // A fatal failure in SetUp skips the test body but still runs TearDown, hence the null check
    // there.
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(Msgbank, EveryIdGivesItsExactText) {
  // A std::map silently drops a repeated key, so a duplicated id in the table above would shrink
  // it below 36 entries and be caught here.
  EXPECT_EQ(kCatalogue.size(), 36u);
  for (const auto& [id, text] : kCatalogue) {
    char buffer[1024];
    // IGNORE_INSERTS leaves %1 in the text as it is stored, which is how the catalogue spells it.
    // The result counts characters without the closing NUL; on failure it is 0, and the empty
    // string then differs from the expected text.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_, id,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string(buffer, n), text) << std::hex << id;
  }
}

TEST_F(Msgbank, InsertsAndMissingIds) {
  // With ARGUMENT_ARRAY the last parameter is read as an array of pointer-sized values instead of
  // a va_list, so %1 takes args[0]. The cast at the call only satisfies the parameter's type.
  const char* args[] = {"Tcp#7"};
  char buffer[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module_,
                           STATUS_CTX_WINSTATION_NAME_INVALID, 0, buffer, sizeof buffer,
                           reinterpret_cast<va_list*>(args));
  EXPECT_EQ(std::string(buffer, n), "WinStation name Tcp#7 is invalid.\r\n");
  // The call before passes language 0 and lets the system choose; this one asks for 1033 (US
  // English) by number. Both have to reach the same single-language table.
  n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_,
                     static_cast<DWORD>(STATUS_CTX_CLOSE_PENDING), 1033, buffer, sizeof buffer, nullptr);
  EXPECT_EQ(std::string(buffer, n), "A close operation is pending on the WinStation.\r\n");

  // The severity bits belong to the id: 4 and 5 exist only as 0x400A...., 6 only as 0xC00A....,
  // and 0x3A only as 0x400A..... 0xC00A0012 falls in the gap between 0x11 and 0x15, while 0 and
  // 0xC00A0040 lie outside the stored ids.
  for (DWORD id : {0xC00A0004u, 0xC00A0005u, 0x400A0006u, 0xC00A0012u, 0xC00A003Au, 0x00000000u, 0xC00A0040u}) {
    // Clearing the error first keeps a code left by the previous round from passing the check
    // below.
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_, id, 0, buffer,
                             sizeof buffer, nullptr), 0u) << std::hex << id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND)) << std::hex << id;
  }
  SetLastError(0);
  // This id exists, but not in language 0x0407. A specific language gets no fallback to another
  // one, and the error names the language, not the id, as what was not found.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_, 0xC00A0006, 0x0407,
                           buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

// Reads a little-endian number of up to 4 bytes, starting from the highest byte: 04 00 0A C0 gives
// C0, C00A, C00A00, then 0xC00A0004. It does no bounds check, so callers compare against the
// resource size themselves.
uint32_t le(const BYTE* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The message table blocks, read here without the platform's parser.
TEST_F(Msgbank, MessageTableBlocks) {
  HRSRC resource = FindResourceExA(module_, RT_MESSAGETABLE, MAKEINTRESOURCEA(1), 1033);
  ASSERT_NE(resource, nullptr);
  DWORD size = SizeofResource(module_, resource);
  // The pointer leads into the loaded module. It needs no release of its own and holds until
  // TearDown frees the library.
  const BYTE* table = static_cast<const BYTE*>(LockResource(LoadResource(module_, resource)));
  ASSERT_GE(size, 4u);
  uint32_t blocks = le(table, 4);
  // After the 4-byte count come 12-byte headers: lowest id, highest id and the offset of the run's
  // first entry, 4 bytes each. The catalogue's ids form 12 runs, so the headers end at 4 + 12 * 12
  // = 148.
  ASSERT_LE(4 + blocks * 12, size);
  std::map<DWORD, std::string> found;
  // Tracks where the next run has to begin. It starts right behind the headers and moves to the
  // end of each run, so a hole or an overlap between runs shows up as a mismatch.
  uint32_t expected_offset = 4 + blocks * 12;
  // Starting at -2 lets a first run begin even at id 0, since 0 > -1. The signed 64-bit type holds
  // that start value as well as any 32-bit id.
  int64_t previous_high = -2;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint32_t low = le(table + 4 + b * 12, 4), high = le(table + 8 + b * 12, 4), offset = le(table + 12 + b * 12, 4);
    // Ascending runs of consecutive ids, separated by gaps, entries laid out run after run.
    EXPECT_LE(low, high);
    // A run ending at 0xC00A0003 may be followed by 0xC00A0006 but not by 0xC00A0004, which would
    // belong to the same run.
    EXPECT_GT(static_cast<int64_t>(low), previous_high + 1) << "runs must not touch or overlap";
    EXPECT_EQ(offset, expected_offset);
    previous_high = high;
    // The 64-bit counter lets the loop end even if a run's highest id were 0xFFFFFFFF, where a
    // 32-bit one would wrap to 0.
    for (uint64_t id = low; id <= high; ++id) {
      // The 4-byte entry header must lie inside the resource before its length can be read; the
      // whole entry is then checked with that length.
      ASSERT_LE(offset + 4, size);
      uint32_t length = le(table + offset, 2), flags = le(table + offset + 2, 2);
      ASSERT_LE(offset + length, size);
      // The stored length includes the 4-byte header, so the search for the closing NUL stops at
      // length - 4 and does not run into the next entry.
      std::string text(reinterpret_cast<const char*>(table + offset + 4), strnlen(reinterpret_cast<const char*>(table + offset + 4), length - 4));
      EXPECT_EQ(flags, 0u) << "8-bit entry";
      EXPECT_EQ(length % 4, 0u) << std::hex << id;
      // The text needs at least one NUL and the entry a length divisible by 4. "Transport driver
      // error\r\n" has 24 characters: 4 + 24 + 1 = 29, so 32 is the smallest length that passes,
      // with four NULs.
      EXPECT_GE(length, text.size() + 4 + 1) << std::hex << id;
      for (uint32_t k = 4 + static_cast<uint32_t>(text.size()); k < length; ++k) EXPECT_EQ(table[offset + k], 0) << "NUL padding";
      found[static_cast<DWORD>(id)] = text;
      offset += length;
    }
    expected_offset = offset;
  }
  // The last entry has to end exactly where the resource ends, so trailing bytes fail too.
  EXPECT_EQ(expected_offset, size);
  // Comparing whole maps also reports ids the module has but the catalogue lacks, which a lookup
  // id by id would miss.
  EXPECT_EQ(found, kCatalogue);
}

TEST_F(Msgbank, VersionResource) {
  std::string path = dll_path();
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
  const std::pair<const char*, const char*> values[] = {
      {"FileDescription", "Veltra NTSTATUS Logging DLL"},
      {"InternalName", "msgbank.dll"},
      {"OriginalFilename", "msgbank.dll"},
  };
  for (const auto& [key, value] : values) {
    char* text = nullptr;
    UINT length = 0;
    // The string table's name is language 0x0409 followed by code page 0x04B0 (1200, Unicode), in
    // hexadecimal.
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
    // VerQueryValueA returns a pointer into `block`, so the vector must outlive `text` and nothing
    // is freed.
    ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<LPVOID*>(&text), &length)) << key;
    EXPECT_STREQ(text, value);
  }
  DWORD* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length));
  // The value is two 16-bit words, language first. Read as one little-endian DWORD, the language
  // 0x0409 lands in the low half and the code page 0x04B0 in the high half.
  EXPECT_EQ(*translation, 0x04B00409u);
}

// The structure as GNU objdump reads it.
TEST(MsgbankImage, StructureByAnIndependentReader) {
  auto dump = nt::test::run({NT_OBJDUMP, "-p", dll_path()});
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  const std::string& p = dump.out;
  EXPECT_NE(p.find("file format pei-i386"), std::string::npos);
  // An entry point of zero means the loader has no routine to call; DummyEntryPoint is merely an
  // export.
  EXPECT_NE(p.find("AddressOfEntryPoint\t00000000"), std::string::npos);
  EXPECT_NE(p.find("\tDLL\n"), std::string::npos);
  // An empty import directory means that loading the module pulls in no other DLL.
  EXPECT_TRUE(std::regex_search(p, std::regex("Entry 1 00000000 00000000 Import Directory")));
  EXPECT_EQ(p.find("The Import Tables"), std::string::npos);
  EXPECT_TRUE(std::regex_search(p, std::regex("Export Address Table \\s*00000001")));
  EXPECT_TRUE(std::regex_search(p, std::regex("\\[Name Pointer/Ordinal\\] Table\\s*00000001")));
  EXPECT_TRUE(std::regex_search(p, std::regex("Ordinal Base 1")));
  EXPECT_TRUE(std::regex_search(p, std::regex("\\[   0\\] \\+base\\[   1\\] [0-9a-f]+ Export RVA")));
  EXPECT_TRUE(std::regex_search(p, std::regex("\\[   0\\] DummyEntryPoint\n")));
  // Resources: a message table (type 11) and a version resource (type 16), each name 1, language 1033.
  EXPECT_TRUE(std::regex_search(p, std::regex("Type Table: .*IDs: 2")));
  // The leading 8 is the high bit of the entry's offset, which marks a subdirectory and not a data
  // leaf.
  EXPECT_TRUE(std::regex_search(p, std::regex("Entry: ID: 0x00000b, Value: 0x8")));
  EXPECT_TRUE(std::regex_search(p, std::regex("Entry: ID: 0x000010, Value: 0x8")));
  std::smatch m;
  std::string rest = p;
  int languages = 0;
  // Each pass continues behind the previous match, so the loop counts the language entries: one
  // under each of the two resource types.
  while (std::regex_search(rest, m, std::regex("Entry: ID: 0x000409"))) {
    ++languages;
    rest = m.suffix();
  }
  EXPECT_EQ(languages, 2);
  // Comparing with false makes this a check that the text is present: a zero time stamp prints as
  // the start of 1970. A real build time would make TwoBuildsGiveTheSameBytes fail.
  EXPECT_EQ(p.find("Time/Date\t\tThu Jan  1 00:00:00 1970") == std::string::npos, false) << "no time stamp";

  // The code section holds the routine (a single ret) and the name text.
  auto code = nt::test::run({NT_OBJDUMP, "-d", "-j", ".text", dll_path()});
  ASSERT_EQ(code.exit_code, 0);
  // The second pattern finds the same ret by its address, for a listing in which objdump prints no
  // symbol label.
  EXPECT_TRUE(std::regex_search(code.out, std::regex("<_?DummyEntryPoint>:\n\\s*[0-9a-f]+:\\s*c3\\s+ret")) ||
              std::regex_search(code.out, std::regex("10001000:\\s*c3\\s+ret"))) << code.out.substr(0, 400);
  std::string bytes = nt::test::read_file(dll_path());
  auto sections = nt::test::run({NT_OBJDUMP, "-h", dll_path()});
  std::smatch text;
  // The groups capture the first and fourth hexadecimal columns of the section line, its size and
  // its file offset, to cut .text out of the raw file.
  ASSERT_TRUE(std::regex_search(sections.out, text, std::regex("\\.text\\s+([0-9a-f]+)\\s+[0-9a-f]+\\s+[0-9a-f]+\\s+([0-9a-f]+)")));
  size_t text_size = std::stoul(text[1], nullptr, 16), text_at = std::stoul(text[2], nullptr, 16);
  // The count of 40 covers 39 characters and the closing NUL; without it the string would be built
  // only up to that NUL and the terminator would go unchecked.
  EXPECT_NE(bytes.substr(text_at, text_size).find(std::string("NTSTATUS Messages for Veltra Subsystems\0", 40)), std::string::npos);
  EXPECT_EQ(sections.out.find(".idata"), std::string::npos);
  EXPECT_EQ(sections.out.find(".reloc"), std::string::npos);
}

TEST(MsgbankImage, TwoBuildsGiveTheSameBytes) {
  std::string first = nt::test::read_file(dll_path());
  std::string second = nt::test::read_file(nt::test::build_dir() / "msgbank/repro/MSGBANK.dll");
  // Two empty reads would compare equal, so the first must hold something. The comparison below is
  // a plain boolean, which keeps a failure from printing both binaries.
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == second);
}

// Ties the header's names to the numbers in the catalogue. The top two bits carry the severity:
// 0xC is an error, 0x4 is informational.
TEST(MsgbankHeader, SymbolicNames) {
  EXPECT_EQ(static_cast<DWORD>(STATUS_CTX_CLOSE_PENDING), 0xC00A0006u);
  EXPECT_EQ(static_cast<DWORD>(STATUS_CTX_CDM_CONNECT), 0x400A0004u);
  EXPECT_EQ(static_cast<DWORD>(STATUS_CTX_CSR_CONTEXT_TRAPPED), 0xC00A0039u);
}

}  // namespace

namespace {

// `ntsys message` as an administrator runs it.
TEST(NtsysMessage, PrintsTextsAndRefusesUnknownCodes) {
  nt::test::Machine m;
  // The cases naming the module by a C: path or by a bare name need this copy; the others pass the
  // host path in `dll`.
  std::filesystem::copy_file(dll_path(), m.host("C:\\WINNT\\system32\\MSGBANK.dll"));
  nt::test::write_file(m.host("C:\\notpe.dll"), "not a module\r\n");
  const std::string dll = dll_path();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // Output and errors are compared whole. Without --module the system's own texts are searched, so
  // 5 has a text and 0xC00A0006 has none. -1073741789 is 0xC0000023 read as a signed number, hence
  // the same text. An insert without an argument stays as %1, and the texts' closing \r\n is
  // expected as a plain \n.
  const Case cases[] = {
      {{"message", "0xC00A0006", "--module", dll}, 0, "A close operation is pending on the WinStation.\n", ""},
      {{"message", "0xc00a0001", "--module", dll, "Console"}, 0, "WinStation name Console is invalid.\n", ""},
      {{"message", "0xC00A0001", "--module", dll}, 0, "WinStation name %1 is invalid.\n", ""},
      {{"message", "0xC00A0006", "--module", "C:\\WINNT\\SYSTEM32\\msgbank.dll"}, 0,
       "A close operation is pending on the WinStation.\n", ""},
      {{"message", "0xC00A0004", "--module", dll}, 1, "",
       "ntsys message: No text for message number 0xc00a0004 exists in the message file of " + dll + ".\n"},
      {{"message", "5"}, 0, "Access is denied.\n", ""},
      {{"message", "0xC0000023"}, 0, "The buffer is too small to hold the data.\n", ""},
      {{"message", "-1073741789"}, 0, "The buffer is too small to hold the data.\n", ""},
      {{"message", "0xC00A0006"}, 1, "",
       "ntsys message: No text for message number 0xc00a0006 exists in the message file of System.\n"},
      {{"message", "5", "--module", "C:\\nowhere.dll"}, 1, "",
       "ntsys message: cannot load C:\\nowhere.dll: The module could not be found.\n"},
      // A name without a directory is looked for where Windows looks (here: the system directory).
      {{"message", "0xC00A0006", "--module", "MSGBANK.dll"}, 0, "A close operation is pending on the WinStation.\n", ""},
      {{"message", "0xC00A0006", "--module", "msgbank"}, 0, "A close operation is pending on the WinStation.\n", ""},
      {{"message", "0xC00A0006", "--module", "NoSuchBank"}, 1, "",
       "ntsys message: cannot load NoSuchBank: The module could not be found.\n"},
      // The system's text names the file in its %1.
      {{"message", "5", "--module", "C:\\notpe.dll"}, 1, "",
       "ntsys message: cannot load C:\\notpe.dll: C:\\notpe.dll is not a valid executable image.\n"},
  };
  for (const Case& c : cases) {
    // Adds the arguments to any failure below, since the cases share the same three checks.
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = m.ntsys(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // A code that does not parse is refused before any text lookup could matter; just the part of
  // the message naming the input is checked.
  auto bad = m.ntsys({"message", "0xZZ"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("\"0xZZ\" is not a message code"), std::string::npos);
}

}  // namespace
