#include "apps/klmobile/ShareCommand.h"

#include <cstdio>
#include <map>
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

int usageError(const std::string& problem) {
  printError(problem + " (klmobile share --help)");
  return kExitUsage;
}

// "--name VALUE" or "--name=VALUE" for each of the four options; nullopt after a usage error.
std::optional<ShareRequest> parseShareArguments(const std::vector<std::string>& args, int* status) {
  std::map<std::string, std::string> values;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name != "--album" && name != "--asset" && name != "--to" && name != "--message") {
      *status = usageError("unexpected argument '" + args[i] + "'");
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        *status = usageError("the option " + name + " needs a value");
        return std::nullopt;
      }
      value = args[++i];
    }
    if (values.count(name)) {
      *status = usageError("the option " + name + " is given twice");
      return std::nullopt;
    }
    values[name] = *value;
  }

  ShareRequest request;
  auto value = [&](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  };
  request.albumID = value("--album");
  request.assetID = value("--asset");
  if (request.albumID.has_value() == request.assetID.has_value()) {
    *status = usageError("give either --album ID or --asset ID");
    return std::nullopt;
  }
  const std::string& id = request.albumID ? *request.albumID : *request.assetID;
  if (id.empty() || id.find_first_of("/?#&% \t\r\n") != std::string::npos) {
    *status = usageError(std::string(request.albumID ? "--album" : "--asset") + " needs an id");
    return std::nullopt;
  }
  request.recipients = KLShareRecipientsFromText(value("--to").value_or(""));
  if (request.recipients.empty()) {
    *status = usageError("--to needs at least one e-mail address");
    return std::nullopt;
  }
  if (std::vector<std::string> invalid = KLShareInvalidRecipients(request.recipients); !invalid.empty()) {
    std::string list;
    for (const std::string& address : invalid) list += (list.empty() ? "" : ",") + address;
    *status = usageError(localized("InvalidRecipients") + ": " + localized("InvalidEmails") + list);
    return std::nullopt;
  }
  request.message = value("--message");
  return request;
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

int runShare(const std::vector<std::string>& args) {
  int status = kExitSuccess;
  std::optional<ShareRequest> request = parseShareArguments(args, &status);
  if (!request) return status;

  ServiceClient client;
  KLMivlakSession& session = client.session();
  if (!session.hasRememberedCredentials()) {
    printError(localized("SignInNeeded"));
    return kExitFailure;
  }
  const bool albumShare = request->albumID.has_value();
  ShareFlow flow(client, std::move(*request));
  session.requestAccountInfoWithTarget(
      KLMivlakSession::Listener(&flow, "onLoginInfo", [&](KLMivlakSession& s) { flow.start(s); }));
  client.run();

  if (!flow.shared()) {
    session.cancelTransactionsForTarget(&flow);
    session.userCanceledLogin();
    printError(client.failure().value_or(localized("NetworkFailedMessage")));
    return kExitFailure;
  }
  std::printf("%s\n", localized(albumShare ? "AlbumShared" : "AssetShared").c_str());
  return kExitSuccess;
}

}  // namespace klmobile
