#include "tools/devserver/AccountStore.h"

#include <ctime>

#include "tools/devserver/Crypto.h"

namespace devserver {

namespace {

constexpr int kPasswordIterations = 100000;
constexpr size_t kSaltBytes = 16;

constexpr const char* kColumns =
    "id, email, first_name, last_name, personal_domain, email_ok, origin, verified, registered, tos_version, "
    "location, tagline, portrait_asset_id";

Account readAccount(const Statement& row) {
  Account account;
  account.id = row.integer(0);
  account.email = row.text(1);
  account.firstName = row.text(2);
  account.lastName = row.text(3);
  account.personalDomain = row.optionalText(4);
  account.emailOK = row.integer(5) != 0;
  account.origin = row.text(6);
  account.verified = row.integer(7) != 0;
  account.registered = row.integer(8) != 0;
  account.tosVersion = row.integer(9);
  account.location = row.text(10);
  account.tagline = row.text(11);
  account.portraitAssetID = row.text(12);
  return account;
}

std::string select(const char* where) {
  return std::string("SELECT ") + kColumns + " FROM accounts WHERE " + where;
}

}  // namespace

Result<Account> AccountStore::create(const NewAccount& fields,
                                     const std::optional<std::string>& verificationToken) {
  std::vector<uint8_t> salt = crypto::randomBytes(kSaltBytes);
  std::vector<uint8_t> hash = crypto::pbkdf2(fields.password, salt, kPasswordIterations);
  auto guard = db_.lock();
  return db_.transaction([&]() -> Result<Account> {
    {
      Statement taken = db_.prepare("SELECT 1 FROM accounts WHERE email = ?1");
      if (taken.bind(1, fields.email).step()) return ApiError::emailTaken();
    }
    if (fields.personalDomain) {
      Statement taken = db_.prepare("SELECT 1 FROM accounts WHERE personal_domain = ?1");
      if (taken.bind(1, *fields.personalDomain).step()) return ApiError::personalDomainTaken();
    }
    Statement insert = db_.prepare(
        "INSERT INTO accounts (email, password_salt, password_hash, password_iterations, first_name, "
        "last_name, "
        "personal_domain, email_ok, origin, verified, registered, verification_token_hash, tos_version, "
        "location, "
        "tagline, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
        "?16)");
    insert.bind(1, fields.email)
        .bind(2, salt)
        .bind(3, hash)
        .bind(4, int64_t{kPasswordIterations})
        .bind(5, fields.firstName)
        .bind(6, fields.lastName)
        .bindOptional(7, fields.personalDomain)
        .bind(8, int64_t{fields.emailOK})
        .bind(9, fields.origin)
        .bind(10, int64_t{fields.verified})
        .bind(11, int64_t{fields.registered})
        .bindOptional(12, verificationToken
                              ? std::optional<std::string>(crypto::sha256Hex(*verificationToken))
                              : std::nullopt)
        .bind(13, fields.tosVersion)
        .bind(14, fields.location)
        .bind(15, fields.tagline)
        .bind(16, static_cast<int64_t>(std::time(nullptr)));
    insert.run();
    int64_t id = db_.lastInsertRowId();
    Statement query = db_.prepare(select("id = ?1"));
    query.bind(1, id).step();
    return readAccount(query);
  });
}

std::optional<Account> AccountStore::findByID(int64_t id) {
  auto guard = db_.lock();
  Statement query = db_.prepare(select("id = ?1"));
  if (!query.bind(1, id).step()) return std::nullopt;
  return readAccount(query);
}

std::optional<Account> AccountStore::findByEmail(const std::string& email) {
  auto guard = db_.lock();
  Statement query = db_.prepare(select("email = ?1"));
  if (!query.bind(1, email).step()) return std::nullopt;
  return readAccount(query);
}

bool AccountStore::emailExists(const std::string& email) { return findByEmail(email).has_value(); }

bool AccountStore::personalDomainExists(const std::string& personalDomain) {
  auto guard = db_.lock();
  Statement query = db_.prepare("SELECT 1 FROM accounts WHERE personal_domain = ?1");
  return query.bind(1, personalDomain).step();
}

std::optional<Account> AccountStore::authenticate(const std::string& email, const std::string& password) {
  std::optional<Account> account;
  std::vector<uint8_t> salt, hash;
  int iterations = kPasswordIterations;
  {
    auto guard = db_.lock();
    Statement query = db_.prepare(select("email = ?1"));
    if (query.bind(1, email).step()) {
      account = readAccount(query);
      Statement secret =
          db_.prepare("SELECT password_salt, password_hash, password_iterations FROM accounts WHERE id = ?1");
      secret.bind(1, account->id).step();
      salt = secret.blob(0);
      hash = secret.blob(1);
      iterations = static_cast<int>(secret.integer(2));
    }
  }
  if (!account) {
    // Hash anyway, so that an unknown address answers as slowly as a wrong password.
    crypto::pbkdf2(password, crypto::randomBytes(kSaltBytes), kPasswordIterations);
    return std::nullopt;
  }
  if (!crypto::constantTimeEquals(crypto::pbkdf2(password, salt, iterations), hash)) return std::nullopt;
  return account;
}

bool AccountStore::passwordMatches(int64_t id, const std::string& password) {
  std::vector<uint8_t> salt, hash;
  int iterations;
  {
    auto guard = db_.lock();
    Statement secret =
        db_.prepare("SELECT password_salt, password_hash, password_iterations FROM accounts WHERE id = ?1");
    if (!secret.bind(1, id).step()) return false;
    salt = secret.blob(0);
    hash = secret.blob(1);
    iterations = static_cast<int>(secret.integer(2));
  }
  return crypto::constantTimeEquals(crypto::pbkdf2(password, salt, iterations), hash);
}

Result<Account> AccountStore::update(int64_t id, const std::optional<std::string>& email,
                                     std::optional<int64_t> tosVersion) {
  auto guard = db_.lock();
  return db_.transaction([&]() -> Result<Account> {
    if (email) {
      Statement taken = db_.prepare("SELECT 1 FROM accounts WHERE email = ?1 AND id <> ?2");
      if (taken.bind(1, *email).bind(2, id).step()) return ApiError::emailTaken();
      db_.prepare("UPDATE accounts SET email = ?1 WHERE id = ?2").bind(1, *email).bind(2, id).run();
    }
    if (tosVersion)
      db_.prepare("UPDATE accounts SET tos_version = ?1 WHERE id = ?2")
          .bind(1, *tosVersion)
          .bind(2, id)
          .run();
    Statement query = db_.prepare(select("id = ?1"));
    if (!query.bind(1, id).step()) return ApiError::accountNotFound();
    return readAccount(query);
  });
}

std::optional<Account> AccountStore::verifyWithToken(const std::string& token) {
  auto guard = db_.lock();
  return db_.transaction([&]() -> std::optional<Account> {
    Statement query = db_.prepare(select("verification_token_hash = ?1"));
    if (!query.bind(1, crypto::sha256Hex(token)).step()) return std::nullopt;
    Account account = readAccount(query);
    db_.prepare("UPDATE accounts SET verified = 1, verification_token_hash = NULL WHERE id = ?1")
        .bind(1, account.id)
        .run();
    account.verified = true;
    return account;
  });
}

}  // namespace devserver
