// Renditions: sizes, a Last-Modified that stays the same, revalidation with 304 and byte ranges.

#include "tests/devserver/ContentFixture.h"

namespace dst {
namespace {

// A decode failure becomes nullptr through valueOr, so callers ASSERT_TRUE the image before
// reading it.
gfx::ImageRef decoded(const std::string& bytes) {
  return gfx::decodeImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      .valueOr(nullptr);
}

// The longer side becomes the asked size and the other side is scaled and rounded. For example,
// 1500x1000 at 64 gives 64x42.67, so 43, and at 1024 gives 682.67, so 683. The 300x600 picture at
// 1024 becomes 512x1024, so a rendition can be larger than its source.
TEST_F(ContentTest, RenditionsHaveTheAskedLongerSide) {
  startSignedIn();
  std::string wide = upload(pictureBytes(1500, 1000));
  std::string tall = upload(pictureBytes(300, 600, true));
  struct Case {
    std::string asset;
    int size, width, height;
  };
  for (const Case& test : {Case{wide, 64, 64, 43}, Case{wide, 480, 480, 320}, Case{wide, 1024, 1024, 683},
                           Case{tall, 64, 32, 64}, Case{tall, 1024, 512, 1024}}) {
    SCOPED_TRACE(test.asset + " at " + std::to_string(test.size));
    Response response = get("/assets/" + test.asset + "/renditions/" + std::to_string(test.size) + ".jpg");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.contentType, "image/jpeg");
    gfx::ImageRef image = decoded(response.body);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), test.width);
    EXPECT_EQ(image->height(), test.height);
  }
  // The gradient survives scaling: left is dark red, right bright red (not a blank or shifted picture).
  gfx::ImageRef small = decoded(get("/assets/" + wide + "/renditions/64.jpg").body);
  ASSERT_TRUE(small);
  // Rows hold 4 bytes a pixel. Channel 1 is read at pixel 2 and at pixel 61 of row 20 in the
  // 64-pixel-wide rendition.
  EXPECT_LT(small->row(20)[4 * 2 + 1], 40);
  EXPECT_GT(small->row(20)[4 * 61 + 1], 215);

  // Sizes 8 and 4096 are refused with code 104. An unknown asset gets 404 with code 141, and the
  // bare client without ticket headers gets 401 with code 110.
  expectError(get("/assets/" + wide + "/renditions/8.jpg"), 400, "104");
  expectError(get("/assets/" + wide + "/renditions/4096.jpg"), 400, "104");
  expectError(get("/assets/999/renditions/64.jpg"), 404, "141");
  expectError(client().get(accountURL("/assets/" + wide + "/renditions/64.jpg")), 401, "110");
}

TEST_F(ContentTest, RenditionsRevalidateWith304AndServeRangesWith206) {
  startSignedIn();
  std::string asset = upload(pictureBytes(800, 600));
  const std::string path = "/assets/" + asset + "/renditions/480.jpg";
  Response full = get(path);
  ASSERT_EQ(full.status, 200);
  // The headers map uses lower-case names, so "last-modified" finds the Last-Modified header.
  const std::string lastModified = full.headers["last-modified"];
  ASSERT_FALSE(lastModified.empty());
  EXPECT_EQ(get(path).headers["last-modified"], lastModified);
  EXPECT_EQ(get(path).body, full.body) << "the cached rendition is the one made first";

  Response notModified = get(path, {{"If-Modified-Since", lastModified}});
  EXPECT_EQ(notModified.status, 304);
  EXPECT_TRUE(notModified.body.empty());
  EXPECT_EQ(notModified.headers["last-modified"], lastModified);
  // Any date not before the rendition's time counts as unchanged, even one in the future. An
  // earlier date gets the full body, and an unreadable date is ignored, so it gets 200.
  EXPECT_EQ(get(path, {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}).status, 304);
  Response older = get(path, {{"If-Modified-Since", "Thu, 01 Jan 2015 00:00:00 GMT"}});
  EXPECT_EQ(older.status, 200);
  EXPECT_EQ(older.body, full.body);
  EXPECT_EQ(get(path, {{"If-Modified-Since", "yesterday"}}).status, 200);
  // Revalidation wins over a range.
  Response both = get(path, {{"If-Modified-Since", lastModified}, {"Range", "bytes=0-99"}});
  EXPECT_EQ(both.status, 304);
  EXPECT_TRUE(both.body.empty());

  const size_t size = full.body.size();
  struct Case {
    std::string range;
    size_t first, last;
  };
  // "bytes=-50" means the last 50 bytes. An end past the file, as in 99999999, is cut to size - 1,
  // and Content-Range always reports the whole size after the slash.
  for (const Case& test : {Case{"bytes=0-99", 0, 99}, Case{"bytes=100-", 100, size - 1},
                           Case{"bytes=-50", size - 50, size - 1}, Case{"bytes=10-99999999", 10, size - 1}}) {
    SCOPED_TRACE(test.range);
    Response part = get(path, {{"Range", test.range}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, full.body.substr(test.first, test.last - test.first + 1));
    EXPECT_EQ(part.headers["content-range"], "bytes " + std::to_string(test.first) + "-" +
                                                 std::to_string(test.last) + "/" + std::to_string(size));
  }
  Response outside = get(path, {{"Range", "bytes=" + std::to_string(size) + "-"}});
  expectError(outside, 416, "143");
  EXPECT_EQ(outside.headers["content-range"], "bytes */" + std::to_string(size));

  // Answers that do not honour Range go out whole, as 200.
  Response list = get("/assets.xml", {{"Range", "bytes=0-9"}});
  expectOK(list);
  // The list answer is longer than 10 bytes, so a body that honoured the range would have been
  // cut.
  EXPECT_GT(list.body.size(), 10u);

  // The same Last-Modified after a restart, from the cached file.
  stopServer();
  start({"--seed", "test"});
  // ticket_ is replaced by a fresh sign-in before get is used again on the restarted server.
  ticket_ = signInOK("nodomain@example.com");
  Response again = get(path);
  EXPECT_EQ(again.headers["last-modified"], lastModified);
  EXPECT_EQ(again.body, full.body);
}

}  // namespace
}  // namespace dst
