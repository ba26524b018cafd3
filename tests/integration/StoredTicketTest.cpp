// The session's ticket kept between klmobile commands: a command after sign-in makes no sign-in of its
// own (an answer from the caches makes no request at all), a ticket the service refuses costs one
// silent sign-in and the command still succeeds, and signing out drops the ticket.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Classes/core/KLSettings.h"
#include "Platform/base/FileKeyStore.h"
#include "Platform/base/Files.h"
#include "tests/integration/CommandLineFixture.h"

namespace {

class StoredTicketTest : public klt::CommandLineFixture {
 protected:
  // The service's request log from line `from` on.
  std::vector<std::string> requestsSince(size_t from) {
    auto bytes = base::files::read(server_.dataDir() + "/requests.log");
    std::vector<std::string> lines =
        bytes ? klt::linesOf(std::string(bytes->begin(), bytes->end())) : std::vector<std::string>{};
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())),
                                    lines.end());
  }
  size_t requestCount() { return requestsSince(0).size(); }
  static size_t countOf(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos;
    return n;
  }

  // The ticket's item in the user's key store (the file store the fixture gives every run).
  base::FileKeyStore keyStore() { return base::FileKeyStore(dir_.path() + "/data/KLMobile/keystore"); }
  base::KeyStoreQuery ticketItem() {
    return {base::KeyClass::GenericPassword, "session", KLSettings::defaultApiServer() + " ticket",
            std::nullopt};
  }
  std::optional<std::vector<std::string>> storedTicketLines() {
    base::Data data;
    if (keyStore().find(ticketItem(), &data) != base::keystore::kSuccess) return std::nullopt;
    return klt::linesOf(std::string(data.begin(), data.end()));
  }
  // Replaces one line of the stored ticket (4: the ticket, 6: when it was issued).
  void changeStoredTicket(size_t line, const std::string& value) {
    std::optional<std::vector<std::string>> lines = storedTicketLines();
    ASSERT_TRUE(lines && lines->size() == 7u);
    (*lines)[line] = value;
    std::string text;
    for (const std::string& l : *lines) text += l + "\n";
    ASSERT_EQ(keyStore().update(ticketItem(), base::Data(text.begin(), text.end())),
              base::keystore::kSuccess);
  }
  std::string firstPhoto() {
    std::string line = klt::linesOf(klmobile("photos").out).at(0);
    return line.substr(0, line.find(' '));
  }
};

TEST_F(StoredTicketTest, CommandsAfterSignInReuseItsTicket) {
  signIn();
  ASSERT_TRUE(storedTicketLines()) << "signing in keeps the ticket";
  EXPECT_EQ(storedTicketLines()->at(1), "demo@example.com");

  size_t before = requestCount();
  klt::CommandRun albums = klmobile("albums");
  ASSERT_EQ(albums.status, 0) << albums.err;
  std::vector<std::string> fetched = requestsSince(before);
  EXPECT_EQ(countOf(fetched, "/tickets/create.xml"), 0u);
  EXPECT_EQ(countOf(fetched, "/albums.xml"), fetched.size()) << "only album pages were asked for";

  // From the caches: no request at all.
  before = requestCount();
  klt::CommandRun cached = klmobile("albums");
  EXPECT_EQ(cached.status, 0) << cached.err;
  EXPECT_EQ(cached.out, albums.out);
  EXPECT_EQ(requestsSince(before), std::vector<std::string>{});

  // --refresh: one request per page, nothing else.
  before = requestCount();
  klt::CommandRun refreshed = klmobile("albums --refresh");
  EXPECT_EQ(refreshed.out, albums.out);
  std::vector<std::string> refreshing = requestsSince(before);
  EXPECT_EQ(refreshing.size(), fetched.size());
  EXPECT_EQ(countOf(refreshing, "/albums.xml"), refreshing.size());
}

TEST_F(StoredTicketTest, ARefusedOrOldTicketCostsOneSilentSignIn) {
  signIn();
  std::string asset = firstPhoto();
  const std::string unknownTicket(64, 'a');
  struct Case {
    std::string name;
    size_t line;
    std::string value;
    const char* refusal;  // the service's answer to the stored ticket, if it is sent
    std::string arguments;
  } cases[] = {
      {"unknown ticket, albums", 4, unknownTicket, "code=111", "albums --refresh"},
      {"unknown ticket, photos", 4, unknownTicket, "code=111", "photos --refresh"},
      {"unknown ticket, picture", 4, unknownTicket, "code=111",
       "get " + asset + " --size 64 -o '" + dir_.file("p.jpg") + "'"},
      {"unknown ticket, large rendition", 4, unknownTicket, "code=111",
       "get " + asset + " --size 1024 -o '" + dir_.file("large.jpg") + "'"},
      {"unknown ticket, share", 4, unknownTicket, "code=111",
       "share --asset " + asset + " --to ana@example.com"},
      {"issued a year ago", 6, std::to_string(std::time(nullptr) - 365 * 86400), nullptr, "albums --refresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changeStoredTicket(c.line, c.value);
    size_t before = requestCount();
    klt::CommandRun run = klmobile(c.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ticket"), std::string::npos) << run.err;
    std::vector<std::string> requests = requestsSince(before);
    EXPECT_EQ(countOf(requests, c.refusal ? c.refusal : " code="), c.refusal ? 1u : 0u);
    EXPECT_EQ(countOf(requests, "/tickets/create.xml"), 1u);
    ASSERT_TRUE(storedTicketLines());
    EXPECT_NE(storedTicketLines()->at(4), unknownTicket) << "the new ticket is kept";

    // The next command uses the new ticket.
    before = requestCount();
    EXPECT_EQ(klmobile(c.arguments).status, 0);
    EXPECT_EQ(countOf(requestsSince(before), "/tickets/create.xml"), 0u);
  }
}

TEST_F(StoredTicketTest, SigningOutDropsTheTicket) {
  signIn();
  ASSERT_EQ(klmobile("albums").status, 0);
  ASSERT_TRUE(storedTicketLines());
  klt::CommandRun signout = klmobile("signout");
  ASSERT_EQ(signout.status, 0) << signout.err;
  EXPECT_FALSE(storedTicketLines());
  EXPECT_EQ(klmobile("albums").status, 1) << "signed out";
}

TEST_F(StoredTicketTest, ATicketIsNotSentToAnotherServer) {
  signIn();
  ASSERT_TRUE(storedTicketLines());
  klt::DevServer other(dir_.file("other-data"));
  ASSERT_EQ(klmobile("settings apiServer " + other.address()).status, 0);
  // The other service has the same demo account; the password signs in there, the ticket is not
  // offered to it.
  klt::CommandRun albums = klmobile("albums", "", "KLMOBILE_CA_BUNDLE='" + other.caFile() + "'");
  EXPECT_EQ(albums.status, 0) << albums.err;
  auto log = base::files::read(other.dataDir() + "/requests.log");
  ASSERT_TRUE(log);
  std::string text(log->begin(), log->end());
  EXPECT_EQ(text.find(" code=11"), std::string::npos) << text;
  EXPECT_NE(text.find("/tickets/create.xml"), std::string::npos) << text;
}

}  // namespace
