// The entry macro as programs see it: NT_FAULTS by the function's own name,
// the two failure flavours, and the NT_DEBUG trace line of a call.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/entry.h"
#include "env.h"
#include "windows.h"

// Places status_export below on the core channel, as its expected trace lines show.
NT_DEBUG_CHANNEL(core);

namespace {

using nt::test::EnvGuard;

// Runs the call with stderr captured, which is where trace lines go, and returns the text written.
std::string traced(const std::function<void()>& call) {
  testing::internal::CaptureStderr();
  call();
  return testing::internal::GetCapturedStderr();
}

// LocalAlloc fails on its second call and works again on the third. An injected fault returns the
// function's own failure value: NULL from LocalAlloc, but (SIZE_T)-1 from HeapSize.
TEST(Entry, FaultsNameTheFunctionItself) {
  EnvGuard env("NT_FAULTS", "LocalAlloc#2=8,HeapSize=6");
  HLOCAL first = LocalAlloc(LMEM_FIXED, 16);
  ASSERT_NE(first, nullptr);
  SetLastError(0);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 16), nullptr);
  EXPECT_EQ(GetLastError(), 8u);
  HLOCAL third = LocalAlloc(LMEM_FIXED, 16);
  EXPECT_NE(third, nullptr);
  SetLastError(0);
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, first), static_cast<SIZE_T>(-1));
  EXPECT_EQ(GetLastError(), 6u);
  LocalFree(first);
  LocalFree(third);
}

// Returns value + 1 so that a normal result can be told from an injected code.
LONG status_export(LONG value) {
  NT_ENTRY_STATUS(value);
  return NT_RESULT(value + 1);
}

TEST(Entry, StatusFlavourReturnsTheCodeAndLeavesTheLastError) {
  EnvGuard env("NT_FAULTS", "status_export#1=0xC0000017");
  // This value must survive the faulted call, because a status function reports through its return
  // value.
  SetLastError(77);
  EXPECT_EQ(status_export(1), static_cast<LONG>(0xC0000017));
  EXPECT_EQ(GetLastError(), 77u);
  EXPECT_EQ(status_export(1), 2);
}

// One NT_DEBUG setting, the call to trace under it, and the complete stderr text expected; an
// empty text means no trace.
struct TraceCase {
  const char* debug;
  std::function<void()> call;
  std::string expected;
};

// Covers escaping, the 80-character cap, NULL, signed numbers and channel selection. The
// hundred-letter string is cut in the trace while its result stays 100. A channel name without a
// sign switches it on like "+", and "-core" takes core out of "+all".
TEST(Entry, TraceLines) {
  const std::string hundred(100, 'a');
  const WCHAR wide[] = {0x00e9, 'x', 0};
  const TraceCase cases[] = {
      {"+core", [] { lstrlenA("a\"b\\\n"); }, "trace:core:lstrlenA (\"a\\\"b\\\\\\n\") -> 5\n"},
      {"+all", [&] { lstrlenA(hundred.c_str()); },
       "trace:core:lstrlenA (\"" + std::string(80, 'a') + "\"...) -> 100\n"},
      {"core", [&] { lstrlenW(wide); }, "trace:core:lstrlenW (L\"\\u00e9x\") -> 2\n"},
      {"+core", [] { lstrlenA(nullptr); }, "trace:core:lstrlenA (NULL) -> 0\n"},
      {"+core", [] { status_export(-3); }, "trace:core:status_export (-3) -> -2\n"},
      {"+all,-core", [] { lstrlenA("x"); }, ""},
      {"+file", [] { lstrlenA("x"); }, ""},
      {"", [] { lstrlenA("x"); }, ""},
  };
  for (const TraceCase& c : cases) {
    // Set anew for each case, so the test depends on a changed NT_DEBUG taking effect within the
    // same process.
    EnvGuard env("NT_DEBUG", c.debug);
    EXPECT_EQ(traced(c.call), c.expected) << "NT_DEBUG=" << c.debug;
  }
  EnvGuard env("NT_DEBUG", "+core");
  char buffer[8];
  char expected[64];
  // Built at run time because the buffer's address varies. The buffer is uninitialised, so showing
  // it as a string would read garbage.
  std::snprintf(expected, sizeof expected, "trace:core:lstrcpyA (%p, \"ok\") -> %p\n", static_cast<void*>(buffer),
                static_cast<void*>(buffer));
  EXPECT_EQ(traced([&] { lstrcpyA(buffer, "ok"); }), expected);  // an output buffer only by its address
}

TEST(Entry, TraceShowsAnInjectedFault) {
  EnvGuard env("NT_DEBUG", "+core");
  env.set("NT_FAULTS", "LocalAlloc=8,status_export=5");
  // Unsigned arguments from 10 up appear in hex, so 16 is shown as 0x10, while the fault code is
  // decimal.
  EXPECT_EQ(traced([] { LocalAlloc(0x40, 16); }), "trace:core:LocalAlloc (0x40, 0x10) -> NULL (injected fault 8)\n");
  EXPECT_EQ(traced([] { status_export(1); }), "trace:core:status_export (1) -> 5 (injected fault 5)\n");
}

TEST(Entry, UnknownChannelIsReported) {
  // The first name is valid but doesn't cover lstrlenA, so the complaint about the second is the
  // entire output.
  EnvGuard env("NT_DEBUG", "+registry,+regsitry");
  EXPECT_EQ(traced([] { lstrlenA("x"); }),
            "NT_DEBUG: unknown channel \"regsitry\" (channels: all, core, file, registry, resource, security, user, "
            "device, process, hoststack, machine)\n");
}

}  // namespace
