/*
 * Records what a variable held before a guard first changes it, and writes that back when the
 * guard is destroyed.
 */
#include "env.h"

#include <cstdlib>

#include "core/faults.h"

namespace nt::test {

namespace {

std::optional<std::string> current(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
  if (name == "NT_FAULTS" || name == "NT_DEBUG") nt::reset_faults();
}

}  // namespace

void EnvGuard::set(const std::string& name, const std::optional<std::string>& value) {
  bool seen = false;
  for (const Earlier& e : earlier_) seen = seen || e.name == name;
  // The value must be read before apply overwrites it; recording a second change would save the
  // guard's own earlier value.
  if (!seen) earlier_.push_back({name, current(name)});
  apply(name, value);
}

EnvGuard::~EnvGuard() {
  for (auto it = earlier_.rbegin(); it != earlier_.rend(); ++it) apply(it->name, it->value);
}

}  // namespace nt::test
