// The image store over a fake service: joined requests, the 480-as-1024 rules, scaled answers,
// revalidation of pictures from disk, forced refreshes, failures and requesters that go away.

#include <gtest/gtest.h>

#include "tests/store/objects/StoreFixture.h"

namespace {

struct Requester {
  std::vector<std::pair<int, int64_t>> answers;  // longer side delivered (-1: none), context
  KLImageStore::Action action(const char* name = "onImage") {
    return KLImageStore::Action(this, name, [this](gfx::ImageRef image, int64_t context) {
      int side = image ? int(std::max(image->size().width, image->size().height)) : -1;
      answers.emplace_back(side, context);
    });
  }
};

using Answers = std::vector<std::pair<int, int64_t>>;

class ImageStoreTest : public klt::StoreTest {};

TEST_F(ImageStoreTest, RequestsForOnePictureAreJoined) {
  auto store = makeImageStore();
  Requester a, b;
  EXPECT_EQ(store->requestImageWithAssetID("7", "42", 64, a.action(), 1), nullptr);
  EXPECT_EQ(store->requestImageWithAssetID("7", "42", 64, a.action(), 1), nullptr);  // same requester again
  EXPECT_EQ(store->requestImageWithAssetID("7", "42", 64, b.action(), 2), nullptr);
  transport_.route("assets/7/renditions/64.jpg", picture(64, 48));
  ASSERT_TRUE(runUntil([&] { return !b.answers.empty(); }));
  EXPECT_EQ(requestsFor("renditions").size(), 1u);
  EXPECT_EQ(a.answers, (Answers{{64, 1}}));
  EXPECT_EQ(b.answers, (Answers{{64, 2}}));

  // Now cached: at once, no new request.
  uint32_t cachedSize = 0;
  gfx::ImageRef image = store->requestImageWithAssetID("7", "42", 64, a.action(), 1, false, 1, &cachedSize);
  ASSERT_TRUE(image);
  EXPECT_EQ(cachedSize, 64u);
  EXPECT_EQ(requestsFor("renditions").size(), 1u);
}

TEST_F(ImageStoreTest, AskingFor480AfterA64RequestWasSentMovesEveryoneToA1024Fetch) {
  auto store = makeImageStore();
  Requester small, large;
  store->requestImageWithAssetID("7", "42", 64, small.action(), 1);
  ASSERT_TRUE(runUntil([&] { return transport_.exchanges().size() == 1; }));  // 64 sent, unanswered
  store->requestImageWithAssetID("7", "42", 480, large.action(), 2);
  transport_.answer(0, picture(64, 64));  // the detached call: nobody hears of it
  ASSERT_TRUE(runUntil([&] { return transport_.exchanges().size() == 2; }));
  EXPECT_EQ(requestsFor("renditions"),
            (std::vector<std::string>{"v1.0/accounts/42/assets/7/renditions/64.jpg",
                                      "v1.0/accounts/42/assets/7/renditions/1024.jpg"}));
  transport_.answer(1, picture(1024, 768));
  ASSERT_TRUE(runUntil([&] { return !large.answers.empty() && !small.answers.empty(); }));
  EXPECT_EQ(small.answers, (Answers{{64, 1}}));
  EXPECT_EQ(large.answers, (Answers{{480, 2}}));
  // Cached as 480, re-encoded.
  uint32_t cachedSize = 0;
  ASSERT_TRUE(store->requestImageWithAssetID("7", "42", 480, {}, 0, false, 1, &cachedSize));
  EXPECT_EQ(cachedSize, 480u);
}

TEST_F(ImageStoreTest, AskingFor64WhileA480RequestIsPendingJoinsIt) {
  auto store = makeImageStore();
  Requester small, large;
  store->requestImageWithAssetID("7", "42", 480, large.action(), 2);
  store->requestImageWithAssetID("7", "42", 64, small.action(), 1);
  transport_.route("assets/7/renditions/1024.jpg", picture(1024, 512));
  ASSERT_TRUE(runUntil([&] { return !small.answers.empty() && !large.answers.empty(); }));
  EXPECT_EQ(requestsFor("renditions").size(), 1u);
  EXPECT_EQ(small.answers, (Answers{{64, 1}}));
  EXPECT_EQ(large.answers, (Answers{{480, 2}}));
}

TEST_F(ImageStoreTest, ALargerCachedPictureIsScaledForASmallerRequest) {
  auto store = makeImageStore();
  store->memoryCache().setImage(klt::jpegPicture(480, 360), 480, "Mon, 07 Dec 2026 10:00:00 GMT", "7", "42");
  Requester r;
  uint32_t cachedSize = 0;
  EXPECT_EQ(store->requestImageWithAssetID("7", "42", 64, r.action(), 5, false, 1, &cachedSize), nullptr);
  EXPECT_EQ(cachedSize, 480u);
  EXPECT_TRUE(store->hasPendingWork()) << "the scaling counts as work in flight";
  ASSERT_TRUE(runUntil([&] { return !r.answers.empty(); }));
  EXPECT_EQ(r.answers, (Answers{{64, 5}}));
  EXPECT_FALSE(store->hasPendingWork());
  EXPECT_TRUE(store->requestImageWithAssetID("7", "42", 480, r.action(), 5));
  EXPECT_TRUE(transport_.exchanges().empty());
}

TEST_F(ImageStoreTest, APictureFromDiskIsRevalidatedWithIfModifiedSince) {
  const std::string stamp = "Mon, 07 Dec 2026 10:00:00 GMT";
  {
    auto store = makeImageStore();
    store->memoryCache().setImage(klt::jpegPicture(64, 64), 64, stamp, "7", "42");
    store->memoryCache().flush();
  }
  auto store = makeImageStore();
  Requester r;
  EXPECT_TRUE(store->requestImageWithAssetID("7", "42", 64, r.action(), 1));
  ASSERT_TRUE(runUntil([&] { return transport_.exchanges().size() == 1; }));
  EXPECT_EQ(header(0, "If-Modified-Since"), stamp);
  transport_.answer(0, {304, "", "", {}, std::nullopt});
  ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
  EXPECT_TRUE(r.answers.empty());  // not modified: nothing changes

  // A newer picture replaces it and reaches the registered requester.
  auto again = makeImageStore();
  again->memoryCache().setImage(klt::jpegPicture(64, 64), 64, stamp, "8", "42");
  again->memoryCache().onMemoryWarning();
  Requester s;
  EXPECT_TRUE(again->requestImageWithAssetID("8", "42", 64, s.action(), 3));
  transport_.route("assets/8/renditions/64.jpg", picture(64, 32, "Tue, 08 Dec 2026 10:00:00 GMT"));
  ASSERT_TRUE(runUntil([&] { return !s.answers.empty(); }));
  EXPECT_EQ(s.answers, (Answers{{64, 3}}));
  EXPECT_EQ(again->memoryCache().lastModifiedForAsset("8", "42"), "Tue, 08 Dec 2026 10:00:00 GMT");
}

TEST_F(ImageStoreTest, AForcedRefreshAlwaysGoesToTheService) {
  auto store = makeImageStore();
  store->memoryCache().setImage(klt::jpegPicture(64, 64), 64, "Mon, 07 Dec 2026 10:00:00 GMT", "7", "42");
  Requester r;
  EXPECT_EQ(store->requestImageWithAssetID("7", "42", 64, r.action(), 1, true), nullptr);
  transport_.route("assets/7/renditions/64.jpg", picture(64, 10));
  ASSERT_TRUE(runUntil([&] { return !r.answers.empty(); }));
  EXPECT_EQ(header(0, "If-Modified-Since"), "");
}

TEST_F(ImageStoreTest, AFailedFetchAnswersEveryoneWithNoPictureAndCachesNothing) {
  auto store = makeImageStore();
  Requester a, b;
  store->requestImageWithAssetID("7", "42", 64, a.action(), 1);
  store->requestImageWithAssetID("7", "42", 64, b.action(), 2);
  transport_.route("assets/7/renditions/64.jpg", klt::FakeAnswer::apiError("404", "No such photo", 404));
  ASSERT_TRUE(runUntil([&] { return !b.answers.empty(); }));
  EXPECT_EQ(a.answers, (Answers{{-1, 1}}));
  EXPECT_EQ(b.answers, (Answers{{-1, 2}}));
  EXPECT_EQ(store->memoryCache().count(), 0u);
}

TEST_F(ImageStoreTest, ACancelledRequesterHearsNothingAndProgressObserversAreDropped) {
  struct Observer : KLMivlakTransactionProgressDelegate {
    int calls = 0;
    void mivlakTransactionDidReceiveBytes(KLMivlakTransaction&, int64_t, int64_t) override { ++calls; }
  } observer, waiting;
  auto store = makeImageStore();
  Requester gone, stays;
  store->setProgressDelegate(&waiting, "9", "42");  // before any fetch: kept for it
  store->requestImageWithAssetID("7", "42", 64, gone.action(), 1);
  store->requestImageWithAssetID("7", "42", 64, stays.action(), 2);
  store->setProgressDelegate(&observer, "7", "42");
  store->cancelRequestForTarget(&gone);
  store->cancelRequestForTarget(&observer);
  store->requestImageWithAssetID("9", "42", 64, stays.action(), 9);
  transport_.route("assets/7/renditions/64.jpg", picture(64, 64));
  transport_.route("assets/9/renditions/64.jpg", picture(64, 64));
  ASSERT_TRUE(runUntil([&] { return stays.answers.size() == 2; }));
  EXPECT_TRUE(gone.answers.empty());
  EXPECT_EQ(observer.calls, 0);
  EXPECT_GT(waiting.calls, 0);
}

TEST_F(ImageStoreTest, AStoreDestroyedWithCallsInFlightDropsTheirAnswers) {
  Requester r;
  auto store = makeImageStore();
  store->requestImageWithAssetID("7", "42", 480, r.action(), 1);
  ASSERT_TRUE(runUntil([&] { return transport_.exchanges().size() == 1; }));
  store.reset();
  transport_.answer(0, picture(1024, 1024));
  ASSERT_TRUE(runUntil([&] { return transport_.ended(); }));
  base::RunLoop::main().runPending();
  EXPECT_TRUE(r.answers.empty());
}

TEST_F(ImageStoreTest, ARequesterCancelledByAnEarlierCallbackOfTheSameAnswerIsNotCalled) {
  auto store = makeImageStore();
  Requester second;
  std::vector<int64_t> first;
  store->requestImageWithAssetID("7", "42", 64,
                                 KLImageStore::Action(&first, "onImage",
                                                      [&](gfx::ImageRef, int64_t c) {
                                                        first.push_back(c);
                                                        store->cancelRequestForTarget(&second);
                                                      }),
                                 1);
  store->requestImageWithAssetID("7", "42", 64, second.action(), 2);
  transport_.route("assets/7/renditions/64.jpg", picture(64, 64));
  ASSERT_TRUE(runUntil([&] { return !first.empty() && !store->hasPendingWork(); }));
  EXPECT_EQ(first, std::vector<int64_t>{1});
  EXPECT_TRUE(second.answers.empty());
  store->cancelRequestForTarget(&first);
}

}  // namespace
