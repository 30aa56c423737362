/*
 * Keeps a machine's registry as rows of two SQLite tables, one for keys and one for values. Keys
 * form a tree through their parent ids, with the roots under parent 0, and are looked up by folded
 * name. Adding or removing a subkey or value raises the generation of the key that holds it, which
 * tells readers that positions in its lists may have moved. Apart from initialize, the Store
 * methods open no transaction, so a caller whose statements must agree holds one around them.
 * open_store shares one Store per machine path until the file is replaced or the store forgotten.
 */
#include "registry/store.h"

#include <sys/stat.h>

#include <chrono>
#include <map>

#include "core/machine.h"
#include "registry/names.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace nt::registry {
namespace {

// AUTOINCREMENT keeps a deleted key's id from being given out again, so an old id cannot come to
// name another key. The unique indexes allow one name per parent or key whatever its case, and
// keys_by_name also yields subkeys in folded order. The seq column holds the order of a key's
// values. The partial index covers volatile keys only, so they are found without scanning the
// others.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  volatile INTEGER NOT NULL DEFAULT 0,
  read_by INTEGER NOT NULL,
  write_by INTEGER NOT NULL,
  generation INTEGER NOT NULL DEFAULT 0,
  written INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, folded);
CREATE INDEX IF NOT EXISTS keys_volatile ON keys(volatile) WHERE volatile <> 0;
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, seq)) WITHOUT ROWID;
CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, folded);
)sql";

// 1 ms in FILETIME units.
constexpr int64_t kWriteTimeGrain = 10000;

// key_row reads these by position, so the order here, the order in key_row and the prefixed list
// in key_subkeys must change together.
#define KEY_COLUMNS "id, parent, name, folded, volatile, read_by, write_by, generation, written"

KeyRow key_row(const sql::Query& q) {
  KeyRow k;
  k.id = q.integer(0);
  k.parent = q.integer(1);
  k.name = q.text(2);
  k.folded = q.text(3);
  k.is_volatile = q.integer(4) != 0;
  // Zero reads back as everyone and any other number as administrators, so an unexpected number
  // gives the narrower right.
  k.read = q.integer(5) ? Who::administrators : Who::everyone;
  k.write = q.integer(6) ? Who::administrators : Who::everyone;
  k.generation = q.integer(7);
  k.written = q.integer(8);
  return k;
}

// Copies the row out before returning, so callers may pass a query that lives only to the end of
// their expression.
std::optional<KeyRow> one_key(sql::Query& q) {
  if (!q.step()) return std::nullopt;
  return key_row(q);
}

// Expects seq, name, type and data as the first four columns; a query may add more after them. The
// data is copied because the blob's memory does not outlast the step.
ValueRow value_row(const sql::Query& q) {
  ValueRow v;
  v.seq = q.integer(0);
  v.name = q.text(1);
  v.type = static_cast<uint32_t>(q.integer(2));
  auto data = q.blob(3);
  v.data.assign(data.begin(), data.end());
  return v;
}

std::optional<ValueRow> one_value(sql::Query& q) {
  if (!q.step()) return std::nullopt;
  return value_row(q);
}

}  // namespace

