// The texts of the system's message tables, in this platform's own words:
// kernel32's table holds a text for every Win32 error code the platform
// returns, ntdll's the NT status codes. Each text ends with "\r\n" as system
// texts do; message 317 carries the two inserts its callers fill.
#include "core/text.h"
#include "resource/modules.h"
#include "resource/tables.h"

namespace nt::resource {
namespace {

// Turns two constant arrays of id and text pairs into Module objects of the same shape as a module
// read from a PE file, so lookups by resource type, name and language apply to them too. The rows
// are widened to UTF-16 and packed into one binary message table; the module owns those bytes, and
// its single resource entry points into them. The two factories at the end differ only in the
// array and the file name they pass. No state is kept between calls: each call packs its table
// again and returns a separate module.
struct Text {
  // The lookup key, unsigned and 32 bits wide: with a signed type, a row such as 0xC0000001 would
  // be a narrowing error inside the braces.
  DWORD id;
  // Points at a string literal, which lives as long as the process, so a row owns nothing. The
  // text is in message format, where % starts an escape: a literal percent sign has to be written
  // %%.
  const char* text;
};

// Ids ascend and occur once each. Gaps cost only a new block, since the packed table has one block
// per run of consecutive ids: 0 to 6 share a block, 8 stands alone because 7 is absent, and 11 to
// 19 share the next. Rows 193 and 317 contain inserts, so a caller without arguments passes
// FORMAT_MESSAGE_IGNORE_INSERTS for them. A code added to winerror.h needs a row here or
// SystemTableCoversWinerror fails; that test reads decimal defines only, so the hexadecimal rows
// at the end are outside its check.
const Text kSystemTexts[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "The function is not valid for this object.\r\n"},
    {2, "The file could not be found.\r\n"},
    {3, "The path could not be found.\r\n"},
    {4, "Too many files are open at the same time.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is not valid.\r\n"},
    {8, "There is not enough memory to carry out this command.\r\n"},
    {11, "A program was given in a format it cannot use.\r\n"},
    {12, "The access code is not valid.\r\n"},
    {13, "The data is not valid.\r\n"},
    {14, "There is not enough memory to finish this operation.\r\n"},
    {15, "The drive could not be found.\r\n"},
    {16, "The directory cannot be removed while it is a current directory.\r\n"},
    {17, "The file cannot be moved to a different disk drive.\r\n"},
    {18, "No more files match.\r\n"},
    {19, "The medium is write protected.\r\n"},
    {21, "The device is not ready.\r\n"},
    {24, "The length given is not valid for this request.\r\n"},
    {25, "The drive could not find the requested area of the disk.\r\n"},
    {29, "The device could not be written to.\r\n"},
    {30, "The device could not be read from.\r\n"},
    {31, "A device attached to the computer is not working.\r\n"},
    {32, "The file is in use by another process and cannot be accessed.\r\n"},
    {33, "Part of the file is locked by another process and cannot be accessed.\r\n"},
    {38, "The end of the file has been reached.\r\n"},
    {39, "The disk is full.\r\n"},
    {50, "This request is not supported.\r\n"},
    {53, "The network path could not be found.\r\n"},
    {54, "The network is busy.\r\n"},
    {55, "The network resource or device is no longer available.\r\n"},
    {67, "The network name could not be found.\r\n"},
    {80, "A file with this name already exists.\r\n"},
    {82, "The directory or file could not be created.\r\n"},
    {87, "A parameter is not valid.\r\n"},
    {109, "The pipe has been closed at its other end.\r\n"},
    {110, "The device or file could not be opened.\r\n"},
    {111, "The file name is too long.\r\n"},
    {112, "There is not enough space left on the disk.\r\n"},
    {120, "This function is not available on this system.\r\n"},
    {121, "The time allowed for a semaphore has run out.\r\n"},
    {122, "The data area given to the call is too small.\r\n"},
    {123, "The file name, directory name or volume label has the wrong syntax.\r\n"},
    {124, "The level given to the call is not valid.\r\n"},
    {126, "The module could not be found.\r\n"},
    {127, "The procedure could not be found.\r\n"},
    {128, "There are no child processes to wait for.\r\n"},
    {131, "The file pointer cannot be moved before the start of the file.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {161, "The path name given is not valid.\r\n"},
    {170, "The resource is in use.\r\n"},
    {183, "The file cannot be created because it already exists.\r\n"},
    {193, "%1 is not a valid executable image.\r\n"},
    {203, "The environment variable is not set.\r\n"},
    {206, "The file name or extension is too long.\r\n"},
    {234, "More data is available.\r\n"},
    {258, "The wait timed out.\r\n"},
    {259, "No more data is available.\r\n"},
    {267, "The name is not a directory.\r\n"},
    {288, "The caller does not own the mutex it tried to release.\r\n"},
    {317, "No text for message number 0x%1 exists in the message file of %2.\r\n"},
    {487, "The address is not valid.\r\n"},
    {995, "The I/O operation was aborted because its thread ended or the program asked for it.\r\n"},
    {996, "The overlapped I/O operation has not finished yet.\r\n"},
    {997, "An overlapped I/O operation is under way.\r\n"},
    {998, "The memory area given to the call cannot be accessed.\r\n"},
    {1004, "The flags are not valid.\r\n"},
    {1006, "The file has been changed or deleted since it was opened and can no longer be used.\r\n"},
    {1008, "The thread tried to use a token that does not exist.\r\n"},
    {1009, "The registry database is damaged.\r\n"},
    {1010, "The registry key is not valid.\r\n"},
    {1011, "The registry key could not be opened.\r\n"},
    {1012, "The registry key could not be read.\r\n"},
    {1013, "The registry key could not be written.\r\n"},
    {1015, "The registry is damaged and could not be recovered.\r\n"},
    {1016, "An I/O operation of the registry failed.\r\n"},
    {1017, "The file is not a registry hive file: it cannot be loaded or restored into the registry.\r\n"},
    {1018, "The registry key has been marked for deletion.\r\n"},
    {1021, "A stable subkey cannot be created under a volatile parent key.\r\n"},
    {1060, "The service does not exist.\r\n"},
    {1113, "The character has no counterpart in the target code page.\r\n"},
    {1117, "The request could not be carried out because of a device I/O error.\r\n"},
    {1121, "The time allowed for the operation has run out.\r\n"},
    {1168, "The element could not be found.\r\n"},
    {1223, "The user cancelled the operation.\r\n"},
    {1308, "This security ID cannot be the primary group of an object.\r\n"},
    {1314, "The client does not hold a privilege the operation requires.\r\n"},
    {1332, "No mapping between account names and security IDs was made.\r\n"},
    {1337, "The security ID has an invalid structure.\r\n"},
    {1349, "The token is of the wrong type for this operation.\r\n"},
    {1355, "The domain does not exist or cannot be reached.\r\n"},
    {1392, "The file or directory is damaged and cannot be read.\r\n"},
    {1393, "The disk structure is damaged and cannot be read.\r\n"},
    {1400, "The window handle is not valid.\r\n"},
    {1421, "The control id could not be found.\r\n"},
    {1422, "The message is not valid for a combo box without an edit control.\r\n"},
    {1438, "The message box style is not valid.\r\n"},
    {1460, "The operation returned because its time ran out.\r\n"},
    {1722, "The server cannot be reached.\r\n"},
    {1784, "The user buffer given to the call is not valid.\r\n"},
    {1812, "The image file holds no resource section.\r\n"},
    {1813, "The resource type could not be found in the image file.\r\n"},
    {1814, "The resource name could not be found in the image file.\r\n"},
    {1815, "The resource language could not be found in the image file.\r\n"},
    {1816, "The quota is not large enough to carry out this command.\r\n"},
    // The common results of component interfaces, which the system's table carries too.
    {0x80004001, "Not implemented\r\n"},
    {0x80004002, "No such interface supported\r\n"},
    {0x80004003, "Invalid pointer\r\n"},
    {0x80004004, "Operation aborted\r\n"},
    {0x80004005, "Unspecified error\r\n"},
    {0x8000FFFF, "Catastrophic failure\r\n"},
};

// A separate number space from the Win32 codes: 0xC0000023 has a row here and none above, while
// code 2 has one above and none here. Id 0 is in both. The ids ascend here too, with 0xC0000001 to
// 0xC0000004 forming one block and 0xC0000008 starting another. NtdllTableCoversDeclaredStatuses
// expects a row for each STATUS_ define it finds in the platform headers, apart from the
// STATUS_CTX_ ones.
const Text kNtdllTexts[] = {
    {0x00000000, "The operation completed successfully.\r\n"},
    {0x00000102, "The operation did not finish before its time ran out.\r\n"},
    {0x00000103, "The operation is still pending.\r\n"},
    {0x80000005, "The data was too large for the buffer given; only part of it was returned.\r\n"},
    {0x8000001A, "No more entries are available.\r\n"},
    {0xC0000001, "The operation was not successful.\r\n"},
    {0xC0000002, "The request is not implemented.\r\n"},
    {0xC0000003, "The information class given is not valid.\r\n"},
    {0xC0000004, "The length given does not match the information class.\r\n"},
    {0xC0000008, "The handle given is not valid.\r\n"},
    {0xC000000D, "A parameter given to the service or function is not valid.\r\n"},
    {0xC000000E, "The device given does not exist.\r\n"},
    {0xC000000F, "The file given does not exist.\r\n"},
    {0xC0000010, "The device does not handle the request given.\r\n"},
    {0xC0000011, "The end of the file has been reached.\r\n"},
    {0xC0000017, "There is not enough memory or paging space to finish the operation.\r\n"},
    {0xC0000022, "The process asked for access that it has not been granted.\r\n"},
    {0xC0000023, "The buffer is too small to hold the data.\r\n"},
    {0xC0000024, "The object is not of the type the operation requires.\r\n"},
    {0xC0000033, "The object name is not valid.\r\n"},
    {0xC0000034, "The object name could not be found.\r\n"},
    {0xC0000035, "The object name already exists.\r\n"},
    {0xC000003A, "The path of the object could not be found.\r\n"},
    {0xC000003B, "The path of the object has the wrong syntax.\r\n"},
    {0xC000003E, "A data error occurred.\r\n"},
    {0xC0000043, "The file is in use by another process and cannot be opened.\r\n"},
    {0xC000009A, "There are not enough system resources to finish the operation.\r\n"},
    {0xC000009D, "The device is not connected.\r\n"},
    {0xC00000A3, "The device is not ready.\r\n"},
    {0xC00000AF, "The function is not valid for this device.\r\n"},
    {0xC00000B5, "The I/O operation did not finish before its time ran out.\r\n"},
    {0xC00000BB, "The request is not supported.\r\n"},
    {0xC00000D8, "The operation would have to wait, and waiting was not allowed.\r\n"},
    {0xC00000E5, "An internal error occurred.\r\n"},
    {0xC0000120, "The I/O request was cancelled.\r\n"},
    {0xC0000206, "The buffer size given is not valid.\r\n"},
    {0xC000020C, "The transport connection has been closed.\r\n"},
    {0xC000020D, "The transport connection was reset by its peer.\r\n"},
};

// Takes the array by reference so that its length N is deduced and the loop needs neither a count
// nor an end marker; a plain pointer would not match. The order of the steps matters: bytes must
// have its final contents before the resource entry records their address and size.
template <size_t N>
std::shared_ptr<Module> make_module(const Text (&texts)[N], const char* name) {
  std::vector<Message> messages;
  for (const Text& t : texts) messages.push_back(Message{t.id, to_utf16(t.text)});
  // The module is handed around by pointer for a reason: its resource entry points into its own
  // bytes. A copy made by value would get a new buffer while its entry still pointed into the
  // first module's.
  auto module = std::make_shared<Module>();
  module->file_name = name;
  // The flag true selects 16-bit entries, so a lookup does not read these texts through the ANSI
  // code page. As an example of the size, "Catastrophic failure" is 22 units with its line break,
  // or 44 bytes; the NUL adds 2 and the entry header 4, and the 50 bytes are padded to 52.
  module->bytes = build_message_table(std::move(messages), true);
  // The only entry: type 11, name 1, English (United States). A request for language 0 reaches it
  // through the search order of find_resource, 0x0409 matches directly, and 0x0407 ends in
  // ERROR_RESOURCE_LANG_NOT_FOUND. The span does not own the data, so bytes must not be resized or
  // replaced after this.
  module->resources.push_back(ResourceEntry{ResourceId::of(kTypeMessageTable), ResourceId::of(1), kUserLanguage,
                                            ByteSpan(module->bytes.data(), module->bytes.size())});
  // Has to be set by hand, because the default false stands for a module without a resource
  // section. The image member stays empty, as no PE headers were parsed.
  module->has_resources = true;
  return module;
}

}  // namespace

// The path is stored as the name to report for the module; no file is opened here.
std::shared_ptr<Module> make_system_module() { return make_module(kSystemTexts, "C:\\WINNT\\system32\\kernel32.dll"); }
// Built apart from the system module, so an id missing from this table is not looked for in the
// other one at this level.
std::shared_ptr<Module> make_ntdll_module() { return make_module(kNtdllTexts, "C:\\WINNT\\system32\\ntdll.dll"); }

}  // namespace nt::resource
