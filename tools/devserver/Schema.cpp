/*
 * Holds the database schema as an ordered list of SQL scripts, one per user_version step. The list
 * is a function-local static, built on the first call and returned by reference. The foreign keys
 * declare cascades: deleting an account removes its tickets, photos, albums and upload keys.
 * Deleting a photo removes it from albums and clears any cover that pointed at it, and deleting a
 * group sets its child albums' parent_id to NULL.
 */
#include "tools/devserver/Schema.h"

namespace devserver::schema {

const std::vector<std::string>& steps() {
  // Each step holds several statements separated by semicolons. Because of COLLATE NOCASE, email
  // and personal_domain are unique without regard to ASCII case. personal_domain may be NULL, and
  // SQLite lets many rows hold NULL in a UNIQUE column, which is how accounts without a personal
  // URL coexist. The album_assets primary key keeps a photo from appearing twice in the same
  // album, and the upload_keys key makes each idempotency key unique per account.
  static const std::vector<std::string> all = {
      // 1: accounts, sign-in tickets and the service's own settings.
      R"sql(
        CREATE TABLE accounts (
          id INTEGER PRIMARY KEY,
          email TEXT NOT NULL UNIQUE COLLATE NOCASE,
          password_salt BLOB NOT NULL,
          password_hash BLOB NOT NULL,
          password_iterations INTEGER NOT NULL,
          first_name TEXT NOT NULL DEFAULT '',
          last_name TEXT NOT NULL DEFAULT '',
          personal_domain TEXT UNIQUE COLLATE NOCASE,
          email_ok INTEGER NOT NULL DEFAULT 0,
          origin TEXT NOT NULL DEFAULT '',
          verified INTEGER NOT NULL DEFAULT 0,
          registered INTEGER NOT NULL DEFAULT 1,
          verification_token_hash TEXT UNIQUE,
          tos_version INTEGER NOT NULL DEFAULT 0,
          location TEXT NOT NULL DEFAULT '',
          tagline TEXT NOT NULL DEFAULT '',
          portrait_asset_id TEXT NOT NULL DEFAULT '',
          created_at INTEGER NOT NULL
        );
        CREATE TABLE tickets (
          ticket_hash TEXT PRIMARY KEY,
          nonce TEXT NOT NULL,
          account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
          created_at INTEGER NOT NULL,
          expires_at INTEGER NOT NULL
        );
        CREATE INDEX tickets_by_account ON tickets(account_id);
        CREATE TABLE settings (
          key TEXT PRIMARY KEY,
          value TEXT NOT NULL
        );
      )sql",
      // 2: albums and album groups, photos, and which album holds which photo.
      R"sql(
        CREATE TABLE assets (
          id INTEGER PRIMARY KEY,
          account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
          file_name TEXT NOT NULL,
          content_type TEXT NOT NULL,
          width INTEGER NOT NULL,
          height INTEGER NOT NULL,
          caption TEXT,
          title TEXT,
          latitude TEXT,
          longitude TEXT,
          origin TEXT,
          phone_manufacturer TEXT,
          phone_os TEXT,
          created_at INTEGER NOT NULL
        );
        CREATE INDEX assets_by_account ON assets(account_id, id);
        CREATE TABLE albums (
          id INTEGER PRIMARY KEY,
          account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
          parent_id INTEGER REFERENCES albums(id) ON DELETE SET NULL,
          is_group INTEGER NOT NULL DEFAULT 0,
          title TEXT NOT NULL,
          is_public INTEGER NOT NULL DEFAULT 1,
          cover_asset_id INTEGER REFERENCES assets(id) ON DELETE SET NULL,
          created_at INTEGER NOT NULL
        );
        CREATE INDEX albums_by_account ON albums(account_id, id);
        CREATE TABLE album_assets (
          album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
          asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
          added_at INTEGER NOT NULL,
          PRIMARY KEY (album_id, asset_id)
        );
        CREATE INDEX album_assets_by_asset ON album_assets(asset_id);
      )sql",
      // 3: the idempotency keys of uploads: per account, the photo each key created and the digest of
      // its bytes. A key goes with its photo.
      R"sql(
        CREATE TABLE upload_keys (
          account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
          idempotency_key TEXT NOT NULL,
          asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
          content_digest TEXT NOT NULL,
          created_at INTEGER NOT NULL,
          PRIMARY KEY (account_id, idempotency_key)
        );
        CREATE INDEX upload_keys_by_asset ON upload_keys(asset_id);
      )sql",
  };
  // The number of steps is the schema's newest user_version: three steps lead to version 3.
  return all;
}

}  // namespace devserver::schema
