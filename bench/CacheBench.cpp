// The caches' bookkeeping and reads, each beside a baseline timed in the same iterations on this
// thread's CPU clock (so the load of a shared machine weighs on both alike); read the "ratio" counters.
//
//   BM_LruLookupsAndTouchesOverUnorderedMap  100,000 lookups-and-touches of the LRU map every cache
//                                            keeps, against as many lookups in a std::unordered_map
//   BM_AccountFromDatabaseOverParsing        a 500-album account read from the cache database, against
//                                            building and reading the service's XML answer for it
//                                            (the parsing half of a fetch, without the network)
//   BM_FirstPageFromDatabase                 the first page of a 1,000-photo album read back from the
//                                            cache database into a fresh album cache (time per read;
//                                            the target is under 2 ms)
#include <benchmark/benchmark.h>
#include <time.h>

#include <random>
#include <string>
#include <unordered_map>

#include "Classes/service/KLDocument.h"
#include "Classes/service/KLDocumentPaths.h"
#include "Classes/service/KLMivlakRecordReading.h"
#include "Classes/store/KLAccountCaches.h"
#include "Classes/store/KLAlbumCaches.h"
#include "Classes/store/KLLruMap.h"
#include "Platform/base/Files.h"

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
BENCHMARK(BM_FirstPageFromDatabase)->Unit(benchmark::kMicrosecond);
