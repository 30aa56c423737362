#include "machine/hooks.h"

namespace nt::machine {
namespace {

// Function-local, so that hooks registered by other libraries' start-up code
// find the lists made whatever the order of static initialisation.
std::vector<Hook>& init_list() {
  static std::vector<Hook> hooks;
  return hooks;
}

std::vector<Hook>& restart_list() {
  static std::vector<Hook> hooks;
  return hooks;
}

}  // namespace

void add_init_hook(Hook hook) { init_list().push_back(hook); }
void add_restart_hook(Hook hook) { restart_list().push_back(hook); }
const std::vector<Hook>& init_hooks() { return init_list(); }
const std::vector<Hook>& restart_hooks() { return restart_list(); }

}  // namespace nt::machine
