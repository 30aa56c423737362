// The machine tools' start (sys/debug.h): the same reading of the settings
// as the first entry of a Win32 call does.
#include "core/entry.h"
#include "sys/debug.h"

namespace nt {

void read_debug_settings() {
  if (!(entry::g_state.load(std::memory_order_relaxed) & entry::kLoaded)) entry::load_state();
}

}  // namespace nt
