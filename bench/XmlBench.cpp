// Building the document tree of an album listing and reading it the way the album-list call does,
// against expat tokenizing the same bytes with empty handlers (the baseline).
//
// BM_TreeAndQueriesOverRawParse is the one to read for the ratio: every iteration times one raw
// parse and one tree with its queries back to back on this thread's CPU clock, so that the load of
// a shared machine weighs on both alike. Its counters are shares of the raw parse: "ratio" for the
// whole, "build", "queries" and "destroy" for its parts.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "Classes/service/KLDocument.h"
#include "Classes/service/KLDocumentPaths.h"
#include "Platform/xml/XmlParser.h"

namespace {

std::string albumListing(int albums) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<results status=\"ok\">\n";
  xml += "  <albums page_number=\"0\" page_size=\"" + std::to_string(albums) + "\" total_count=\"" +
         std::to_string(albums) + "\">\n";
  for (int i = 0; i < albums; ++i) {
    std::string id = std::to_string(100000 + i);
    xml += "    <album id=\"" + id + "\" href=\"https://api.example.com/v1.0/accounts/42/albums/" + id +
           ".xml\">\n";
    xml += "      <title>Summer holidays &amp; trips " + id + "</title>\n";
    xml += "      <type>album</type>\n";
    xml += "      <acl_read>+public</acl_read>\n";
    xml += "      <personal_domain>demo</personal_domain>\n";
    xml += "      <parent_id></parent_id>\n";
    xml += "      <thumb_asset_id>" + std::to_string(900000 + i) + "</thumb_asset_id>\n";
    xml += "      <assets total_count=\"" + std::to_string(i % 97) + "\"/>\n";
    xml += "    </album>\n";
  }
  return xml + "  </albums>\n</results>\n";
}

void ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void ignoreEnd(void*, const XML_Char*) {}
void ignoreText(void*, const XML_Char*, int) {}

void rawParse(const std::string& xml) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
  XML_SetCharacterDataHandler(parser, ignoreText);
  auto status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  benchmark::DoNotOptimize(status);
  XML_ParserFree(parser);
}

// Every path query the album-list call makes.
void readAlbumList(KLDocumentObject root) {
  using namespace KLDocumentPaths;
  int64_t sum = 0;
  for (KLDocumentObject album : objectAtPath("results/albums/@children", root)) {
    benchmark::DoNotOptimize(objectAtPath("album#href", album).string());
    benchmark::DoNotOptimize(objectAtPath("album#id", album).string());
    benchmark::DoNotOptimize(stringAtPath("album/personal_domain/@contents", album));
    benchmark::DoNotOptimize(stringAtPath("album/acl_read/@contents", album));
    benchmark::DoNotOptimize(stringAtPath("album/title/@contents", album));
    benchmark::DoNotOptimize(stringAtPath("album/thumb_asset_id/@contents", album));
    benchmark::DoNotOptimize(stringAtPath("album/parent_id/@contents", album));
    benchmark::DoNotOptimize(stringAtPath("album/type/@contents", album));
    sum += intAtPath("album/assets#total_count", album);
  }
  sum += intAtPath("results/albums#page_number", root) + intAtPath("results/albums#page_size", root) +
         intAtPath("results/albums#total_count", root);
  benchmark::DoNotOptimize(sum);
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_RawExpat(benchmark::State& state) {
  const std::string xml = albumListing(static_cast<int>(state.range(0)));
  for (auto _ : state) rawParse(xml);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

// Our event layer with a handler that ignores everything: the cost of the wrapper itself.
void BM_XmlEvents(benchmark::State& state) {
  const std::string xml = albumListing(static_cast<int>(state.range(0)));
  xml::Handler ignore;
  for (auto _ : state) benchmark::DoNotOptimize(xml::parse(xml, ignore));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void BM_DocumentTree(benchmark::State& state) {
  const std::string xml = albumListing(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(KLDocument::build(xml));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void BM_DocumentTreeAndAlbumQueries(benchmark::State& state) {
  const std::string xml = albumListing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = KLDocument::build(xml);
    readAlbumList(result.document.root());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

// The queries alone, on one tree.
void BM_AlbumQueries(benchmark::State& state) {
  const std::string xml = albumListing(static_cast<int>(state.range(0)));
  auto result = KLDocument::build(xml);
  for (auto _ : state) readAlbumList(result.document.root());
}

void BM_TreeAndQueriesOverRawParse(benchmark::State& state) {
  const std::string xml = albumListing(static_cast<int>(state.range(0)));
  double raw = 0, build = 0, queries = 0, destroy = 0;
  for (auto _ : state) {
    double start = threadSeconds();
    rawParse(xml);
    double parsed = threadSeconds();
    double built, read;
    {
      auto result = KLDocument::build(xml);
      built = threadSeconds();
      readAlbumList(result.document.root());
      read = threadSeconds();
    }
    double destroyed = threadSeconds();
    raw += parsed - start;
    build += built - parsed;
    queries += read - built;
    destroy += destroyed - read;
  }
  state.counters["ratio"] = (build + queries + destroy) / raw;
  state.counters["build"] = build / raw;
  state.counters["queries"] = queries / raw;
  state.counters["destroy"] = destroy / raw;
}

BENCHMARK(BM_RawExpat)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XmlEvents)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentTree)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentTreeAndAlbumQueries)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlbumQueries)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeAndQueriesOverRawParse)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
