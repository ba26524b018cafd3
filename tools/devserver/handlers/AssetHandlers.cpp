// Photos of an account; every call needs a ticket of that account.
//   GET  /v1.0/accounts/ID/assets.xml?page_number=N&page_size=S[&include=asset[id]&exclude=thumbnail]
//        results/assets (total_count, page_number, page_size) with one asset element per photo, oldest
//        first. include lists the properties to write as asset[NAME] (id and href are always written),
//        exclude the properties to leave out (NAME or asset[NAME]); both comma-separated.
//   POST /v1.0/accounts/ID/assets/create.xml   the upload form: account_id as in the path, content_type
//        (image/jpeg or image/png), the file part file_data, which must decode completely as a JPEG or
//        PNG picture (142 otherwise); optional add_to_albums (albums of the account, comma-separated),
//        meta[caption], meta[title], meta[coordinate_latitude] (-90 to 90), meta[coordinate_longitude]
//        (-180 to 180), meta[origin], meta[phone_manufacturer], meta[phone_os]. Answers results/asset.
//        An Idempotency-Key header (1 to 255 visible ASCII characters) names the upload across its
//        retries: the account remembers each key with the photo it created, and the same key sent again
//        with the same file answers that photo as a success, storing nothing and adding it to no album
//        again; with another file it is refused (144, HTTP 409). Without the header every call stores a
//        photo. Injected faults spoil the answer after the photo was stored, so a retry meets the key.

#include <httplib.h>

#include <charconv>
#include <set>

#include "Platform/gfx/Codecs.h"
#include "tools/devserver/Authentication.h"
#include "tools/devserver/ContentXml.h"
#include "tools/devserver/Crypto.h"
#include "tools/devserver/Form.h"
#include "tools/devserver/Paging.h"
#include "tools/devserver/Protocol.h"
#include "tools/devserver/Validation.h"
#include "tools/devserver/handlers/Routes.h"

