// The caches' bookkeeping and reads, each beside a baseline timed in the same iterations on this
// thread's CPU clock (so the load of a shared machine weighs on both alike); read the "ratio" counters.
//
//   BM_LruLookupsAndTouchesOverUnorderedMap  100,000 lookups-and-touches of the LRU map every cache
//                                            keeps, against as many lookups in a std::unordered_map
//   BM_AccountFromDatabaseOverParsing        a 500-album account read from the cache database, against
//                                            building and reading the service's XML answer for it
//                                            (the parsing half of a fetch, without the network)
//   BM_AccountFromDatabaseOverDevserver      the same, against the account store fetching every page of
//                                            the album list from klmobile-devserver (started for the
//                                            run with its large seed) over HTTPS and parsing it; both
//                                            in wall time, medians (the target is a ratio under 0.2)
//   BM_FirstPageFromDatabase                 the first page of a 1,000-photo album read back from the
//                                            cache database into a fresh album cache (time per read;
//                                            the target is under 2 ms)
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLDocument.h"
#include "Classes/service/KLDocumentPaths.h"
#include "Classes/service/KLMivlakRecordReading.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/store/KLAccountCaches.h"
#include "Classes/store/KLAlbumCaches.h"
#include "Classes/store/KLLruMap.h"
#include "Classes/store/objects/KLAccountStore.h"
#include "Platform/base/FileKeyStore.h"
#include "Platform/base/Files.h"
#include "Platform/base/Preferences.h"
#include "Platform/base/RunLoop.h"
#include "tests/integration/DevServer.h"
#include "tests/support/TestSupport.h"

namespace {

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A scratch folder for one benchmark's database and index files.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/klmobile-bench-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Scratch() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

void BM_LruLookupsAndTouchesOverUnorderedMap(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  constexpr int kOperations = 100000;
  KLLruMap<int> lru;
  std::unordered_map<std::string, int> plain;
  std::vector<std::string> names;
  for (int i = 0; i < keys; ++i) {
    names.push_back("42/" + std::to_string(1000000 + i));
    lru.insertFront(names.back(), i);
    plain.emplace(names.back(), i);
  }
  std::mt19937 random(7);
  std::vector<const std::string*> order;
  for (int i = 0; i < kOperations; ++i) order.push_back(&names[random() % names.size()]);
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double start = threadSeconds();
    int64_t sum = 0;
    for (const std::string* key : order) sum += plain.find(*key)->second;
    benchmark::DoNotOptimize(sum);
    double middle = threadSeconds();
    for (const std::string* key : order) {
      sum += *lru.find(*key);
      lru.touch(*key);
    }
    benchmark::DoNotOptimize(sum);
    double end = threadSeconds();
    baseline += middle - start;
    ours += end - middle;
  }
  state.counters["ratio"] = ours / baseline;
  state.counters["ns_per_op"] = ours * 1e9 / (static_cast<double>(state.iterations()) * kOperations);
}

std::string albumListing(int albums) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<results status=\"ok\"><albums page_number=\"0\" "
      "page_size=\"" +
      std::to_string(albums) + "\" total_count=\"" + std::to_string(albums) + "\">\n";
  for (int i = 0; i < albums; ++i) {
    std::string id = std::to_string(100000 + i);
    xml +=
        "<album id=\"" + id + "\" href=\"https://api.example.com/v1.0/accounts/42/albums/" + id + ".xml\">";
    xml += "<title>Album " + id + "</title><type>album</type><acl_read>+public</acl_read>";
    xml += "<personal_domain>large</personal_domain><thumb_asset_id>" + std::to_string(900000 + i) +
           "</thumb_asset_id><assets total_count=\"" + std::to_string(i % 97) + "\"/></album>\n";
  }
  return xml + "</albums></results>\n";
}

