#pragma once

// The service's SQLite database: one connection shared by the request threads behind one mutex, every
// value passed as a bound parameter. The schema grows by numbered steps (Schema.cpp), recorded in
// PRAGMA user_version, so a data folder of an older build is brought up to date at start.

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace devserver {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in SQL "?1".
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, const std::vector<uint8_t>& blob);
  Statement& bindNull(int index);
  Statement& bindOptional(int index, const std::optional<std::string>& text);

  bool step();  // true when a row is ready; throws on an error
  void run();   // steps to the end
  int changes() const;

  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  int64_t integer(int column) const;
  std::vector<uint8_t> blob(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A failed statement; constraint violations are told apart so that callers can map them to errors.
struct DatabaseError : std::runtime_error {
  DatabaseError(const std::string& message, int code) : std::runtime_error(message), code(code) {}
  bool isConstraint() const { return (code & 0xff) == SQLITE_CONSTRAINT; }
  int code;
};

class Database {
 public:
  explicit Database(const std::string& path);  // opens or creates, then migrates; throws on failure
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Hold this lock around every use of the connection.
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  void execute(const std::string& sql);  // statements without parameters
  int64_t lastInsertRowId() const;

  // Runs fn inside BEGIN IMMEDIATE ... COMMIT; rolls back when it throws. Caller holds the lock.
  template <class Fn>
  auto transaction(Fn&& fn) {
    execute("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        execute("COMMIT");
      } else {
        auto result = fn();
        execute("COMMIT");
        return result;
      }
    } catch (...) {
      execute("ROLLBACK");
      throw;
    }
  }

 private:
  void migrate();

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace devserver
