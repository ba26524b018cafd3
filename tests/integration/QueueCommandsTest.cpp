// klmobile signout, upload and queue end to end, for what a user of two accounts or of two terminals
// meets: sign-out empties the queue (and refuses while photos wait), a photo is never sent to another
// account, an upload waits for the cover of the empty album it fills, photos are named by identifiers
// that do not move, one process at a time sends the queue, and a photo the service refuses is named
// with the way to remove it.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "Classes/upload/KLUploadQueue.h"
#include "Classes/upload/KLUploadRecord.h"
#include "Platform/base/Files.h"
#include "Platform/base/PropertyList.h"
#include "Platform/gfx/Codecs.h"
#include "tests/integration/CommandLineFixture.h"
#include "tests/upload/UploadPictures.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class QueueCommandsTest : public klt::CommandLineFixture {
 protected:
  explicit QueueCommandsTest(std::vector<std::string> serverArguments = {})
      : klt::CommandLineFixture(serverArguments) {}

  std::string photo(int index) {
    const std::string path = dir_.file("photo" + std::to_string(index) + ".jpg");
    auto bytes = gfx::encodeJpeg(*klt::solidPicture(320, 240, static_cast<uint8_t>(index * 37)), 0.9f);
    EXPECT_TRUE(bytes && base::files::writeAtomically(path, std::span<const uint8_t>(*bytes)));
    return path;
  }
  std::string queueFolder() const { return dir_.path() + "/cache/KLMobile"; }
  std::vector<std::string> recordFiles() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(queueFolder(), ec))
      if (entry.path().extension() == ".upload") found.push_back(entry.path().string());
    return found;
  }
  void signInAs(const std::string& user) {
    const klt::CommandRun signin =
        klmobile("signin --server " + server_.address() + " --user " + user, "demo1234\n");
    ASSERT_EQ(signin.status, 0) << signin.err;
  }
  // The requests of the service's log whose line has all of parts.
  size_t requests(std::initializer_list<std::string> parts) const {
    size_t count = 0;
    for (const std::string& line : klt::linesOf(klt::readTextFile(server_.dataDir() + "/requests.log"))) {
      bool all = true;
      for (const std::string& part : parts) all = all && contains(line, part);
      if (all) ++count;
    }
    return count;
  }
  size_t createCalls() const { return requests({" POST /v1.0/accounts/", "/assets/create.xml "}); }
  // What klmobile queue lists: identifier, then the rest of the line.
  std::vector<std::pair<std::string, std::string>> listed() {
    const klt::CommandRun queue = klmobile("queue");
    EXPECT_EQ(queue.status, 0) << queue.err;
    std::vector<std::pair<std::string, std::string>> entries;
    const std::regex line(R"(([0-9a-f-]+)  (.*))");
    for (const std::string& text : klt::linesOf(queue.out)) {
      std::smatch match;
      if (std::regex_match(text, match, line)) entries.emplace_back(match[1], match[2]);
    }
    return entries;
  }
  // A record of the photo index written into the queue by hand, as an earlier run leaves one.
  KLUploadRecord writeRecord(int index, const std::string& caption,
                             std::optional<std::string> uuid = std::nullopt,
                             std::shared_ptr<const KLAlbum> destination = nullptr,
                             base::dates::SystemTime date = std::chrono::system_clock::now()) {
    auto made =
        KLUploadRecord::recordWithImage(*klt::solidPicture(64, 48, static_cast<uint8_t>(index)),
                                        {{"description", caption}}, std::move(destination), 0.8f, date);
    EXPECT_TRUE(made);
    KLUploadRecord record = std::move(made).value();
    if (uuid) {
      base::Dictionary momento = record.momento();
      momento["uuid"] = *uuid;
      record = KLUploadRecord::recordWithMomento(base::Value(std::move(momento))).value();
    }
    EXPECT_TRUE(record.writeToFolder(queueFolder()));
    return record;
  }
};

// With a second account: the large seed adds large@example.com, whose albums are empty.
class TwoAccountsTest : public QueueCommandsTest {
 protected:
  TwoAccountsTest() : QueueCommandsTest({"--seed", "large"}) {}
};

