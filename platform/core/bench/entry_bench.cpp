// The cost of entering an export: the entry macro against the fault check it
// replaced (a name string looked up under a lock on every call) and against
// no check at all, each around the same trivial body, plus two real exports.
//
//   entry_bench                      nothing configured: the common case
//   NT_DEBUG=+user entry_bench       tracing on for another channel
// Compare Entry* with OldFaultCheck (the baseline) and NoCheck (the floor).
#include <benchmark/benchmark.h>

#include "core/entry.h"
#include "core/faults.h"
#include "windows.h"
#include "winreg.h"

NT_DEBUG_CHANNEL(core);

namespace {

volatile LONG sink = 0;

__attribute__((noinline)) LONG no_check(LONG value) { return sink + value; }

__attribute__((noinline)) LONG old_fault_check(LONG value) {
  if (auto fault = nt::injected_fault("OldFaultCheck")) return static_cast<LONG>(*fault);
  return sink + value;
}

__attribute__((noinline)) LONG entry_status(LONG value) {
  NT_ENTRY_STATUS(value);
  return NT_RESULT(sink + value);
}

__attribute__((noinline)) BOOL entry_last_error(LONG value) {
  NT_ENTRY(FALSE, value);
  return NT_RESULT(sink + value != 0);
}

void NoCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(no_check(1));
}
BENCHMARK(NoCheck);

void OldFaultCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(old_fault_check(1));
}
BENCHMARK(OldFaultCheck);

void EntryStatus(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(entry_status(1));
}
BENCHMARK(EntryStatus);

void EntryLastError(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(entry_last_error(1));
}
BENCHMARK(EntryLastError);

// Real exports: GetLastError has no entry check; RegCloseKey of a handle that
// is not open enters through the macro, then looks the handle up.
void GetLastErrorCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetLastError());
}
BENCHMARK(GetLastErrorCall);

void RegCloseKeyInvalid(benchmark::State& state) {
  HKEY invalid = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7FF0));
  for (auto _ : state) benchmark::DoNotOptimize(RegCloseKey(invalid));
}
BENCHMARK(RegCloseKeyInvalid);

}  // namespace

BENCHMARK_MAIN();
