#include "apps/klmobile/ContentCommands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Classes/service/KLMivlakGetAlbumsTransaction.h"
#include "Classes/service/KLMivlakGetThumbnailTransaction.h"
#include "Classes/service/KLMivlakListAssetsTransaction.h"
#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/ServiceClient.h"

namespace klmobile {

namespace {

// Photos asked for per page when listing.
constexpr int32_t kPhotoPageSize = 100;
// Pages followed at most, whatever the service promises.
constexpr int32_t kMaximumPages = 100000;

// Ids go into the request's path as they are, so only plain ones are taken.
bool isPlainID(const std::string& id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
}

// Text from the service as it may be shown on a terminal: control characters become spaces.
std::string printable(const std::optional<std::string>& text) {
  std::string out = text.value_or("");
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// Fails the client with a line saying why the call did not succeed; true when it did. An error the
// service reported has been told already through the session's delegate.
bool succeeded(ServiceClient& client, KLMivlakTransaction& call) {
  if (call.success()) return true;
  if (call.error())
    client.fail(ServiceClient::messageForNetworkError(call.error()));
  else if (auto code = call.apiError())
    client.fail(ServiceClient::messageForAPIError(*code, call.apiErrorDescription().value_or("")));
  else
    client.fail(base::localized("UnexpectedAnswer"));
  return false;
}

// Signs in with the remembered credentials, calls start with the account id, and runs the main loop
// until the command finishes or fails. True when the work completed; otherwise the failure has been
// printed.
bool runSignedIn(ServiceClient& client, const std::function<void(const std::string& accountID)>& start,
                 const bool& completed) {
  KLMivlakSession& session = client.session();
  if (!session.hasRememberedCredentials()) {
    printError(base::localized("SignInNeeded"));
    return false;
  }
  session.requestAccountInfoWithTarget(
      KLMivlakSession::Listener(&client, "onLoginInfo", [&](KLMivlakSession& s) {
        if (s.isLoggedIn() && s.accountID()) start(*s.accountID());
      }));
  client.run();
  if (completed && !client.failure()) return true;
  // Calls still queued are failed, so that none is left holding the session.
  session.userCanceledLogin();
  printError(client.failure().value_or(base::localized("NetworkFailedMessage")));
  return false;
}

std::string photoCount(int32_t count) { return std::to_string(count) + (count == 1 ? " photo" : " photos"); }

void printAlbum(const KLAlbum& album, bool nested) {
  std::string details = photoCount(album.assetCount);
  if (album.albumType == KLAlbum::Type::AlbumGroup) details = "album group, " + details;
  if (!album.isSharable()) details += ", private";
  std::printf("%s%s  %s  (%s)\n", nested ? "  " : "", album.albumID ? printable(album.albumID).c_str() : "-",
              printable(album.title).c_str(), details.c_str());
}

// Groups and albums in title order, each album of a group listed, indented, under its group. An
// album whose parent is not a group of the list stands at the top level.
void printAlbumTree(std::vector<std::shared_ptr<KLAlbum>> albums) {
  std::stable_sort(albums.begin(), albums.end(),
                   [](const auto& a, const auto& b) { return KLAlbumCompareTitle(*a, *b) < 0; });
  std::set<std::string> groupIDs;
  for (const auto& album : albums)
    if (album->albumType == KLAlbum::Type::AlbumGroup && album->albumID) groupIDs.insert(*album->albumID);
  auto isNested = [&](const KLAlbum& album) {
    return album.albumType != KLAlbum::Type::AlbumGroup && album.parentID && groupIDs.count(*album.parentID);
  };
  for (const auto& album : albums) {
    if (isNested(*album)) continue;
    printAlbum(*album, false);
    if (album->albumType != KLAlbum::Type::AlbumGroup || !album->albumID) continue;
    for (const auto& member : albums)
      if (isNested(*member) && member->parentID == album->albumID) printAlbum(*member, true);
  }
}

void printAssets(const std::vector<std::shared_ptr<KLAsset>>& assets) {
  for (const auto& asset : assets) {
    std::string caption = printable(asset->caption);
    std::printf("%s%s%s\n", asset->assetID ? printable(asset->assetID).c_str() : "-",
                caption.empty() ? "" : "  ", caption.c_str());
  }
}

}  // namespace

int runAlbums(base::ArgsParser& parser, const std::vector<std::string>& args) {
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  ServiceClient client;
  bool completed = false;
  std::vector<std::shared_ptr<KLAlbum>> albums;
  std::set<std::string> seen;
  std::function<void(std::shared_ptr<KLMivlakGetAlbumsTransaction>)> fetchPage;
  fetchPage = [&](std::shared_ptr<KLMivlakGetAlbumsTransaction> call) {
    int32_t asked = call->pageNumber();
    call->setTarget(&client, "onGetAlbums", [&, asked](KLMivlakTransaction& t) {
      if (!succeeded(client, t)) return;
      auto& page = static_cast<KLMivlakGetAlbumsTransaction&>(t);
      // A list that changes between pages may show an album twice.
      for (const auto& album : page.albums())
        if (!album->albumID || seen.insert(*album->albumID).second) albums.push_back(album);
      // Only a page that was served as asked, and not empty, leads on: a confused answer cannot keep
      // the command asking forever.
      if (page.hasMorePages() && page.pageNumber() == asked && !page.albums().empty() &&
          asked < kMaximumPages) {
        fetchPage(page.createNextPageTransaction());
        return;
      }
      completed = true;
      client.finish();
    });
    call->schedule();
  };
  bool done = runSignedIn(
      client,
      [&](const std::string& accountID) {
        fetchPage(std::make_shared<KLMivlakGetAlbumsTransaction>(accountID, client.sharedSession(),
                                                                 client.xmlParser()));
      },
      completed);
  if (!done) return kExitFailure;
  printAlbumTree(albums);
  return kExitSuccess;
}

int runPhotos(base::ArgsParser& parser, const std::vector<std::string>& args) {
  std::optional<std::string> albumID;
  parser.addPositional(albumID, "ALBUM_ID",
                       "the album (klmobile albums lists them); without it, every photo");
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  if (albumID && !isPlainID(*albumID)) return usageError(parser, "'" + *albumID + "' is not an album id");

  ServiceClient client;
  bool completed = false;
  std::vector<std::shared_ptr<KLAsset>> assets;
  std::function<void(const std::string&, int32_t)> fetchPage;
  // Pages follow one another until the total is reached or a page comes back empty.
  auto pageArrived = [&](const std::string& accountID, int32_t pageNumber,
                         const std::vector<std::shared_ptr<KLAsset>>& page, int32_t totalCount) {
    assets.insert(assets.end(), page.begin(), page.end());
    if (!page.empty() && static_cast<int64_t>(assets.size()) < totalCount && pageNumber < kMaximumPages) {
      fetchPage(accountID, pageNumber + 1);
      return;
    }
    completed = true;
    client.finish();
  };
  fetchPage = [&](const std::string& accountID, int32_t pageNumber) {
    std::shared_ptr<KLMivlakTransaction> call;
    if (albumID) {
      auto albumPage = std::make_shared<KLMivlakGetAlbumTransaction>(
          accountID, *albumID, client.sharedSession(), client.xmlParser());
      albumPage->setReturnType(KLMivlakGetAlbumTransaction::ReturnType::Assets);
      albumPage->setPageNumber(pageNumber);
      albumPage->setPageSize(kPhotoPageSize);
      call = albumPage;
    } else {
      auto list = std::make_shared<KLMivlakListAssetsTransaction>(accountID, client.sharedSession(),
                                                                  client.xmlParser());
      list->setFetchAllAssets(true);
      list->setPageNumber(pageNumber);
      list->setPageSize(kPhotoPageSize);
      call = list;
    }
    call->setTarget(&client, "onPhotos", [&, accountID, pageNumber](KLMivlakTransaction& t) {
      if (!succeeded(client, t)) return;
      if (auto* albumPage = dynamic_cast<KLMivlakGetAlbumTransaction*>(&t))
        pageArrived(accountID, pageNumber, albumPage->assets(), albumPage->totalCount());
      else if (auto* list = dynamic_cast<KLMivlakListAssetsTransaction*>(&t))
        pageArrived(accountID, pageNumber, list->assets(), list->totalCount());
    });
    call->schedule();
  };
  if (!runSignedIn(
          client, [&](const std::string& accountID) { fetchPage(accountID, 0); }, completed))
    return kExitFailure;
  printAssets(assets);
  return kExitSuccess;
}

int runGet(base::ArgsParser& parser, const std::vector<std::string>& args) {
  std::string assetID;
  std::optional<std::string> size;
  std::string output;
  parser.addPositional(assetID, "ASSET_ID", "the photo (klmobile photos lists them)");
  parser.addOption(size,
                   {.name = "size",
                    .valueName = "64|480|1024",
                    .help = "the longer side of the rendition",
                    .required = true},
                   base::args::oneOf({"64", "480", "1024"}, "--size must be 64, 480 or 1024"));
  addOutputOption(parser, output, "FILE", "the file to write (a JPEG picture)");
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  if (!isPlainID(assetID)) return usageError(parser, "'" + assetID + "' is not a photo id");

  ServiceClient client;
  bool completed = false;
  std::optional<base::Data> picture;
  bool done = runSignedIn(
      client,
      [&](const std::string& accountID) {
        auto call = std::make_shared<KLMivlakGetThumbnailTransaction>(
            accountID, assetID, client.sharedSession(), client.xmlParser());
        call->setSize(static_cast<uint32_t>(std::stoul(*size)));
        call->setTarget(&client, "onGetThumbnail", [&](KLMivlakTransaction& t) {
          if (!succeeded(client, t)) return;
          picture = static_cast<KLMivlakGetThumbnailTransaction&>(t).imageData();
          completed = true;
          client.finish();
        });
        call->schedule();
      },
      completed);
  if (!done) return kExitFailure;
  if (!base::files::writeAtomically(output, std::span<const uint8_t>(*picture), 0644,
                                    base::files::MissingFolders::Fail)) {
    printError("the file " + output + " could not be written: " + std::strerror(errno));
    return kExitFailure;
  }
  std::printf("%s  %s  %zu bytes\n", assetID.c_str(), output.c_str(), picture->size());
  return kExitSuccess;
}

}  // namespace klmobile
