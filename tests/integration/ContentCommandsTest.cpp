// klmobile albums, photos and get end to end: the built program against the local service's demo
// account, with a user of its own (XDG folders and a file key store in a temporary folder).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "Platform/base/Files.h"
#include "Platform/gfx/Codecs.h"
#include "tests/integration/CommandLineFixture.h"
#include "tests/integration/DevServer.h"
#include "tests/support/ListeningProcess.h"
#include "tests/support/TestSupport.h"

namespace {

class ContentCommandsTest : public klt::CommandLineFixture {
 protected:
  // Album title to id, from the lines of klmobile albums.
  std::map<std::string, std::string> albumIDs(const std::string& out) {
    std::map<std::string, std::string> ids;
    std::regex line(R"(^ *(\S+)  (.*)  \(.*\)$)");
    for (const std::string& text : klt::linesOf(out)) {
      std::smatch match;
      if (std::regex_match(text, match, line)) ids[match[2]] = match[1];
    }
    return ids;
  }
};

TEST_F(ContentCommandsTest, AlbumsAsATreeWithCounts) {
  signIn();
  klt::CommandRun albums = klmobile("albums");
  ASSERT_EQ(albums.status, 0) << albums.err;
  EXPECT_EQ(albums.err, "");
  std::vector<std::string> lines = klt::linesOf(albums.out);
  ASSERT_EQ(lines.size(), 5u) << albums.out;
  const std::regex albumLine(R"((  )?[0-9]+  \S.*  \([0-9]+ photos?(, private)?\))");
  const std::regex groupLine(R"([0-9]+  \S.*  \(album group, [0-9]+ photos?\))");
  const std::regex titleOfLine(R"(( *)\S+  (.*)  \(.*\))");
  for (const std::string& line : lines) {
    bool wellFormed = std::regex_match(line, albumLine) || std::regex_match(line, groupLine);
    EXPECT_TRUE(wellFormed) << line;
  }
  // Title order, the group's albums indented under it.
  std::vector<std::string> titles;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, titleOfLine)) << line;
    titles.push_back(match[1].str() + match[2].str());
  }
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Landscapes", "Nature", "  Forest", "  Water", "Private notes"}));
  const std::regex privateAlbum(R"(\n[0-9]+  Private notes  \([0-9]+ photos?, private\)\n)");
  const std::regex group(R"(\n[0-9]+  Nature  \(album group, [1-9][0-9]* photos?\)\n)");
  EXPECT_TRUE(std::regex_search(albums.out, privateAlbum)) << albums.out;
  EXPECT_TRUE(std::regex_search(albums.out, group)) << albums.out;
}

TEST_F(ContentCommandsTest, PhotosOfTheAccountAndOfAnAlbum) {
  signIn();
  std::map<std::string, std::string> ids = albumIDs(klmobile("albums").out);
  ASSERT_EQ(ids.count("Landscapes"), 1u);

  klt::CommandRun all = klmobile("photos");
  ASSERT_EQ(all.status, 0) << all.err;
  std::vector<std::string> allLines = klt::linesOf(all.out);
  ASSERT_GT(allLines.size(), 1u);
  for (const std::string& line : allLines)
    EXPECT_TRUE(std::regex_match(line, std::regex(R"([0-9]+(  .+)?)"))) << line;

  klt::CommandRun landscapes = klmobile("photos " + ids["Landscapes"]);
  ASSERT_EQ(landscapes.status, 0) << landscapes.err;
  std::vector<std::string> inAlbum = klt::linesOf(landscapes.out);
  std::sort(allLines.begin(), allLines.end());
  std::sort(inAlbum.begin(), inAlbum.end());
  EXPECT_EQ(inAlbum, allLines) << "Landscapes holds every demo photo";

  klt::CommandRun forest = klmobile("photos " + ids["Forest"]);
  EXPECT_EQ(forest.status, 0);
  EXPECT_LT(klt::linesOf(forest.out).size(), allLines.size());
  EXPECT_FALSE(klt::linesOf(forest.out).empty());
}

TEST_F(ContentCommandsTest, GetWritesTheRendition) {
  signIn();
  std::string assetID = klt::linesOf(klmobile("photos").out).at(0);
  assetID = assetID.substr(0, assetID.find(' '));
  for (int size : {64, 480}) {
    SCOPED_TRACE(size);
    std::string file = dir_.file("photo-" + std::to_string(size) + ".jpg");
    klt::CommandRun get =
        klmobile("get " + assetID + " --size " + std::to_string(size) + " -o '" + file + "'");
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out.rfind(assetID + "  " + file, 0), 0u) << get.out;
    auto bytes = base::files::read(file);
    ASSERT_TRUE(bytes.has_value());
    auto decoded = gfx::decodeImage(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::max(decoded.value()->size().width, decoded.value()->size().height),
              static_cast<float>(size));
  }

  // A file (the input of the last command) stands where the folder would be.
  klt::CommandRun unwritable =
      klmobile("get " + assetID + " --size 64 -o '" + dir_.file("stdin/photo.jpg") + "'");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_EQ(klt::linesOf(unwritable.err).size(), 1u) << unwritable.err;
  EXPECT_NE(unwritable.err.find("could not be written"), std::string::npos) << unwritable.err;

  // A folder that is not there is not made up.
  klt::CommandRun noFolder =
      klmobile("get " + assetID + " --size 64 -o '" + dir_.file("no-such-folder/p.jpg") + "'");
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_NE(noFolder.err.find("could not be written: No such file or directory"), std::string::npos)
      << noFolder.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("no-such-folder")));
}

TEST_F(ContentCommandsTest, FailuresAreOneLine) {
  std::string target = dir_.file("out.jpg");
  klt::CommandRun signedOut = klmobile("albums");
  EXPECT_EQ(signedOut.status, 1);
  EXPECT_NE(signedOut.err.find("Not signed in"), std::string::npos) << signedOut.err;

  signIn();
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  } cases[] = {
      {"photos 999999", 1, "140"},
      {"get 999999 --size 64 -o '" + target + "'", 1, "141"},
      {"get 1 --size 100 -o '" + target + "'", 2, "--size must be 64, 480 or 1024"},
      {"get 1 --size 64", 2, "-o FILE"},
      {"get --size 64 -o '" + target + "'", 2, "ASSET_ID"},
      {"get '1?x=2' --size 64 -o '" + target + "'", 2, "not a photo id"},
      {"photos ../1", 2, "not an album id"},
      {"photos 1 2", 2, "unexpected argument '2'"},
      {"albums --all", 2, "--all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    klt::CommandRun run = klmobile(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(klt::linesOf(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(base::files::exists(target)) << "nothing is written for a failed call";
}

}  // namespace
