#include "registry/hive_store.h"

#include <cstdio>

#include "registry/hive_format.h"
#include "registry/hive_pending.h"
#include "registry/names.h"
#include "winerror.h"

namespace nt::registry::hive {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS hive_keys(key INTEGER PRIMARY KEY, class BLOB, sd BLOB);
CREATE TABLE IF NOT EXISTS hive_mounts(key INTEGER PRIMARY KEY, file TEXT NOT NULL, current_set TEXT NOT NULL DEFAULT '',
  system INTEGER NOT NULL DEFAULT 0);
)sql";

bool has_tables(Store& store) {
  sql::Query q = store.db().query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'hive_mounts'");
  return q.step() && q.integer(0) > 0;
}

struct Extra {
  std::vector<uint8_t> klass, sd;
};

Extra extra_of(Store& store, int64_t key) {
  Extra e;
  sql::Query q = store.db().query("SELECT class, sd FROM hive_keys WHERE key = ?");
  q.bind(1, key);
  if (q.step()) {
    if (!q.is_null(0)) {
      auto b = q.blob(0);
      e.klass.assign(b.begin(), b.end());
    }
    if (!q.is_null(1)) {
      auto b = q.blob(1);
      e.sd.assign(b.begin(), b.end());
    }
  }
  return e;
}

void set_extra(Store& store, int64_t key, const Extra& e) {
  if (e.klass.empty() && e.sd.empty()) {
    store.db().query("DELETE FROM hive_keys WHERE key = ?").bind(1, key).run();
    return;
  }
  sql::Query q = store.db().query("INSERT OR REPLACE INTO hive_keys(key, class, sd) VALUES(?, ?, ?)");
  q.bind(1, key).bind_blob(2, e.klass).bind_blob(3, e.sd);
  q.run();
}

Key tree_walk(Store& store, const KeyRow& key, bool extras) {
  Key out;
  out.name = key.name;
  if (extras) {
    Extra e = extra_of(store, key.id);
    out.klass = std::move(e.klass);
    out.sd = std::move(e.sd);
  }
  if (out.sd.empty()) out.sd = default_security(key.write == Who::everyone);
  for (ValueRow& v : store.values(key.id)) out.values.push_back(Value{std::move(v.name), v.type, std::move(v.data)});
  for (const KeyRow& child : store.subkeys(key.id)) {
    if (child.is_volatile) continue;  // a save keeps non-volatile keys only
    out.subkeys.push_back(tree_walk(store, child, extras));
  }
  return out;
}

void insert_tree(Store& store, const KeyRow& key, const Key& tree, bool make_volatile) {
  for (const Value& v : tree.values) store.set_value(key.id, v.name, v.type, v.data);
  set_extra(store, key.id, Extra{tree.klass, tree.sd});
  for (const Key& child : tree.subkeys) {
    KeyRow row = store.insert_key(key, child.name, make_volatile || key.is_volatile);
    insert_tree(store, row, child, make_volatile);
  }
}

}  // namespace

void ensure_tables(Store& store) { store.db().exec(kSchema); }

Key tree_of(Store& store, const KeyRow& key) { return tree_walk(store, key, has_tables(store)); }

void replace_tree(Store& store, const KeyRow& key, const Key& tree, bool make_volatile) {
  ensure_tables(store);
  for (const KeyRow& child : store.subkeys(key.id)) store.delete_tree(child);
  for (const ValueRow& v : store.values(key.id)) store.delete_value(key.id, v.name);
  insert_tree(store, key, tree, make_volatile);
}

