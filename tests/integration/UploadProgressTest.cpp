// An upload's progress over the real network client: the bytes of the request body sent, as libcurl
// counts them, reach the create-asset call's progress delegate on the main thread.

#include <gtest/gtest.h>

#include <random>

#include "Classes/service/KLMivlakCreateAssetTransaction.h"
#include "Platform/gfx/Codecs.h"
#include "tests/integration/ServiceFixture.h"

namespace {

// A JPEG of noise, which does not compress: about a megabyte.
base::Data noisyJpeg() {
  const int width = 900, height = 700;
  const size_t stride = static_cast<size_t>(width) * 4;
  auto pixels = std::make_unique<uint8_t[]>(stride * height);
  std::mt19937 random(7);
  for (size_t i = 0; i < stride * height; ++i)
    pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(random());
  auto image =
      gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32}, {}, true);
  return *gfx::encodeJpeg(*image, 0.95f);
}

class SentBytes : public KLMivlakTransactionProgressDelegate {
 public:
  void mivlakTransactionDidReceiveBytes(KLMivlakTransaction&, int64_t, int64_t) override {}
  void mivlakTransactionDidSendBytes(KLMivlakTransaction&, int64_t sent, int64_t of) override {
    told.emplace_back(sent, of);
  }
  std::vector<std::pair<int64_t, int64_t>> told;
};

class UploadProgressTest : public klt::ServiceIntegrationTest {};

TEST_F(UploadProgressTest, TheBytesOfAnUploadSentAreToldUpToTheWholeRequest) {
  ASSERT_EQ(signInFromForm("demo@example.com", "demo1234"), std::nullopt);
  const base::Data photo = noisyJpeg();
  ASSERT_GT(photo.size(), 500'000u);
  SentBytes progress;
  auto call = std::make_shared<KLMivlakCreateAssetTransaction>(
      *session_->accountID(), photo, KLImageMetadata{}, "noise.jpg", session_, parser_);
  call->setProgressDelegate(&progress);
  bool finished = false;
  call->setTarget(this, "done", [&](KLMivlakTransaction&) { finished = true; });
  call->schedule();
  ASSERT_TRUE(runUntil([&] { return finished; }));
  EXPECT_TRUE(call->success());

  ASSERT_FALSE(progress.told.empty());
  const int64_t total = progress.told.back().second;
  EXPECT_GT(total, static_cast<int64_t>(photo.size())) << "the whole form: the photo and its fields";
  EXPECT_EQ(progress.told.back().first, total) << "the last byte is told";
  for (size_t i = 1; i < progress.told.size(); ++i) {
    EXPECT_GT(progress.told[i].first, progress.told[i - 1].first) << "only progress is told";
    EXPECT_EQ(progress.told[i].second, total);
  }
}

}  // namespace
