// Share messages, written to DIR/outbox instead of being mailed.
//   POST /v1.0/messages/TEMPLATE/create.xml   TEMPLATE vy_album_share or vy_photo_share; any valid
//        ticket, whose account must be the form's account_id. Fields: api_version "v1.0", account_id,
//        template_id (as in the path), service "email", to (1 to 50 e-mail addresses, comma-separated),
//        meta[MESSAGE_BODY], meta[FULL_APP_PATH], meta[HTML_DIR_PATH], meta[USERNAME],
//        meta[FRIENDLY_LINK], meta[TRACKINGID], meta[WF], meta[SENT_FROM], meta[THUMB_LINK]; an album
//        share adds meta[GALLERY_ID] (an album of the account) and no meta[ITEM_LINK], a photo share the
//        reverse, its ITEM_LINK ending in /mirel-vy-thumbnails/ID/SIZE.jpg with ID a photo of the account.
//        The outbox file lists every field in the order sent, then the message body as sent. Answers
//        results/message with the outbox file's name as id.

#include <httplib.h>

#include "tools/devserver/Authentication.h"
#include "tools/devserver/Form.h"
#include "tools/devserver/Validation.h"
#include "tools/devserver/handlers/Routes.h"

namespace devserver {

namespace {

constexpr const char* kAlbumTemplate = "vy_album_share";
constexpr const char* kPhotoTemplate = "vy_photo_share";
constexpr size_t kMostRecipients = 50;
constexpr size_t kLongestField = 20000;

std::optional<ApiError> recipientsProblem(const std::string& list) {
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string address = validation::trimmed(
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (auto problem = validation::emailProblem(address))
      return ApiError::invalidField("to", "\"" + address + "\": " + *problem);
    if (++count > kMostRecipients) return ApiError::invalidField("to", "it names more than 50 recipients");
    if (comma == std::string::npos) return std::nullopt;
    start = comma + 1;
  }
}

// The photo id in a link ".../mirel-vy-thumbnails/ID/SIZE.jpg".
std::optional<int64_t> linkedPhotoID(const std::string& link) {
  const std::string folder = "/mirel-vy-thumbnails/";
  size_t start = link.rfind(folder);
  if (start == std::string::npos) return std::nullopt;
  start += folder.size();
  size_t slash = link.find('/', start);
  if (slash == std::string::npos || link.find('/', slash + 1) != std::string::npos) return std::nullopt;
  return parseAccountID(link.substr(start, slash - start));
}

Reply createMessage(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicket(service, request.http);
  if (!account.ok()) return Reply::error(account.error());
  const std::string& templateID = request.captures[0];
  const bool albumShare = templateID == kAlbumTemplate;
  if (!albumShare && templateID != kPhotoTemplate)
    return Reply::error(ApiError::unknownCall(request.http.path));
  Result<Form> parsed = Form::fromRequest(request.http);
  if (!parsed.ok()) return Reply::error(parsed.error());
  const Form& form = parsed.value();

  for (const char* name :
       {"api_version", "account_id", "template_id", "service", "to", "meta[MESSAGE_BODY]",
        "meta[FULL_APP_PATH]", "meta[HTML_DIR_PATH]", "meta[USERNAME]", "meta[FRIENDLY_LINK]",
        "meta[TRACKINGID]", "meta[WF]", "meta[SENT_FROM]", "meta[THUMB_LINK]"})
    if (!form.field(name)) return Reply::error(ApiError::missingField(name));
  for (const FormPart& part : form.parts()) {
    if (part.fileName) return Reply::error(ApiError::invalidField(part.name, "a message takes no files"));
    if (part.data.size() > kLongestField)
      return Reply::error(ApiError::invalidField(part.name, "it is too long"));
  }
  if (*form.field("api_version") != "v1.0")
    return Reply::error(ApiError::invalidField("api_version", "it must be v1.0"));
  if (*form.field("template_id") != templateID)
    return Reply::error(ApiError::invalidField("template_id", "it is not the one in the address"));
  if (*form.field("service") != "email")
    return Reply::error(ApiError::invalidField("service", "it must be email"));
  if (*form.field("account_id") != account.value().publicID()) {
    std::optional<int64_t> id = parseAccountID(*form.field("account_id"));
    return Reply::error(id && service.accounts.findByID(*id) ? ApiError::notYourAccount()
                                                             : ApiError::accountNotFound());
  }
  if (auto problem = recipientsProblem(*form.field("to"))) return Reply::error(*problem);

  if (albumShare) {
    std::optional<std::string> gallery = form.field("meta[GALLERY_ID]");
    if (!gallery) return Reply::error(ApiError::missingField("meta[GALLERY_ID]"));
    std::optional<int64_t> albumID = parseAccountID(*gallery);
    if (!albumID || !service.albums.find(account.value().id, *albumID))
      return Reply::error(ApiError::albumNotFound());
    if (form.field("meta[ITEM_LINK]"))
      return Reply::error(ApiError::invalidField("meta[ITEM_LINK]", "an album share has no photo link"));
  } else {
    std::optional<std::string> itemLink = form.field("meta[ITEM_LINK]");
    if (!itemLink) return Reply::error(ApiError::missingField("meta[ITEM_LINK]"));
    if (form.field("meta[GALLERY_ID]"))
      return Reply::error(ApiError::invalidField("meta[GALLERY_ID]", "a photo share names no album"));
    std::optional<int64_t> assetID = linkedPhotoID(*itemLink);
    if (!assetID || !service.assets.find(account.value().id, *assetID))
      return Reply::error(ApiError::assetNotFound());
  }

  std::vector<std::pair<std::string, std::string>> fields;
  for (const FormPart& part : form.parts()) fields.emplace_back(part.name, part.data);
  std::string path = service.outbox.write(albumShare ? "album-share" : "photo-share", fields,
                                          *form.field("meta[MESSAGE_BODY]"));
  return Reply::ok([&](XmlWriter& xml) {
    xml.empty("message", {{"id", path.substr(path.rfind('/') + 1)}, {"template_id", templateID}});
  });
}

}  // namespace

void addMessageRoutes(Router& router, Service& service) {
  router.add("POST", R"(/v1\.0/messages/([^/]+)/create\.xml)", Caller::clientApplication,
             [&service](const ApiRequest& request) { return createMessage(service, request); });
}

}  // namespace devserver
