/*
 * Builds the form post that asks the service to mail a share of one album or one photo. Each
 * constructor sets only one of album_ or asset_, and that choice decides templateID, where the
 * account id comes from and which link fields createRequest adds. createRequest first collects
 * every field in order, checks each value with KLMivlakFormValueIsSafe, and only then creates the
 * POST, so one rejected value means no request at all. bodyText turns the message's bare line
 * feeds into CR LF before it goes into the form.
 */
#include "Classes/service/KLMivlakSendMessageTransaction.h"

#include <utility>

#include "Classes/service/KLMivlakFormText.h"
#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"
#include "Platform/base/Localized.h"

namespace {

// Puts separator only between neighbours: an empty vector gives "", and {"a","b"} with "," gives
// "a,b".
std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
  return text;
}

// The address of a photo's picture at a size, as the service's mail links to it.
std::string thumbnailLink(const std::string& serverAddress, const std::string& accountID,
                          const std::string& assetID, const char* size) {
  return "http://" + serverAddress + "/home_" + accountID + "/mirel-vy-thumbnails/" + assetID + "/" + size +
         ".jpg";
}

}  // namespace

// The album form: asset_ stays null, so templateID and createRequest treat the call as an album
// share.
KLMivlakSendMessageTransaction::KLMivlakSendMessageTransaction(std::vector<std::string> recipients,
                                                               std::shared_ptr<KLAccount> sender,
                                                               std::shared_ptr<KLAlbum> album,
                                                               std::shared_ptr<KLMivlakSession> andSession,
                                                               std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      recipients_(std::move(recipients)),
      sender_(std::move(sender)),
      album_(std::move(album)),
      message_(base::localized("ShareMessage")) {
  KL_ASSERT(sender_ && album_);
}

// The photo form: album_ stays null, which selects the photo template and the ITEM_LINK field.
KLMivlakSendMessageTransaction::KLMivlakSendMessageTransaction(std::vector<std::string> recipients,
                                                               std::shared_ptr<KLAccount> sender,
                                                               std::shared_ptr<KLAsset> asset,
                                                               std::shared_ptr<KLMivlakSession> andSession,
                                                               std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      recipients_(std::move(recipients)),
      sender_(std::move(sender)),
      asset_(std::move(asset)),
      message_(base::localized("ShareMessage")) {
  KL_ASSERT(sender_ && asset_);
}

const char* KLMivlakSendMessageTransaction::templateID() const {
  return album_ ? KLMivlakAlbumShareTemplate : KLMivlakPhotoShareTemplate;
}

std::string KLMivlakSendMessageTransaction::bodyText(std::string_view text) {
  std::string body;
  // Reserves one extra byte per 16 input bytes for inserted CRs; the string still grows if more
  // are needed.
  body.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR goes in only when the line feed is not already preceded by one, so "a\nb\r\nc" becomes
    // "a\r\nb\r\nc" and a leading "\n" becomes "\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) body += '\r';
    body += text[i];
  }
  return body;
}

std::unique_ptr<KLMivlakRequest> KLMivlakSendMessageTransaction::createRequest() {
  const std::optional<std::string>& accountID = album_ ? album_->accountID : asset_->accountID;
  // An absent or empty account id would leave the links and account_id field unusable, so no
  // request is made.
  if (!accountID || accountID->empty()) return nullptr;
  const std::string& server = session()->serverAddress();
  // A missing personal domain or first name is sent as an empty value rather than leaving the
  // field out.
  const std::string personalDomain = sender_->personalDomain.value_or("");

  // A vector of pairs keeps the fields in this order when they are appended to the POST.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"api_version", "v1.0"},
      {"account_id", *accountID},
      {"template_id", templateID()},
      {"service", "email"},
      {"to", joined(recipients_, ",")},
      {"meta[MESSAGE_BODY]", bodyText(message_)},
      {"meta[FULL_APP_PATH]", KLMivlakWebApplicationURL},
      {"meta[HTML_DIR_PATH]", KLMivlakWebSiteURL},
      {"meta[USERNAME]", personalDomain},
      {"meta[FRIENDLY_LINK]", personalDomain},
      {"meta[TRACKINGID]", "ELSNR"},
      {"meta[WF]", "share"},
      {"meta[SENT_FROM]", sender_->firstName.value_or("")},
  };
  if (album_) {
    fields.emplace_back("meta[GALLERY_ID]", album_->albumID.value_or(""));
    fields.emplace_back("meta[THUMB_LINK]",
                        thumbnailLink(server, *accountID, album_->thumbnailAssetID.value_or(""), "256"));
  } else {
    const std::string assetID = asset_->assetID.value_or("");
    fields.emplace_back("meta[THUMB_LINK]", thumbnailLink(server, *accountID, assetID, "256"));
    fields.emplace_back("meta[ITEM_LINK]", thumbnailLink(server, *accountID, assetID, "1024"));
  }

  // Every value is checked before the request exists, so one unsafe value makes createRequest
  // return nullptr for the whole share.
  for (const auto& [name, value] : fields)
    if (!KLMivlakFormValueIsSafe(value)) return nullptr;
  auto request =
      KLMivlakRequest::withPartialURL(std::string("messages/") + templateID() + "/create.xml", *session());
  request->makeIntoPOST();
  for (const auto& [name, value] : fields) request->appendPOSTField(name, value);
  return request;
}
