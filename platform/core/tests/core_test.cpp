/*
 * Unit tests for the core layer: fault injection, the handle table, text conversion, string calls,
 * formatting and heap memory. Faults are set by ScopedFaults from a list of entries such as
 * "Name#2=5", where the number after '#' picks the call and the one after '=' is the error code.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/faults.h"
#include "core/handles.h"
#include "core/text.h"
#include "windows.h"
#include "env.h"
#include "last_error.h"

namespace {

// Alpha fails on its second call alone, with code 5; Beta has no call number and fails every time;
// Gamma is not listed and passes.
TEST(Faults, NthCallAndEveryCall) {
  nt::test::ScopedFaults faults("Alpha#2=5,Beta=0x20");
  EXPECT_FALSE(nt::injected_fault("Alpha"));
  auto second = nt::injected_fault("Alpha");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 5u);
  EXPECT_FALSE(nt::injected_fault("Alpha"));
  for (int i = 0; i < 3; ++i) {
    nt::test::arm_last_error();
    EXPECT_TRUE(nt::fail_injected("Beta"));
    EXPECT_EQ(GetLastError(), 0x20u);
  }
  EXPECT_FALSE(nt::injected_fault("Gamma"));
}

// The crash action ends the process at the named call like a power loss:
// output still in a stdio buffer is lost and the calls before it run normally.
TEST(Faults, CrashEndsTheProcessAtThatCallWithoutFlushing) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], 1);
    // Full buffering keeps the text below in the child's memory, so a flush on the way out would
    // show up in the pipe.
    setvbuf(stdout, nullptr, _IOFBF, 4096);
    nt::test::ScopedFaults faults("Alpha#2=crash");
    // _exit skips the stdio flush and exit handlers, and the distinct codes tell the parent which
    // point was reached.
    if (nt::injected_fault("Alpha")) _exit(10);  // the first call is not the crash point
    std::printf("buffered, never written");
    nt::injected_fault("Alpha");
    _exit(11);  // not reached when the crash works
  }
  // The parent has to drop its own write end, or read would never report the end of the data and
  // the loop would hang.
  close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(out, "");
}

TEST(Handles, InsertLookupClose) {
  // Counts its live instances through alive, which shows when the handle table lets go of the last
  // reference.
  struct Obj : nt::KernelObject {
    int* alive;
    explicit Obj(int* a) : alive(a) { ++*alive; }
    ~Obj() override { --*alive; }
  };
  int alive = 0;
  HANDLE h = nt::insert_handle(std::make_shared<Obj>(&alive));
  // Windows handle values are multiples of 4.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 0u);
  EXPECT_TRUE(nt::lookup_handle_as<Obj>(h));
  EXPECT_EQ(alive, 1);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(alive, 0);
  nt::test::arm_last_error();
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Text, Utf16RoundTrip) {
  // Covers the empty string and sequences of one to four bytes. The literal is split before "e"
  // because a hex escape would otherwise swallow that letter as another digit.
  const std::string samples[] = {"", "plain", "Stra\xc3\x9f" "e", "\xe2\x82\xac 5", "\xf0\x9f\x98\x80"};
  for (const std::string& s : samples) EXPECT_EQ(nt::to_utf8(nt::to_utf16(s)), s) << s;
  EXPECT_EQ(nt::to_utf16("\xf0\x9f\x98\x80").size(), 2u);  // surrogate pair
}

TEST(Nls, ConversionSizesAndErrors) {
  WCHAR wide[8];
  // A zero dstlen asks for the size: three letters and the NUL.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
  EXPECT_EQ(wide[2], L'c');
  EXPECT_EQ(wide[3], 0);
  nt::test::arm_last_error();
  // Ten letters and the NUL need 11 units, and the buffer has 8.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdefghij", -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char narrow[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"xyz", -1, narrow, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(narrow, "xyz");
  EXPECT_EQ(lstrcmpiW(L"abc", L"ABD"), -1);
  EXPECT_EQ(lstrcmpiA("Hotfix", "HOTFIX"), 0);
}

TEST(Nls, WsprintfConversions) {
  WCHAR w[64];
  // The returned count leaves out the terminating NUL.
  EXPECT_EQ(wsprintfW(w, L"%wc:\\%s", L'D', L"NTLDR"), 8);
  EXPECT_EQ(std::u16string(nt::wide_view(w)), u"D:\\NTLDR");
  wsprintfW(w, L"\\\\.\\PhysicalDrive%u", 10u);
  EXPECT_EQ(std::u16string(nt::wide_view(w)), u"\\\\.\\PhysicalDrive10");
  // %-4d pads 7 on the right to four columns, %04X fills with zeros, and %hs takes a narrow string
  // inside a wide format.
  wsprintfW(w, L"[%-4d|%04X|%hs]", 7, 0xab, "narrow");
  EXPECT_EQ(std::u16string(nt::wide_view(w)), u"[7   |00AB|narrow]");
  char a[64];
  EXPECT_EQ(wsprintfA(a, "%s=%lu", "x", 42ul), 4);
  EXPECT_STREQ(a, "x=42");
}

TEST(Memory, ZeroInitAndSize) {
  HLOCAL p = LocalAlloc(LPTR, 100);
  ASSERT_TRUE(p);
  EXPECT_EQ(LocalSize(p), 100u);
  EXPECT_EQ(static_cast<unsigned char*>(p)[99], 0);
  EXPECT_EQ(LocalFree(p), nullptr);
  // Fails the first HeapAlloc made from here on; the second one below goes through.
  nt::test::ScopedFaults faults("HeapAlloc#1=8");
  nt::test::arm_last_error();
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  void* q = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16);
  ASSERT_TRUE(q);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, q));
}

}  // namespace
