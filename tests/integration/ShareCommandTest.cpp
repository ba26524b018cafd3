// klmobile share end to end: the built program signed in to the local service's demo account, and
// the messages the service wrote to its outbox.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "Classes/service/KLMivlakSendMessageTransaction.h"
#include "tests/integration/CommandLineFixture.h"
#include "tests/integration/DevServer.h"
#include "tests/support/TestSupport.h"

namespace {

class ShareCommandTest : public klt::CommandLineFixture {
 protected:
  // The id of the album with that title, as klmobile albums lists it.
  std::string albumID(const std::string& title) {
    klt::CommandRun albums = klmobile("albums");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(albums.out, match, std::regex("(^|\\n) *([0-9]+) +" + title + " ")))
        << albums.out << albums.err;
    return match.size() > 2 ? match[2].str() : "";
  }

  std::vector<std::string> outboxFiles(const std::string& kind) const {
    std::vector<std::string> files;
    std::error_code noFolderYet;
    for (const auto& entry : std::filesystem::directory_iterator(server_.dataDir() + "/outbox", noFolderYet))
      if (entry.path().filename().string().find(kind) != std::string::npos) files.push_back(entry.path());
    return files;
  }
};

TEST_F(ShareCommandTest, SharesAnAlbumAndAPhotoOfTheDemoAccount) {
  signIn();
  const std::string landscapes = albumID("Landscapes");
  ASSERT_FALSE(landscapes.empty());

  // Recipients separated by a comma, a blank and a second comma; a message of two lines.
  klt::CommandRun album = klmobile("share --album " + landscapes +
                                   " --to 'ana@example.com, ,rui@example.org' --message 'Look\nhere'");
  EXPECT_EQ(album.status, 0) << album.err;
  EXPECT_EQ(album.out, "The album was shared.\n");
  EXPECT_EQ(album.err, "");
  std::vector<std::string> files = outboxFiles("-album-share-");
  ASSERT_EQ(files.size(), 1u);
  std::string text = klt::readTextFile(files[0]);
  const std::string thumbs = "http://" + server_.address() + "/home_1/mirel-vy-thumbnails/";
  std::smatch match;
  ASSERT_TRUE(
      std::regex_search(text, match, std::regex("meta\\[THUMB_LINK\\]: " + thumbs + "([0-9]+)/256\\.jpg\n")))
      << text;
  const std::string cover = match[1].str();
  EXPECT_EQ(
      text,
      "api_version: v1.0\naccount_id: 1\ntemplate_id: vy_album_share\nservice: email\n"
      "to: ana@example.com,rui@example.org\nmeta[MESSAGE_BODY]: Look\\r\\nhere\n"
      "meta[FULL_APP_PATH]: " +
          std::string(KLMivlakWebApplicationURL) + "\nmeta[HTML_DIR_PATH]: " + KLMivlakWebSiteURL +
          "\nmeta[USERNAME]: demo\nmeta[FRIENDLY_LINK]: demo\nmeta[TRACKINGID]: ELSNR\nmeta[WF]: share\n"
          "meta[SENT_FROM]: Demo\nmeta[GALLERY_ID]: " +
          landscapes + "\nmeta[THUMB_LINK]: " + thumbs + cover + "/256.jpg\n\nLook\r\nhere");

  klt::CommandRun photo = klmobile("share --asset " + cover + " --to=ana@example.com");
  EXPECT_EQ(photo.status, 0) << photo.err;
  EXPECT_EQ(photo.out, "The photo was shared.\n");
  files = outboxFiles("-photo-share-");
  ASSERT_EQ(files.size(), 1u);
  text = klt::readTextFile(files[0]);
  EXPECT_NE(text.find("\nmeta[THUMB_LINK]: " + thumbs + cover + "/256.jpg\nmeta[ITEM_LINK]: " + thumbs +
                      cover + "/1024.jpg\n\nHave a look at these photos."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("GALLERY_ID"), std::string::npos);
  EXPECT_NE(text.find("\nto: ana@example.com\n"), std::string::npos);
}

TEST_F(ShareCommandTest, RefusalsAndUsageErrorsAreOneLine) {
  klt::CommandRun signedOut = klmobile("share --asset 1 --to ana@example.com");
  EXPECT_EQ(signedOut.status, 1);
  EXPECT_NE(signedOut.err.find("Not signed in"), std::string::npos) << signedOut.err;

  signIn();
  const std::string privateNotes = albumID("Private notes");
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  } cases[] = {
      {"--album 999999 --to ana@example.com", 1, "Service error 140"},
      {"--asset 999999 --to ana@example.com", 1, "Service error 141"},
      {"--album " + privateNotes + " --to ana@example.com", 1, "Only public albums"},
      {"--to ana@example.com", 2, "either --album ID or --asset ID"},
      {"--album 1 --asset 1 --to ana@example.com", 2, "either --album ID or --asset ID"},
      {"--album 1", 2, "--to ADDR[,ADDR...] is required"},
      {"--album 1 --to ' , '", 2, "--to needs"},
      {"--album 1 --to ana@example.com,rui,a@b.c", 2, "not valid: rui,a@b.c"},
      {"--album 1 --to ana@example.com --cc rui@example.org", 2, "--cc"},
      {"--album '' --to ana@example.com", 2, "--album needs an id"},
      {"--asset 1 --to ana@example.com --message 'a\n--Qx7TpLm2Vb9RkZw4Hs8JcYn3Fd6GaEu1Ko_iWrBt--'", 1,
       "not made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    klt::CommandRun run = klmobile("share " + c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_TRUE(outboxFiles("-share-").empty());
}

}  // namespace
