// The hives of a machine made from a Windows installation, and the list of
// loaded hives, for the machine tools.
#include "core/machine.h"
#include "registry/hive_pending.h"
#include "registry/hive_store.h"
#include "registry/names.h"
#include "sys/registry.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace nt::registry {

bool mount_system_hive(std::string_view name, const fs::path& file, std::string& current_set, std::string& error,
                       const fs::path& machine) {
  hive::Key tree;
  if (hive::read_file(file, tree, error) != ERROR_SUCCESS) {
    if (error.empty()) error = "cannot read " + file.string();
    return false;
  }
  current_set.clear();
  if (fold(name) == fold("SYSTEM")) {
    std::string set = hive::current_set_name(tree);
    if (!set.empty() && hive::show_as_current(tree, set)) current_set = set;
    hive::pending_into_store(tree);
  }
  try {
    std::shared_ptr<Store> store = open_store(machine.empty() ? nt::machine::root() : machine);
    std::lock_guard guard(store->lock());
    sql::Transaction tx(store->db(), true);
    auto top = store->root(kLocalMachine);
    if (!top) {
      error = "the registry store has no HKEY_LOCAL_MACHINE";
      return false;
    }
    if (auto old = store->child(top->id, name)) store->delete_tree(*old);
    KeyRow root = store->insert_key(*top, name, false);
    hive::replace_tree(*store, root, tree);
    hive::add_mount(*store, root.id, fs::weakly_canonical(file).string(), current_set, true);
    tx.commit();
    return true;
  } catch (const sql::Error& e) {
    error = std::string("cannot write the registry store: ") + e.what();
    return false;
  }
}

std::vector<LoadedHive> loaded_hives(const fs::path& machine) {
  std::vector<LoadedHive> out;
  try {
    std::shared_ptr<Store> store = open_store(machine.empty() ? nt::machine::root() : machine);
    std::lock_guard guard(store->lock());
    sql::Transaction tx(store->db(), false);
    for (int64_t id : hive::mounts(*store)) {
      auto m = hive::mount(*store, id);
      auto key = store->key(id);
      if (!m || !key) continue;
      auto parent = store->key(key->parent);
      out.push_back({(parent ? parent->name + "\\" : std::string()) + key->name, m->file, m->current_set, m->system});
    }
  } catch (const sql::Error&) {
  }
  return out;
}

}  // namespace nt::registry
