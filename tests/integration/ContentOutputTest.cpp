// What klmobile get and photos write: the 1024 rendition is the service's own picture, not a smaller
// one scaled up, and a caption's terminal controls never reach the terminal.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Platform/base/Files.h"
#include "Platform/gfx/Codecs.h"
#include "tests/integration/CommandLineFixture.h"
#include "tests/upload/UploadPictures.h"

namespace {

class ContentOutputTest : public klt::CommandLineFixture {
 protected:
  std::string firstPhoto() {
    std::string line = klt::linesOf(klmobile("photos").out).at(0);
    return line.substr(0, line.find(' '));
  }
};

TEST_F(ContentOutputTest, TheLargeRenditionIsTheServicesOwn) {
  signIn();
  const std::string asset = firstPhoto();
  // The smaller renditions first, so that a cached picture could stand in for the large one.
  for (const char* size : {"480", "64"})
    ASSERT_EQ(klmobile("get " + asset + " --size " + size + " -o '" + dir_.file("small.jpg") + "'").status,
              0);

  const std::string file = dir_.file("large.jpg");
  klt::CommandRun get = klmobile("get " + asset + " --size 1024 -o '" + file + "'");
  ASSERT_EQ(get.status, 0) << get.err;
  auto written = base::files::read(file);
  auto served = base::files::read(server_.dataDir() + "/renditions/" + asset + "/1024.jpg");
  ASSERT_TRUE(written && served);
  EXPECT_TRUE(*written == *served) << "written " << written->size() << " bytes, served " << served->size();
  auto decoded = gfx::decodeImage(*written);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::max(decoded.value()->size().width, decoded.value()->size().height), 1024.f);
  EXPECT_NE(get.out.find(std::to_string(served->size()) + " bytes"), std::string::npos) << get.out;
}

TEST_F(ContentOutputTest, CaptionsAreShownWithoutTheirTerminalControls) {
  signIn();
  const std::string path = dir_.file("photo.jpg");
  auto jpeg = gfx::encodeJpeg(*klt::solidPicture(64, 48), 0.9f);
  ASSERT_TRUE(jpeg && base::files::writeAtomically(path, std::span<const uint8_t>(*jpeg)));
  std::string album = klt::linesOf(klmobile("albums").out).at(0);
  album = album.substr(0, album.find(' '));
  // A right-to-left override that would show "gpj.exe" as "exe.jpg", and an isolate. (The local
  // service refuses C0 and C1 controls in a caption; a unit test covers those.)
  const std::string caption = "invoice\xE2\x80\xAEgpj.exe \xE2\x81\xA7isolated\xE2\x81\xA9 end";
  klt::CommandRun upload =
      klmobile("upload '" + path + "' --album " + album + " --caption '" + caption + "'");
  ASSERT_EQ(upload.status, 0) << upload.err;

  klt::CommandRun photos = klmobile("photos --refresh");
  ASSERT_EQ(photos.status, 0) << photos.err;
  EXPECT_NE(photos.out.find("  invoice gpj.exe  isolated  end\n"), std::string::npos) << photos.out;
  for (const char* control : {"\xE2\x80\xAE", "\xE2\x81\xA7", "\xE2\x81\xA9"})
    EXPECT_EQ(photos.out.find(control), std::string::npos);
}

}  // namespace
