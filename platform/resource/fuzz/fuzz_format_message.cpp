// libFuzzer: the insert language of FormatMessage (the input is the message
// text; every insert argument points at the same zero-padded string).
#include <cstddef>
#include <cstdint>
#include <string>

#include "nt/module.h"
#include "resource/message_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nt::resource;
  if (size < 1) return 0;
  static const char text[16] = "x";  // reads as a narrow or a wide string
  ULONG_PTR args[101];
  for (ULONG_PTR& a : args) a = reinterpret_cast<ULONG_PTR>(text);
  std::u16string message;
  for (size_t i = 1; i + 1 < size; i += 2) message.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  DWORD flags = data[0] & (FORMAT_MESSAGE_IGNORE_INSERTS >> 8) ? FORMAT_MESSAGE_IGNORE_INSERTS : 0;
  flags |= (data[0] & 0x80) ? (data[0] & 0x7F) : 0;  // a width rule now and then
  InsertSource source;
  source.array = args;
  source.wide_caller = (data[0] & 0x04) != 0;
  std::u16string out;
  expand_message(message, flags, source, out);
  return 0;
}
