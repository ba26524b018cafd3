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

#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "Platform/gfx/Codecs.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/CommandStores.h"
#include "apps/klmobile/ServiceClient.h"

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

// Text from the service as it may be shown on a terminal: control characters become spaces.
std::string printable(const std::optional<std::string>& text) {
  std::string out = text.value_or("");
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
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
  bool refresh = false;
  parser.addFlag(refresh, {.name = "refresh", .help = "ask the service even when the list is cached"});
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  ServiceClient client;
  std::optional<CommandAccount> account = signInForCommand(client);
  if (!account) return kExitFailure;
  CommandStores stores(client);
  KLAccountStore& accounts = stores.accounts();
  // A cached list is the answer; otherwise (or asked to refresh) every page is fetched through the
  // store, which replaces the cached list only with a whole new one.
  const bool fetchAnyway = refresh && !account->offline;
  std::optional<KLAlbums> albums =
      fetchAnyway ? std::nullopt : accounts.memoryCache().albumsForAccount(account->accountID);
  if (account->offline) {
    if (!albums) {
      printError(ServiceClient::messageForLoginStatus(KLMivlakLoginStatus::NetworkFailed, client.session()));
      return kExitFailure;
    }
    noteAnswerFromCache();
  } else if (!albums) {
    KLAlbums fetched;
    bool failed = false;
    KLAccountAlbumsCallback callback{
        base::TargetAction<const KLAlbums&, bool>(&client, "onGetAlbums",
                                                  [&](const KLAlbums& page, bool reset) {
                                                    if (reset) fetched.clear();
                                                    fetched.insert(fetched.end(), page.begin(), page.end());
                                                  }),
        [&] { failed = true; }};
    if (fetchAnyway)
      accounts.refreshAlbumsForAccount(account->accountID, std::move(callback));
    else
      accounts.requestAlbumsForAccount(account->accountID, std::move(callback));
    runUntilAnswered(client, stores, [&] { return failed || !accounts.hasPendingWork(); });
    accounts.cancelRequestForTarget(&client);
    if (failed || client.failure()) {
      printError(client.failure().value_or(base::localized("UnexpectedAnswer")));
      return kExitFailure;
    }
    albums = fetched;
  }
  // A list that changed between pages may hold an album twice.
  KLAlbums unique;
  std::set<std::string> seen;
  for (const auto& album : *albums)
    if (!album->albumID || seen.insert(*album->albumID).second) unique.push_back(album);
  printAlbumTree(unique);
  return kExitSuccess;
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
  std::optional<CommandAccount> account = signInForCommand(client);
  if (!account) return kExitFailure;
  CommandStores stores(client);
  KLAlbumStore& store = stores.albums();
  const std::string& accountID = account->accountID;

  // Without the service, the caches answer only when they hold the whole list: the first pages a
  // listing cut short left behind are not the album.
  if (account->offline) {
    std::optional<KLAssets> cached = store.cachedAssetsForAlbum(albumID, accountID);
    if (!cached) {
      printError(ServiceClient::messageForLoginStatus(KLMivlakLoginStatus::NetworkFailed, client.session()));
      return kExitFailure;
    }
    noteAnswerFromCache();
    printAssets(*cached);
    return kExitSuccess;
  }

  // Page after page, each from the cache when it is there, until the total is reached or a page
  // comes back empty.
  KLAssets assets;
  for (uint32_t page = 0; page < static_cast<uint32_t>(kMaximumPages); ++page) {
    // Asked to refresh, each page is fetched; the cached one stays until a good answer replaces it.
    std::optional<KLAssets> pageAssets =
        refresh ? std::nullopt : store.memoryCache().assetsForAlbum(albumID, accountID, page, true);
    if (!pageAssets) {
      bool arrived = false;
      store.refreshAssetsForAlbum(albumID, accountID, page,
                                  KLAlbumStore::PageAction(&client, "onPhotos",
                                                           [&](const KLAssets& got, int64_t) {
                                                             pageAssets = got;
                                                             arrived = true;
                                                           }),
                                  page);
      runUntilAnswered(client, stores, [&] { return arrived; });
      store.cancelRequestForTarget(&client);
      if (!arrived) {
        printError(client.failure().value_or(base::localized("UnexpectedAnswer")));
        return kExitFailure;
      }
    }
    assets.insert(assets.end(), pageAssets->begin(), pageAssets->end());
    if (KLAlbumStore::isWholeListing(assets.size(), pageAssets->size(),
                                     store.memoryCache().assetCountForAlbum(albumID, accountID)))
      break;
  }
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
  const auto wanted = static_cast<uint32_t>(std::stoul(*size));

  ServiceClient client;
  std::optional<CommandAccount> account = signInForCommand(client);
  if (!account) return kExitFailure;
  CommandStores stores(client);
  KLImageStore& store = stores.images();
  const std::string& accountID = account->accountID;

  gfx::ImageRef picture;
  bool answered = false;
  if (account->offline) {
    KLMemoryCache::Lookup cached = store.memoryCache().imageForAsset(assetID, accountID);
    if (cached.image && cached.size >= wanted)
      picture = cached.size == wanted ? cached.image : ResizeImage(cached.image, wanted);
    if (!picture) {
      printError(ServiceClient::messageForLoginStatus(KLMivlakLoginStatus::NetworkFailed, client.session()));
      return kExitFailure;
    }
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
    if (!picture) {
      printError(client.failure().value_or(base::localized("UnexpectedAnswer")));
      return kExitFailure;
    }
  }
  // The cached bytes when they are the rendition asked for; otherwise the picture encoded anew.
  base::Data bytes;
  if (auto data = store.memoryCache().imageDataForAsset(assetID, accountID); data && data->second == wanted)
    bytes = std::move(data->first);
  else if (auto jpeg = gfx::encodeJpeg(*picture, 0.9f))
    bytes = std::move(*jpeg);
  if (!base::files::writeAtomically(output, std::span<const uint8_t>(bytes), 0644,
                                    base::files::MissingFolders::Fail)) {
    printError("the file " + output + " could not be written: " + std::strerror(errno));
    return kExitFailure;
  }
  std::printf("%s  %s  %zu bytes\n", assetID.c_str(), output.c_str(), bytes.size());
  return kExitSuccess;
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
