#pragma once

// The album and photo elements of answers.
//   <album id="ID" href="BASE/v1.0/accounts/ACCOUNT/albums/ID.xml"> personal_domain (when the account has
//     one), acl_read ("+public" or "+private"), title, thumb_asset_id (when set), parent_id (when in a
//     group), type ("album" or "album group"), <assets total_count="N"/> </album>
//   <asset id="ID" href="BASE/v1.0/accounts/ACCOUNT/assets/ID.xml"> file_name, content_type, width, height,
//     created_at (seconds since 1970), meta (caption, title, coordinate_latitude, coordinate_longitude,
//     origin, phone_manufacturer, phone_os: those given), thumbnail (the address of the 64 rendition)
//   </asset>

#include <optional>
#include <set>
#include <string>

#include "tools/devserver/AccountStore.h"
#include "tools/devserver/AlbumStore.h"
#include "tools/devserver/AssetStore.h"
#include "tools/devserver/XmlWriter.h"

namespace devserver {

// Which children of an asset element to write: all unless `only` is set; never those in `without`.
struct AssetProperties {
  std::optional<std::set<std::string>> only;
  std::set<std::string> without;
  bool wants(const std::string& name) const { return (!only || only->count(name)) && !without.count(name); }
};

// Opens the album element and writes its fields; the caller closes it (after adding to it).
void openAlbum(XmlWriter& xml, const Album& album, const Account& owner, const std::string& baseURL);
void writeAlbum(XmlWriter& xml, const Album& album, const Account& owner, const std::string& baseURL);
void writeAsset(XmlWriter& xml, const Asset& asset, const std::string& baseURL,
                const AssetProperties& properties = {});

}  // namespace devserver
