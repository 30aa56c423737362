/*
 * Forwards to the platform's settings writer, moving the machine path from first argument to last.
 */
#include "testkit.h"

#include "core/settings.h"

namespace nt::test {

bool set_machine_setting(const std::filesystem::path& machine, std::string_view section, std::string_view key,
                         std::string_view value) {
  return nt::machine::set_setting(section, key, value, machine);
}

}  // namespace nt::test
