// Thin RAII layer over SQLite for the registry store: one connection per
// machine, statements prepared once per connection and reused, transactions
// that roll back unless committed. Every value reaches SQL as a bound parameter.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nt::registry {
class WriteGeneration;
}

namespace nt::registry::sql {

// Raised for any failure of SQLite; the API layer turns it into a Win32 code.
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// One use of a cached statement: binds, steps, and resets it when done.
class Query {
 public:
  Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Query() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int index, int64_t value);
  Query& bind(int index, std::string_view text);
  Query& bind_blob(int index, std::span<const uint8_t> data);

  // True while there is a row; throws on error.
  bool step();
  // Runs a statement that returns no rows.
  void run() { while (step()) {} }

  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string text(int column) const;
  std::span<const uint8_t> blob(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  // Opens (create: or creates) the database file; throws Error on failure.
  Database(const std::filesystem::path& file, bool create);

  // The cached prepared statement for `sql` (a string literal: cached by address).
  Query query(const char* sql);
  // Runs SQL text made only of constants (schema, pragmas, transaction control).
  void exec(const char* sql);
  sqlite3* handle() const { return db_.get(); }
  // Leaves the write-ahead log as it is when the connection closes: a
  // connection that only read has nothing to checkpoint.
  void skip_checkpoint_on_close();

  // Together these tell whether the database may have changed since they were
  // last read: SQLite's data version moves when another connection commits,
  // the write count when a write transaction of this connection ends.
  // data_version() starts the read transaction of an open deferred one.
  int64_t data_version();
  uint64_t writes() const { return writes_; }
  void note_write() { ++writes_; }
  // The count raised after every committed write transaction (none: nothing raised).
  void set_write_generation(WriteGeneration* generation) { generation_ = generation; }
  void committed_write();

 private:
  DbPtr db_;
  uint64_t writes_ = 0;
  WriteGeneration* generation_ = nullptr;
  std::unordered_map<const char*, StmtPtr> statements_;
};

// BEGIN IMMEDIATE for writers (they queue on the busy timeout instead of
// failing on upgrade) or a deferred read transaction; rolls back unless committed.
class Transaction {
 public:
  Transaction(Database& db, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool write_;
  bool open_ = true;
  int64_t changes_at_start_ = 0;  // rows changed by the connection before
};

}  // namespace nt::registry::sql