std::optional<std::string> mount_file(Store& store, int64_t key) {
  if (!has_tables(store)) return std::nullopt;
  sql::Query q = store.db().query("SELECT file FROM hive_mounts WHERE key = ?");
  q.bind(1, key);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

std::optional<KeyRow> mount_above(Store& store, const KeyRow& key) {
  if (!has_tables(store)) return std::nullopt;
  std::optional<KeyRow> current = key;
  while (current && current->parent != 0) {
    if (mount_file(store, current->id)) return current;
    current = store.key(current->parent);
  }
  return std::nullopt;
}

bool file_mounted(Store& store, const std::string& file) {
  if (!has_tables(store)) return false;
  sql::Query q = store.db().query("SELECT 1 FROM hive_mounts WHERE file = ?");
  q.bind(1, file);
  return q.step();
}

void add_mount(Store& store, int64_t key, const std::string& file, const std::string& current_set, bool system) {
  ensure_tables(store);
  store.db()
      .query("INSERT OR REPLACE INTO hive_mounts(key, file, current_set, system) VALUES(?, ?, ?, ?)")
      .bind(1, key)
      .bind(2, file)
      .bind(3, current_set)
      .bind(4, system ? 1 : 0)
      .run();
}

std::optional<Mount> mount(Store& store, int64_t key) {
  if (!has_tables(store)) return std::nullopt;
  sql::Query q = store.db().query("SELECT file, current_set, system FROM hive_mounts WHERE key = ?");
  q.bind(1, key);
  if (!q.step()) return std::nullopt;
  return Mount{key, q.text(0), q.text(1), q.integer(2) != 0};
}

std::string current_set_name(const Key& system_hive) {
  for (const Key& k : system_hive.subkeys) {
    if (fold(k.name) != fold("Select")) continue;
    for (const Value& v : k.values) {
      if (fold(v.name) != fold("Current") || v.type != 4 || v.data.size() != 4) continue;
      uint32_t n = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | uint32_t{v.data[3]} << 24;
      char name[32];
      std::snprintf(name, sizeof name, "ControlSet%03u", n);
      for (const Key& set : system_hive.subkeys)
        if (fold(set.name) == fold(name)) return set.name;
    }
  }
  return {};
}

bool show_as_current(Key& system_hive, const std::string& set_name) {
  for (const Key& k : system_hive.subkeys)
    if (fold(k.name) == fold(kCurrentControlSet)) return false;  // a hive that has one keeps it
  for (Key& k : system_hive.subkeys) {
    if (k.name != set_name) continue;
    k.name = std::string(kCurrentControlSet);
    return true;
  }
  return false;
}

void remove_mount(Store& store, int64_t key) {
  if (!has_tables(store)) return;
  store.db().query("DELETE FROM hive_mounts WHERE key = ?").bind(1, key).run();
}

std::vector<int64_t> mounts(Store& store) {
  std::vector<int64_t> out;
  if (!has_tables(store)) return out;
  sql::Query q = store.db().query("SELECT key FROM hive_mounts ORDER BY key");
  while (q.step()) out.push_back(q.integer(0));
  return out;
}

LONG write_back(Store& store, const KeyRow& root, std::string& why) {
  auto m = mount(store, root.id);
  if (!m) return ERROR_INVALID_PARAMETER;
  Key tree = tree_of(store, root);
  // The control set shown as CurrentControlSet goes back under its own name.
  if (!m->current_set.empty()) {
    pending_into_hive(tree);
    for (Key& k : tree.subkeys)
      if (fold(k.name) == fold(kCurrentControlSet)) k.name = m->current_set;
  }
  return write_file(m->file, tree, true, why);
}

void set_class(Store& store, int64_t key, const std::vector<uint8_t>& klass) {
  ensure_tables(store);
  Extra e = extra_of(store, key);
  e.klass = klass;
  set_extra(store, key, e);
}

std::vector<uint8_t> key_class(Store& store, int64_t key) {
  if (!has_tables(store)) return {};
  return extra_of(store, key).klass;
}

std::vector<int64_t> subkeys_with_class(Store& store, int64_t parent) {
  std::vector<int64_t> out;
  if (!has_tables(store)) return out;
  sql::Query q = store.db().query(
      "SELECT h.key FROM hive_keys h JOIN keys k ON k.id = h.key WHERE k.parent = ? AND length(h.class) > 0");
  q.bind(1, parent);
  while (q.step()) out.push_back(q.integer(0));
  return out;
}

}  // namespace nt::registry::hive
