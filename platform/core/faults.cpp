/*
 * Decides for each counted call whether it should fail, and with which code. The rules and the
 * trace path are parsed from the environment on first use and kept with the per-function counters
 * in one state object under one lock. A call is counted, then traced, then matched against the
 * rules. reset_faults starts the counters and the settings afresh and makes the entry macros
 * reread theirs.
 */
#include "core/faults.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/entry.h"
#include "core/text.h"
#include "nt/error.h"

namespace nt {
namespace {

struct FaultRule {
  std::string function;
  unsigned long call = 0;  // 0: every call
  DWORD code = 0;
  bool crash = false;  // "=crash": the process ends at this call
};

struct FaultState {
  std::mutex lock;
  bool loaded = false;
  std::vector<FaultRule> rules;
  // std::less<> allows a lookup by string_view, so a string is built only at a function's first
  // counted call.
  std::map<std::string, unsigned long, std::less<>> counts;
  std::string trace_path;
};

FaultState& state() {
  static FaultState s;
  return s;
}

std::vector<FaultRule> parse_rules(const char* text) {
  std::vector<FaultRule> rules;
  if (!text) return rules;
  std::string_view rest(text);
  while (!rest.empty()) {
    std::string_view item = take_item(rest, ',');
    size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = item.substr(0, eq);
    std::string code(item.substr(eq + 1));
    FaultRule rule;
    size_t hash = name.find('#');
    if (hash != std::string_view::npos) {
      rule.call = std::strtoul(std::string(name.substr(hash + 1)).c_str(), nullptr, 10);
      name = name.substr(0, hash);
      // "Name#0" and "Name#x" both parse to 0, which in a rule means every call, so they are
      // dropped rather than widened.
      if (rule.call == 0) continue;
    }
    rule.function = std::string(name);
    if (code == "crash") rule.crash = true;
    else rule.code = static_cast<DWORD>(std::strtoul(code.c_str(), nullptr, 0));
    rules.push_back(std::move(rule));
  }
  return rules;
}

// The caller must hold s.lock.
void load_locked(FaultState& s) {
  if (s.loaded) return;
  s.rules = parse_rules(std::getenv("NT_FAULTS"));
  const char* trace = std::getenv("NT_FAULTS_TRACE");
  s.trace_path = trace ? trace : "";
  s.loaded = true;
}

// Ends the process as a power loss would: no destructor, no atexit handler and
// no flush of buffered output runs. SIGKILL cannot be caught, so sanitizers
// and signal handlers stay out of it too.
[[noreturn]] void crash_now() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);  // not reached
}

}  // namespace

std::optional<DWORD> injected_fault(std::string_view function) {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  load_locked(s);
  // With neither rules nor a trace file, calls are not counted at all.
  if (s.rules.empty() && s.trace_path.empty()) return std::nullopt;
  auto it = s.counts.find(function);
  if (it == s.counts.end()) it = s.counts.emplace(std::string(function), 0).first;
  unsigned long call = ++it->second;
  // The line is written and the file closed before the rules are tried, so a call that ends in a
  // crash is still listed.
  if (!s.trace_path.empty()) {
    if (FILE* f = std::fopen(s.trace_path.c_str(), "a")) {
      std::fprintf(f, "%.*s#%lu\n", static_cast<int>(function.size()), function.data(), call);
      std::fclose(f);
    }
  }
  // The first matching rule wins: "A#2=7,A=5" fails the second call with 7 and the others with 5,
  // while "A=5,A#2=7" gives 5 every time.
  for (const FaultRule& rule : s.rules) {
    if (rule.function != function || (rule.call != 0 && rule.call != call)) continue;
    if (rule.crash) crash_now();
    return rule.code;
  }
  return std::nullopt;
}

bool fail_injected(std::string_view function) {
  std::optional<DWORD> code = injected_fault(function);
  if (!code) return false;
  SetLastError(*code);
  return true;
}

// Clearing the counters makes the next call of each function number 1 again. The cached entry
// state must be dropped as well, or entries that saw nothing configured would go on skipping the
// fault check.
void reset_faults() {
  FaultState& s = state();
  std::lock_guard guard(s.lock);
  s.loaded = false;
  s.counts.clear();
  load_locked(s);
  entry::reload_state();
}

}  // namespace nt
