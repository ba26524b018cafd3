// The fault flags: added latency, error envelopes, dropped connections and truncated bodies, repeatable
// with a seed.

#include <curl/curl.h>

#include <chrono>

#include "tests/devserver/DevServerFixture.h"

namespace dst {
namespace {

// With the error rate at 1 every call gets the envelope, the unversioned terms path included; each
// answer must carry status 500 and code "500".
TEST_F(DevServerTest, ErrorRateOneAnswersEveryCallWithTheEnvelope) {
  start({"--error-rate", "1"});
  for (const char* path : {"/v1.0/version.xml", "/v1.0/accounts/1.xml", "/misc/terms_version.xml"})
    expectError(client().get(url(path)), 500, "500");
}

// The first server is stopped before the second starts, so each flag is seen alone.
TEST_F(DevServerTest, DroppedAndTruncatedAnswersFailOnTheWire) {
  start({"--drop-rate", "1"});
  Response dropped = client().get(url("/v1.0/version.xml"));
  // A dropped connection is any libcurl failure with nothing received.
  EXPECT_NE(dropped.curlCode, CURLE_OK);
  EXPECT_TRUE(dropped.body.empty());
  stopServer();

  start({"--truncate-rate", "1"});
  Response truncated = client().get(url("/v1.0/version.xml"));
  // libcurl reports CURLE_PARTIAL_FILE when the connection closes before the announced length has
  // arrived.
  EXPECT_EQ(truncated.curlCode, CURLE_PARTIAL_FILE);
  EXPECT_FALSE(truncated.body.empty());
  // rfind with position 0 is a prefix test: the partial body still starts with the XML
  // declaration.
  EXPECT_EQ(truncated.body.rfind("<?xml", 0), 0u) << "the first half of the answer arrives";
  EXPECT_EQ(truncated.body.find("</results>"), std::string::npos);
}

TEST_F(DevServerTest, LatencyDelaysEveryAnswer) {
  start({"--latency", "400"});
  auto began = std::chrono::steady_clock::now();
  expectOK(client().get(url("/v1.0/version.xml")));
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(400));
}

// Each run records 24 outcomes: T for a wire failure, E for a 500 envelope, o for a plain answer.
// Seed 7 twice must match and seed 8 must differ.
TEST_F(DevServerTest, TheFaultSeedRepeatsTheSameFaults) {
  auto outcomes = [&](const std::string& seed) {
    start({"--error-rate", "0.3", "--truncate-rate", "0.3", "--fault-seed", seed});
    std::string seen;
    for (int i = 0; i < 24; ++i) {
      Response response = client().get(url("/v1.0/version.xml"));
      // The curl code is checked first, so a truncated answer counts as T whatever status line
      // arrived before the cut.
      seen += response.curlCode != CURLE_OK ? 'T' : response.status == 500 ? 'E' : 'o';
    }
    stopServer();
    return seen;
  };
  std::string first = outcomes("7");
  EXPECT_EQ(outcomes("7"), first);
  EXPECT_NE(outcomes("8"), first);
  // Requiring all three kinds in the first run keeps the equality checks from passing on a run
  // where nothing went wrong.
  for (char kind : {'T', 'E', 'o'}) EXPECT_NE(first.find(kind), std::string::npos) << first;
}

TEST_F(DevServerTest, FaultFlagsAreChecked) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--error-rate", "1.5"},
                                                    {"--drop-rate", "-0.1"},
                                                    {"--latency", "soon"},
                                                    {"--error-rate", "0.6", "--truncate-rate", "0.6"},
                                                    {"--fault-seed", "x"}}) {
    EXPECT_THROW(ServerProcess(dataDir(), arguments), std::runtime_error) << arguments[0];
  }
}

}  // namespace
}  // namespace dst