// Signing out with photos waiting refuses and lists them; --discard-uploads removes them with the
// credentials, so the next account signed in finds an empty queue and gets nothing of the first one.
TEST_F(TwoAccountsTest, SignOutEmptiesTheQueueAndRefusesWhilePhotosWait) {
  signIn();
  ASSERT_EQ(klmobile("upload --no-wait --caption FromDemo '" + photo(1) + "'").status, 0);
  const auto entries = listed();
  ASSERT_EQ(entries.size(), 1u);

  const klt::CommandRun refused = klmobile("signout");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(contains(refused.err, entries[0].first)) << refused.err;
  EXPECT_TRUE(contains(refused.err, "FromDemo")) << refused.err;
  EXPECT_TRUE(contains(refused.err, "--discard-uploads")) << refused.err;
  EXPECT_EQ(recordFiles().size(), 1u) << "nothing is lost";
  EXPECT_EQ(klmobile("account").status, 0) << "still signed in";

  ASSERT_EQ(klmobile("albums").status, 0);
  ASSERT_TRUE(contains(klmobile("cache").out, "accounts  1 ")) << "the account's albums are cached";
  const klt::CommandRun signout = klmobile("signout --discard-uploads");
  ASSERT_EQ(signout.status, 0) << signout.err;
  EXPECT_TRUE(recordFiles().empty());
  const std::string cached = klmobile("cache").out;
  EXPECT_TRUE(contains(cached, "album pages  0 ")) << cached;
  EXPECT_TRUE(contains(cached, "accounts  0 ")) << cached;

  signInAs("large@example.com");
  const klt::CommandRun resume = klmobile("queue --resume");
  EXPECT_EQ(resume.status, 0) << resume.err;
  EXPECT_TRUE(contains(resume.out, "empty")) << resume.out;
  EXPECT_EQ(createCalls(), 0u);
}

// A record of the first account that outlived its sign-out (left by an older build, or copied back)
// is held back, named with the way to remove it, and never reaches the account signed in now.
TEST_F(TwoAccountsTest, APhotoQueuedForAnotherAccountIsNeverSentToThisOne) {
  signIn();
  ASSERT_EQ(klmobile("upload --no-wait --caption FromDemo '" + photo(1) + "'").status, 0);
  ASSERT_EQ(recordFiles().size(), 1u);
  const std::string path = recordFiles()[0];
  const std::optional<std::vector<uint8_t>> bytes = base::files::read(path);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(klmobile("signout --discard-uploads").status, 0);

  signInAs("large@example.com");
  ASSERT_TRUE(base::files::writeAtomically(path, std::span<const uint8_t>(*bytes)));
  const std::string id = listed().at(0).first;
  const klt::CommandRun resume = klmobile("queue --resume");
  EXPECT_EQ(resume.status, 1);
  EXPECT_TRUE(contains(resume.err, "another account")) << resume.err;
  EXPECT_TRUE(contains(resume.err, "queue --cancel " + id)) << resume.err;
  EXPECT_EQ(createCalls(), 0u);
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_TRUE(contains(listed()[0].second, "failed: it was queued for another account"))
      << listed()[0].second;

  const klt::CommandRun cancel = klmobile("queue --cancel " + id);
  EXPECT_EQ(cancel.status, 0) << cancel.err;
  EXPECT_TRUE(recordFiles().empty());
}

// The command ends only once the service has the cover of the empty album the photo went into, and
// the queue's memory says it was given only then.
TEST_F(TwoAccountsTest, AnUploadIntoAnEmptyAlbumEndsWithItsCoverSet) {
  signInAs("large@example.com");
  const klt::CommandRun albums = klmobile("albums");
  ASSERT_EQ(albums.status, 0) << albums.err;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(albums.out, match, std::regex("\\n? *([0-9]+)  Album 001  \\(0")))
      << albums.out.substr(0, 400);
  const std::string album = match[1];

  const klt::CommandRun upload = klmobile("upload --album " + album + " '" + photo(1) + "'");
  ASSERT_EQ(upload.status, 0) << upload.err;
  EXPECT_EQ(requests({" POST /v1.0/accounts/", "/albums/" + album + "/update.xml 200"}), 1u);
  std::optional<base::Value> memory = base::plist::readFile(queueFolder() + "/" + KLUploadAlbumsFileName);
  ASSERT_TRUE(memory && memory->array() && memory->array()->size() == 1u);
  const base::Value* given = memory->array()->front().find("coverGiven");
  ASSERT_TRUE(given && given->boolean());
  EXPECT_TRUE(*given->boolean());
}

// queue lists an identifier per photo that --cancel takes, whatever the order of the list; a prefix of
// two photos is refused as a usage error; a number is no position any more. Names of one second are
// told apart.
TEST_F(QueueCommandsTest, CancelTakesTheIdentifierTheListShows) {
  const base::dates::SystemTime second =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const KLUploadRecord a = writeRecord(1, "First", "abcdef12-0000-4000-8000-000000000001", nullptr, second);
  writeRecord(2, "Second", "abcdef13-0000-4000-8000-000000000002", nullptr,
              second + std::chrono::milliseconds(5));
  const auto entries = listed();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "abcdef12");
  EXPECT_EQ(entries[1].first, "abcdef13");
  const std::string name = a.fileName();
  EXPECT_TRUE(entries[0].second.starts_with(name + "  \"First\"")) << entries[0].second;
  EXPECT_TRUE(entries[1].second.starts_with(name.substr(0, name.size() - 4) + " (2).jpg  \"Second\""))
      << entries[1].second;

  struct Case {
    const char* argument;
    int status;
    size_t left;
  };
  const Case cases[] = {
      {"abcdef1", 2, 2},   // both photos
      {"'1;x'", 2, 2},     // no identifier
      {"2", 1, 2},         // a position of old: no photo's identifier starts so
      {"ABCDEF13", 0, 1},  // the second photo, in any letter case
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.argument);
    const klt::CommandRun cancel = klmobile(std::string("queue --cancel ") + test.argument);
    EXPECT_EQ(cancel.status, test.status) << cancel.err;
    EXPECT_EQ(recordFiles().size(), test.left);
  }
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].first, "abcdef12");
}