int64_t filetime_now() {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr int64_t kUnixEpoch = 116444736000000000LL;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // One second after the Unix epoch is 1000000000 ns, or 10000000 units, giving
  // 116444736010000000.
  return kUnixEpoch + std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

Store::Store(const fs::path& file, bool create, bool private_index) : db_(file, create), generation_(file) {
  db_.set_write_generation(&generation_);
  if (private_index) {
    // Before anything reads: the index can only be kept in memory from the start.
    db_.exec("PRAGMA locking_mode=EXCLUSIVE");
    db_.skip_checkpoint_on_close();
  }
  // With a write-ahead log this setting does not sync on every commit: a power failure may lose
  // the latest commits but does not corrupt the database.
  db_.exec("PRAGMA synchronous=NORMAL");
}

namespace {

// Failures of the shared index file beside the store, not of the store itself.
bool index_unavailable(int code) {
  // The three SHM codes are extended ones, so this works only because Error carries the extended
  // code. Other I/O errors do not match and reach the caller.
  return code == SQLITE_FULL || code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE ||
         code == SQLITE_IOERR_SHMMAP;
}

// SQLite opens files lazily. A first read makes it touch the database, its log and the index, so
// that a failure shows here and not in some later call.
void read_once(sql::Database& db) { db.query("SELECT count(*) FROM sqlite_master").run(); }

}  // namespace

// Tries an ordinary connection first and falls back to a private index only when the shared index
// file is what failed. The first connection is already closed when the second is opened.
std::shared_ptr<Store> Store::open_readable(const fs::path& file) {
  try {
    auto store = std::make_shared<Store>(file, false);
    read_once(store->db_);
    return store;
  } catch (const sql::Error& e) {
    if (!index_unavailable(e.code())) throw;
  }
  auto store = std::make_shared<Store>(file, false, true);
  read_once(store->db_);
  return store;
}

// Can be run again on a filled store: tables, roots and keys that exist are kept, though the
// rights of .DEFAULT are set anew each time.
void Store::initialize() {
  // The journal mode cannot be changed to WAL inside a transaction, so this comes before it. The
  // tables and first keys then appear together or not at all.
  db_.exec("PRAGMA journal_mode=WAL");
  sql::Transaction tx(db_, true);
  db_.exec(kSchema);
  auto make_root = [&](std::string_view name, Who write) {
    if (auto existing = root(name)) return *existing;
    db_.query("INSERT INTO keys(parent, name, folded, read_by, write_by, written) VALUES(0, ?, ?, ?, ?, ?)")
        .bind(1, name)
        .bind(2, fold(name))
        .bind(3, static_cast<int64_t>(Who::everyone))
        .bind(4, static_cast<int64_t>(write))
        .bind(5, filetime_now())
        .run();
    // Read back from the table to pick up the new id and the column defaults.
    return *root(name);
  };
  auto ensure = [&](const KeyRow& parent, std::string_view name) {
    if (auto existing = child(parent.id, name)) return *existing;
    return insert_key(parent, name, false);
  };
  KeyRow machine = make_root(kLocalMachine, Who::administrators);
  // The inner call makes SOFTWARE and the outer one Classes below it. When new, both take the
  // rights of their parent: everyone reads, administrators write.
  ensure(ensure(machine, "SOFTWARE"), "Classes");
  KeyRow users = make_root(kUsers, Who::administrators);
  KeyRow user_default = ensure(users, ".DEFAULT");
  // The one user hive (HKEY_CURRENT_USER) belongs to whoever runs on the machine.
  set_rights(user_default.id, Who::everyone, Who::everyone);
  tx.commit();
}

std::optional<KeyRow> Store::key(int64_t id) {
  return one_key(db_.query("SELECT " KEY_COLUMNS " FROM keys WHERE id = ?").bind(1, id));
}

// Parent 0 is free for the roots because SQLite hands out ids from 1 up.
std::optional<KeyRow> Store::root(std::string_view name) {
  return child(0, name);
}

std::optional<KeyRow> Store::child(int64_t parent, std::string_view name) {
  sql::Query q = db_.query("SELECT " KEY_COLUMNS " FROM keys WHERE parent = ? AND folded = ?");
  q.bind(1, parent).bind(2, fold(name));
  if (!q.step()) return std::nullopt;
  return key_row(q);
}

// An empty list gives back the starting key, and the first missing component ends the walk with
// nullopt.
std::optional<KeyRow> Store::walk(const KeyRow& from, const std::vector<std::string>& parts) {
  KeyRow current = from;
  for (const std::string& part : parts) {
    auto next = child(current.id, part);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return current;
}

// The caller must know that no sibling has the same folded name; otherwise the unique index makes
// the insert throw. The new key takes its parent's rights as they stand in the row passed in, and
// later changes to the parent do not reach it.
KeyRow Store::insert_key(const KeyRow& parent, std::string_view name, bool is_volatile) {
  int64_t now = filetime_now();
  db_.query("INSERT INTO keys(parent, name, folded, volatile, read_by, write_by, written) VALUES(?, ?, ?, ?, ?, ?, ?)")
      .bind(1, parent.id)
      .bind(2, name)
      .bind(3, fold(name))
      .bind(4, is_volatile ? 1 : 0)
      .bind(5, static_cast<int64_t>(parent.read))
      .bind(6, static_cast<int64_t>(parent.write))
      .bind(7, now)
      .run();
  touch(parent.id);
  KeyRow k;
  // Still the new key's id, since the UPDATE done by touch does not alter the last inserted rowid.
  k.id = sqlite3_last_insert_rowid(db_.handle());
  k.parent = parent.id;
  k.name = std::string(name);
  k.folded = fold(name);
  k.is_volatile = is_volatile;
  k.read = parent.read;
  k.write = parent.write;
  k.written = now;
  return k;
}

bool Store::has_subkeys(int64_t id) {
  sql::Query q = db_.query("SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
  q.bind(1, id);
  return q.step();
}

// Removes this key and its values only. Subkeys would be left behind with a parent that no longer
// exists, so the key must have none; delete_tree is for the other case.
void Store::delete_key(const KeyRow& key) {
  db_.query("DELETE FROM vals WHERE key = ?").bind(1, key.id).run();
  db_.query("DELETE FROM keys WHERE id = ?").bind(1, key.id).run();
  touch(key.parent);
}

void Store::delete_tree(const KeyRow& key) {
  // Values go first because the tree is found through the key rows, which the second statement
  // removes. The recursion starts from the key's own id, so the key goes with its descendants.
  db_.query(
         "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
         "DELETE FROM vals WHERE key IN tree")
      .bind(1, key.id)
      .run();
  db_.query(
         "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
         "DELETE FROM keys WHERE id IN tree")
      .bind(1, key.id)
      .run();
  touch(key.parent);
}

// Marks a change in the key's list of subkeys or values. An id without a row, such as parent 0,
// changes nothing.
void Store::touch(int64_t id) {
  db_.query("UPDATE keys SET generation = generation + 1, written = ? WHERE id = ?")
      .bind(1, filetime_now())
      .bind(2, id)
      .run();
}

void Store::set_rights(int64_t id, Who read, Who write) {
  db_.query("UPDATE keys SET read_by = ?, write_by = ? WHERE id = ?")
      .bind(1, static_cast<int64_t>(read))
      .bind(2, static_cast<int64_t>(write))
      .bind(3, id)
      .run();
}

std::optional<ValueRow> Store::value(int64_t key, std::string_view name) {
  return one_value(db_.query("SELECT seq, name, type, data FROM vals WHERE key = ? AND folded = ?").bind(1, key).bind(2, fold(name)));
}

// Tells three cases apart in one statement: an outer nullopt means the key is gone, an inner one
// that the key has no such value, and otherwise the value is returned. Both answers come from one
// view of the store even without a transaction.
std::optional<std::optional<ValueRow>> Store::key_value(int64_t key, std::string_view name) {
  sql::Query q = db_.query(
      "SELECT v.seq, v.name, v.type, v.data FROM keys k LEFT JOIN vals v ON v.key = k.id AND v.folded = ? "
      "WHERE k.id = ?");
  // The name is bound first because the join condition stands before the WHERE clause in the text.
  q.bind(1, fold(name)).bind(2, key);
  if (!q.step()) return std::nullopt;
  // The type column is NOT NULL in the table, so a NULL here can only mean that the join found no
  // value.
  if (q.is_null(2)) return std::optional<ValueRow>();
  return value_row(q);
}

// Returns false only when the key does not exist; a key without values gives true and empty
// vectors. The two vectors run parallel, one folded name per value.
bool Store::key_values(int64_t key, size_t limit, std::vector<ValueRow>& values, std::vector<std::string>& folded) {
  values.clear();
  folded.clear();
  sql::Query q = db_.query(
      "SELECT v.seq, v.name, v.type, v.data, v.folded FROM keys k LEFT JOIN vals v ON v.key = k.id "
      "WHERE k.id = ? ORDER BY v.seq LIMIT ?");
  // One row more than the limit is asked for, so that the caller can see there are too many: with
  // a limit of 100, a result of 101 values means the list is not complete.
  q.bind(1, key).bind(2, static_cast<int64_t>(limit) + 1);
  if (!q.step()) return false;
  if (q.is_null(2)) return true;
  do {
    values.push_back(value_row(q));
    folded.push_back(q.text(4));
  } while (q.step());
  return true;
}

void Store::set_value(int64_t key, std::string_view name, uint32_t type, std::span<const uint8_t> data) {
  std::string folded = fold(name);
  // An existing value keeps its place and the case of its name: one statement
  // finds and changes it.
  db_.query("UPDATE vals SET type = ?, data = ? WHERE key = ? AND folded = ?")
      .bind(1, static_cast<int64_t>(type))
      .bind_blob(2, data)
      .bind(3, key)
      .bind(4, folded)
      .run();
  // SQLite counts matched rows even when the new data equals the old, so zero means that the value
  // does not exist yet.
  if (sqlite3_changes(db_.handle()) != 0) {
    // The key's write time is kept to the millisecond (Windows keeps it to
    // its clock tick): a key written to within the last millisecond keeps its
    // row, so a run of writes to one key changes one page per commit, not two.
    db_.query("UPDATE keys SET written = ?1 WHERE id = ?2 AND written < ?1 - ?3")
        .bind(1, filetime_now())
        .bind(2, key)
        .bind(3, kWriteTimeGrain)
        .run();
    // The generation is not raised here: the value keeps its seq, so positions in the list still
    // hold.
    return;
  }
  // The new value goes to the end: after seq 1 and 3 it gets 4, and in an empty key it gets 1.
  // Removing the last value lets its number be used again, but the removal has raised the
  // generation by then.
  db_.query(
         "INSERT INTO vals(key, seq, name, folded, type, data) "
         "VALUES(?1, (SELECT coalesce(max(seq), 0) + 1 FROM vals WHERE key = ?1), ?2, ?3, ?4, ?5)")
      .bind(1, key)
      .bind(2, name)
      .bind(3, folded)
      .bind(4, static_cast<int64_t>(type))
      .bind_blob(5, data)
      .run();
  touch(key);
}

bool Store::delete_value(int64_t key, std::string_view name) {
  db_.query("DELETE FROM vals WHERE key = ? AND folded = ?").bind(1, key).bind(2, fold(name)).run();
  // Read before touch, whose UPDATE would replace the count.
  if (sqlite3_changes(db_.handle()) == 0) return false;
  touch(key);
  return true;
}

// SQLite steps over every row before the offset, so the cost grows with the index. Going on from a
// known seq with value_after is one index seek.
std::optional<ValueRow> Store::value_at(int64_t key, int64_t index) {
  return one_value(db_.query("SELECT seq, name, type, data FROM vals WHERE key = ? ORDER BY seq LIMIT 1 OFFSET ?")
          .bind(1, key)
          .bind(2, index));
}

// Gaps left by deleted values do not matter, since the next higher seq is taken, whatever it is.
std::optional<ValueRow> Store::value_after(int64_t key, int64_t seq) {
  return one_value(db_.query("SELECT seq, name, type, data FROM vals WHERE key = ? AND seq > ? ORDER BY seq LIMIT 1")
          .bind(1, key)
          .bind(2, seq));
}

std::vector<ValueRow> Store::values(int64_t key) {
  std::vector<ValueRow> out;
  sql::Query q = db_.query("SELECT seq, name, type, data FROM vals WHERE key = ? ORDER BY seq");
  q.bind(1, key);
  while (q.step()) out.push_back(value_row(q));
  return out;
}

std::optional<KeyRow> Store::subkey_at(int64_t key, int64_t index) {
  return one_key(db_.query("SELECT " KEY_COLUMNS " FROM keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?")
          .bind(1, key)
          .bind(2, index));
}

// The name must be folded already: it is bound as given, unlike in child, which folds it.
std::optional<KeyRow> Store::subkey_after(int64_t key, std::string_view folded) {
  return one_key(db_.query("SELECT " KEY_COLUMNS " FROM keys WHERE parent = ? AND folded > ? ORDER BY folded LIMIT 1")
          .bind(1, key)
          .bind(2, folded));
}

std::vector<KeyRow> Store::subkeys(int64_t key) {
  std::vector<KeyRow> out;
  sql::Query q = db_.query("SELECT " KEY_COLUMNS " FROM keys WHERE parent = ? ORDER BY folded");
  q.bind(1, key);
  while (q.step()) out.push_back(key_row(q));
  return out;
}

// Works as key_values does: false means that the key is gone, and up to limit + 1 subkeys are
// returned to show that there are more.
bool Store::key_subkeys(int64_t key, size_t limit, std::vector<KeyRow>& subkeys) {
  subkeys.clear();
  sql::Query q = db_.query(
      "SELECT c.id, c.parent, c.name, c.folded, c.volatile, c.read_by, c.write_by, c.generation, c.written "
      "FROM keys p LEFT JOIN keys c ON c.parent = p.id WHERE p.id = ? ORDER BY c.folded LIMIT ?");
  q.bind(1, key).bind(2, static_cast<int64_t>(limit) + 1);
  if (!q.step()) return false;
  // No key has a NULL id, so this is the join's empty row for a key without subkeys.
  if (q.is_null(0)) return true;
  do subkeys.push_back(key_row(q));
  while (q.step());
  return true;
}

KeyStats Store::stats(int64_t key) {
  // SQLite's length counts characters in text but bytes in a blob, hence the cast: the name é
  // measures 2 bytes and 1 character. With no subkeys max gives NULL, which coalesce turns into 0.
  sql::Query q = db_.query(
      "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(name)), 0) "
      "FROM keys WHERE parent = ?");
  q.bind(1, key);
  KeyStats s;
  if (q.step()) {
    s.subkeys = q.integer(0);
    s.max_subkey_bytes = q.integer(1);
    s.max_subkey_chars = q.integer(2);
  }
  return s;
}

void Store::drop_volatile() {
  // The order matters: the parents and the values are both found through the volatile key rows, so
  // those rows go last.
  db_.query("UPDATE keys SET generation = generation + 1 WHERE id IN (SELECT parent FROM keys WHERE volatile <> 0)")
      .run();
  db_.query("DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE volatile <> 0)").run();
  db_.query("DELETE FROM keys WHERE volatile <> 0").run();
}

std::optional<LONG> Store::check() {
  sql::Query q = db_.query("PRAGMA quick_check");
  // A sound database answers with the single row ok; other text, or a further row, reports damage.
  if (q.step() && q.text(0) == "ok" && !q.step()) return std::nullopt;
  return ERROR_BADDB;
}

namespace {

// The device and inode identify the file that was opened, so another file put at the same path can
// be told apart.
struct CachedStore {
  std::shared_ptr<Store> store;
  dev_t device = 0;
  ino_t inode = 0;
};

struct StoreCache {
  std::mutex lock;
  std::map<std::string, CachedStore, std::less<>> stores;
};

StoreCache& cache() {
  static StoreCache c;
  return c;
}

}  // namespace

std::shared_ptr<Store> open_store(const fs::path& machine) {
  StoreCache& c = cache();
  fs::path file = nt::machine::registry_store(machine);
  struct stat st {};
  bool present = ::stat(file.c_str(), &st) == 0;
  // Held across the open as well, so two threads asking for one machine do not open its store
  // twice.
  std::lock_guard guard(c.lock);
  auto it = c.stores.find(machine.native());
  // A store file replaced on disk (a machine restored from a copy) is opened anew.
  if (it != c.stores.end() && present && it->second.device == st.st_dev && it->second.inode == st.st_ino)
    return it->second.store;
  // Does not create a missing file but throws, and then nothing is cached.
  auto store = Store::open_readable(file);
  // The file may have changed since the first look, so its identity is taken again after opening.
  // If that fails, zeros are recorded, which normally match no file, and the next call opens the
  // store anew.
  if (::stat(file.c_str(), &st) != 0) st = {};
  // A store replaced here lives on for the handles that still hold it.
  c.stores[machine.native()] = CachedStore{store, st.st_dev, st.st_ino};
  return store;
}

// Drops only the cache's reference: open handles keep the old store, and the next open_store makes
// a new connection.
void forget_store(const fs::path& machine) {
  StoreCache& c = cache();
  std::lock_guard guard(c.lock);
  c.stores.erase(machine.native());
}

}  // namespace nt::registry
