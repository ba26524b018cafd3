/*
 * Keeps albums and album groups in the albums table and their photos in album_assets, and reads
 * every album back through one shared SELECT so each call reports the same fields and photo count.
 * Each public method holds the database lock for its whole run. create inserts a row and then
 * reads it back, so the returned album's photo count comes from the query rather than being
 * assumed. For a group, both the count and contains work from the album_assets rows of its child
 * albums, never from rows that name the group itself.
 */
#include "tools/devserver/AlbumStore.h"

#include <ctime>

namespace devserver {

namespace {

// A group's photo count is that of the distinct photos of its albums.
constexpr const char* kAlbumColumns =
    "SELECT a.id, a.account_id, a.parent_id, a.is_group, a.title, a.is_public, a.cover_asset_id, "
    "a.created_at, CASE WHEN a.is_group THEN (SELECT COUNT(DISTINCT m.asset_id) FROM album_assets m "
    "JOIN albums c ON c.id = m.album_id WHERE c.parent_id = a.id) ELSE (SELECT COUNT(*) FROM album_assets m "
    "WHERE m.album_id = a.id) END FROM albums a ";

// Column positions follow kAlbumColumns. Parent and cover are read as integers only when
// optionalText finds a value, so a NULL column leaves the optional empty.
Album readAlbum(const Statement& row) {
  Album album;
  album.id = row.integer(0);
  album.accountID = row.integer(1);
  if (row.optionalText(2)) album.parentID = row.integer(2);
  album.isGroup = row.integer(3) != 0;
  album.title = row.text(4);
  album.isPublic = row.integer(5) != 0;
  if (row.optionalText(6)) album.coverAssetID = row.integer(6);
  album.createdAt = row.integer(7);
  // Column 8 is the CASE count. For a group whose two albums share one photo and also hold one
  // other photo, it is 2, not 3.
  album.assetCount = row.integer(8);
  return album;
}

}  // namespace

Album AlbumStore::create(int64_t accountID, const NewAlbum& album) {
  auto guard = db_.lock();
  Statement insert = db_.prepare(
      "INSERT INTO albums (account_id, parent_id, is_group, title, is_public, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  insert.bind(1, accountID);
  // A top-level album stores NULL as its parent, which readAlbum turns back into an empty
  // parentID.
  if (album.parentID)
    insert.bind(2, *album.parentID);
  else
    insert.bindNull(2);
  insert.bind(3, int64_t{album.isGroup}).bind(4, album.title).bind(5, int64_t{album.isPublic});
  insert.bind(6, static_cast<int64_t>(std::time(nullptr))).run();
  // Read while the lock is still held, so another insert through the same database cannot change
  // the last row id first.
  int64_t id = db_.lastInsertRowId();
  Statement query = db_.prepare(std::string(kAlbumColumns) + "WHERE a.id = ?1");
  query.bind(1, id).step();
  return readAlbum(query);
}

std::optional<Album> AlbumStore::find(int64_t accountID, int64_t albumID) {
  auto guard = db_.lock();
  Statement query = db_.prepare(std::string(kAlbumColumns) + "WHERE a.id = ?1 AND a.account_id = ?2");
  query.bind(1, albumID).bind(2, accountID);
  if (!query.step()) return std::nullopt;
  return readAlbum(query);
}

// totalCount covers every album and group of the account, not just this page. pageNumber counts
// from zero: page 2 with size 10 skips 20 rows, ordered by ascending id.
AlbumPage AlbumStore::list(int64_t accountID, int64_t pageNumber, int64_t pageSize) {
  auto guard = db_.lock();
  AlbumPage page;
  Statement count = db_.prepare("SELECT COUNT(*) FROM albums WHERE account_id = ?1");
  count.bind(1, accountID).step();
  page.totalCount = count.integer(0);
  Statement query =
      db_.prepare(std::string(kAlbumColumns) + "WHERE a.account_id = ?1 ORDER BY a.id LIMIT ?2 OFFSET ?3");
  query.bind(1, accountID).bind(2, pageSize).bind(3, pageNumber * pageSize);
  while (query.step()) page.albums.push_back(readAlbum(query));
  return page;
}

void AlbumStore::addAssets(int64_t albumID, const std::vector<int64_t>& assetIDs) {
  auto guard = db_.lock();
  // All inserts run inside one db_.transaction. INSERT OR IGNORE turns a photo that is already in
  // the album into a no-op instead of an error.
  db_.transaction([&] {
    for (int64_t assetID : assetIDs) {
      Statement insert = db_.prepare(
          "INSERT OR IGNORE INTO album_assets (album_id, asset_id, added_at) VALUES (?1, ?2, ?3)");
      insert.bind(1, albumID).bind(2, assetID).bind(3, static_cast<int64_t>(std::time(nullptr))).run();
    }
  });
}

void AlbumStore::setCover(int64_t albumID, int64_t assetID) {
  auto guard = db_.lock();
  // An unknown albumID matches no row, and nothing is reported.
  db_.prepare("UPDATE albums SET cover_asset_id = ?2 WHERE id = ?1").bind(1, albumID).bind(2, assetID).run();
}

bool AlbumStore::contains(const Album& album, int64_t assetID) {
  auto guard = db_.lock();
  // A group's membership is looked up through its child albums, the same way kAlbumColumns counts
  // it. A plain album checks only its own rows.
  Statement query =
      db_.prepare(album.isGroup ? "SELECT 1 FROM album_assets m JOIN albums c ON c.id = m.album_id "
                                  "WHERE c.parent_id = ?1 AND m.asset_id = ?2"
                                : "SELECT 1 FROM album_assets WHERE album_id = ?1 AND asset_id = ?2");
  query.bind(1, album.id).bind(2, assetID);
  // True when at least one row matches; a group may hold the photo through several child albums.
  return query.step();
}

}  // namespace devserver