// A photo the service refuses every time: the command names it, with its identifier and how to
// remove it, and the list shows it failed with the service's reason.
TEST_F(QueueCommandsTest, APhotoTheServiceRefusesIsNamedWithTheWayToRemoveIt) {
  signIn();
  auto gone = std::make_shared<KLAlbum>(std::nullopt, std::string("999999"));
  gone->assetCount = 3;
  writeRecord(1, "Nowhere", std::nullopt, gone);
  const std::string id = listed().at(0).first;
  const klt::CommandRun resume = klmobile("queue --resume");
  EXPECT_EQ(resume.status, 1);
  EXPECT_TRUE(contains(resume.err, "(" + id + ")")) << resume.err;
  EXPECT_TRUE(contains(resume.err, "queue --cancel " + id)) << resume.err;
  const auto entries = listed();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(contains(entries[0].second, "failed: ")) << entries[0].second;
  EXPECT_TRUE(contains(entries[0].second, "service error")) << entries[0].second;
  EXPECT_EQ(klmobile("queue --cancel " + id).status, 0);
  EXPECT_TRUE(recordFiles().empty());
}

// Two klmobile processes at the same queue folder, slowed by the service's latency so that they
// overlap: one sends the photos, the other says so and leaves them (exit 0) or waits its turn, and
// nothing is sent twice nor called unreadable.
class TwoProcessesTest : public QueueCommandsTest {
 protected:
  TwoProcessesTest() : QueueCommandsTest({"--latency", "250"}) {}

  // Runs the klmobile commands at once, each a process of its own; their results in order.
  std::vector<klt::CommandRun> together(const std::vector<std::string>& commands) {
    const std::string home = dir_.path();
    std::string script;
    for (size_t i = 0; i < commands.size(); ++i) {
      const std::string n = std::to_string(i);
      script += "(env -u KLMOBILE_PASSWORD XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home +
                "/data' XDG_CACHE_HOME='" + home + "/cache' KLMOBILE_KEYSTORE=file KLMOBILE_CA_BUNDLE='" +
                server_.caFile() + "' NO_PROXY=127.0.0.1 '" + klt::binaryDir() + "/klmobile' " + commands[i] +
                " </dev/null >'" + home + "/out" + n + "' 2>'" + home + "/err" + n + "'; echo $? >'" + home +
                "/status" + n + "') & ";
    }
    script += "wait";
    EXPECT_EQ(klt::runCommand("sh -c \"" + script + "\""), 0);
    std::vector<klt::CommandRun> runs;
    for (size_t i = 0; i < commands.size(); ++i) {
      const std::string n = std::to_string(i);
      klt::CommandRun run;
      run.status = std::stoi("0" + klt::readTextFile(home + "/status" + n));
      run.out = klt::readTextFile(home + "/out" + n);
      run.err = klt::readTextFile(home + "/err" + n);
      runs.push_back(run);
    }
    return runs;
  }
};

TEST_F(TwoProcessesTest, OneProcessAtATimeSendsTheQueue) {
  signIn();
  ASSERT_EQ(klmobile("upload --no-wait '" + photo(1) + "' '" + photo(2) + "' '" + photo(3) + "'").status, 0);
  const std::vector<klt::CommandRun> resumed = together({"queue --resume", "queue --resume"});
  size_t told = 0;
  for (const klt::CommandRun& run : resumed) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(contains(run.err, "cannot be read")) << run.err;
    if (contains(run.out, "being uploaded by another klmobile")) ++told;
  }
  EXPECT_EQ(told, 1u);
  EXPECT_EQ(createCalls(), 3u);
  EXPECT_TRUE(recordFiles().empty());

  // An upload that waits for its photo goes after the process at the queue, and sends only its own.
  ASSERT_EQ(klmobile("upload --no-wait '" + photo(4) + "' '" + photo(5) + "'").status, 0);
  const std::vector<klt::CommandRun> both = together({"queue --resume", "upload '" + photo(6) + "'"});
  for (const klt::CommandRun& run : both) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(contains(run.err, "cannot be read")) << run.err;
  }
  EXPECT_EQ(createCalls(), 6u);
  EXPECT_TRUE(recordFiles().empty());
}

}  // namespace
