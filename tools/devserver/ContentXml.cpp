/*
 * Writes album and asset elements into an XmlWriter, building each element's href from the base
 * URL plus the owning account and the item's id. Album output is split in two: openAlbum leaves
 * the element open so a caller can add children, and writeAlbum adds the assets count and closes
 * it. writeAsset filters its children through AssetProperties and closes every element it opens.
 */
#include "tools/devserver/ContentXml.h"

namespace devserver {

namespace {

std::string albumHref(const std::string& baseURL, const Album& album) {
  return baseURL + "/v1.0/accounts/" + std::to_string(album.accountID) + "/albums/" +
         std::to_string(album.id) + ".xml";
}

// No extension is added, so both the ".xml" href and the thumbnail rendition path can be built on
// the same stem.
std::string assetPath(const std::string& baseURL, const Asset& asset) {
  return baseURL + "/v1.0/accounts/" + std::to_string(asset.accountID) + "/assets/" +
         std::to_string(asset.id);
}

}  // namespace

void openAlbum(XmlWriter& xml, const Album& album, const Account& owner, const std::string& baseURL) {
  xml.open("album", {{"id", std::to_string(album.id)}, {"href", albumHref(baseURL, album)}});
  // Optional fields are written only when set, so the element never carries empty children for
  // them.
  if (owner.personalDomain) xml.leaf("personal_domain", *owner.personalDomain);
  xml.leaf("acl_read", album.isPublic ? "+public" : "+private");
  xml.leaf("title", album.title);
  if (album.coverAssetID) xml.leaf("thumb_asset_id", std::to_string(*album.coverAssetID));
  if (album.parentID) xml.leaf("parent_id", std::to_string(*album.parentID));
  xml.leaf("type", album.isGroup ? "album group" : "album");
}

void writeAlbum(XmlWriter& xml, const Album& album, const Account& owner, const std::string& baseURL) {
  openAlbum(xml, album, owner, baseURL);
  xml.empty("assets", {{"total_count", std::to_string(album.assetCount)}});
  xml.close();
}

void writeAsset(XmlWriter& xml, const Asset& asset, const std::string& baseURL,
                const AssetProperties& properties) {
  xml.open("asset", {{"id", std::to_string(asset.id)}, {"href", assetPath(baseURL, asset) + ".xml"}});
  if (properties.wants("file_name")) xml.leaf("file_name", asset.fileName);
  if (properties.wants("content_type")) xml.leaf("content_type", asset.contentType);
  if (properties.wants("width")) xml.leaf("width", std::to_string(asset.width));
  if (properties.wants("height")) xml.leaf("height", std::to_string(asset.height));
  if (properties.wants("created_at")) xml.leaf("created_at", std::to_string(asset.createdAt));
  if (properties.wants("meta")) {
    xml.open("meta");
    // The pairs point into asset.meta, keeping each element name next to its field and fixing the
    // output order; unset fields are skipped below.
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"caption", &asset.meta.caption},
        {"title", &asset.meta.title},
        {"coordinate_latitude", &asset.meta.latitude},
        {"coordinate_longitude", &asset.meta.longitude},
        {"origin", &asset.meta.origin},
        {"phone_manufacturer", &asset.meta.phoneManufacturer},
        {"phone_os", &asset.meta.phoneOS}};
    for (const auto& [name, value] : fields)
      if (*value) xml.leaf(name, **value);
    xml.close();
  }
  // The thumbnail is always the 64 rendition, e.g. BASE/v1.0/accounts/3/assets/9/renditions/64.jpg
  // for asset 9 of account 3.
  if (properties.wants("thumbnail")) xml.leaf("thumbnail", assetPath(baseURL, asset) + "/renditions/64.jpg");
  xml.close();
}

}  // namespace devserver
