/*
 * Stores photo records in the assets table and each photo's original bytes as a file under the
 * originals folder, named by row id. Photos are linked to albums through album_assets and to
 * idempotency keys through upload_keys. create does every write in one transaction under the
 * database lock, and it looks the key up again first so that a concurrent retry gets the earlier
 * photo. findByKey and findByKeyLocked share that lookup, the latter for callers that already hold
 * the lock. Reads all go through one column list and readAsset, and listings page by ascending id
 * with a separate count query.
 */
#include "tools/devserver/AssetStore.h"

#include <ctime>
#include <stdexcept>

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"

namespace devserver {

namespace {

// The column order here fixes the indices that readAsset reads.
constexpr const char* kAssetColumns =
    "SELECT s.id, s.account_id, s.file_name, s.content_type, s.width, s.height, s.caption, s.title, "
    "s.latitude, s.longitude, s.origin, s.phone_manufacturer, s.phone_os, s.created_at FROM assets s ";

// Metadata columns become optional strings, so a NULL leaves the field empty. Width and height are
// narrowed from int64 to int.
Asset readAsset(const Statement& row) {
  Asset asset;
  asset.id = row.integer(0);
  asset.accountID = row.integer(1);
  asset.fileName = row.text(2);
  asset.contentType = row.text(3);
  asset.width = static_cast<int>(row.integer(4));
  asset.height = static_cast<int>(row.integer(5));
  asset.meta.caption = row.optionalText(6);
  asset.meta.title = row.optionalText(7);
  asset.meta.latitude = row.optionalText(8);
  asset.meta.longitude = row.optionalText(9);
  asset.meta.origin = row.optionalText(10);
  asset.meta.phoneManufacturer = row.optionalText(11);
  asset.meta.phoneOS = row.optionalText(12);
  asset.createdAt = row.integer(13);
  return asset;
}

}  // namespace

// The folder is created up front, so a directory that cannot be made fails construction rather
// than the first upload.
AssetStore::AssetStore(Database& database, std::string originalsFolder)
    : db_(database), originals_(std::move(originalsFolder)) {
  if (!base::files::createDirectories(originals_)) throw std::runtime_error("cannot create " + originals_);
}

// Only image/png gets .png; every other content type gets .jpg. For example, asset 42 with
// image/jpeg is stored as 42.jpg in the originals folder.
std::string AssetStore::originalPath(const Asset& asset) const {
  return base::paths::join(originals_,
                           std::to_string(asset.id) + (asset.contentType == "image/png" ? ".png" : ".jpg"));
}

KeyedAsset AssetStore::create(const Asset& draft, const std::vector<uint8_t>& bytes,
                              const std::vector<int64_t>& albumIDs, const std::optional<UploadKey>& key) {
  auto guard = db_.lock();
  return db_.transaction([&] {
    // Checked inside the lock and transaction. If an upload with the same key already finished,
    // its photo and recorded digest are returned and nothing is inserted, so the caller can
    // compare that digest with key->contentDigest.
    if (key)
      if (std::optional<KeyedAsset> earlier = findByKeyLocked(draft.accountID, key->key)) return *earlier;
    // One timestamp is shared by the record, its album links and its key row.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    Statement insert = db_.prepare(
        "INSERT INTO assets (account_id, file_name, content_type, width, height, caption, title, latitude, "
        "longitude, origin, phone_manufacturer, phone_os, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    insert.bind(1, draft.accountID).bind(2, draft.fileName).bind(3, draft.contentType);
    insert.bind(4, int64_t{draft.width}).bind(5, int64_t{draft.height});
    // Empty metadata goes through bindOptional, which readAsset mirrors with optionalText.
    insert.bindOptional(6, draft.meta.caption).bindOptional(7, draft.meta.title);
    insert.bindOptional(8, draft.meta.latitude).bindOptional(9, draft.meta.longitude);
    insert.bindOptional(10, draft.meta.origin).bindOptional(11, draft.meta.phoneManufacturer);
    insert.bindOptional(12, draft.meta.phoneOS).bind(13, now);
    insert.run();
    KeyedAsset created;
    const int64_t id = db_.lastInsertRowId();
    // The row is read back so the returned asset carries exactly what was stored.
    Statement query = db_.prepare(std::string(kAssetColumns) + "WHERE s.id = ?1");
    query.bind(1, id).step();
    created.asset = readAsset(query);
    // OR IGNORE turns a conflicting link into a no-op instead of aborting the whole transaction.
    for (int64_t albumID : albumIDs)
      db_.prepare("INSERT OR IGNORE INTO album_assets (album_id, asset_id, added_at) VALUES (?1, ?2, ?3)")
          .bind(1, albumID)
          .bind(2, id)
          .bind(3, now)
          .run();
    // The key row is written only when a key was given. Without one, contentDigest stays empty.
    if (key) {
      db_.prepare(
             "INSERT INTO upload_keys (account_id, idempotency_key, asset_id, content_digest, created_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5)")
          .bind(1, draft.accountID)
          .bind(2, key->key)
          .bind(3, id)
          .bind(4, key->contentDigest)
          .bind(5, now)
          .run();
      created.contentDigest = key->contentDigest;
    }
    // Written inside the transaction: a failed write rolls the record back.
    if (!base::files::writeAtomically(originalPath(created.asset), std::span<const uint8_t>(bytes), 0644))
      throw std::runtime_error("cannot write " + originalPath(created.asset));
    // Returned through db_.transaction as create's result once every write has succeeded.
    return created;
  });
}

std::optional<KeyedAsset> AssetStore::findByKey(int64_t accountID, const std::string& key) {
  auto guard = db_.lock();
  return findByKeyLocked(accountID, key);
}

// The caller must already hold the lock. The lookup has two steps: the key row gives the asset id
// and digest, then the asset row is read. A missing row at either step gives nullopt.
std::optional<KeyedAsset> AssetStore::findByKeyLocked(int64_t accountID, const std::string& key) {
  Statement keyed = db_.prepare(
      "SELECT asset_id, content_digest FROM upload_keys WHERE account_id = ?1 AND idempotency_key = ?2");
  keyed.bind(1, accountID).bind(2, key);
  if (!keyed.step()) return std::nullopt;
  Statement query = db_.prepare(std::string(kAssetColumns) + "WHERE s.id = ?1");
  query.bind(1, keyed.integer(0));
  if (!query.step()) return std::nullopt;
  KeyedAsset found;
  found.asset = readAsset(query);
  found.contentDigest = keyed.text(1);
  return found;
}

std::optional<Asset> AssetStore::find(int64_t accountID, int64_t assetID) {
  auto guard = db_.lock();
  Statement query = db_.prepare(std::string(kAssetColumns) + "WHERE s.id = ?1 AND s.account_id = ?2");
  query.bind(1, assetID).bind(2, accountID);
  if (!query.step()) return std::nullopt;
  return readAsset(query);
}

// where may use only ?1, bound to id, because ?2 and ?3 are the limit and offset appended below.
// The same clause feeds the count, so totalCount covers all pages.
AssetPage AssetStore::listWhere(const std::string& where, int64_t id, int64_t pageNumber, int64_t pageSize) {
  auto guard = db_.lock();
  AssetPage page;
  Statement count = db_.prepare("SELECT COUNT(*) FROM assets s " + where);
  count.bind(1, id).step();
  page.totalCount = count.integer(0);
  Statement query = db_.prepare(std::string(kAssetColumns) + where + " ORDER BY s.id LIMIT ?2 OFFSET ?3");
  // pageNumber counts from zero: page 3 with size 25 skips 75 rows.
  query.bind(1, id).bind(2, pageSize).bind(3, pageNumber * pageSize);
  while (query.step()) page.assets.push_back(readAsset(query));
  return page;
}

AssetPage AssetStore::listOfAccount(int64_t accountID, int64_t pageNumber, int64_t pageSize) {
  return listWhere("WHERE s.account_id = ?1", accountID, pageNumber, pageSize);
}

// A group's photos come from its child albums. IN lists a photo that sits in two children only
// once, which matches the distinct count in AlbumStore.
AssetPage AssetStore::listOfAlbum(const Album& album, int64_t pageNumber, int64_t pageSize) {
  if (album.isGroup)
    return listWhere(
        "WHERE s.id IN (SELECT m.asset_id FROM album_assets m JOIN albums c ON c.id = m.album_id "
        "WHERE c.parent_id = ?1)",
        album.id, pageNumber, pageSize);
  return listWhere("WHERE s.id IN (SELECT asset_id FROM album_assets WHERE album_id = ?1)", album.id,
                   pageNumber, pageSize);
}

}  // namespace devserver
