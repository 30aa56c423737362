// A restart unloads every loaded hive, as a machine that starts again has
// none loaded: each is written back to its file and leaves the store. The
// hives of a machine made from a Windows installation are written back and
// stay: they are the registry the machine starts with.
#include <string>

#include "core/machine.h"
#include "machine/hooks.h"
#include "registry/hive_store.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace nt::registry::hive {
namespace {

bool release_hives(const fs::path& machine, std::string& problem) {
  try {
    std::shared_ptr<Store> store = open_store(machine);
    std::lock_guard guard(store->lock());
    sql::Transaction tx(store->db(), true);
    bool ok = true;
    for (int64_t id : mounts(*store)) {
      auto key = store->key(id);
      if (!key) {
        remove_mount(*store, id);
        continue;
      }
      std::string why;
      if (write_back(*store, *key, why) != ERROR_SUCCESS) {
        // Kept loaded, so that no change is lost.
        problem = "cannot write the hive loaded at " + key->name + (why.empty() ? "" : ": " + why);
        ok = false;
        continue;
      }
      // The installation's own hives are the registry it starts with again.
      if (auto m = mount(*store, id); m && m->system) continue;
      store->delete_tree(*key);
      remove_mount(*store, id);
    }
    tx.commit();
    return ok;
  } catch (const sql::Error& e) {
    problem = std::string("cannot unload the loaded hives: ") + e.what();
    return false;
  }
}

}  // namespace
}  // namespace nt::registry::hive

// Referenced from the link line (registry/CMakeLists.txt) so that every
// program that can restart a machine carries the hook.
extern "C" void nt_registry_register_hive_release() {}

namespace {
[[gnu::constructor]] void register_hive_release() {
  nt::machine::add_restart_hook({"Loaded hives", nt::registry::hive::release_hives});
}
}  // namespace
