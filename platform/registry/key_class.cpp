#include "registry/key_class.h"

#include "core/text.h"

namespace nt::registry {
namespace {

bool have_table(Store& store) {
  sql::Query q = store.db().query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'classes'");
  return q.step();
}

}  // namespace

void set_key_class(Store& store, int64_t key, const std::string& cls) {
  if (cls.empty()) return;
  store.db().exec("CREATE TABLE IF NOT EXISTS classes(key INTEGER PRIMARY KEY, class TEXT NOT NULL)");
  store.db().query("INSERT OR REPLACE INTO classes(key, class) VALUES(?, ?)").bind(1, key).bind(2, cls).run();
  store.db().note_write();
}

std::string key_class(Store& store, int64_t key) {
  if (!have_table(store)) return {};
  sql::Query q = store.db().query("SELECT class FROM classes WHERE key = ?");
  q.bind(1, key);
  return q.step() ? q.text(0) : std::string();
}

size_t max_subkey_class(Store& store, int64_t parent) {
  if (!have_table(store)) return 0;
  sql::Query q = store.db().query("SELECT c.class FROM classes c JOIN keys k ON k.id = c.key WHERE k.parent = ?");
  q.bind(1, parent);
  size_t longest = 0;
  while (q.step()) longest = std::max(longest, to_utf16(q.text(0)).size());
  return longest;
}

}  // namespace nt::registry
