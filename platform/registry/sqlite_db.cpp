/*
 * Wraps one SQLite connection: Database prepares and keeps statements, Query is a single use of
 * one, and Transaction brackets the work with BEGIN and COMMIT or ROLLBACK. Failures to open,
 * prepare, bind or step are thrown as Error. The connection is opened without SQLite's own mutex,
 * so callers must not use it from two threads at once. When a write transaction ends, the write
 * count goes up; the write generation moves only if it committed changed rows.
 */
#include "registry/sqlite_db.h"

#include "registry/write_generation.h"

namespace nt::registry::sql {
namespace {

constexpr int kBusyTimeoutMs = 30000;

// The extended code where there is one: it tells which file failed.
[[noreturn]] void raise(sqlite3* db, int code) {
  // The connection's last error is used only when its primary code matches, so an error left by
  // another call is not reported in place of this one.
  if (db && (sqlite3_extended_errcode(db) & 0xff) == (code & 0xff)) code = sqlite3_extended_errcode(db);
  throw Error(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

}  // namespace

Query& Query::bind(int index, int64_t value) {
  if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) raise(db_, rc);
  return *this;
}

Query& Query::bind(int index, std::string_view text) {
  // A null pointer would bind SQL NULL, which is not the empty string and fails a NOT NULL column.
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary may be bound.
  int rc = sqlite3_bind_text64(stmt_, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  if (rc != SQLITE_OK) raise(db_, rc);
  return *this;
}

Query& Query::bind_blob(int index, std::span<const uint8_t> data) {
  static const uint8_t empty = 0;
  int rc = sqlite3_bind_blob64(stmt_, index, data.empty() ? &empty : data.data(), data.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) raise(db_, rc);
  return *this;
}

bool Query::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  raise(db_, rc);
}

std::string Query::text(int column) const {
  // The text is fetched before its length, since fetching may convert the value and the byte count
  // must be that of the result.
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// The span points into SQLite's memory and ends with the next step or with the Query; copy it to
// keep it.
std::span<const uint8_t> Query::blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  if (!p) return {};
  return {static_cast<const uint8_t*>(p), static_cast<size_t>(n)};
}

Database::Database(const std::filesystem::path& file, bool create) {
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // A failed open can still hand back a connection. Owning it before the check gets it closed, and
  // raise can read its message first.
  db_.reset(raw);
  if (rc != SQLITE_OK) raise(raw, rc);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
}

void Database::skip_checkpoint_on_close() {
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

Query Database::query(const char* sql) {
  // The lookup goes by the pointer, so the text must stay at its address unchanged. Two live
  // queries on one literal would share a statement and disturb each other.
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) raise(db_.get(), rc);
    it = statements_.emplace(sql, StmtPtr(stmt)).first;
  }
  return Query(db_.get(), it->second.get());
}

int64_t Database::data_version() {
  Query q = query("PRAGMA data_version");
  return q.step() ? q.integer(0) : -1;
}

void Database::exec(const char* sql) {
  note_write();  // schema and pragma text: counted as a write to be safe
  char* message = nullptr;
  int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    if ((sqlite3_extended_errcode(db_.get()) & 0xff) == (rc & 0xff)) rc = sqlite3_extended_errcode(db_.get());
    throw Error(rc, text);
  }
}

Transaction::Transaction(Database& db, bool write) : db_(db), write_(write) {
  db_.query(write ? "BEGIN IMMEDIATE" : "BEGIN").run();
  changes_at_start_ = sqlite3_total_changes64(db_.handle());
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  // Counted after a rollback too, because a row cached during the transaction may hold changes
  // that were undone.
  if (write_) db_.note_write();
}

void Database::committed_write() {
  if (generation_) generation_->advance();
}

void Transaction::commit() {
  db_.query("COMMIT").run();
  // Reached only if COMMIT succeeded; otherwise the destructor still rolls back.
  open_ = false;
  // Only a transaction that changed rows moves the store's write generation:
  // opening an existing key for writing leaves every snapshot in place.
  if (write_ && sqlite3_total_changes64(db_.handle()) != changes_at_start_) db_.committed_write();
}

}  // namespace nt::registry::sql
