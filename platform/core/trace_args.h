// Formatting of traced arguments and results: what is cheap and safe to show.
// Integers: signed in decimal, unsigned in hex; pointers and handles in hex,
// NULL as NULL; const char and const WCHAR strings quoted and escaped as C
// literals, at most kStringCap characters, an integer resource id below
// 0x10000 as #id. Writable buffers (char*, WCHAR*) are outputs, shown as
// pointers; so are strings whose length is given separately (wrap them in
// address()).
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "windef.h"

namespace nt::trace {

inline constexpr size_t kStringCap = 80;

void append_signed(std::string& out, long long value);
void append_unsigned(std::string& out, unsigned long long value);
void append_pointer(std::string& out, const void* pointer);
void append_string(std::string& out, const char* text);
void append_wide(std::string& out, const WCHAR* text);

// An argument shown only by its address.
struct Address {
  const void* pointer;
};
inline Address address(const void* pointer) { return Address{pointer}; }

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
void append_value(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    out += "NULL";
  } else if constexpr (std::is_same_v<T, Address>) {
    append_pointer(out, value.pointer);
  } else if constexpr (std::is_same_v<T, const char*>) {
    append_string(out, value);
  } else if constexpr (std::is_same_v<T, const WCHAR*>) {
    append_wide(out, value);
  } else if constexpr (std::is_function_v<std::remove_pointer_t<T>> && std::is_pointer_v<T>) {
    append_pointer(out, reinterpret_cast<const void*>(value));
  } else if constexpr (std::is_pointer_v<T>) {
    append_pointer(out, static_cast<const void*>(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "TRUE" : "FALSE";
  } else if constexpr (std::is_enum_v<T>) {
    append_signed(out, static_cast<long long>(value));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    append_signed(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    append_unsigned(out, value);
  } else {
    static_assert(kAlwaysFalse<T>, "no trace format for this argument type: pass a field or address(&value)");
  }
}

inline void append_args(std::string&) {}

template <class First, class... Rest>
void append_args(std::string& out, const First& first, const Rest&... rest) {
  append_value(out, first);
  ((out += ", ", append_value(out, rest)), ...);
}

}  // namespace nt::trace
