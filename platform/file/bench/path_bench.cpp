// Path resolution: a 6-component Windows path whose case differs from the
// files' case in every component, against the host kernel's own lookup of
// the same (exact) path in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "file/internal.h"
#include "sys/machine.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// Times four operations on one file: a plain stat of its host path, two calls of resolve that
// differ only in the case of the name, and GetFileAttributesA on the mismatched name. They share
// one temporary machine, built on the first call of machine(). Each benchmark calls machine()
// ahead of its timing loop, so the setup stays out of the measured time and NT_ROOT is set before
// a path is resolved.
constexpr const char* kMismatched = "c:\\winnt\\SYSTEM32\\DRIVERS\\Etc\\dEEP\\HOSTS";
constexpr const char* kExact = "C:\\WINNT\\system32\\drivers\\etc\\Deep\\hosts";

struct BenchMachine {
  fs::path dir;
  std::string host_file;
  BenchMachine() {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/nt-bench-XXXXXX";
    dir = fs::path(mkdtemp(pattern)) / "BENCH";
    std::string error;
    if (!nt::machine::create(dir, {}, error)) {
      std::fprintf(stderr, "cannot create the machine: %s\n", error.c_str());
      std::exit(1);
    }
    // The 1 replaces an NT_ROOT inherited from the shell.
    setenv("NT_ROOT", dir.c_str(), 1);
    fs::path sys = dir / "drive_c" / "WINNT" / "system32";
    // A system directory of realistic size.
    for (int i = 0; i < 2000; ++i) std::ofstream(sys / ("file" + std::to_string(i) + ".dll"));
    fs::create_directories(sys / "drivers" / "etc" / "Deep");
    host_file = (sys / "drivers" / "etc" / "Deep" / "hosts").string();
    std::ofstream(host_file) << "127.0.0.1 localhost\n";
    // Directory listings are trusted once the directories have settled.
    usleep(200'000);
  }
  // dir is the BENCH folder inside the one mkdtemp made, so the parent is what must go.
  ~BenchMachine() { fs::remove_all(dir.parent_path()); }
};

BenchMachine& machine() {
  static BenchMachine m;
  return m;
}

void BM_HostStatExact(benchmark::State& state) {
  const std::string& path = machine().host_file;
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(stat(path.c_str(), &st));
}
BENCHMARK(BM_HostStatExact);

void BM_ResolveExactCase(benchmark::State& state) {
  machine();
  nt::file::Resolved r;
  for (auto _ : state) {
    // resolve can succeed for a name that does not exist, so exists is tested as well as the error
    // code.
    if (nt::file::resolve(kExact, r) || !r.exists) state.SkipWithError("not resolved");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ResolveExactCase);

void BM_ResolveCaseMismatched(benchmark::State& state) {
  machine();
  nt::file::Resolved r;
  for (auto _ : state) {
    if (nt::file::resolve(kMismatched, r) || !r.exists) state.SkipWithError("not resolved");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ResolveCaseMismatched);

void BM_GetFileAttributesCaseMismatched(benchmark::State& state) {
  machine();
  for (auto _ : state) {
    DWORD a = GetFileAttributesA(kMismatched);
    if (a == INVALID_FILE_ATTRIBUTES) state.SkipWithError("not found");
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_GetFileAttributesCaseMismatched);

}  // namespace

BENCHMARK_MAIN();
