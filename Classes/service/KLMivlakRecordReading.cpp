#include "Classes/service/KLMivlakRecordReading.h"

#include "Classes/service/KLDocumentPaths.h"

namespace KLMivlakRecordReading {

namespace {

// The object found, when it is a string, untouched.
std::optional<std::string> objectString(std::string_view path, KLDocumentObject root) {
  auto text = KLDocumentPaths::objectAtPath(path, root).string();
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

void applyAlbumType(const std::optional<std::string>& typeText, KLAlbum& album) {
  if (typeText == "album group")
    album.albumType = KLAlbum::Type::AlbumGroup;
  else if (typeText == "album")
    album.albumType = KLAlbum::Type::Album;
}

void readAlbumFields(KLDocumentObject albumNode, KLAlbum& album) {
  using KLDocumentPaths::stringAtPath;
  album.personalDomain = stringAtPath("album/personal_domain/@contents", albumNode);
  album.aclRead = stringAtPath("album/acl_read/@contents", albumNode);
  album.title = stringAtPath("album/title/@contents", albumNode);
  album.assetCount = KLDocumentPaths::intAtPath("album/assets#total_count", albumNode);
  album.thumbnailAssetID = stringAtPath("album/thumb_asset_id/@contents", albumNode);
  album.parentID = stringAtPath("album/parent_id/@contents", albumNode);
  applyAlbumType(stringAtPath("album/type/@contents", albumNode), album);
}

std::shared_ptr<KLAlbum> albumFromNode(KLDocumentObject albumNode) {
  auto album =
      std::make_shared<KLAlbum>(objectString("album#href", albumNode), objectString("album#id", albumNode));
  readAlbumFields(albumNode, *album);
  return album;
}

std::shared_ptr<KLAsset> assetFromNode(KLDocumentObject assetNode,
                                       const std::optional<std::string>& accountID) {
  auto asset =
      std::make_shared<KLAsset>(objectString("asset#href", assetNode), objectString("asset#id", assetNode));
  asset->caption = KLDocumentPaths::stringAtPath("asset/meta/caption/@contents", assetNode);
  asset->accountID = accountID;
  return asset;
}

}  // namespace KLMivlakRecordReading
