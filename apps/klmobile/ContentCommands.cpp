#include "apps/klmobile/ContentCommands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "Classes/core/KLSettings.h"
#include "Classes/imaging/KLGraphics.h"
#include "Classes/service/KLMivlakGetThumbnailTransaction.h"
#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TerminalText.h"
#include "Platform/gfx/Codecs.h"
#include "apps/klmobile/AnswerTimes.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/CommandStores.h"
#include "apps/klmobile/ServiceClient.h"
#include "apps/klmobile/StoredTicket.h"

namespace klmobile {

namespace {

// Pages followed at most, whatever the service promises.
constexpr int32_t kMaximumPages = 100000;

// Ids go into the request's path as they are, so only plain ones are taken.
bool isPlainID(const std::string& id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
}

// Text from the service as it may be shown on a terminal.
std::string printable(const std::optional<std::string>& text) {
  return base::terminalText(text.value_or(""));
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

namespace {

// How an album or photo list is answered: from the caches when they hold it and it is young enough
// (or the service cannot be reached), else from the service. fetchedAt: when it was last fetched.
struct ListAnswer {
  std::string key;
  std::optional<int64_t> fetchedAt;
  int64_t now = 0;
  bool ask = false;  // go to the service, whatever the caches hold
};

ListAnswer planListAnswer(std::string key, bool refresh) {
  ListAnswer plan{std::move(key), std::nullopt, secondsNow(), refresh};
  plan.fetchedAt = answerFetchedAt(plan.key);
  if (isAnswerStale(plan.fetchedAt, plan.now, KLSettings::sharedSettings().listCacheMinutes()))
    plan.ask = true;
  return plan;
}

std::optional<int64_t> ageOf(const ListAnswer& plan) {
  if (!plan.fetchedAt || *plan.fetchedAt > plan.now) return std::nullopt;
  return plan.now - *plan.fetchedAt;
}

int failOffline(ServiceClient& client) {
  printError(ServiceClient::messageForLoginStatus(KLMivlakLoginStatus::NetworkFailed, client.session()));
  return kExitFailure;
}

int answerAlbums(ServiceClient& client, const CommandAccount& account, bool refresh) {
  CommandStores stores(client);
  KLAccountStore& accounts = stores.accounts();
  ListAnswer plan = planListAnswer(albumsAnswerKey(account.accountID), refresh);

  std::optional<KLAlbums> albums;
  if (account.offline) {
    albums = accounts.memoryCache().albumsForAccount(account.accountID);
    if (!albums) return failOffline(client);
    noteAnswerFromCache(ageOf(plan));
  } else {
    if (!plan.ask) albums = accounts.memoryCache().albumsForAccount(account.accountID);
    if (albums) {
      noteCachedAnswer(*ageOf(plan));
    } else {
      // Every page through the store, which replaces the cached list only once the last page has
      // arrived (a list read back from the database is fetched again by the store itself).
      KLAlbums fetched;
      bool failed = false;
      KLAccountAlbumsCallback callback{
          base::TargetAction<const KLAlbums&, bool>(&client, "onGetAlbums",
                                                    [&](const KLAlbums& page, bool reset) {
                                                      if (reset) fetched.clear();
                                                      fetched.insert(fetched.end(), page.begin(), page.end());
                                                    }),
          [&] { failed = true; }};
      // Asked afresh, the service is asked even for a cached list, which stays until a whole new
      // listing replaces it.
      std::optional<KLAlbums> cached;
      if (plan.ask)
        accounts.refreshAlbumsForAccount(account.accountID, std::move(callback));
      else
        cached = accounts.requestAlbumsForAccount(account.accountID, std::move(callback));
      const bool fetching = accounts.hasPendingWork();
      if (fetching) runUntilAnswered(client, stores, [&] { return failed || !accounts.hasPendingWork(); });
      accounts.cancelRequestForTarget(&client);
      if (failed || client.failure() || (!fetching && !cached))
        return reportFailure(client, base::localized("UnexpectedAnswer"));
      albums = fetching ? fetched : *cached;
      if (fetching) rememberAnswerFetched(plan.key, plan.now);
    }
  }
  // A list that changed between pages may hold an album twice.
  KLAlbums unique;
  std::set<std::string> seen;
  for (const auto& album : *albums)
    if (!album->albumID || seen.insert(*album->albumID).second) unique.push_back(album);
  printAlbumTree(unique);
  return kExitSuccess;
}

int answerPhotos(ServiceClient& client, const CommandAccount& account,
                 const std::optional<std::string>& albumID, bool refresh) {
  CommandStores stores(client);
  KLAlbumStore& store = stores.albums();
  const std::string& accountID = account.accountID;
  ListAnswer plan = planListAnswer(photosAnswerKey(accountID, albumID), refresh);

  // Without the service, the caches answer only when they hold the whole list: the first pages a
  // listing cut short left behind are not the album.
  if (account.offline) {
    std::optional<KLAssets> cached = store.cachedAssetsForAlbum(albumID, accountID);
    if (!cached) return failOffline(client);
    noteAnswerFromCache(ageOf(plan));
    printAssets(*cached);
    return kExitSuccess;
  }

  // Young enough and whole in the caches: that is the answer.
  if (!plan.ask) {
    if (std::optional<KLAssets> cached = store.cachedAssetsForAlbum(albumID, accountID)) {
      noteCachedAnswer(*ageOf(plan));
      printAssets(*cached);
      return kExitSuccess;
    }
  }

  // Page after page from the service, until the total is reached or a page comes back empty. The
  // store keeps each cached page until its fresh one has arrived.
  KLAssets assets;
  for (uint32_t page = 0; page < static_cast<uint32_t>(kMaximumPages); ++page) {
    std::optional<KLAssets> pageAssets;
    bool arrived = false;
    KLAlbumStore::PageAction action(&client, "onPhotos", [&](const KLAssets& got, int64_t) {
      pageAssets = got;
      arrived = true;
    });
    // Asked afresh, each page is fetched; the cached one stays until a good answer replaces it.
    std::optional<KLAssets> cached;
    if (plan.ask)
      store.refreshAssetsForAlbum(albumID, accountID, page, std::move(action), page);
    else
      cached = store.requestAssetsForAlbum(albumID, accountID, page, std::move(action), page);
    const bool fetching = store.hasPendingWork();
    if (fetching) runUntilAnswered(client, stores, [&] { return arrived; });
    store.cancelRequestForTarget(&client);
    if (!fetching) pageAssets = cached;  // in memory already: nothing was asked
    if (!pageAssets || client.failure()) return reportFailure(client, base::localized("UnexpectedAnswer"));
    assets.insert(assets.end(), pageAssets->begin(), pageAssets->end());
    if (KLAlbumStore::isWholeListing(assets.size(), pageAssets->size(),
                                     store.memoryCache().assetCountForAlbum(albumID, accountID)))
      break;
  }
  rememberAnswerFetched(plan.key, plan.now);
  printAssets(assets);
  return kExitSuccess;
}

// The rendition the service makes at a size the stores do not keep (they know 64 and 480): its own
// bytes, fetched now.
std::optional<base::Data> fetchRendition(ServiceClient& client, const std::string& accountID,
                                         const std::string& assetID, uint32_t size) {
  auto call = std::make_shared<KLMivlakGetThumbnailTransaction>(accountID, assetID, client.sharedSession(),
                                                                client.xmlParser());
  call->setSize(size);
  std::optional<base::Data> bytes;
  bool done = false;
  call->setTarget(&client, "onRendition", [&](KLMivlakTransaction& finished) {
    auto& rendition = static_cast<KLMivlakGetThumbnailTransaction&>(finished);
    if (rendition.success() && rendition.imageData()) bytes = *rendition.imageData();
    done = true;
  });
  std::weak_ptr<KLMivlakGetThumbnailTransaction> pending = call;
  call->schedule();
  call.reset();
  base::RunLoop::main().runUntil([&] { return done || client.failure().has_value(); },
                                 std::chrono::minutes(30));
  // Not answered (a failure elsewhere ended the wait): it must not call back into this frame.
  if (auto running = pending.lock()) running->clearTarget();
  client.session().cancelTransactionsForTarget(&client);
  if (client.failure()) return std::nullopt;
  return bytes;
}

int writeRendition(const std::string& assetID, const std::string& output, const base::Data& bytes) {
  if (!base::files::writeAtomically(output, std::span<const uint8_t>(bytes), 0644,
                                    base::files::MissingFolders::Fail)) {
    printError("the file " + output + " could not be written: " + std::strerror(errno));
    return kExitFailure;
  }
  std::printf("%s  %s  %zu bytes\n", assetID.c_str(), output.c_str(), bytes.size());
  return kExitSuccess;
}

int answerGet(ServiceClient& client, const CommandAccount& account, const std::string& assetID,
              uint32_t wanted, const std::string& output) {
  CommandStores stores(client);
  KLImageStore& store = stores.images();
  const std::string& accountID = account.accountID;

  if (!account.offline && wanted > KLImageStoreStandardLargeSize) {
    std::optional<base::Data> bytes = fetchRendition(client, accountID, assetID, wanted);
    if (!bytes) return reportFailure(client, base::localized("UnexpectedAnswer"));
    return writeRendition(assetID, output, *bytes);
  }

  gfx::ImageRef picture;
  bool answered = false;
  if (account.offline) {
    KLMemoryCache::Lookup cached = store.memoryCache().imageForAsset(assetID, accountID);
    if (cached.image && cached.size >= wanted)
      picture = cached.size == wanted ? cached.image : ResizeImage(cached.image, wanted);
    if (!picture) return failOffline(client);
    noteAnswerFromCache();
  } else {
    // The cached picture at once (revalidated when it came from disk, a newer one replacing it), or
    // the fetched one.
    KLImageStore::Action action(&client, "onImage", [&](gfx::ImageRef image, int64_t) {
      if (image) picture = std::move(image);
      answered = true;
    });
    uint32_t cachedSize = 0;
    gfx::ImageRef cached =
        store.requestImageWithAssetID(assetID, accountID, wanted, action, 0, false, 2, &cachedSize);
    if (cached && cachedSize == wanted) {
      picture = cached;
      answered = true;
    }
    runUntilAnswered(client, stores, [&] { return answered && !store.hasPendingWork(); });
    store.cancelRequestForTarget(&client);
    if (!picture || !answerStands(client)) return reportFailure(client, base::localized("UnexpectedAnswer"));
  }
  // The cached bytes when they are the rendition asked for; otherwise the picture encoded anew.
  base::Data bytes;
  if (auto data = store.memoryCache().imageDataForAsset(assetID, accountID); data && data->second == wanted)
    bytes = std::move(data->first);
  else if (auto jpeg = gfx::encodeJpeg(*picture, 0.9f))
    bytes = std::move(*jpeg);
  return writeRendition(assetID, output, bytes);
}

}  // namespace

int runAlbums(base::ArgsParser& parser, const std::vector<std::string>& args) {
  bool refresh = false;
  parser.addFlag(refresh, {.name = "refresh", .help = "ask the service even when the list is cached"});
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  ServiceClient client;
  return runSignedIn(client,
                     [&](const CommandAccount& account) { return answerAlbums(client, account, refresh); });
}

int runPhotos(base::ArgsParser& parser, const std::vector<std::string>& args) {
  std::optional<std::string> albumID;
  bool refresh = false;
  parser.addPositional(albumID, "ALBUM_ID",
                       "the album (klmobile albums lists them); without it, every photo");
  parser.addFlag(refresh, {.name = "refresh", .help = "ask the service even when the photos are cached"});
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  if (albumID && !isPlainID(*albumID)) return usageError(parser, "'" + *albumID + "' is not an album id");
  ServiceClient client;
  return runSignedIn(
      client, [&](const CommandAccount& account) { return answerPhotos(client, account, albumID, refresh); });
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
  const auto wanted = static_cast<uint32_t>(std::stoul(*size));
  ServiceClient client;
  return runSignedIn(client, [&](const CommandAccount& account) {
    return answerGet(client, account, assetID, wanted, output);
  });
}

namespace {

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024 * 1024));
  return text;
}

}  // namespace

