#include "Classes/store/KLDatabase.h"

#include "Platform/base/Files.h"

namespace {

// How long a statement waits for another process's write to finish.
constexpr int kBusyTimeoutMilliseconds = 3000;

}  // namespace

KLDatabase::KLDatabase(const std::string& path) : path_(path) {
  base::files::createDirectories(base::files::parentOf(path_));
  if (open() && isUsable()) return;
  // Not a database, or a damaged one: keep it aside and begin afresh.
  close();
  base::files::moveAside(path_);
  base::files::remove(path_ + "-journal");
  wasReset_ = true;
  open();
}

KLDatabase::~KLDatabase() { close(); }

bool KLDatabase::open() {
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
  return true;
}

bool KLDatabase::isUsable() {
  KLDatabaseQuery check("PRAGMA quick_check", *this);
  if (!check.isValid()) return false;
  int status = check.step();
  if (status == SQLITE_BUSY) return true;  // another process holds it: not damage
  return status == SQLITE_ROW && check.stringAtColumn(0) == "ok";
}

void KLDatabase::close() {
  if (!db_) return;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool KLDatabase::execute(const std::string& sql, std::initializer_list<Parameter> parameters) {
  KLDatabaseQuery query(sql, *this);
  if (!query.isValid()) return false;
  int index = 1;
  for (const Parameter& parameter : parameters) query.bind(index++, parameter);
  int status;
  while ((status = query.step()) == SQLITE_ROW) {
  }
  return status == SQLITE_DONE;
}

void KLDatabase::beginGrouping() {
  if (groupingDepth_++ == 0) execute("BEGIN;");
}

void KLDatabase::endGrouping() {
  if (groupingDepth_ == 0) return;
  // A commit that still fails after the busy wait is rolled back, so the connection is never left
  // inside a transaction: those writes are lost, which for a cache is a miss.
  if (--groupingDepth_ == 0 && !execute("COMMIT;")) execute("ROLLBACK;");
}

std::optional<std::string> KLDatabase::escapeString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string escaped;
  for (char c : *text) {
    escaped += c;
    if (c == '\'') escaped += '\'';
  }
  return escaped;
}

KLDatabaseQuery::KLDatabaseQuery(const std::string& query, KLDatabase& database) {
  if (!database.db()) return;
  if (sqlite3_prepare_v2(database.db(), query.c_str(), static_cast<int>(query.size()), &query_, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(query_);
    query_ = nullptr;
  }
}

KLDatabaseQuery::~KLDatabaseQuery() { sqlite3_finalize(query_); }

void KLDatabaseQuery::bind(int index, const KLDatabase::Parameter& value) {
  if (!query_) return;
  if (const auto* number = std::get_if<int64_t>(&value))
    sqlite3_bind_int64(query_, index, *number);
  else if (const auto* text = std::get_if<std::string>(&value))
    sqlite3_bind_text(query_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(query_, index);
}

int KLDatabaseQuery::step() { return query_ ? sqlite3_step(query_) : SQLITE_MISUSE; }

bool KLDatabaseQuery::isNullAtColumn(int column) const {
  return !query_ || column < 0 || sqlite3_column_type(query_, column) == SQLITE_NULL;
}

std::optional<std::string> KLDatabaseQuery::stringAtColumn(int column) const {
  if (isNullAtColumn(column)) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(query_, column);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(query_, column)));
}

std::optional<base::Date> KLDatabaseQuery::dateAtColumn(int column) const {
  if (isNullAtColumn(column)) return std::nullopt;
  return base::Date{sqlite3_column_double(query_, column)};
}

int64_t KLDatabaseQuery::integerAtColumn(int column) const {
  if (isNullAtColumn(column)) return 0;
  return sqlite3_column_int64(query_, column);
}

int KLDatabaseQuery::indexForColumnName(const std::string& name) {
  if (!query_) return -1;
  if (!indicesRead_) {
    int count = sqlite3_column_count(query_);
    for (int i = 0; i < count; ++i)
      if (const char* columnName = sqlite3_column_name(query_, i)) parameterIndices_.emplace(columnName, i);
    indicesRead_ = true;
  }
  auto it = parameterIndices_.find(name);
  return it == parameterIndices_.end() ? -1 : it->second;
}

std::optional<std::string> KLDatabaseQuery::stringForColumn(const std::string& name) {
  return stringAtColumn(indexForColumnName(name));
}

std::optional<base::Date> KLDatabaseQuery::dateForColumn(const std::string& name) {
  return dateAtColumn(indexForColumnName(name));
}

int64_t KLDatabaseQuery::integerForColumn(const std::string& name) {
  return integerAtColumn(indexForColumnName(name));
}