KLAlbums parseAlbums(const std::string& xml) {
  auto result = KLDocument::build(xml);
  KLAlbums albums;
  for (KLDocumentObject node :
       KLDocumentPaths::objectAtPath("results/albums/@children", result.document.root())) {
    auto album = KLMivlakRecordReading::albumFromNode(node);
    album->accountID = "42";
    albums.push_back(std::move(album));
  }
  return albums;
}

void BM_AccountFromDatabaseOverParsing(benchmark::State& state) {
  Scratch scratch;
  const std::string xml = albumListing(500);
  auto database = std::make_shared<KLDatabase>(scratch.path + "/Cache.db");
  {
    KLAccountMemoryCache cache(database, scratch.path);
    cache.setAlbums(parseAlbums(xml), {}, "42");
    cache.flush();
  }
  KLAccountDiskCache disk(database, scratch.path);
  double fromCache = 0, parsing = 0;
  int64_t read = 0;
  for (auto _ : state) {
    double start = threadSeconds();
    KLAlbums parsed = parseAlbums(xml);
    double middle = threadSeconds();
    std::optional<KLAccountInfo> info = disk.accountInfoForAccount("42");
    double end = threadSeconds();
    read += info && info->albums ? static_cast<int64_t>(info->albums->size()) : 0;
    benchmark::DoNotOptimize(parsed);
    parsing += middle - start;
    fromCache += end - middle;
  }
  if (read != 500 * state.iterations()) state.SkipWithError("the cache did not hold the 500 albums");
  state.counters["ratio"] = fromCache / parsing;
  state.counters["cache_ms"] = fromCache * 1e3 / static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parsing * 1e3 / static_cast<double>(state.iterations());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A session signed in to the devserver as the large seed's account, with settings and a key store in
// folder.
struct DevServerClient {
  DevServerClient(const klt::DevServer& server, const std::string& folder)
      : caBundle("KLMOBILE_CA_BUNDLE", server.caFile().c_str()),
        noProxy("NO_PROXY", "127.0.0.1,localhost"),
        preferences(folder + "/Preferences.plist"),
        settings(preferences),
        keyStore(folder + "/keystore"),
        parser(std::make_shared<KLXmlParser>()) {
    parser->start();
    session = std::make_shared<KLMivlakSession>(server.address(), parser, settings, keyStore);
  }
  ~DevServerClient() {
    session->logout();
    session->cancelRequestForAccountInfo(this);
  }

  bool signIn() {
    bool told = false;
    session->notifyAccountInfoWithTarget(
        KLMivlakSession::Listener(this, "onLoginInfo", [&](KLMivlakSession&) { told = true; }));
    session->userGaveUsername("large@example.com", "demo1234", std::nullopt, false);
    base::RunLoop::main().runUntil([&] { return told; }, std::chrono::seconds(30));
    session->cancelRequestForAccountInfo(this);
    return told && session->isLoggedIn() && session->accountID();
  }

  klt::ScopedEnv caBundle, noProxy;
  base::Preferences preferences;
  KLSettings settings;
  base::FileKeyStore keyStore;
  std::shared_ptr<KLXmlParser> parser;
  std::shared_ptr<KLMivlakSession> session;
};

void BM_AccountFromDatabaseOverDevserver(benchmark::State& state) {
  const std::string devserver = KLMOBILE_DEVSERVER;
  if (::access(devserver.c_str(), X_OK) != 0) {
    state.SkipWithError(("klmobile-devserver not found at " + devserver).c_str());
    return;
  }
  Scratch scratch;
  std::unique_ptr<klt::DevServer> server;
  try {
    server = std::make_unique<klt::DevServer>(scratch.path + "/server",
                                              std::vector<std::string>{"--seed", "large"});
  } catch (const std::exception& error) {
    state.SkipWithError((std::string("the devserver did not start: ") + error.what()).c_str());
    return;
  }
  DevServerClient client(*server, scratch.path);
  if (!client.signIn()) {
    state.SkipWithError("could not sign in to the devserver as large@example.com");
    return;
  }
  const std::string accountID = *client.session->accountID();
  auto database = std::make_shared<KLDatabase>(scratch.path + "/Cache.db");
  const std::string cacheFolder = scratch.path + "/Cache";
  std::vector<double> fetchSeconds, cacheSeconds;
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  for (auto _ : state) {
    // (a) Every page fetched and parsed through the account store, nothing cached before.
    size_t fetched = 0;
    bool failed = false;
    {
      KLAccountStore store(client.session, client.parser, database, cacheFolder);
      store.clearAlbumsForAccount(accountID);
      Clock::time_point start = Clock::now();
      store.requestAlbumsForAccount(
          accountID, {base::TargetAction<const KLAlbums&, bool>(&fetched, "onGetAlbums",
                                                                [&](const KLAlbums& page, bool reset) {
                                                                  if (reset) fetched = 0;
                                                                  fetched += page.size();
                                                                }),
                      [&] { failed = true; }});
      base::RunLoop::main().runUntil([&] { return failed || !store.hasPendingWork(); },
                                     std::chrono::seconds(60));
      fetchSeconds.push_back(seconds(Clock::now() - start));
      store.cancelRequestForTarget(&fetched);
      store.memoryCache().flush();
    }
    if (failed || fetched != 500) {
      state.SkipWithError(("the devserver answered " + std::to_string(fetched) + " albums, not 500").c_str());
      return;
    }
    // (b) The same albums read back from the cache database into a fresh memory cache (making it, and
    // writing its index file when it goes, left out).
    KLAccountMemoryCache cache(database, cacheFolder);
    bool fromDatabase = false;
    Clock::time_point start = Clock::now();
    std::optional<KLAlbums> cached = cache.albumsForAccount(accountID, &fromDatabase);
    cacheSeconds.push_back(seconds(Clock::now() - start));
    if (!cached || cached->size() != 500 || !fromDatabase) {
      state.SkipWithError("the cache database did not hold the 500 albums");
      return;
    }
  }
  server->stop();
  state.counters["fetch_ms"] = median(fetchSeconds) * 1e3;
  state.counters["cache_ms"] = median(cacheSeconds) * 1e3;
  state.counters["ratio"] = median(cacheSeconds) / median(fetchSeconds);
}

void BM_FirstPageFromDatabase(benchmark::State& state) {
  Scratch scratch;
  auto database = std::make_shared<KLDatabase>(scratch.path + "/Cache.db");
  {
    KLAlbumMemoryCache cache(database, scratch.path, 1 << 30, 1 << 30);
    for (uint32_t page = 0; page < 50; ++page) {
      KLAssets assets;
      for (uint32_t k = 0; k < 20; ++k) {
        uint32_t n = page * 20 + k;
        auto asset =
            std::make_shared<KLAsset>("https://api.example.com/v1.0/accounts/42/assets/" + std::to_string(n),
                                      std::to_string(500000 + n));
        asset->accountID = "42";
        asset->caption = "Photo " + std::to_string(n);
        assets.push_back(asset);
      }
      cache.setAssets(assets, std::string("7"), "42", page, 1000);
    }
    cache.flush();
  }
  int64_t read = 0;
  // Each read goes to a fresh cache (nothing in memory); making the cache and writing its index
  // file when it goes are left out of the time.
  for (auto _ : state) {
    state.PauseTiming();
    {
      KLAlbumMemoryCache fresh(database, scratch.path);
      bool refresh = false;
      state.ResumeTiming();
      auto page = fresh.assetsForAlbum(std::string("7"), "42", 0, true, &refresh);
      state.PauseTiming();
      read += page && refresh ? static_cast<int64_t>(page->size()) : 0;
    }
    state.ResumeTiming();
  }
  if (read != 20 * state.iterations()) state.SkipWithError("the first page was not read back");
}

}  // namespace

BENCHMARK(BM_LruLookupsAndTouchesOverUnorderedMap)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountFromDatabaseOverParsing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountFromDatabaseOverDevserver)->Iterations(7)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPageFromDatabase)->Unit(benchmark::kMicrosecond);
