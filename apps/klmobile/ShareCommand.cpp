#include "apps/klmobile/ShareCommand.h"

#include <cstdio>
#include <optional>

#include "Classes/screens/browse/KLShareRecipients.h"
#include "Classes/service/KLMivlakGetAccountTransaction.h"
#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Classes/service/KLMivlakGetProfileTransaction.h"
#include "Classes/service/KLMivlakSendMessageTransaction.h"
#include "Platform/base/Localized.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/ServiceClient.h"

namespace klmobile {

namespace {

using base::localized;

struct ShareRequest {
  std::optional<std::string> albumID;
  std::optional<std::string> assetID;
  std::vector<std::string> recipients;
  std::optional<std::string> message;
};

// Reads the request from the command line; the exit status instead when the command ends here.
std::optional<int> parseShareArguments(base::ArgsParser& parser, const std::vector<std::string>& args,
                                       ShareRequest& request) {
  std::optional<std::string> to;
  parser.addOption(request.albumID, {.name = "album", .valueName = "ID", .help = "the album to share"});
  parser.addOption(request.assetID, {.name = "asset", .valueName = "ID", .help = "the photo to share"});
  parser.addOption(to, {.name = "to",
                        .valueName = "ADDR[,ADDR...]",
                        .help = "the e-mail addresses to send it to, separated by commas",
                        .required = true});
  parser.addOption(request.message,
                   {.name = "message", .valueName = "TEXT", .help = "a message to go with it"});
  parser.setDetails("Give either --album or --asset: a public album with photos, or a photo of the account.");
  if (std::optional<int> status = parseArguments(parser, args)) return status;

  if (request.albumID.has_value() == request.assetID.has_value())
    return usageError(parser, "give either --album ID or --asset ID");
  const std::string& id = request.albumID ? *request.albumID : *request.assetID;
  if (id.empty() || id.find_first_of("/?#&% \t\r\n") != std::string::npos)
    return usageError(parser, std::string(request.albumID ? "--album" : "--asset") + " needs an id");
  request.recipients = KLShareRecipientsFromText(*to);
  if (request.recipients.empty()) return usageError(parser, "--to needs at least one e-mail address");
  if (std::vector<std::string> invalid = KLShareInvalidRecipients(request.recipients); !invalid.empty()) {
    std::string list;
    for (const std::string& address : invalid) list += (list.empty() ? "" : ",") + address;
    return usageError(parser, localized("InvalidRecipients") + ": " + localized("InvalidEmails") + list);
  }
  return std::nullopt;
}

// The share flow: the signed-in account, the profile of the shared item's owner, then the message.
// Each step ends the run on failure with one line (the first one said: the session's delegate speaks
// first when the service refused a call or the network failed).
class ShareFlow {
 public:
  ShareFlow(ServiceClient& client, ShareRequest request) : client_(client), request_(std::move(request)) {}

  void start(KLMivlakSession& session) {
    if (!session.isLoggedIn()) return;
    ownerID_ = *session.accountID();
    if (request_.albumID)
      fetchAlbum();
    else
      fetchAccount();
  }

  bool shared() const { return shared_; }

 private:
  template <typename Call>
  void run(const std::shared_ptr<Call>& call, const char* actionName, void (ShareFlow::*action)(Call&)) {
    call->setRunsInParallel(true);
    call->setTarget(this, actionName, [this, action](KLMivlakTransaction& t) {
      if (!t.success()) return failed(t);
      (this->*action)(static_cast<Call&>(t));
    });
    call->schedule();
  }

  void failed(const KLMivlakTransaction& t) {
    if (t.error() && t.error()->domain == KLMivlakNetworkErrorDomain)
      client_.fail(ServiceClient::messageForNetworkError(t.error()));
    else if (t.error())
      // The call was not made (a message that would break the form).
      client_.fail(t.error()->description);
    else if (t.apiError())
      client_.fail(ServiceClient::messageForAPIError(*t.apiError(), t.apiErrorDescription().value_or("")));
    else
      client_.fail(localized("UnexpectedAnswer"));
  }

