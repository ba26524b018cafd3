#pragma once

// A share message sent by e-mail through the service: a form post to messages/TEMPLATE/create.xml
// with the template "vy_album_share" for an album or "vy_photo_share" for a photo. The form names
// the recipients, the message (its line ends sent as CR LF), the sender's personal domain and first
// name, and links to the shared album's cover or the shared photo; an album share adds the album's
// id (GALLERY_ID), a photo share the link to the large picture (ITEM_LINK). Reads nothing from the
// answer.
//
// The message starts as the "ShareMessage" text of the string table; setMessage replaces it. A value
// that holds the form's boundary would break the form: such a call is not made and fails.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAccount.h"
#include "Classes/store/KLAlbum.h"
#include "Classes/store/KLAsset.h"

// The service's web application start page and web site, linked from its messages.
inline constexpr const char* KLMivlakWebApplicationURL = "https://www.mivlak.example/app/";
inline constexpr const char* KLMivlakWebSiteURL = "https://www.mivlak.example/";

inline constexpr const char* KLMivlakAlbumShareTemplate = "vy_album_share";
inline constexpr const char* KLMivlakPhotoShareTemplate = "vy_photo_share";

class KLMivlakSendMessageTransaction : public KLMivlakTransaction {
 public:
  KLMivlakSendMessageTransaction(std::vector<std::string> recipients, std::shared_ptr<KLAccount> sender,
                                 std::shared_ptr<KLAlbum> album, std::shared_ptr<KLMivlakSession> andSession,
                                 std::shared_ptr<KLXmlParser> xmlParser);
  KLMivlakSendMessageTransaction(std::vector<std::string> recipients, std::shared_ptr<KLAccount> sender,
                                 std::shared_ptr<KLAsset> asset, std::shared_ptr<KLMivlakSession> andSession,
                                 std::shared_ptr<KLXmlParser> xmlParser);

  const std::vector<std::string>& recipients() const { return recipients_; }
  const std::shared_ptr<KLAccount>& sender() const { return sender_; }
  // Exactly one of the two is set.
  const std::shared_ptr<KLAlbum>& album() const { return album_; }
  const std::shared_ptr<KLAsset>& asset() const { return asset_; }
  const std::string& message() const { return message_; }
  void setMessage(std::string message) { message_ = std::move(message); }

  // "vy_album_share" or "vy_photo_share".
  const char* templateID() const;
  // text with every line feed sent as CR LF (a CR LF already there stays one).
  static std::string bodyText(std::string_view text);

  std::unique_ptr<KLMivlakRequest> createRequest() override;

 private:
  std::vector<std::string> recipients_;
  std::shared_ptr<KLAccount> sender_;
  std::shared_ptr<KLAlbum> album_;
  std::shared_ptr<KLAsset> asset_;
  std::string message_;
};
