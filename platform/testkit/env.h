// Scoped changes to the process environment for tests that run platform code
// in their own process. Every change is undone when the guard goes out of
// scope, also when a fatal assertion returns early, so no variable leaks into
// the next test.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nt::test {

// Sets or removes environment variables and restores, on destruction and in
// reverse order, the value (or absence) each had before this guard first
// touched it. Changing NT_FAULTS (or NT_DEBUG) also re-reads the fault rules
// and trace channels, so the in-process fault counters always follow the variable.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const std::string& name, const std::optional<std::string>& value) { set(name, value); }
  EnvGuard(const std::string& name, const char* value) { set(name, value); }
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // nullopt removes the variable.
  void set(const std::string& name, const std::optional<std::string>& value);
  // A null pointer removes the variable too.
  void set(const std::string& name, const char* value) {
    set(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  void unset(const std::string& name) { set(name, std::nullopt); }

 private:
  struct Earlier {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Earlier> earlier_;
};

// NT_FAULTS="Name[#n]=code,..." for one scope, with fresh call counters; the
// earlier rules (usually none) come back with fresh counters at the end.
class ScopedFaults {
 public:
  explicit ScopedFaults(const std::string& rules) : env_("NT_FAULTS", rules) {}
  // Replaces the rules for the rest of the scope and restarts the counters.
  void set(const std::string& rules) { env_.set("NT_FAULTS", rules); }
  void clear() { env_.unset("NT_FAULTS"); }

 private:
  EnvGuard env_;
};

}  // namespace nt::test
