// Albums and album groups of an account; every call needs a ticket of that account.
//   GET  /v1.0/accounts/ID/albums.xml?page_number=N[&page_size=S]   results/albums (page_number, page_size,
//        total_count) with one album element per album or group; 25 to a page by default.
//   POST /v1.0/accounts/ID/albums/create.xml   title; optional type ("album" or "album group"), acl_read
//        ("+public" or "+private", default public), parent_id (a group of the account; groups have none).
//   GET  /v1.0/accounts/ID/albums/AID.xml?[return_assets=true|return=asset_ids]&page_number=N&page_size=S
//        results/album with its fields and assets (total_count, page_number, page_size): whole asset
//        elements with return_assets=true, asset elements with only id and href with return=asset_ids,
//        no children otherwise.
//   POST /v1.0/accounts/ID/albums/AID/update.xml   account_id and album_id as in the path; optional
//        asset_ids (photos of the account, comma-separated, added to the album) and thumb_asset_id (the
//        cover: a photo of the album once asset_ids are added).

#include <httplib.h>

#include "tools/devserver/Authentication.h"
#include "tools/devserver/ContentXml.h"
#include "tools/devserver/Form.h"
#include "tools/devserver/Paging.h"
#include "tools/devserver/Validation.h"
#include "tools/devserver/handlers/Routes.h"

