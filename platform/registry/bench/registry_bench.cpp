// Registry costs per operation, each beside the same work done with raw
// prepared SQLite statements on an equivalent table (the baseline), and the
// cost per key of walking 100, 10,000 and 100,000 subkeys by index.
//
//   registry_bench --benchmark_counters_tabular=true
// Compare Reg* rows with their Raw* rows; EnumSubkeys/N should stay flat in N.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sys/registry.h"
#include "registry/internal.h"
#include "windows.h"
#include "winreg.h"

namespace fs = std::filesystem;
namespace reg = nt::registry;

namespace {

// Number of values the set and query benchmarks cycle through. The index wraps with (i + 1) %
// kValues, so 999 is followed by 0 and it stays inside the name vectors.
constexpr int kValues = 1000;

// A temporary machine directory with its own store, so the benchmarks write nothing to the real
// one. It lives until the process ends, and setup failures abort because no measurement would mean
// anything without it.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "nt-regbench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real directory name only after
    // this call.
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    fs::create_directories(dir / "dosdevices");
    if (!reg::create_store(dir)) std::abort();
    // Set once the store exists, so that Reg* calls made from here on find a complete machine.
    setenv("NT_ROOT", dir.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code form does not throw for file system errors, which matters in a destructor: a
    // leftover directory is tolerated.
    fs::remove_all(dir, ec);
  }
};

// Built on first use. Raw's constructor calls this, so the Scratch is complete before the Raw is
// and is destroyed after it: the database is closed before its directory is removed.
Scratch& scratch() {
  static Scratch s;
  return s;
}

std::string value_name(int i) { return "Value" + std::to_string(i); }

// A key with `count` subkeys, made once per count in one transaction.
std::string key_with_subkeys(int count) {
  static std::map<int, std::string> made;
  std::string path = "SOFTWARE\\Bench\\Subkeys" + std::to_string(count);
  // The benchmark library may call a benchmark function several times while it settles the
  // iteration count; the map keeps those calls from building the subkeys again.
  if (made.count(count)) return path;
  std::vector<reg::Change> changes;
  for (int i = 0; i < count; ++i) {
    // The default kind is create_key, and applying it also creates missing parents, so
    // "SOFTWARE\Bench\Subkeys100" needs no change of its own.
    reg::Change c;
    c.root = "HKEY_LOCAL_MACHINE";
    c.path = path + "\\Key" + std::to_string(i);
    changes.push_back(std::move(c));
  }
  if (reg::apply_changes(changes, scratch().dir).code != ERROR_SUCCESS) std::abort();
  made[count] = path;
  return path;
}

// Creates the key if needed and returns a handle that the caller must close.
HKEY open(const std::string& path) {
  scratch();  // NT_ROOT names the scratch machine before any Reg* call
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    std::abort();
  return key;
}

// ---- The baseline: the same tables, raw prepared statements. --------------

struct Raw {
  sqlite3* db = nullptr;
  std::map<std::string, sqlite3_stmt*> statements;

  Raw() {
    fs::path file = scratch().dir / "raw.db";
    sqlite3_open(file.c_str(), &db);
    // Waits up to 30 seconds for a lock instead of failing at once.
    sqlite3_busy_timeout(db, 30000);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
                 " folded TEXT NOT NULL);"
                 "CREATE UNIQUE INDEX keys_by_name ON keys(parent, folded);"
                 "CREATE TABLE vals(key INTEGER NOT NULL, seq INTEGER NOT NULL, name TEXT NOT NULL,"
                 " folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, seq))"
                 " WITHOUT ROWID;"
                 "CREATE UNIQUE INDEX vals_by_name ON vals(key, folded);",
                 nullptr, nullptr, nullptr);
  }
  ~Raw() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    // A new entry starts as null, which triggers the compile; later calls with the same text get
    // the same statement, along with any bindings left on it.
    auto& stmt = statements[sql];
    if (!stmt) sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    return stmt;
  }
  void exec(const std::string& sql) {
    sqlite3_stmt* s = prepare(sql);
    while (sqlite3_step(s) == SQLITE_ROW) {}
    // Without the reset the cached statement could not start afresh cleanly on its next use, and
    // BEGIN and COMMIT are run through here on each iteration.
    sqlite3_reset(s);
  }
};

Raw& raw() {
  static Raw r;
  return r;
}

