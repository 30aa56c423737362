// Registry files (.reg) in the two formats Windows tools write and read:
//
// - "Windows Registry Editor Version 5.00": UTF-16LE text with a byte-order
//   mark (UTF-8 is read too, as some tools write it); strings given in hex(N):
//   are their stored UTF-16LE bytes, so every value is carried exactly.
// - "REGEDIT4": 8-bit text of the ANSI code page; strings given in hex(1):,
//   hex(2): and hex(7): are 8-bit text of the ANSI code page with one-byte
//   NULs. A string value of an odd number of bytes, or text that has no exact
//   form in the ANSI code page, cannot be written in it and is refused.
//
// Both: CRLF line ends, "[KEY]" sections and "NAME"=DATA lines, with "string"
// for clean REG_SZ strings, dword:XXXXXXXX for 4-byte REG_DWORD, hex: for
// REG_BINARY and hex(N): for any other type or any string that "..." cannot
// carry exactly (no terminating NUL, a NUL inside, a line break). A hex list
// breaks after the first comma that brings its line to 76 characters or more;
// that line ends with a backslash and the next begins with two spaces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ntreg.h"
#include "sys/registry.h"

namespace ntreg::regfile {

enum class Format { regedit4, version5 };

inline constexpr const char* kRegedit4Header = "REGEDIT4";
inline constexpr const char* kVersion5Header = "Windows Registry Editor Version 5.00";

// Text of the ANSI code page. Both return ERROR_SUCCESS,
// ERROR_NO_UNICODE_TRANSLATION when the text has no exact form on the other
// side, or the error of a failed conversion call.
LONG to_ansi(std::u16string_view text, std::string& out);
LONG from_ansi(std::string_view text, std::u16string& out);

// The header line and the blank line after it.
std::string header(Format format);

// Appends one "[KEY]" section with its values and a blank line to `text`
// (UTF-8, CRLF). False, with `refusal` saying why, when the format cannot
// carry the key's name or one of its values.
bool section(Format format, const std::string& key_name, const std::vector<ValueData>& values, std::string& text,
             std::string& refusal);

// The bytes of a file from its text: UTF-16LE with a byte-order mark, or
// ANSI text. False with `refusal` when the text has no exact form.
bool encode(Format format, const std::string& text, std::string& bytes, std::string& refusal);

struct ParseError {
  size_t line = 0;
  std::string reason;
};

// The text (UTF-8) of a file's bytes: UTF-16LE after its byte-order mark,
// UTF-8 after its byte-order mark or under a Version 5.00 header, ANSI text
// otherwise.
bool decode(std::string_view bytes, std::string& text, ParseError& error);

// Parses a whole file's text into changes; false with the first error's line.
// The header line decides how hex(1):, hex(2): and hex(7): bytes are read.
bool parse(const std::string& text, std::vector<nt::registry::Change>& changes, ParseError& error);

}  // namespace ntreg::regfile
