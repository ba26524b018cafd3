// klmobile upload and queue end to end against the local service: photos queued before anything is
// said, uploaded into an album, kept queued when the service cannot be reached and uploaded later,
// listed, cancelled and cleared; and, with the service's faults, never lost (nor listed short from
// the caches).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "Classes/store/KLDatabase.h"
#include "Classes/upload/KLUploadRecord.h"
#include "Platform/base/Files.h"
#include "Platform/gfx/Codecs.h"
#include "tests/integration/CommandLineFixture.h"
#include "tests/upload/UploadPictures.h"

namespace {

class UploadCommandsTest : public klt::CommandLineFixture {
 protected:
  using klt::CommandLineFixture::CommandLineFixture;

  // A JPEG photo of its own colour in the test's folder; its path.
  std::string photo(int index, int width = 320, int height = 240) {
    const std::string path = dir_.file("photo" + std::to_string(index) + ".jpg");
    auto bytes = gfx::encodeJpeg(*klt::solidPicture(width, height, static_cast<uint8_t>(index * 37)), 0.9f);
    EXPECT_TRUE(bytes && base::files::writeAtomically(path, std::span<const uint8_t>(*bytes)));
    return path;
  }
  std::string queueFolder() const { return dir_.path() + "/cache/KLMobile"; }
  size_t recordFiles() const {
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(queueFolder(), ec))
      if (entry.path().extension() == ".upload") ++count;
    return count;
  }
  // Caption to how many photos of the account carry it.
  std::map<std::string, int> captions(const std::string& photosArguments = "photos") {
    klt::CommandRun photos = klmobile(photosArguments);
    EXPECT_EQ(photos.status, 0) << photos.err;
    return captionsListed(photos.out);
  }
  // The same from what klmobile photos printed.
  static std::map<std::string, int> captionsListed(const std::string& listing) {
    std::map<std::string, int> count;
    const std::regex line(R"([0-9]+  (.*))");
    for (const std::string& text : klt::linesOf(listing)) {
      std::smatch match;
      if (std::regex_match(text, match, line)) ++count[match[1]];
    }
    return count;
  }
  // The id of the album titled title, in listing (what klmobile albums printed), or asked for now.
  std::string albumID(const std::string& title, std::string listing = "") {
    if (listing.empty()) listing = klmobile("albums").out;
    std::smatch match;
    std::regex line("\\n? *([0-9]+)  " + title + "  \\(");
    EXPECT_TRUE(std::regex_search(listing, match, line)) << listing;
    return match[1];
  }
};

TEST_F(UploadCommandsTest, PhotosAreQueuedThenUploadedIntoTheAlbumWithTheirCaption) {
  signIn();
  const std::string album = albumID("Landscapes");
  const int before = captions("photos " + album)["Harbour at dawn"];
  klt::CommandRun upload = klmobile("upload '" + photo(1) + "' '" + photo(2) + "' --album " + album +
                                    " --caption 'Harbour at dawn'");
  ASSERT_EQ(upload.status, 0) << upload.err;
  std::vector<std::string> queued = klt::linesOf(upload.out);
  ASSERT_EQ(queued.size(), 2u) << upload.out;
  EXPECT_TRUE(std::regex_match(queued[0],
                               std::regex("Queued .*photo1.jpg as Image [0-9]+\\.jpg \\([0-9a-f]{8}\\)\\.")));
  // Not a terminal: one line per photo uploaded.
  std::vector<std::string> progress = klt::linesOf(upload.err);
  ASSERT_EQ(progress.size(), 2u) << upload.err;
  EXPECT_TRUE(std::regex_match(
      progress[1], std::regex("Uploaded Image [0-9]+\\.jpg \\(photo 2 of 2, .* MB, [0-9.]+ s\\)")))
      << progress[1];
  EXPECT_EQ(captions("photos " + album)["Harbour at dawn"], before + 2);
  EXPECT_EQ(recordFiles(), 0u);
  EXPECT_EQ(klmobile("queue").out, "The upload queue is empty.\n");
}