  // Only a public album with photos can be shared; the album's cover goes into the message.
  void fetchAlbum() {
    auto call = std::make_shared<KLMivlakGetAlbumTransaction>(ownerID_, *request_.albumID,
                                                              client_.sharedSession(), client_.xmlParser());
    call->setReturnType(KLMivlakGetAlbumTransaction::ReturnType::AlbumOnly);
    run(call, "onGetAlbum", &ShareFlow::onGetAlbum);
  }

  void onGetAlbum(KLMivlakGetAlbumTransaction& call) {
    album_ = call.album();
    if (album_->assetCount <= 0) return client_.fail(localized("AlbumWithoutPhotos"));
    if (!album_->isSharable()) return client_.fail(localized("AlbumNotSharable"));
    fetchAccount();
  }

  void fetchAccount() {
    auto account = std::make_shared<KLAccount>(client_.session().accountID());
    run(std::make_shared<KLMivlakGetAccountTransaction>(account, client_.sharedSession(),
                                                        client_.xmlParser()),
        "onGetAccount", &ShareFlow::onGetAccount);
  }

  void onGetAccount(KLMivlakGetAccountTransaction& call) {
    std::shared_ptr<KLAccount> account = call.account();
    account->accountID = album_ ? album_->accountID : ownerID_;
    run(std::make_shared<KLMivlakGetProfileTransaction>(account, client_.sharedSession(),
                                                        client_.xmlParser()),
        "onGetProfile", &ShareFlow::onGetProfile);
  }

  void onGetProfile(KLMivlakGetProfileTransaction& call) {
    std::shared_ptr<KLMivlakSendMessageTransaction> message;
    if (album_) {
      message = std::make_shared<KLMivlakSendMessageTransaction>(
          request_.recipients, call.account(), album_, client_.sharedSession(), client_.xmlParser());
    } else {
      auto asset = std::make_shared<KLAsset>(std::nullopt, *request_.assetID);
      asset->accountID = ownerID_;
      message = std::make_shared<KLMivlakSendMessageTransaction>(
          request_.recipients, call.account(), asset, client_.sharedSession(), client_.xmlParser());
    }
    if (request_.message) message->setMessage(*request_.message);
    run(message, "onSendMessage", &ShareFlow::onSendMessage);
  }

  void onSendMessage(KLMivlakSendMessageTransaction&) {
    shared_ = true;
    client_.finish();
  }

  ServiceClient& client_;
  ShareRequest request_;
  std::string ownerID_;
  std::shared_ptr<KLAlbum> album_;
  bool shared_ = false;
};

}  // namespace

int runShare(base::ArgsParser& parser, const std::vector<std::string>& args) {
  ShareRequest request;
  if (std::optional<int> status = parseShareArguments(parser, args, request)) return *status;

  ServiceClient client;
  KLMivlakSession& session = client.session();
  if (!session.hasRememberedCredentials()) {
    printError(localized("SignInNeeded"));
    return kExitFailure;
  }
  const bool albumShare = request.albumID.has_value();
  auto share = [&] {
    ShareFlow flow(client, request);
    session.requestAccountInfoWithTarget(
        KLMivlakSession::Listener(&flow, "onLoginInfo", [&](KLMivlakSession& s) { flow.start(s); }));
    client.run();
    session.cancelRequestForAccountInfo(&flow);
    if (!flow.shared()) session.cancelTransactionsForTarget(&flow);
    return flow.shared();
  };
  // From the stored ticket when there is one; a ticket the service refuses costs one sign-in. (The
  // first call that carries it is refused: nothing has been sent yet.)
  client.adoptStoredTicket();
  bool shared = share();
  if (!shared && client.retryReason() == ServiceClient::Retry::TicketRefused) {
    client.forgetRefusedTicket();
    shared = share();
  }
  if (!shared) {
    session.userCanceledLogin();
    printError(client.failure().value_or(localized("NetworkFailedMessage")));
    return kExitFailure;
  }
  std::printf("%s\n", localized(albumShare ? "AlbumShared" : "AssetShared").c_str());
  return kExitSuccess;
}

}  // namespace klmobile
