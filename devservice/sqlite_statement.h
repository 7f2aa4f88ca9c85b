#pragma once
// SQLite for the local service's stores: a connection (private file, WAL, synchronous commits, foreign
// keys, a busy timeout) and a prepared statement with bound parameters. Failures throw with SQLite's message.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace devservice {

class SqliteHandle {
 public:
  // Creates the file (and its directory) readable by the owner only.
  explicit SqliteHandle(const std::filesystem::path& file);
  ~SqliteHandle();
  SqliteHandle(const SqliteHandle&) = delete;
  SqliteHandle& operator=(const SqliteHandle&) = delete;

  void exec(const char* sql);
  sqlite3* raw() { return db_; }
  std::mutex& mutex() { return mutex_; }

 private:
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

// A prepared statement; finalised on scope exit.
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql);
  SqliteStatement(sqlite3* db, const std::string& sql) : SqliteStatement(db, sql.c_str()) {}
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int i, const std::string& v);
  SqliteStatement& bind(int i, int64_t v);
  SqliteStatement& bind(int i, double v);
  bool step();  // true while a row is available
  // Ready to run again with new parameters.
  void reset();

  int64_t integer(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace devservice