namespace devserver {

namespace {

constexpr int64_t kAssetsPerPage = 100;
const std::set<std::string> kAssetPropertyNames = {"file_name",  "content_type", "width",    "height",
                                                   "created_at", "meta",         "thumbnail"};

std::vector<std::string> splitCommas(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// "asset[NAME]" gives NAME; a bare NAME is taken as it is when bareAllowed.
std::optional<std::string> propertyName(const std::string& item, bool bareAllowed) {
  const std::string prefix = "asset[";
  if (item.rfind(prefix, 0) == 0 && item.size() > prefix.size() + 1 && item.back() == ']')
    return item.substr(prefix.size(), item.size() - prefix.size() - 1);
  if (bareAllowed) return item;
  return std::nullopt;
}

Result<AssetProperties> readProperties(const httplib::Request& request) {
  AssetProperties properties;
  if (request.has_param("include")) {
    properties.only.emplace();
    for (const std::string& item : splitCommas(request.get_param_value("include"))) {
      std::optional<std::string> name = propertyName(item, false);
      if (!name || (*name != "id" && !kAssetPropertyNames.count(*name)))
        return ApiError::invalidField("include", "\"" + item + "\" is not a property of a photo");
      properties.only->insert(*name);
    }
  }
  if (request.has_param("exclude")) {
    for (const std::string& item : splitCommas(request.get_param_value("exclude"))) {
      std::optional<std::string> name = propertyName(item, true);
      if (!name || !kAssetPropertyNames.count(*name))
        return ApiError::invalidField("exclude", "\"" + item + "\" is not a property of a photo");
      properties.without.insert(*name);
    }
  }
  return properties;
}

Reply listAssets(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  Result<Paging> paging = readPaging(request.http, kAssetsPerPage);
  if (!paging.ok()) return Reply::error(paging.error());
  Result<AssetProperties> properties = readProperties(request.http);
  if (!properties.ok()) return Reply::error(properties.error());
  AssetPage page =
      service.assets.listOfAccount(account.value().id, paging.value().number, paging.value().size);
  const std::string baseURL = service.publicBaseURL(request.http);
  return Reply::ok([&](XmlWriter& xml) {
    xml.open("assets", {{"total_count", std::to_string(page.totalCount)},
                        {"page_number", std::to_string(paging.value().number)},
                        {"page_size", std::to_string(paging.value().size)}});
    for (const Asset& asset : page.assets) writeAsset(xml, asset, baseURL, properties.value());
    xml.close();
  });
}

std::optional<ApiError> coordinateProblem(const std::string& field, const std::string& text, double limit) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !(value >= -limit && value <= limit))
    return ApiError::invalidField(field, "it must be a number from " + std::to_string(int(-limit)) + " to " +
                                             std::to_string(int(limit)));
  return std::nullopt;
}

Reply createAsset(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  Result<Form> parsed = Form::fromRequest(request.http);
  if (!parsed.ok()) return Reply::error(parsed.error());
  const Form& form = parsed.value();
  Result<std::string> accountField = form.requiredField("account_id");
  if (!accountField.ok()) return Reply::error(accountField.error());
  if (accountField.value() != request.captures[0])
    return Reply::error(ApiError::invalidField("account_id", "it is not the one in the address"));
  Result<std::string> contentType = form.requiredField("content_type");
  if (!contentType.ok()) return Reply::error(contentType.error());
  if (contentType.value() != "image/jpeg" && contentType.value() != "image/png")
    return Reply::error(ApiError::invalidField("content_type", "it must be image/jpeg or image/png"));
  const FormPart* file = form.file("file_data");
  if (!file) return Reply::error(ApiError::missingField("file_data"));
  auto answer = [&](const KeyedAsset& keyed) {
    return Reply::ok(
        [&](XmlWriter& xml) { writeAsset(xml, keyed.asset, service.publicBaseURL(request.http)); });
  };

  // A key seen before answers its photo before anything else is checked: the albums named may be gone
  // since, but the photo was stored.
  std::optional<UploadKey> key;
  if (request.http.has_header(protocol::kIdempotencyKeyHeader)) {
    const std::string text = request.http.get_header_value(protocol::kIdempotencyKeyHeader);
    if (auto problem = validation::idempotencyKeyProblem(text))
      return Reply::error(ApiError::invalidField(protocol::kIdempotencyKeyHeader, *problem));
    key = UploadKey{text, crypto::sha256Hex(file->data)};
    if (std::optional<KeyedAsset> earlier = service.assets.findByKey(account.value().id, key->key)) {
      if (earlier->contentDigest != key->contentDigest) return Reply::error(ApiError::uploadKeyReused());
      return answer(*earlier);
    }
  }

  Asset asset;
  asset.accountID = account.value().id;
  asset.fileName = file->fileName->empty() ? "photo" : *file->fileName;
  if (auto problem = validation::textProblem(asset.fileName, 255))
    return Reply::error(ApiError::invalidField("file_data", "its file name: " + *problem));
  struct MetaField {
    const char* name;
    std::optional<std::string>* target;
  };
  for (MetaField field :
       {MetaField{"meta[caption]", &asset.meta.caption}, MetaField{"meta[title]", &asset.meta.title},
        MetaField{"meta[coordinate_latitude]", &asset.meta.latitude},
        MetaField{"meta[coordinate_longitude]", &asset.meta.longitude},
        MetaField{"meta[origin]", &asset.meta.origin},
        MetaField{"meta[phone_manufacturer]", &asset.meta.phoneManufacturer},
        MetaField{"meta[phone_os]", &asset.meta.phoneOS}}) {
    *field.target = form.field(field.name);
    if (*field.target)
      if (auto problem = validation::textProblem(**field.target, 2000))
        return Reply::error(ApiError::invalidField(field.name, *problem));
  }
  if (asset.meta.latitude)
    if (auto problem = coordinateProblem("meta[coordinate_latitude]", *asset.meta.latitude, 90))
      return Reply::error(*problem);
  if (asset.meta.longitude)
    if (auto problem = coordinateProblem("meta[coordinate_longitude]", *asset.meta.longitude, 180))
      return Reply::error(*problem);

  std::vector<int64_t> albumIDs;
  if (std::optional<std::string> list = form.field("add_to_albums")) {
    for (const std::string& text : splitCommas(*list)) {
      std::optional<int64_t> id = parseAccountID(text);
      std::optional<Album> album = id ? service.albums.find(account.value().id, *id) : std::nullopt;
      if (!album) return Reply::error(ApiError::albumNotFound());
      if (album->isGroup)
        return Reply::error(ApiError::invalidField("add_to_albums", "a group holds albums, not photos"));
      albumIDs.push_back(*id);
    }
  }

  const std::vector<uint8_t> bytes(file->data.begin(), file->data.end());
  gfx::ImageFileType type = gfx::detectImageFileType(bytes);
  if (type == gfx::ImageFileType::Unknown)
    return Reply::error(ApiError::notAPicture("its bytes are neither"));
  gfx::DecodeOptions limits;
  limits.maxSide = 20000;
  limits.maxPixels = 60'000'000;
  auto decoded = gfx::decodeImage(bytes, limits);
  if (!decoded) return Reply::error(ApiError::notAPicture(decoded.error().message()));
  asset.contentType = type == gfx::ImageFileType::Png ? "image/png" : "image/jpeg";
  asset.width = static_cast<int>(decoded.value()->size().width);
  asset.height = static_cast<int>(decoded.value()->size().height);

  KeyedAsset created = service.assets.create(asset, bytes, albumIDs, key);
  if (key && created.contentDigest != key->contentDigest) return Reply::error(ApiError::uploadKeyReused());
  return answer(created);
}

}  // namespace

void addAssetRoutes(Router& router, Service& service) {
  auto bind = [&service](Reply (*handler)(Service&, const ApiRequest&)) {
    return [&service, handler](const ApiRequest& request) { return handler(service, request); };
  };
  router.add("GET", R"(/v1\.0/accounts/([^/]+)/assets\.xml)", Caller::clientApplication, bind(listAssets));
  router.add("POST", R"(/v1\.0/accounts/([^/]+)/assets/create\.xml)", Caller::clientApplication,
             bind(createAsset));
}

}  // namespace devserver