TEST_F(UploadCommandsTest, AnUnreachableServiceLeavesThePhotosQueuedUntilResumed) {
  signIn();
  ASSERT_EQ(klmobile("upload --no-wait --caption First '" + photo(1) + "'").status, 0);
  ASSERT_EQ(klmobile("upload --no-wait --caption Second '" + photo(2) + "'").status, 0);
  EXPECT_EQ(recordFiles(), 2u);
  server_.stop();

  klt::CommandRun resume = klmobile("queue --resume");
  EXPECT_EQ(resume.status, 1);
  EXPECT_NE(resume.err.find("klmobile queue --resume"), std::string::npos) << resume.err;
  klt::CommandRun list = klmobile("queue");
  std::vector<std::string> lines = klt::linesOf(list.out);
  ASSERT_EQ(lines.size(), 2u) << list.out;
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"([0-9a-f]{8}  Image [0-9]+\.jpg  "First"  \(no album\)  pending  [0-9.]+ MB)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"([0-9a-f]{8}  Image [0-9]+( \(2\))?\.jpg  "Second"  .*pending.*)")))
      << lines[1];
  EXPECT_EQ(recordFiles(), 2u);

  // The same queue goes to a service that answers.
  klt::DevServer other(dir_.file("other-server"));
  const std::string env = "KLMOBILE_CA_BUNDLE='" + other.caFile() + "'";
  ASSERT_EQ(
      klmobile("signin --server " + other.address() + " --user demo@example.com", "demo1234\n", env).status,
      0);
  resume = klmobile("queue --resume", "", env);
  ASSERT_EQ(resume.status, 0) << resume.err;
  EXPECT_EQ(recordFiles(), 0u);
  klt::CommandRun photos = klmobile("photos", "", env);
  EXPECT_NE(photos.out.find("  First\n"), std::string::npos);
  EXPECT_NE(photos.out.find("  Second\n"), std::string::npos);
}

TEST_F(UploadCommandsTest, QueueEntriesAreCancelledAndClearedAndBadRecordsSetAside) {
  signIn();
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(klmobile("upload --no-wait --caption P" + std::to_string(i) + " '" + photo(i) + "'").status, 0);
  const std::string damaged =
      KLUploadRecord::pathForUUID(queueFolder(), "0F0F0F0F-0000-4000-8000-000000000001");
  ASSERT_TRUE(base::files::writeAtomically(damaged, std::string("not a record")));

  klt::CommandRun list = klmobile("queue");
  EXPECT_EQ(klt::linesOf(list.out).size(), 3u) << list.out;
  EXPECT_NE(list.err.find(damaged + ".corrupt"), std::string::npos) << list.err;
  EXPECT_TRUE(base::files::exists(damaged + ".corrupt"));
  EXPECT_EQ(klmobile("queue").err, "") << "told once";

  // Photos are named by the identifier the list shows.
  std::smatch second;
  ASSERT_TRUE(std::regex_search(list.out, second, std::regex(R"((?:^|\n)([0-9a-f-]+)  [^\n]*"P2")")))
      << list.out;
  klt::CommandRun cancel = klmobile("queue --cancel " + second[1].str());
  ASSERT_EQ(cancel.status, 0) << cancel.err;
  list = klmobile("queue");
  ASSERT_EQ(klt::linesOf(list.out).size(), 2u);
  EXPECT_NE(list.out.find("\"P1\""), std::string::npos);
  EXPECT_EQ(list.out.find("\"P2\""), std::string::npos);
  EXPECT_EQ(klmobile("queue --cancel " + second[1].str()).status, 1);
  EXPECT_EQ(klmobile("queue --resume --clear").status, 2);
  EXPECT_EQ(klmobile("queue --cancel x").status, 2);

  klt::CommandRun clear = klmobile("queue --clear");
  ASSERT_EQ(clear.status, 0) << clear.err;
  EXPECT_EQ(recordFiles(), 0u);
  EXPECT_EQ(klmobile("queue").out, "The upload queue is empty.\n");
}

TEST_F(UploadCommandsTest, AFileThatIsNotAPhotoIsRefusedAndTheOthersGoOn) {
  signIn();
  ASSERT_TRUE(base::files::writeAtomically(dir_.file("notes.jpg"), std::string("plain text")));
  klt::CommandRun upload =
      klmobile("upload --caption Mixed '" + dir_.file("notes.jpg") + "' '" + photo(1) + "'");
  EXPECT_EQ(upload.status, 1);
  EXPECT_NE(upload.err.find("notes.jpg"), std::string::npos);
  EXPECT_EQ(captions()["Mixed"], 1);
  EXPECT_EQ(klmobile("upload").status, 2);
  EXPECT_EQ(klmobile("upload --album '../x' '" + photo(2) + "'").status, 2);
}

