// What a memory-cache hit costs the main thread, recency bookkeeping included, as a scrolling grid
// asks for it: each main-loop turn looks up 20 thumbnails (64 x 64 JPEG) among N cached ones, then
// the loop runs what the turn left for it (the index writes the caches schedule). Both halves are
// timed in wall time on the main thread, beside a baseline timed in the same iterations.
//
//   BM_MemoryCacheHitsPerTurnOverDecoding  ours: 20 imageForAsset() hits and the loop's pending work;
//                                          baseline: decoding the same 20 pictures' bytes (copies
//                                          of them, as many as the cache holds). Read
//                                          "touch_us_per_hit": what a hit costs beyond decoding its
//                                          picture (the target is at most 5 microseconds)
//   BM_MemoryCacheTouchOverUnorderedMap    ours: 20 touchImageForAsset() (lookup and recency, no
//                                          decoding) and the loop's pending work; baseline: 20
//                                          lookups in a std::unordered_map of the same keys
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Classes/store/KLMemoryCache.h"
#include "Platform/base/RunLoop.h"
#include "Platform/gfx/Codecs.h"
#include "Platform/gfx/Image.h"

namespace {

constexpr int kHitsPerTurn = 20;
constexpr int kTurnsPerIteration = 50;
constexpr uint64_t kRoomForEveryPicture = 256ull << 20;

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A 64 x 64 JPEG thumbnail.
base::Data thumbnail() {
  constexpr int kSide = 64;
  auto pixels = std::make_unique<uint8_t[]>(size_t{kSide} * kSide * 4);
  for (int i = 0; i < kSide * kSide; ++i) {
    pixels[i * 4] = 255;
    pixels[i * 4 + 1] = pixels[i * 4 + 2] = pixels[i * 4 + 3] = static_cast<uint8_t>(i * 7);
  }
  auto image =
      gfx::Image::create(std::move(pixels), {kSide, kSide, size_t{kSide} * 4, gfx::PixelFormat::Argb32},
                         gfx::Orientation::Up, true);
  return *gfx::encodeJpeg(*image, 0.8f);
}

struct ScratchFolder {
  ScratchFolder() {
    char pattern[] = "/tmp/klmobile-bench-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

// A memory cache holding `count` thumbnails of account "42", and the order the turns ask for them.
struct CachedThumbnails {
  explicit CachedThumbnails(int count)
      : cache(std::make_unique<KLDiskCache>(folder.path + "/Cache"), kRoomForEveryPicture) {
    base::Data picture = thumbnail();
    for (int i = 0; i < count; ++i) {
      ids.push_back(std::to_string(1000000 + i));
      cache.setImage(picture, 64, "Mon, 07 Dec 2026 10:00:00 GMT", ids.back(), "42");
      copies.push_back(picture);
    }
    cache.flush();
    std::mt19937 random(7);
    for (int i = 0; i < kHitsPerTurn * kTurnsPerIteration; ++i) order.push_back(random() % ids.size());
  }

  ScratchFolder folder;
  KLMemoryCache cache;
  std::vector<std::string> ids;
  std::vector<base::Data> copies;  // each picture's bytes once more, for the baseline to decode
  std::vector<size_t> order;
};

void BM_MemoryCacheHitsPerTurnOverDecoding(benchmark::State& state) {
  CachedThumbnails cached(static_cast<int>(state.range(0)));
  base::RunLoop& loop = base::RunLoop::main();
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double start = wallSeconds();
    for (size_t index : cached.order) {
      auto image = gfx::decodeImage(cached.copies[index]);
      benchmark::DoNotOptimize(image);
    }
    double middle = wallSeconds();
    for (int turn = 0; turn < kTurnsPerIteration; ++turn) {
      for (int hit = 0; hit < kHitsPerTurn; ++hit) {
        KLMemoryCache::Lookup found =
            cached.cache.imageForAsset(cached.ids[cached.order[turn * kHitsPerTurn + hit]], "42");
        benchmark::DoNotOptimize(found);
      }
      loop.runPending();
    }
    double end = wallSeconds();
    baseline += middle - start;
    ours += end - middle;
  }
  const double hits = static_cast<double>(state.iterations()) * kHitsPerTurn * kTurnsPerIteration;
  state.counters["ratio"] = ours / baseline;
  state.counters["us_per_hit"] = ours * 1e6 / hits;
  state.counters["touch_us_per_hit"] = (ours - baseline) * 1e6 / hits;
}

void BM_MemoryCacheTouchOverUnorderedMap(benchmark::State& state) {
  CachedThumbnails cached(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, int> plain;
  for (size_t i = 0; i < cached.ids.size(); ++i) plain.emplace(cached.ids[i], static_cast<int>(i));
  base::RunLoop& loop = base::RunLoop::main();
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    double start = wallSeconds();
    int64_t sum = 0;
    for (size_t index : cached.order) sum += plain.find(cached.ids[index])->second;
    benchmark::DoNotOptimize(sum);
    double middle = wallSeconds();
    for (int turn = 0; turn < kTurnsPerIteration; ++turn) {
      for (int hit = 0; hit < kHitsPerTurn; ++hit)
        benchmark::DoNotOptimize(
            cached.cache.touchImageForAsset(cached.ids[cached.order[turn * kHitsPerTurn + hit]], "42"));
      loop.runPending();
    }
    double end = wallSeconds();
    baseline += middle - start;
    ours += end - middle;
  }
  const double hits = static_cast<double>(state.iterations()) * kHitsPerTurn * kTurnsPerIteration;
  state.counters["ratio"] = ours / baseline;
  state.counters["us_per_hit"] = ours * 1e6 / hits;
}

}  // namespace

BENCHMARK(BM_MemoryCacheHitsPerTurnOverDecoding)->Arg(300)->Arg(2300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCacheTouchOverUnorderedMap)->Arg(300)->Arg(2300)->Unit(benchmark::kMillisecond);
