#pragma once
// A second connection to the service database for the account and administration areas, with a small
// prepared-statement helper. The file is in WAL mode, so this connection and the main one can share it.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace devservice {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int i, const std::string& v);
  SqliteStatement& bind(int i, int64_t v);
  bool step();  // true while a row is available
  int64_t integer(int col) const;
  std::string text(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteHandle {
 public:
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

}  // namespace devservice
