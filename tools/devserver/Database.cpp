#include "tools/devserver/Database.h"

#include "tools/devserver/Schema.h"

namespace devserver {

namespace {

// Without a connection there is no error to read, so the code falls back to SQLITE_ERROR and a
// fixed message.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
  throw DatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : "no database"), code);
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // An explicit byte length is passed, so sql need not be NUL-terminated.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
    fail(db, "preparing a statement");
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point into a temporary that is
  // gone before step().
  if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    fail(db_, "binding a parameter");
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) fail(db_, "binding a parameter");
  return *this;
}

Statement& Statement::bind(int index, const std::vector<uint8_t>& blob) {
  if (sqlite3_bind_blob(statement_, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    fail(db_, "binding a parameter");
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) fail(db_, "binding a parameter");
  return *this;
}

Statement& Statement::bindOptional(int index, const std::optional<std::string>& text) {
  // An engaged optional binds as text and an empty one as SQL NULL, so NULL and "" stay distinct
  // in the table.
  return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

bool Statement::step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // fail is [[noreturn]], so no value needs to follow it.
  fail(db_, "running a statement");
}

void Statement::run() {
  while (step()) {
  }
}

// sqlite3_changes counts the rows of the connection's most recent INSERT, UPDATE or DELETE, which
// is this statement's only when nothing else ran on the connection in between.
int Statement::changes() const { return sqlite3_changes(db_); }

std::string Statement::text(int column) const {
  const unsigned char* value = sqlite3_column_text(statement_, column);
  // A NULL column reads as an empty string here; optionalText is the way to tell NULL from "".
  if (!value) return {};
  // The length comes from sqlite3_column_bytes, called after sqlite3_column_text, so embedded NUL
  // bytes are kept.
  return std::string(reinterpret_cast<const char*>(value),
                     static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::vector<uint8_t> Statement::blob(int column) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
  int size = sqlite3_column_bytes(statement_, column);
  // SQLite returns a null pointer for a zero-length blob, which becomes an empty vector.
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

Database::Database(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still return a handle that must be closed; closing a null handle does
    // nothing.
    sqlite3_close(db_);
    throw DatabaseError("opening " + path + ": " + message, SQLITE_CANTOPEN);
  }
  // Waits up to 5000 ms for another connection's lock before giving up with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
  // Foreign key enforcement is a per-connection setting, so it is switched on for every open.
  execute("PRAGMA foreign_keys = ON");
  execute("PRAGMA journal_mode = WAL");
  execute("PRAGMA synchronous = NORMAL");
  migrate();
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::execute(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw DatabaseError("executing SQL: " + text, sqlite3_extended_errcode(db_));
  }
}

int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

void Database::migrate() {
  // transaction() expects the caller to hold the lock, so it is taken before any step runs.
  auto guard = lock();
  int64_t version;
  {
    Statement query(db_, "PRAGMA user_version");
    query.step();
    version = query.integer(0);
  }
  const auto& steps = schema::steps();
  // A version beyond the known steps means the schema is newer than this code, so the start fails
  // instead of running against it.
  if (version > static_cast<int64_t>(steps.size()))
    throw DatabaseError("the database was written by a newer build (schema " + std::to_string(version) + ")",
                        SQLITE_ERROR);
  // For example, version 2 with 5 steps runs steps[2], steps[3] and steps[4], leaving user_version
  // at 5.
  for (size_t i = static_cast<size_t>(version); i < steps.size(); ++i) {
    transaction([&] {
      execute(steps[i]);
      // The version is set inside the same transaction, so a failing step rolls back both its
      // changes and the recorded number.
      execute("PRAGMA user_version = " + std::to_string(i + 1));
    });
  }
}

}  // namespace devserver