// Without the service, klmobile photos answers from the caches only with the whole list: the first page
// that a listing cut short by a failed page call leaves cached is never shown as the account's photos.
TEST_F(UploadCommandsTest, PhotosWithoutTheServiceListTheWholeCachedListOrFail) {
  signIn();
  std::string files;
  for (int i = 1; i <= 13; ++i) files += " '" + photo(i) + "'";
  ASSERT_EQ(klmobile("upload --caption Many" + files).status, 0);
  klt::CommandRun online = klmobile("photos");
  ASSERT_EQ(online.status, 0) << online.err;
  ASSERT_GT(klt::linesOf(online.out).size(), 20u) << "two pages";
  server_.stop();

  klt::CommandRun whole = klmobile("photos");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, online.out);
  // What a run whose call for the second page failed leaves: the first page alone.
  KLDatabase(queueFolder() + "/Cache.db").execute("DELETE FROM assetsCache WHERE assetIndex >= 20");
  klt::CommandRun cutShort = klmobile("photos");
  EXPECT_EQ(cutShort.status, 1);
  EXPECT_EQ(cutShort.out, "");
  EXPECT_NE(cutShort.err.find("could not be reached"), std::string::npos) << cutShort.err;
}

// Errors, dropped connections, truncated answers and latency on every request: resuming until the
// queue is empty brings every photo exactly once. The service stores a photo before a fault spoils its
// answer, so retries resend photos it has; the idempotency key (the record's UUID) makes it answer
// those with the photo stored before.
class UploadFaultsTest : public UploadCommandsTest {
 protected:
  UploadFaultsTest()
      : UploadCommandsTest({"--error-rate", "0.15", "--drop-rate", "0.1", "--truncate-rate", "0.1",
                            "--latency", "5", "--fault-seed", "11"}) {}
  // Runs a command until it succeeds, as a user would retry it.
  klt::CommandRun retried(const std::string& arguments, const std::string& input = "") {
    klt::CommandRun run;
    for (int attempt = 0; attempt < 60; ++attempt) {
      run = klmobile(arguments, input);
      if (run.status == 0) break;
    }
    return run;
  }
  // Upload calls the service received, as its request log lists them.
  size_t uploadCalls() const {
    size_t count = 0;
    for (const std::string& line : klt::linesOf(klt::readTextFile(server_.dataDir() + "/requests.log")))
      if (line.find(" POST /v1.0/accounts/") != std::string::npos &&
          line.find("/assets/create.xml ") != std::string::npos)
        ++count;
    return count;
  }
};

TEST_F(UploadFaultsTest, EveryQueuedPhotoArrivesExactlyOnce) {
  ASSERT_EQ(retried("signin --server " + server_.address() + " --user demo@example.com", "demo1234\n").status,
            0);
  klt::CommandRun albums = retried("albums");
  ASSERT_EQ(albums.status, 0) << albums.err;
  const std::string album = albumID("Landscapes", albums.out);
  ASSERT_FALSE(album.empty());
  klt::CommandRun albumBefore = retried("photos " + album + " --refresh");
  ASSERT_EQ(albumBefore.status, 0) << albumBefore.err;
  const std::map<std::string, int> inAlbumBefore = captionsListed(albumBefore.out);
  constexpr int kPhotos = 8;
  for (int i = 1; i <= kPhotos; ++i) {
    // The album's photo count is asked for before the photo is queued: a failed call queues nothing.
    klt::CommandRun queued = retried("upload --no-wait --album " + album + " --caption Faulty" +
                                     std::to_string(i) + " '" + photo(i) + "'");
    ASSERT_EQ(queued.status, 0) << queued.err;
    ASSERT_EQ(recordFiles(), static_cast<size_t>(i));
  }
  // Each run starts the queue, which pauses at the first failure; the next run starts it again.
  klt::CommandRun resume = retried("queue --resume");
  ASSERT_EQ(resume.status, 0) << resume.err;
  EXPECT_EQ(recordFiles(), 0u);
  EXPECT_GT(uploadCalls(), static_cast<size_t>(kPhotos)) << "the faults made the queue send photos again";

  klt::CommandRun photos = retried("photos --refresh");
  ASSERT_EQ(photos.status, 0) << photos.err;
  klt::CommandRun albumAfter = retried("photos " + album + " --refresh");
  ASSERT_EQ(albumAfter.status, 0) << albumAfter.err;
  std::map<std::string, int> arrived = captionsListed(photos.out);
  std::map<std::string, int> inAlbum = captionsListed(albumAfter.out);
  for (int i = 1; i <= kPhotos; ++i) {
    const std::string caption = "Faulty" + std::to_string(i);
    EXPECT_EQ(arrived[caption], 1) << caption << " arrived that often; the account lists:\n" << photos.out;
    EXPECT_EQ(inAlbum[caption] - inAlbumBefore.count(caption), 1) << caption << " in the album";
  }
}

}  // namespace
