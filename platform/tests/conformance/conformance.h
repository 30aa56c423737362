// Shared helpers of the conformance tables: the test files in this folder
// include <windows.h>, <gtest/gtest.h> and this header, nothing else, so the
// same tables build against the platform (CTest) and, with mingw-w64, against
// the Windows SDK, where they run under Wine in CI's Windows stage. Whatever
// a row expects must therefore hold on both.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace conformance {

// The byte every output buffer starts filled with, so that a write past what
// a call reports (a terminator one too far, a stray copy) shows.
inline constexpr unsigned char kCanary = 0xA5;
// The last error set before each call, so that "left unchanged" is a checkable result.
inline constexpr DWORD kSentinel = 0xDEADBEEF;

// An output buffer of N elements of T, canary-filled.
template <class T, size_t N>
struct Canary {
  T data[N];
  Canary() { std::memset(data, kCanary, sizeof data); }
  T* get() { return data; }
  operator T*() { return data; }
  static constexpr DWORD size() { return N; }
  static constexpr DWORD bytes() { return N * sizeof(T); }
  // True when every byte from byte offset `from` to the end still holds the canary.
  bool untouched_from(size_t from) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = from; i < sizeof data; ++i)
      if (p[i] != kCanary) return false;
    return true;
  }
  std::string text(size_t length) const {
    static_assert(sizeof(T) == 1);
    return std::string(reinterpret_cast<const char*>(data), length);
  }
};

inline void sentinel() { SetLastError(kSentinel); }

// True when the tables run on Wine (the Windows build under Wine).
inline bool under_wine() {
#ifdef CONFORMANCE_WINDOWS_BUILD
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A fresh directory below the temporary directory, its path with a trailing
// backslash; removed with what the test left in it (files only) at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const char* name) {
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp, n);
    if (path_.empty() || path_.back() != '\\') path_ += '\\';
    path_ += "conformance-";
    path_ += name;
    path_ += std::to_string(GetTickCount());
    CreateDirectoryA(path_.c_str(), nullptr);
    path_ += '\\';
  }
  ~ScratchDir() {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path_ + "*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((path_ + found.cFileName).c_str());
      } while (FindNextFileA(find, &found));
      FindClose(find);
    }
    RemoveDirectoryA(path_.substr(0, path_.size() - 1).c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // The directory with a trailing backslash, or a file in it.
  std::string path(const char* file = "") const { return path_ + file; }

 private:
  std::string path_;
};

// Writes `bytes` as the whole file (binary), true on success.
inline bool write_bytes(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

// The whole file's bytes ("" when it cannot be read).
inline std::string read_bytes(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got) out.append(chunk, got);
  CloseHandle(h);
  return out;
}

}  // namespace conformance

// A row where Wine itself is known to differ from Windows: skipped under Wine
// only, with the reason; it still runs on the platform (and on Windows).
#define CONFORMANCE_WINE_DIFFERS(reason)                       \
  do {                                                         \
    if (::conformance::under_wine()) GTEST_SKIP() << "Wine differs from Windows: " << reason; \
  } while (0)