// Produces the form kept in the folded columns, for example "VALUE7" for "Value7". The cast to
// unsigned char is needed because toupper is undefined for negative values other than EOF.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---- Set ----------------------------------------------------------------------

void RegSet(benchmark::State& state) {
  HKEY key = open("SOFTWARE\\Bench\\Values");
  std::vector<std::string> names;
  for (int i = 0; i < kValues; ++i) names.push_back(value_name(i));
  DWORD data = 0;
  int i = 0;
  for (auto _ : state) {
    ++data;
    if (RegSetValueExA(key, names[static_cast<size_t>(i)].c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&data), 4) !=
        ERROR_SUCCESS)
      state.SkipWithError("RegSetValueExA failed");
    i = (i + 1) % kValues;
  }
  RegCloseKey(key);
}
BENCHMARK(RegSet);

// Mirrors RegSet under key 1: look the name up, then update the row found or insert one with the
// next sequence number. On an empty table the coalesce makes the first number 1. Each iteration is
// its own write transaction, begun with BEGIN IMMEDIATE so the write lock is held before the
// lookup.
void RawSet(benchmark::State& state) {
  Raw& r = raw();
  std::vector<std::string> names, folded;
  for (int i = 0; i < kValues; ++i) {
    names.push_back(value_name(i));
    folded.push_back(upper(names.back()));
  }
  sqlite3_stmt* find = r.prepare("SELECT seq FROM vals WHERE key = 1 AND folded = ?");
  sqlite3_stmt* update = r.prepare("UPDATE vals SET type = 4, data = ? WHERE key = 1 AND seq = ?");
  sqlite3_stmt* insert = r.prepare(
      "INSERT INTO vals(key, seq, name, folded, type, data) VALUES(1, (SELECT coalesce(max(seq), 0) + 1 FROM vals "
      "WHERE key = 1), ?, ?, 4, ?)");
  DWORD data = 0;
  int i = 0;
  for (auto _ : state) {
    ++data;
    r.exec("BEGIN IMMEDIATE");
    sqlite3_bind_text(find, 1, folded[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(find) == SQLITE_ROW) {
      sqlite3_bind_blob(update, 1, &data, 4, SQLITE_STATIC);
      // Reads a column of find's current row, so find must not be reset before this; it is reset
      // further down, ahead of the COMMIT, so that no read is still open then.
      sqlite3_bind_int64(update, 2, sqlite3_column_int64(find, 0));
      sqlite3_step(update);
      sqlite3_reset(update);
    } else {
      sqlite3_bind_text(insert, 1, names[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, folded[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 3, &data, 4, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_reset(find);
    r.exec("COMMIT");
    i = (i + 1) % kValues;
  }
}
BENCHMARK(RawSet);

// ---- Query --------------------------------------------------------------------

void RegQuery(benchmark::State& state) {
  HKEY key = open("SOFTWARE\\Bench\\Query");
  std::vector<std::string> names;
  for (int i = 0; i < kValues; ++i) {
    names.push_back(value_name(i));
    DWORD v = static_cast<DWORD>(i);
    RegSetValueExA(key, names.back().c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  }
  int i = 0;
  for (auto _ : state) {
    // Renewed on each pass because size is both input and output: it carries the buffer's capacity
    // in and the value's length out.
    DWORD v = 0, size = 4, type = 0;
    if (RegQueryValueExA(key, names[static_cast<size_t>(i)].c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v),
                         &size) != ERROR_SUCCESS)
      state.SkipWithError("RegQueryValueExA failed");
    benchmark::DoNotOptimize(v);
    i = (i + 1) % kValues;
  }
  RegCloseKey(key);
}
BENCHMARK(RegQuery);

// The same lookups through the wide call: against RegQuery, what the ANSI
// call's conversion of the value name from the machine's code page costs.
void RegQueryWide(benchmark::State& state) {
  HKEY key = open("SOFTWARE\\Bench\\QueryWide");
  std::vector<std::u16string> names;
  for (int i = 0; i < kValues; ++i) {
    std::string name = value_name(i);
    // Widens character by character, which is correct here because the generated names are plain
    // ASCII.
    names.emplace_back(name.begin(), name.end());
    DWORD v = static_cast<DWORD>(i);
    RegSetValueExW(key, reinterpret_cast<LPCWSTR>(names.back().c_str()), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
  }
  int i = 0;
  for (auto _ : state) {
    DWORD v = 0, size = 4, type = 0;
    if (RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(names[static_cast<size_t>(i)].c_str()), nullptr, &type,
                         reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS)
      state.SkipWithError("RegQueryValueExW failed");
    benchmark::DoNotOptimize(v);
    i = (i + 1) % kValues;
  }
  RegCloseKey(key);
}
BENCHMARK(RegQueryWide);

// Reads from key 2, leaving the rows of RawSet alone. The fill runs as one transaction, and each
// timed lookup gets a read transaction of its own.
void RawQuery(benchmark::State& state) {
  Raw& r = raw();
  std::vector<std::string> folded;
  r.exec("BEGIN");
  for (int i = 0; i < kValues; ++i) {
    folded.push_back(upper(value_name(i)));
    // The sequence number is the loop index, so calling the function again replaces the same 1000
    // rows instead of adding more.
    sqlite3_stmt* ins = r.prepare("INSERT OR REPLACE INTO vals(key, seq, name, folded, type, data) VALUES(2, ?, ?, ?, 4, ?)");
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_text(ins, 2, folded.back().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, folded.back().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(ins, 4, &i, 4, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  r.exec("COMMIT");
  sqlite3_stmt* find = r.prepare("SELECT type, data FROM vals WHERE key = 2 AND folded = ?");
  int i = 0;
  for (auto _ : state) {
    r.exec("BEGIN");
    // SQLITE_STATIC makes SQLite use the string where it lies. That works because folded no longer
    // grows and outlives the loop; in the fill above, where it still grows, the text is copied.
    sqlite3_bind_text(find, 1, folded[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("missing row");
    DWORD v = 0;
    // The blob pointer is valid until the statement is stepped or reset, so the value is copied
    // out before the reset.
    std::memcpy(&v, sqlite3_column_blob(find, 1), 4);
    benchmark::DoNotOptimize(v);
    sqlite3_reset(find);
    r.exec("COMMIT");
    i = (i + 1) % kValues;
  }
}
BENCHMARK(RawQuery);

// ---- Create (an existing key) -------------------------------------------------

void RegCreate(benchmark::State& state) {
  const char* path = "SOFTWARE\\Bench\\Create\\Existing";
  // Makes the key once and drops the handle, so the loop measures opening an existing key. The
  // matching close is part of each timed pass.
  RegCloseKey(open(path));
  for (auto _ : state) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
        ERROR_SUCCESS)
      state.SkipWithError("RegCreateKeyExA failed");
    RegCloseKey(key);
  }
}
BENCHMARK(RegCreate);

// The baseline: the key found component by component from the root in one
// read transaction, as a prepared statement per level.
void RawCreate(benchmark::State& state) {
  Raw& r = raw();
  const std::vector<std::string> parts = {"HKEY_LOCAL_MACHINE", "SOFTWARE", "BENCH", "CREATE", "EXISTING"};
  // The unique index on parent and folded name turns a repeated insert into a no-op. The id is
  // therefore looked up afterwards rather than taken from the insert, which may not have added a
  // row.
  sqlite3_stmt* ins = r.prepare("INSERT OR IGNORE INTO keys(parent, name, folded) VALUES(?, ?, ?)");
  sqlite3_stmt* find = r.prepare("SELECT id FROM keys WHERE parent = ? AND folded = ?");
  r.exec("BEGIN");
  sqlite3_int64 parent = 0;
  for (const std::string& part : parts) {
    sqlite3_bind_int64(ins, 1, parent);
    sqlite3_bind_text(ins, 2, part.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, part.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    sqlite3_bind_int64(find, 1, parent);
    sqlite3_bind_text(find, 2, part.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(find);
    // The id found becomes the parent of the next part, starting from 0 for the top level. The
    // timed loop repeats this chain with five lookups.
    parent = sqlite3_column_int64(find, 0);
    sqlite3_reset(find);
  }
  r.exec("COMMIT");
  for (auto _ : state) {
    r.exec("BEGIN");
    sqlite3_int64 id = 0;
    for (const std::string& part : parts) {
      sqlite3_bind_int64(find, 1, id);
      sqlite3_bind_text(find, 2, part.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("missing key");
      id = sqlite3_column_int64(find, 0);
      sqlite3_reset(find);
    }
    benchmark::DoNotOptimize(id);
    r.exec("COMMIT");
  }
}
BENCHMARK(RawCreate);

// ---- Enumerate ------------------------------------------------------------------

// Walks every subkey by index; the time per iteration is per key.
void EnumSubkeys(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  HKEY key = open(key_with_subkeys(count));
  DWORD index = 0;
  char name[64];
  for (auto _ : state) {
    // Reset for each call because RegEnumKeyExA overwrites it with the length of the name.
    DWORD size = sizeof name;
    LONG rc = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    // Past the last key the walk restarts in the same iteration, so that each iteration still
    // yields a key. With 100 subkeys this costs one extra call per 100 iterations.
    if (rc == ERROR_NO_MORE_ITEMS) {
      index = 0;
      rc = RegEnumKeyExA(key, index, name, &(size = sizeof name), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != ERROR_SUCCESS) state.SkipWithError("RegEnumKeyExA failed");
    ++index;
  }
  RegCloseKey(key);
}
BENCHMARK(EnumSubkeys)->Arg(100)->Arg(10000)->Arg(100000);

// The baseline for one RegEnumKeyEx call: a read transaction and one index
// seek to the next name.
void RawEnumSubkeys(benchmark::State& state) {
  Raw& r = raw();
  int count = static_cast<int>(state.range(0));
  // Gives each size its own parent number, 1100 for 100 keys and 11000 for 10,000, so the sets do
  // not mix. The tables have no foreign key, so no row with that id is needed.
  sqlite3_int64 parent = 1000 + count;
  r.exec("BEGIN");
  sqlite3_stmt* ins = r.prepare("INSERT OR IGNORE INTO keys(parent, name, folded) VALUES(?, ?, ?)");
  for (int i = 0; i < count; ++i) {
    std::string name = "Key" + std::to_string(i);
    sqlite3_bind_int64(ins, 1, parent);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    // The string from upper is gone at the end of this statement, so SQLite must take a copy.
    sqlite3_bind_text(ins, 3, upper(name).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  r.exec("COMMIT");
  // Continues after the last folded name instead of counting rows, so the index leads straight to
  // the next one whatever the position. The order is that of text: KEY1 is followed by KEY10, not
  // KEY2.
  sqlite3_stmt* next = r.prepare("SELECT name, folded FROM keys WHERE parent = ? AND folded > ? ORDER BY folded LIMIT 1");
  std::string last;
  for (auto _ : state) {
    r.exec("BEGIN");
    sqlite3_bind_int64(next, 1, parent);
    sqlite3_bind_text(next, 2, last.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(next) == SQLITE_ROW) {
      // Copied before the reset, which invalidates the column pointer. At the end last is emptied
      // instead, and since each name sorts after the empty string the next pass starts from the
      // first key.
      last = reinterpret_cast<const char*>(sqlite3_column_text(next, 1));
    } else {
      last.clear();
    }
    sqlite3_reset(next);
    r.exec("COMMIT");
  }
}
BENCHMARK(RawEnumSubkeys)->Arg(100)->Arg(10000)->Arg(100000);

// Keeps each run's CPU time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Lowest CPU time per iteration seen for each benchmark, keyed by function name and argument,
  // such as "EnumSubkeys/100".
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        // With --benchmark_repetitions the best run counts: noise only ever adds time.
        std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
        auto it = times.find(name);
        double t = r.GetAdjustedCPUTime();
        // Repetitions of 120, 100 and 110 leave 100. Both sides of a ratio are then best runs.
        if (it == times.end() || t < it->second) times[name] = t;
      }
    // Still needed for the normal table, which the override would otherwise suppress.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nReg* call against the raw statements doing the same (Reg time / raw time; CPU):\n");
  // These names must equal the keys built in ReportRuns, argument included; a pair that does not
  // match is left out without a message.
  const std::pair<const char*, const char*> pairs[] = {
      {"RegSet", "RawSet"}, {"RegQuery", "RawQuery"}, {"RegCreate", "RawCreate"},
      {"EnumSubkeys/100", "RawEnumSubkeys/100"}, {"EnumSubkeys/10000", "RawEnumSubkeys/10000"},
      {"EnumSubkeys/100000", "RawEnumSubkeys/100000"}};
  for (const auto& [ours, base] : pairs) {
    auto a = reporter.times.find(ours), b = reporter.times.find(base);
    // A command-line filter can leave out one side, and then there is no ratio to print. Otherwise
    // 300 against 200 prints 1.50: the Reg* call takes half as long again as the raw statements.
    if (a != reporter.times.end() && b != reporter.times.end())
      std::printf("  %-20s %.2f\n", ours, a->second / b->second);
  }
  return 0;
}