namespace devserver {

namespace {

// Used by readPaging as the page size when the request gives none.
constexpr int64_t kAlbumsPerPage = 25;
constexpr int64_t kAssetsPerPage = 100;

// The album id uses the same parser as account ids, and the lookup is limited to the given
// account, so another account's album is not found. An unparsable id or an unknown album both give
// albumNotFound.
Result<Album> findAlbum(Service& service, const Account& account, const std::string& albumID) {
  std::optional<int64_t> id = parseAccountID(albumID);
  std::optional<Album> album = id ? service.albums.find(account.id, *id) : std::nullopt;
  if (!album) return ApiError::albumNotFound();
  return *album;
}

// A form field that must repeat the id written in the path.
std::optional<ApiError> fieldMatchesPath(const Form& form, const char* name, const std::string& pathValue) {
  // The comparison is exact text, so "07" in the form does not match "7" in the path.
  std::optional<std::string> value = form.field(name);
  if (!value) return ApiError::missingField(name);
  if (*value != pathValue) return ApiError::invalidField(name, "it is not the one in the address");
  return std::nullopt;
}

Reply listAlbums(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  Result<Paging> paging = readPaging(request.http, kAlbumsPerPage);
  if (!paging.ok()) return Reply::error(paging.error());
  // Albums and groups are listed together on the same pages.
  AlbumPage page = service.albums.list(account.value().id, paging.value().number, paging.value().size);
  const std::string baseURL = service.publicBaseURL(request.http);
  return Reply::ok([&](XmlWriter& xml) {
    // Echoes the page number and size in effect after readPaging applied its defaults.
    xml.open("albums", {{"page_number", std::to_string(paging.value().number)},
                        {"page_size", std::to_string(paging.value().size)},
                        {"total_count", std::to_string(page.totalCount)}});
    for (const Album& album : page.albums) writeAlbum(xml, album, account.value(), baseURL);
    xml.close();
  });
}

Reply createAlbum(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  Result<Form> form = Form::fromRequest(request.http);
  if (!form.ok()) return Reply::error(form.error());
  Result<std::string> title = form.value().requiredField("title");
  if (!title.ok()) return Reply::error(title.error());
  NewAlbum album;
  album.title = validation::trimmed(title.value());
  // The title is trimmed, then limited to 100 by textProblem; an empty title is refused as well.
  if (auto problem = validation::textProblem(album.title, 100); problem || album.title.empty())
    return Reply::error(ApiError::invalidField("title", problem.value_or("it is empty")));
  // type defaults to "album" and acl_read to "+public" when the field is absent.
  std::string type = form.value().field("type").value_or("album");
  if (type != "album" && type != "album group")
    return Reply::error(ApiError::invalidField("type", "it must be \"album\" or \"album group\""));
  album.isGroup = type == "album group";
  std::string access = form.value().field("acl_read").value_or("+public");
  if (access != "+public" && access != "+private")
    return Reply::error(ApiError::invalidField("acl_read", "it must be \"+public\" or \"+private\""));
  album.isPublic = access == "+public";
  // The parent is checked in this order: it exists in this account, it is a group, and the new
  // album is not itself a group. A new group naming an unknown parent therefore gets
  // albumNotFound.
  if (std::optional<std::string> parent = form.value().field("parent_id")) {
    Result<Album> group = findAlbum(service, account.value(), *parent);
    if (!group.ok()) return Reply::error(group.error());
    if (!group.value().isGroup) return Reply::error(ApiError::invalidField("parent_id", "it is not a group"));
    if (album.isGroup)
      return Reply::error(ApiError::invalidField("parent_id", "a group cannot be in a group"));
    album.parentID = group.value().id;
  }
  Album created = service.albums.create(account.value().id, album);
  return Reply::ok([&](XmlWriter& xml) {
    writeAlbum(xml, created, account.value(), service.publicBaseURL(request.http));
  });
}

// Paging is read even when no assets are listed, so a bad page_number is refused in every case.
Reply getAlbum(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  Result<Album> album = findAlbum(service, account.value(), request.captures[1]);
  if (!album.ok()) return Reply::error(album.error());
  Result<Paging> paging = readPaging(request.http, kAssetsPerPage);
  if (!paging.ok()) return Reply::error(paging.error());

  // return_assets=false leaves none. return=asset_ids is refused together with return_assets=true,
  // but accepted with return_assets=false and then gives idsOnly.
  enum class Listing { none, idsOnly, whole } listing = Listing::none;
  if (request.http.has_param("return_assets")) {
    std::optional<bool> wanted = validation::parseBoolean(request.http.get_param_value("return_assets"));
    if (!wanted) return Reply::error(ApiError::invalidField("return_assets", "it must be true or false"));
    if (*wanted) listing = Listing::whole;
  }
  if (request.http.has_param("return")) {
    if (request.http.get_param_value("return") != "asset_ids")
      return Reply::error(ApiError::invalidField("return", "the only choice is asset_ids"));
    if (listing == Listing::whole)
      return Reply::error(ApiError::invalidField("return", "it cannot be combined with return_assets"));
    listing = Listing::idsOnly;
  }
  AssetPage page = service.assets.listOfAlbum(album.value(), paging.value().number, paging.value().size);
  const std::string baseURL = service.publicBaseURL(request.http);
  AssetProperties idsOnly;
  // An empty `only` set makes writeAsset write just id and href.
  idsOnly.only.emplace();
  return Reply::ok([&](XmlWriter& xml) {
    // openAlbum leaves the album element open; the two closes end assets, then album.
    openAlbum(xml, album.value(), account.value(), baseURL);
    xml.open("assets", {{"total_count", std::to_string(page.totalCount)},
                        {"page_number", std::to_string(paging.value().number)},
                        {"page_size", std::to_string(paging.value().size)}});
    if (listing != Listing::none)
      for (const Asset& asset : page.assets)
        writeAsset(xml, asset, baseURL, listing == Listing::idsOnly ? idsOnly : AssetProperties{});
    xml.close();
    xml.close();
  });
}

Reply updateAlbum(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  Result<Form> form = Form::fromRequest(request.http);
  if (!form.ok()) return Reply::error(form.error());
  // The ids repeated in the form are checked before the album is looked up.
  if (auto problem = fieldMatchesPath(form.value(), "account_id", request.captures[0]))
    return Reply::error(*problem);
  if (auto problem = fieldMatchesPath(form.value(), "album_id", request.captures[1]))
    return Reply::error(*problem);
  Result<Album> album = findAlbum(service, account.value(), request.captures[1]);
  if (!album.ok()) return Reply::error(album.error());

  std::vector<int64_t> added;
  if (std::optional<std::string> list = form.value().field("asset_ids")) {
    size_t start = 0;
    // The list "3,5" yields "3", then "5". Each id must be a photo of this account, or the whole
    // request is refused.
    while (start <= list->size()) {
      size_t comma = list->find(',', start);
      std::string text = list->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      std::optional<int64_t> id = parseAccountID(text);
      if (!id || !service.assets.find(account.value().id, *id))
        return Reply::error(ApiError::assetNotFound());
      added.push_back(*id);
      // The last item has no comma after it, which ends the loop.
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // The group check comes after the ids are parsed, so an unknown photo sent to a group is
    // answered with assetNotFound first.
    if (album.value().isGroup)
      return Reply::error(ApiError::invalidField("asset_ids", "a group holds albums, not photos"));
  }
  std::optional<int64_t> cover;
  if (std::optional<std::string> text = form.value().field("thumb_asset_id")) {
    cover = parseAccountID(*text);
    if (!cover || !service.assets.find(account.value().id, *cover))
      return Reply::error(ApiError::assetNotFound());
    // The cover may be a photo already in the album or one added by this same request. For
    // example, asset_ids=4 with thumb_asset_id=4 is accepted for an album that held no photos.
    bool willHold = service.albums.contains(album.value(), *cover) ||
                    std::find(added.begin(), added.end(), *cover) != added.end();
    if (!willHold)
      return Reply::error(ApiError::invalidField("thumb_asset_id", "it is not a photo of the album"));
  }
  // Nothing is written until every check has passed, so a refused request changes nothing.
  if (!added.empty()) service.albums.addAssets(album.value().id, added);
  if (cover) service.albums.setCover(album.value().id, *cover);
  // The album is read again so the answer shows the added photos and the new cover.
  std::optional<Album> updated = service.albums.find(account.value().id, album.value().id);
  if (!updated) return Reply::error(ApiError::albumNotFound());
  return Reply::ok([&](XmlWriter& xml) {
    writeAlbum(xml, *updated, account.value(), service.publicBaseURL(request.http));
  });
}

}  // namespace

void addAlbumRoutes(Router& router, Service& service) {
  auto bind = [&service](Reply (*handler)(Service&, const ApiRequest&)) {
    return [&service, handler](const ApiRequest& request) { return handler(service, request); };
  };
  router.add("GET", R"(/v1\.0/accounts/([^/]+)/albums\.xml)", Caller::clientApplication, bind(listAlbums));
  router.add("POST", R"(/v1\.0/accounts/([^/]+)/albums/create\.xml)", Caller::clientApplication,
             bind(createAlbum));
  // The lookahead keeps GET albums/create.xml from being read as an album id.
  router.add("GET", R"(/v1\.0/accounts/([^/]+)/albums/(?!create\.xml$)([^/]+)\.xml)",
             Caller::clientApplication, bind(getAlbum));
  router.add("POST", R"(/v1\.0/accounts/([^/]+)/albums/([^/]+)/update\.xml)", Caller::clientApplication,
             bind(updateAlbum));
}

}  // namespace devserver
