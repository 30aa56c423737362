// parse_arguments over arbitrary 16-bit arguments with a fixed table of
// every kind but the file list (which searches directories).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parse_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The low four bits of the first byte choose the parser options; the second byte is skipped.
  USHORT options = static_cast<USHORT>(data[0] & 0x0F);
  data += 2;
  size -= 2;
  // The rest is 16-bit code units; a 0 ends one argument.
  std::vector<std::vector<WCHAR>> args(1);
  for (size_t i = 0; i + 1 < size && args.size() < 64; i += 2) {
    WCHAR c = static_cast<WCHAR>(data[i] | data[i + 1] << 8);
    if (c == 0) {
      // Two zeros in a row give an empty argument.
      args.emplace_back();
    } else {
      args.back().push_back(c);
    }
  }
  // Pointers are collected only once args is complete, and each after its terminator is added,
  // since growing a vector may move its characters.
  std::vector<WCHAR*> argv;
  for (auto& a : args) {
    a.push_back(0);
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  DWORD sw = 0, u32 = 0, hex32 = 0, num = 0;
  LONG l32 = 0;
  signed char s8 = 0;
  SHORT s16 = 0;
  USHORT u16 = 0, hex16 = 0;
  WCHAR ch = 0;
  // Each array has one element more than its table length. That element starts at 0 and must still
  // be 0 after the call.
  WCHAR str[9] = {}, text[6] = {}, name[3] = {}, path[5] = {}, first[4] = {}, rest[12] = {};
  // Built anew for each input because parsing sets flags in the entries. "/f" is named like an
  // option, and only a positional file list starts a search, so no directory is read.
  ARGTOKEN table[] = {
      {L"/m", 0, AK_MARKER, 0, nullptr},
      {L"/s", 0, AK_SWITCH, 4, &sw},
      {L"/b", 0, AK_CHAR_NUMBER, 1, &s8},
      {L"/c", 0, AK_CHARACTER, 2, &ch},
      {L"/str", AT_REQUIRED, AK_STRING, 8, str},
      {L"-short", 0, AK_SHORT, 2, &s16},
      {L"/u16", 0, AK_USHORT, 2, &u16},
      {L"/l", 0, AK_LONG, 4, &l32},
      {L"/u", 0, AK_ULONG, 4, &u32},
      {L"/x", 0, AK_HEX_USHORT, 2, &hex16},
      {L"/X32", 0, AK_HEX_ULONG, 4, &hex32},
      {L"/n", 0, AK_NUMBER, 4, &num},
      {L"/t", 0, AK_TEXT, 5, text},
      {L"/name", 0, AK_NAME, 2, name},
      {L"/r", 0, AK_REST_OF_LINE, 3, rest},
      {L"/f", 0, AK_FILE_LIST, 0, nullptr},
      {L"/p", 0, AK_PATH, 4, path},
      {L"/zero", 0, AK_LONG, 0, nullptr},
      {L"/odd", 0, 99, 4, &u32},
      {L"first", 0, AK_TEXT, 3, first},
      {L"line", 0, AK_REST_OF_LINE, 11, rest},
      {nullptr, 0, 0, 0, nullptr},
  };
  parse_arguments(static_cast<LONG>(args.size()), argv.data(), table, options);
  // Every string target keeps its terminator.
  if (str[8] || text[5] || name[2] || path[4] || first[3] || rest[11]) __builtin_trap();
  return 0;
}