int runCache(base::ArgsParser& parser, const std::vector<std::string>& args) {
  bool clear = false;
  parser.addFlag(clear, {.name = "clear", .help = "empty every cache (what signing out does)"});
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  ServiceClient client;
  CommandStores stores(client);
  if (clear) {
    stores.images().clear();
    stores.albums().clear();
    stores.accounts().clear();
    forgetRememberedAccounts();
    forgetAnswerTimes();
    std::printf("%s\n", base::localized("CacheCleared").c_str());
    return kExitSuccess;
  }
  KLMemoryCache& pictures = stores.images().memoryCache();
  KLAlbumDiskCache& pages = stores.albums().memoryCache().diskCache();
  KLAccountDiskCache& accounts = stores.accounts().memoryCache().diskCache();
  std::printf("pictures  %zu  %s MiB of %s MiB  %s\n", pictures.diskCache().count(),
              megabytes(pictures.diskCache().size()).c_str(),
              megabytes(pictures.diskCache().capacity()).c_str(), pictures.diskCache().cacheFolder().c_str());
  std::printf("album pages  %zu  %s MiB of %s MiB\n", pages.count(), megabytes(pages.size()).c_str(),
              megabytes(KLAlbumDiskCacheCapacity).c_str());
  std::printf("accounts  %zu  %s MiB of %s MiB\n", accounts.count(), megabytes(accounts.size()).c_str(),
              megabytes(KLAccountDiskCacheCapacity).c_str());
  std::printf("database  %s\n", CommandStores::databasePath().c_str());
  return kExitSuccess;
}

}  // namespace klmobile
