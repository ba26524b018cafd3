#pragma once

// The cache database "Cache.db": a thin wrapper over one SQLite connection, shared by the album and
// account disk caches. Every value goes into a statement as a bound parameter. Two processes may use
// the same file at once: a busy database is waited for (a few seconds) and then the statement fails,
// which the caches count as a miss. A file that is not a database, or a damaged one, is moved aside
// (Cache.db.corrupt) and a fresh database started. Main thread only.

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "Platform/base/Value.h"

class KLDatabase {
 public:
  // Opens or creates the database file (and its folder).
  explicit KLDatabase(const std::string& path);
  ~KLDatabase();
  KLDatabase(const KLDatabase&) = delete;
  KLDatabase& operator=(const KLDatabase&) = delete;

  // Closes the connection (once); statements fail from then on.
  void close();
  sqlite3* db() const { return db_; }
  const std::string& path() const { return path_; }
  // True when the file was damaged and replaced when opening.
  bool wasReset() const { return wasReset_; }

  // A value bound to a statement's parameter: NULL, an integer or a text.
  using Parameter = std::variant<std::monostate, int64_t, std::string>;
  // Runs one statement with its parameters; true when it completed.
  bool execute(const std::string& sql, std::initializer_list<Parameter> parameters = {});

  // "BEGIN;" ... "COMMIT;": many writes as one SQLite transaction. Groupings nest; the outermost
  // one commits.
  void beginGrouping();
  void endGrouping();

  // Every "'" doubled, for text that must be written inside a literal; nullopt stays nullopt.
  static std::optional<std::string> escapeString(const std::optional<std::string>& text);

 private:
  bool open();
  bool isUsable();

  std::string path_;
  sqlite3* db_ = nullptr;
  bool wasReset_ = false;
  int groupingDepth_ = 0;
};

// One prepared statement. step() returns SQLite's result code (SQLITE_ROW = 100 for each row).
class KLDatabaseQuery {
 public:
  KLDatabaseQuery(const std::string& query, KLDatabase& database);
  ~KLDatabaseQuery();
  KLDatabaseQuery(const KLDatabaseQuery&) = delete;
  KLDatabaseQuery& operator=(const KLDatabaseQuery&) = delete;

  bool isValid() const { return query_ != nullptr; }
  // Binds parameter index (1 first).
  void bind(int index, const KLDatabase::Parameter& value);
  int step();

  std::optional<std::string> stringAtColumn(int column) const;
  std::optional<base::Date> dateAtColumn(int column) const;
  int64_t integerAtColumn(int column) const;
  bool isNullAtColumn(int column) const;
  std::optional<std::string> stringForColumn(const std::string& name);
  std::optional<base::Date> dateForColumn(const std::string& name);
  int64_t integerForColumn(const std::string& name);
  // The index of a result column by name; -1 when there is none.
  int indexForColumnName(const std::string& name);

 private:
  sqlite3_stmt* query_ = nullptr;
  std::unordered_map<std::string, int> parameterIndices_;
  bool indicesRead_ = false;
};
