// The upload queue over a fake service: order, pausing, failures, the record files on disk, loading
// at start, unreadable records, covers, cancelling and clearing.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Classes/upload/KLUploadQueue.h"
#include "Platform/base/Files.h"
#include "Platform/base/PropertyList.h"
#include "tests/service/SessionFixture.h"
#include "tests/upload/UploadPictures.h"

namespace {

constexpr const char* kCreatePath = "v1.0/accounts/42/assets/create.xml";

// Everything the queue tells, one line per call, photos named by their caption text.
class RecordingQueueDelegate : public KLUploadQueueDelegate {
 public:
  void uploadQueueUploadScheduled(KLUploadQueue&, const KLUploadInfo& info) override {
    events.push_back("scheduled " + info.description);
  }
  void uploadQueueUploadRemoved(KLUploadQueue&, const KLUploadInfo& info) override {
    events.push_back("removed " + info.description);
  }
  void uploadQueueUploadStatusChanged(KLUploadQueue&, const KLUploadInfo& info) override {
    events.push_back("status " + info.description + " " + std::to_string(static_cast<int>(info.status)));
  }
  void uploadQueueQueueStateChanged(KLUploadQueue&, bool paused) override {
    events.push_back(paused ? "paused" : "running");
  }
  void uploadQueueUploadFailed(KLUploadQueue&, const KLUploadInfo& info,
                               const KLMivlakTransaction& t) override {
    events.push_back("failed " + info.description + " " + t.apiError().value_or("network"));
  }
  void uploadQueueSchedulingFailed(KLUploadQueue&, const base::Error&) override {
    events.push_back("not queued");
  }
  void uploadQueueRecordUnreadable(KLUploadQueue&, const base::Error&, const std::string& movedTo) override {
    events.push_back("unreadable");
    movedAside.push_back(movedTo);
  }
  void uploadQueueDidLoad(KLUploadQueue&) override { events.push_back("loaded"); }
  void uploadQueueUploadHeldBack(KLUploadQueue&, const KLUploadInfo& info) override {
    events.push_back("held back " + info.description);
  }
  void uploadQueueFolderBusy(KLUploadQueue&) override { events.push_back("busy"); }
  void uploadQueueCoverCallFinished(KLUploadQueue&, const std::string& albumID, bool accepted) override {
    events.push_back("cover " + albumID + (accepted ? " accepted" : " refused"));
  }
  void uploadQueueUploadProgress(KLUploadQueue&, const KLUploadInfo& info) override {
    events.push_back("progress " + info.description + " " + std::to_string(info.bytesSent) + "/" +
                     std::to_string(info.bytesToSend));
  }

  size_t count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }

  std::vector<std::string> events;
  std::vector<std::string> movedAside;
};

class UploadQueueTest : public klt::SessionTest {
 protected:
  UploadQueueTest() : folder_(dir_.file("KLMobile")) { signIn(); }
  ~UploadQueueTest() override { queue_.reset(); }

  void makeQueue(bool loadAtStart = true) {
    KLUploadQueueOptions options;
    options.folder = folder_;
    options.startDelay = std::chrono::milliseconds(1);
    options.loadAtStart = loadAtStart;
    queue_ = std::make_unique<KLUploadQueue>(session_, parser_, options);
    queue_->addDelegate(&told_);
    if (loadAtStart) {
      ASSERT_TRUE(runUntil([&] { return queue_->isLoaded(); }));
    }
  }

  // Schedules a photo captioned `caption` and waits until it is queued; its UUID.
  std::string schedule(const std::string& caption, std::shared_ptr<const KLAlbum> album = nullptr) {
    std::optional<base::ErrorOr<std::string>> outcome;
    queue_->scheduleImage(
        klt::solidPicture(64, 48), {{"description", caption}}, std::move(album),
        KLUploadQueue::ScheduleCallback(
            this, "onScheduled", [&](KLUploadQueue&, const base::ErrorOr<std::string>& r) { outcome = r; }));
    EXPECT_TRUE(runUntil([&] { return outcome.has_value(); }));
    if (!outcome || !*outcome) return "";
    return outcome->value();
  }

  std::string recordPath(const std::string& uuid) const { return KLUploadRecord::pathForUUID(folder_, uuid); }

  // Create-asset exchanges made so far.
  std::vector<size_t> uploads() const {
    std::vector<size_t> found;
    for (size_t i = 0; i < transport_.exchanges().size(); ++i)
      if (transport_.exchanges()[i]->request.url.ends_with(kCreatePath)) found.push_back(i);
    return found;
  }
  bool uploadCarries(size_t exchange, const std::string& caption) const {
    return transport_.exchanges()[exchange]->request.body.find("\r\n\r\n" + caption + "\r\n") !=
           std::string::npos;
  }
  static klt::FakeAnswer created(const std::string& id) {
    return klt::FakeAnswer::ok("<asset id=\"" + id + "\"><width>64</width></asset>");
  }
  // Album id of account 42 with the photo count known when it was chosen.
  static std::shared_ptr<KLAlbum> album(const char* id, int count) {
    auto a = std::make_shared<KLAlbum>(std::nullopt, std::string(id));
    a->accountID = "42";
    a->assetCount = count;
    return a;
  }
  // The cover calls made so far, as "ALBUM:PHOTO".
  std::vector<std::string> coverCalls() const {
    std::vector<std::string> calls;
    const std::string albums = "/albums/", update = "/update.xml";
    const std::string cover = "name=\"thumb_asset_id\"\r\n\r\n";
    for (const auto& exchange : transport_.exchanges()) {
      const std::string& url = exchange->request.url;
      const std::string& body = exchange->request.body;
      const size_t album = url.rfind(albums), photo = body.find(cover);
      if (!url.ends_with(update) || album == std::string::npos || photo == std::string::npos) continue;
      const size_t albumStart = album + albums.size(), photoStart = photo + cover.size();
      calls.push_back(url.substr(albumStart, url.size() - update.size() - albumStart) + ":" +
                      body.substr(photoStart, body.find("\r\n", photoStart) - photoStart));
    }
    return calls;
  }
  // Runs the loop briefly: for checking that nothing happens.
  void runAWhile() {
    base::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
  }

  std::string folder_;
  RecordingQueueDelegate told_;
  std::unique_ptr<KLUploadQueue> queue_;
};

TEST_F(UploadQueueTest, PhotosUploadInSchedulingOrderAndEachRecordStaysUntilItsOwnUploadSucceeded) {
  makeQueue();
  const std::string a = schedule("A"), b = schedule("B");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_TRUE(base::files::exists(recordPath(a)));
  EXPECT_TRUE(base::files::exists(recordPath(b)));
  EXPECT_TRUE(queue_->isPaused());

  // Paused: queued as pending, nothing sent.
  runAWhile();
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(queue_->uploadInfoAtIndex(0).status, KLUploadStatus::Pending);

  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
  EXPECT_TRUE(uploadCarries(uploads()[0], "A"));
  EXPECT_EQ(queue_->uploadInfoAtIndex(0).status, KLUploadStatus::Uploading);
  runAWhile();
  EXPECT_EQ(uploads().size(), 1u) << "one upload at a time";

  transport_.answer(uploads()[0], created("501"));
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 2; }));
  EXPECT_FALSE(base::files::exists(recordPath(a)));
  EXPECT_TRUE(base::files::exists(recordPath(b)));
  EXPECT_TRUE(uploadCarries(uploads()[1], "B"));

  transport_.answer(uploads()[1], created("502"));
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
  EXPECT_FALSE(base::files::exists(recordPath(b)));
  EXPECT_EQ(queue_->numberOfUploads(), 2u);
  EXPECT_EQ(told_.events, (std::vector<std::string>{"loaded", "scheduled A", "scheduled B", "running",
                                                    "status A 1", "status A 2", "status B 1", "status B 2"}));

  queue_->clearCompletedUploads();
  EXPECT_EQ(queue_->numberOfUploads(), 0u);
  EXPECT_EQ(told_.count("removed A") + told_.count("removed B"), 2u);
  EXPECT_FALSE(queue_->hasPendingUploads());
}

TEST_F(UploadQueueTest, AFailurePausesOnceLeavesThePhotoPendingAndStartingAgainRetriesIt) {
  makeQueue();
  const std::string a = schedule("A");
  schedule("B");
  struct Case {
    const char* label;
    klt::FakeAnswer answer;
    const char* failure;
  };
  const Case cases[] = {
      {"refused by the service", klt::FakeAnswer::apiError("1107", "Unable to create asset"),
       "failed A 1107"},
      {"network", klt::FakeAnswer::transportFailure(), "failed A network"},
  };
  size_t failures = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    queue_->startUploading();
    ASSERT_TRUE(runUntil([&] { return uploads().size() == failures + 1; }));
    EXPECT_TRUE(uploadCarries(uploads().back(), "A")) << "the failed photo goes first";
    transport_.answer(uploads().back(), test.answer);
    ASSERT_TRUE(runUntil([&] { return queue_->isPaused(); }));
    ++failures;
    runAWhile();
    EXPECT_EQ(uploads().size(), failures) << "nothing more is tried while paused";
    EXPECT_EQ(told_.count("paused"), failures) << "one pause per failure";
    EXPECT_EQ(told_.count(test.failure), 1u);
    EXPECT_EQ(queue_->uploadInfoAtIndex(0).status, KLUploadStatus::Pending);
    EXPECT_FALSE(queue_->isUploading());
    EXPECT_TRUE(base::files::exists(recordPath(a)));
  }
  // The service's refusal was also told through the session's delegate.
  ASSERT_EQ(delegate_.apiErrors.size(), 1u);
  EXPECT_EQ(delegate_.apiErrors[0].substr(0, 4), "1107");

  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 3; }));
  EXPECT_TRUE(uploadCarries(uploads()[2], "A"));
  transport_.answer(uploads()[2], created("600"));
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 4; }));
  transport_.answer(uploads()[3], created("601"));
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
  EXPECT_FALSE(base::files::exists(recordPath(a)));
}

// Every attempt of a photo, in this run and after a restart, names it by its record's UUID, so that a
// service that stored it before its answer was lost knows it again; each photo has its own key.
TEST_F(UploadQueueTest, EveryAttemptOfAPhotoCarriesItsRecordsUUIDAsItsIdempotencyKey) {
  makeQueue();
  const std::string a = schedule("A"), b = schedule("B");
  ASSERT_NE(a, b);
  auto keyOf = [&](size_t exchange) {
    for (const net::HttpHeader& header : transport_.exchanges()[exchange]->request.headers)
      if (header.name == "Idempotency-Key") return header.value;
    return std::string("(none)");
  };
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
  transport_.answer(uploads()[0], klt::FakeAnswer::transportFailure());
  ASSERT_TRUE(runUntil([&] { return queue_->isPaused(); }));
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 2; }));

  // The run ends while the second attempt is under way, as a kill would end it; the next run's queue
  // reads the records back.
  queue_.reset();
  makeQueue();
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 3; }));
  transport_.answer(uploads()[2], created("700"));
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 4; }));
  transport_.answer(uploads()[3], created("701"));
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));

  const std::vector<size_t> sent = uploads();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(uploadCarries(sent[i], "A")) << i;
    EXPECT_EQ(keyOf(sent[i]), a) << i;
  }
  EXPECT_TRUE(uploadCarries(sent[3], "B"));
  EXPECT_EQ(keyOf(sent[3]), b);
}

// Records of earlier runs come back oldest first; other files, unfinished writes and subfolders are
// not records; an unreadable record is moved aside and reported once.
TEST_F(UploadQueueTest, RecordsLoadOldestFirstAndOnlyFromRecordFilesOfTheFolder) {
  const auto now = std::chrono::system_clock::now();
  auto write = [&](const std::string& caption, int minutesAgo, const std::string& folder) {
    auto record = KLUploadRecord::recordWithImage(*klt::solidPicture(8, 8), {{"description", caption}},
                                                  nullptr, 0.4f, now - std::chrono::minutes(minutesAgo));
    EXPECT_TRUE(record.value().writeToFolder(folder));
    return record.value();
  };
  write("second", 20, folder_);
  write("third", 10, folder_);
  KLUploadRecord first = write("first", 30, folder_);
  write("in a subfolder", 40, folder_ + "/old");
  auto bytes = base::files::read(recordPath(first.uuid()));
  ASSERT_TRUE(base::files::writeAtomically(folder_ + "/copy.plist", std::span<const uint8_t>(*bytes)));
  // A write cut short by the end of its process, and one this process is making.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string abandoned = recordPath(first.uuid()) + ".tmp." + std::to_string(ended) + ".0";
  const std::string running = recordPath(first.uuid()) + ".tmp." + std::to_string(::getpid()) + ".7";
  ASSERT_TRUE(base::files::writeAtomically(abandoned, std::string("half")));
  ASSERT_TRUE(base::files::writeAtomically(running, std::string("half")));
  const std::string garbage = recordPath("11111111-2222-4333-8444-555555555555");
  ASSERT_TRUE(base::files::writeAtomically(garbage, std::string("bplist00 cut short")));

  makeQueue();
  ASSERT_EQ(queue_->numberOfUploads(), 3u);
  EXPECT_EQ(queue_->uploadInfoAtIndex(0).description, "first");
  EXPECT_EQ(queue_->uploadInfoAtIndex(1).description, "second");
  EXPECT_EQ(queue_->uploadInfoAtIndex(2).description, "third");
  EXPECT_EQ(queue_->uploadInfoAtIndex(0).caption, first.fileName());
  ASSERT_TRUE(queue_->uploadInfoAtIndex(0).thumbnail);
  EXPECT_EQ(queue_->uploadInfoAtIndex(0).thumbnail->size(), (gfx::Size{54, 54}));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(queue_->uploadInfoAtIndex(i).status, KLUploadStatus::Pending);
  EXPECT_EQ(told_.count("unreadable"), 1u);
  EXPECT_EQ(told_.movedAside, std::vector<std::string>{garbage + ".corrupt"});
  EXPECT_TRUE(base::files::exists(garbage + ".corrupt"));
  EXPECT_FALSE(base::files::exists(garbage));
  EXPECT_FALSE(base::files::exists(abandoned));
  EXPECT_TRUE(base::files::exists(running));
  EXPECT_TRUE(base::files::exists(folder_ + "/copy.plist"));
}

TEST_F(UploadQueueTest, ARecordThatBecameUnreadableIsSetAsideAndTheQueueGoesOn) {
  makeQueue();
  const std::string a = schedule("A");
  schedule("B");
  ASSERT_TRUE(base::files::writeAtomically(recordPath(a), std::string("damaged")));
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
  EXPECT_TRUE(uploadCarries(uploads()[0], "B"));
  EXPECT_EQ(told_.count("unreadable"), 1u);
  EXPECT_EQ(told_.count("removed A"), 1u);
  EXPECT_EQ(told_.count("paused"), 0u);
  EXPECT_TRUE(base::files::exists(recordPath(a) + ".corrupt"));
  EXPECT_EQ(queue_->indexOfUpload(a), std::nullopt);
  EXPECT_EQ(queue_->numberOfUploads(), 1u);
}

TEST_F(UploadQueueTest, ARecordThatCannotBeWrittenIsNotQueuedAndTheCallerIsTold) {
  ASSERT_TRUE(base::files::writeAtomically(folder_, std::string("a file where the folder goes")));
  makeQueue();
  std::optional<base::ErrorOr<std::string>> outcome;
  queue_->scheduleImage(
      klt::solidPicture(16, 16), {}, nullptr,
      KLUploadQueue::ScheduleCallback(
          this, "onScheduled", [&](KLUploadQueue&, const base::ErrorOr<std::string>& r) { outcome = r; }));
  ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
  ASSERT_FALSE(*outcome);
  EXPECT_NE(outcome->error().message().find("could not be queued"), std::string::npos);
  EXPECT_EQ(told_.count("not queued"), 1u);
  EXPECT_EQ(queue_->numberOfUploads(), 0u);
}

TEST_F(UploadQueueTest, ARecordScheduledWhileTheFolderIsReadIsQueuedOnce) {
  makeQueue(/*loadAtStart=*/false);
  const std::string a = schedule("A");
  queue_->load();  // finds A's file
  ASSERT_TRUE(runUntil([&] { return queue_->isLoaded(); }));
  EXPECT_EQ(queue_->numberOfUploads(), 1u);
  EXPECT_EQ(told_.count("scheduled A"), 1u);
}

TEST_F(UploadQueueTest, OnlyTheFirstPhotoIntoAnAlbumEmptyWhenChosenBecomesItsCover) {
  makeQueue();
  // Two photos chosen for album 7 while it was empty, one for album 8 that has photos.
  schedule("A", album("7", 0));
  schedule("B", album("7", 0));
  schedule("C", album("8", 3));
  transport_.route(kCreatePath, created("900"));
  transport_.route("v1.0/accounts/42/albums/7/update.xml", klt::FakeAnswer::ok(""));
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
  runAWhile();
  std::vector<std::string> updates;
  for (const auto& exchange : transport_.exchanges())
    if (exchange->request.url.find("/update.xml") != std::string::npos)
      updates.push_back(exchange->request.url);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates[0].ends_with("v1.0/accounts/42/albums/7/update.xml"));
  for (const auto& exchange : transport_.exchanges()) {
    if (exchange->request.url.ends_with("update.xml")) {
      EXPECT_NE(exchange->request.body.find("\r\n\r\n900\r\n"), std::string::npos);
    }
  }
}

// The albums uploaded into outlive the run: a photo of the next run into an album that was empty when
// it was chosen does not replace the cover the first photo got, while the photo that got it, answered
// again (its record outlived a killed run), sends the same cover call again. A damaged memory is an
// empty one, and clearing the queue forgets it.
TEST_F(UploadQueueTest, TheAlbumsUploadedIntoAreRememberedAcrossRuns) {
  makeQueue();
  const std::string a = schedule("A", album("7", 0));
  schedule("B", album("7", 0));
  const std::optional<std::vector<uint8_t>> recordA = base::files::read(recordPath(a));
  ASSERT_TRUE(recordA);
  transport_.route("v1.0/accounts/42/albums/7/update.xml", klt::FakeAnswer::ok(""));
  transport_.route("v1.0/accounts/42/albums/8/update.xml", klt::FakeAnswer::ok(""));
  // Answers the upload numbered `count` (from 1) with the photo id.
  auto answerUpload = [&](size_t count, const std::string& id) {
    ASSERT_TRUE(runUntil([&] { return uploads().size() == count; }));
    transport_.answer(uploads()[count - 1], created(id));
  };
  queue_->startUploading();
  answerUpload(1, "900");
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 2; }));
  ASSERT_TRUE(runUntil([&] { return told_.count("cover 7 accepted") == 1; }));
  EXPECT_EQ(coverCalls().size(), 1u);

  // The run ends with B under way; the next one uploads B and a photo into album 8, empty when chosen.
  queue_.reset();
  makeQueue();
  schedule("C", album("8", 0));
  queue_->startUploading();
  answerUpload(3, "901");
  answerUpload(4, "902");
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
  runAWhile();
  EXPECT_EQ(coverCalls(), (std::vector<std::string>{"7:900", "8:902"}));

  // A's record is back, as a run killed after the upload but before deleting the record leaves it.
  queue_.reset();
  ASSERT_TRUE(base::files::writeAtomically(recordPath(a), std::span<const uint8_t>(*recordA)));
  makeQueue();
  queue_->startUploading();
  answerUpload(5, "900");
  ASSERT_TRUE(runUntil([&] { return coverCalls().size() == 3; }));
  EXPECT_EQ(coverCalls().back(), "7:900");

  // Damaged, the memory is empty: album 7 is new to the queue again.
  queue_.reset();
  const std::string memory = folder_ + "/" + KLUploadAlbumsFileName;
  ASSERT_TRUE(base::files::exists(memory));
  ASSERT_TRUE(base::files::writeAtomically(memory, std::string("not a list")));
  makeQueue();
  schedule("D", album("7", 0));
  queue_->startUploading();
  answerUpload(6, "903");
  ASSERT_TRUE(runUntil([&] { return coverCalls().size() == 4; }));
  EXPECT_EQ(coverCalls().back(), "7:903");

  queue_->clear();
  EXPECT_FALSE(base::files::exists(memory));
}

TEST_F(UploadQueueTest, CancellingTheRunningUploadStopsItAndStartsTheNext) {
  makeQueue();
  const std::string a = schedule("A");
  schedule("B");
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
  queue_->cancelUploadAtIndex(0);
  EXPECT_TRUE(transport_.exchanges()[uploads()[0]]->cancelled);
  EXPECT_FALSE(base::files::exists(recordPath(a)));
  EXPECT_EQ(told_.count("removed A"), 1u);
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 2; }));
  EXPECT_TRUE(uploadCarries(uploads()[1], "B"));
  EXPECT_EQ(queue_->numberOfUploads(), 1u);
}

TEST_F(UploadQueueTest, ClearRemovesEveryPhotoAndKeepsTheRunningState) {
  makeQueue();
  std::vector<std::string> uuids = {schedule("A"), schedule("B"), schedule("C")};
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
  queue_->clear();
  EXPECT_EQ(queue_->numberOfUploads(), 0u);
  EXPECT_FALSE(queue_->isPaused());
  EXPECT_EQ(told_.count("paused"), 0u);
  EXPECT_TRUE(transport_.exchanges()[uploads()[0]]->cancelled);
  for (const std::string& uuid : uuids) EXPECT_FALSE(base::files::exists(recordPath(uuid)));
  EXPECT_FALSE(queue_->hasPendingUploads());
  runAWhile();
  EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(UploadQueueTest, CountsAndLookUps) {
  makeQueue();
  const std::string a = schedule("A"), b = schedule("B"), c = schedule("C");
  transport_.route(kCreatePath, created("1"));
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
  transport_.unroute(kCreatePath);
  const std::string d = schedule("D");
  queue_->stopUploading();
  runAWhile();
  EXPECT_EQ(queue_->numberOfUploads(), 4u);
  EXPECT_EQ(queue_->numberOfUploadsNotCompleted(), 1u);
  EXPECT_EQ(queue_->indexOfUpload(d), 3u);
  EXPECT_EQ(queue_->indexOfUpload("nope"), std::nullopt);
  auto record = queue_->uploadAtIndex(3);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->caption(), "D");
  EXPECT_TRUE(queue_->hasPendingUploads());
}

// A record written by hand into folder: the photo captioned caption, queued at date for account,
// under uuid when one is given.
KLUploadRecord writeRecord(const std::string& folder, const std::string& caption,
                           KLUploadAccount account = {}, std::optional<std::string> uuid = std::nullopt,
                           base::dates::SystemTime date = std::chrono::system_clock::now()) {
  auto made = KLUploadRecord::recordWithImage(*klt::solidPicture(8, 8), {{"description", caption}}, nullptr,
                                              0.4f, date, std::move(account));
  EXPECT_TRUE(made);
  KLUploadRecord record = std::move(made).value();
  if (uuid) {
    base::Dictionary momento = record.momento();
    momento["uuid"] = *uuid;
    record = KLUploadRecord::recordWithMomento(base::Value(std::move(momento))).value();
  }
  EXPECT_TRUE(record.writeToFolder(folder));
  return record;
}

// A record remembers the account it was queued for (its id when signed in, and the user name) and is
// never sent to another one: held back, the queue paused and the reason kept with the photo. Records
// of older builds, which know no account, go to the account signed in as they always did.
TEST_F(UploadQueueTest, APhotoIsSentOnlyToTheAccountItWasQueuedFor) {
  session_->setDefaultUsername(std::string("demo@example.com"));
  transport_.route(kCreatePath, created("900"));
  struct Case {
    const char* label;
    KLUploadAccount account;
    bool sent;
  };
  const Case cases[] = {
      {"this account", {std::string("42"), std::string("demo@example.com")}, true},
      {"a record that knows no account", {}, true},
      {"the user name in other letters", {std::nullopt, std::string("Demo@Example.com")}, true},
      {"another account id", {std::string("43"), std::string("demo@example.com")}, false},
      {"another user name", {std::nullopt, std::string("ana@example.com")}, false},
  };
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    folder_ = dir_.file("case" + std::to_string(++n));
    const KLUploadRecord record = writeRecord(folder_, test.label, test.account);
    told_.events.clear();
    makeQueue();
    const size_t before = uploads().size();
    queue_->startUploading();
    if (test.sent) {
      ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
      EXPECT_EQ(uploads().size(), before + 1);
      continue;
    }
    ASSERT_TRUE(runUntil([&] { return queue_->isPaused(); }));
    runAWhile();
    EXPECT_EQ(uploads().size(), before) << "nothing of it reached this account";
    EXPECT_EQ(told_.count(std::string("held back ") + test.label), 1u);
    const KLUploadInfo& info = queue_->uploadInfoAtIndex(0);
    EXPECT_EQ(info.status, KLUploadStatus::Pending);
    ASSERT_TRUE(info.lastFailure);
    EXPECT_NE(info.lastFailure->find("another account"), std::string::npos) << *info.lastFailure;
    auto kept = KLUploadRecord::uploadAtPath(recordPath(record.uuid()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->lastFailure(), info.lastFailure) << "the reason is kept with the photo";
    EXPECT_EQ(kept->imageData(), record.imageData());
  }

  // What this queue schedules remembers the account signed in.
  folder_ = dir_.file("scheduled");
  makeQueue();
  queue_->stopUploading();
  const std::string uuid = schedule("S");
  auto scheduled = KLUploadRecord::uploadAtPath(recordPath(uuid));
  ASSERT_TRUE(scheduled);
  EXPECT_EQ(scheduled->account().accountID, "42");
  EXPECT_EQ(scheduled->account().username, "demo@example.com");
}

// The service's reason for refusing a photo stays with it: the queue shows it as failed in later runs,
// until it is uploaded.
TEST_F(UploadQueueTest, WhyAnUploadFailedIsKeptWithThePhotoAcrossRuns) {
  makeQueue();
  const std::string a = schedule("A");
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
  transport_.answer(uploads()[0], klt::FakeAnswer::apiError("1107", "The photo is too large"));
  ASSERT_TRUE(runUntil([&] { return queue_->isPaused(); }));
  ASSERT_TRUE(queue_->uploadInfoAtIndex(0).lastFailure);
  EXPECT_NE(queue_->uploadInfoAtIndex(0).lastFailure->find("The photo is too large"), std::string::npos);

  queue_.reset();
  makeQueue();
  ASSERT_EQ(queue_->numberOfUploads(), 1u);
  EXPECT_EQ(queue_->uploadInfoAtIndex(0).lastFailure, "The photo is too large (service error 1107)");
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 2; }));
  transport_.answer(uploads()[1], created("800"));
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
  EXPECT_FALSE(base::files::exists(recordPath(a)));
}

// The cover counts as given only once the service accepted its call: until then the memory of the
// albums says it is not, a caller can wait for the call, and a call that failed (or never went out) is
// sent again by the next run's start, once.
TEST_F(UploadQueueTest, ACoverTheServiceDidNotAcceptIsSetByTheNextRun) {
  const std::string memory = folder_ + "/" + KLUploadAlbumsFileName;
  auto coverGiven = [&]() -> std::optional<bool> {
    std::optional<base::Value> stored = base::plist::readFile(memory);
    if (!stored || !stored->array() || stored->array()->empty()) return std::nullopt;
    const base::Value* given = stored->array()->front().find("coverGiven");
    if (!given || !given->boolean()) return std::nullopt;
    return *given->boolean();
  };
  makeQueue();
  schedule("A", album("7", 0));
  transport_.route(kCreatePath, created("900"));
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return coverCalls().size() == 1; }));
  EXPECT_TRUE(queue_->hasCoverCallsInFlight());
  EXPECT_EQ(coverGiven(), false) << "not given before the service accepted it";
  transport_.answer(transport_.exchanges().size() - 1, klt::FakeAnswer::apiError("500", "Try again later"));
  ASSERT_TRUE(runUntil([&] { return told_.count("cover 7 refused") == 1; }));
  EXPECT_FALSE(queue_->hasCoverCallsInFlight());
  EXPECT_TRUE(queue_->hasCoversToSet());
  EXPECT_EQ(coverGiven(), false);

  queue_.reset();
  transport_.route("v1.0/accounts/42/albums/7/update.xml", klt::FakeAnswer::ok(""));
  makeQueue();
  EXPECT_TRUE(queue_->hasCoversToSet());
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return told_.count("cover 7 accepted") == 1; }));
  EXPECT_EQ(coverCalls(), (std::vector<std::string>{"7:900", "7:900"}));
  EXPECT_EQ(coverGiven(), true);
  EXPECT_FALSE(queue_->hasCoversToSet());

  queue_.reset();
  makeQueue();
  queue_->startUploading();
  runAWhile();
  EXPECT_EQ(coverCalls().size(), 2u) << "a cover given is never sent again";
}

TEST(UploadQueueNames, ShortIdentifiersAreTheShortestUniquePrefixes) {
  struct Case {
    std::vector<std::string> uuids;
    std::vector<std::string> identifiers;
  };
  const Case cases[] = {
      {{"0f3c9a12-1111-4111-8111-111111111111"}, {"0f3c9a12"}},
      {{"0f3c9a12-1111-4111-8111-111111111111", "0f3c9a13-2222-4222-8222-222222222222"},
       {"0f3c9a12", "0f3c9a13"}},
      // Alike for their first ten characters: eleven tell them apart.
      {{"0F3C9A12-1A11-4111-8111-111111111111", "0f3c9a12-1b22-4222-8222-222222222222",
        "99999999-0000-4000-8000-000000000000"},
       {"0f3c9a12-1a", "0f3c9a12-1b", "99999999"}},
  };
  for (const Case& test : cases) EXPECT_EQ(KLUploadShortIdentifiers(test.uuids), test.identifiers);
}

// Photos named in the same second get " (2)", " (3)" in what the list shows, in queue order; the
// identifier a list shows finds its photo again, in any letter case, and a prefix of two photos finds
// neither.
TEST_F(UploadQueueTest, PhotosAreFoundByTheirIdentifierAndNamesOfOneSecondAreTold) {
  const base::dates::SystemTime second =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const KLUploadRecord a = writeRecord(folder_, "A", {}, "abcdef12-0000-4000-8000-000000000001", second);
  writeRecord(folder_, "B", {}, "abcdef13-0000-4000-8000-000000000002",
              second + std::chrono::milliseconds(1));
  writeRecord(folder_, "C", {}, "12345678-0000-4000-8000-000000000003",
              second + std::chrono::milliseconds(2));
  makeQueue();
  ASSERT_EQ(queue_->numberOfUploads(), 3u);
  EXPECT_EQ(queue_->shortIdentifiers(), (std::vector<std::string>{"abcdef12", "abcdef13", "12345678"}));
  const std::string name = a.fileName();
  const std::string numbered = name.substr(0, name.size() - 4);
  EXPECT_EQ(queue_->displayNameAtIndex(0), name);
  EXPECT_EQ(queue_->displayNameAtIndex(1), numbered + " (2).jpg");
  EXPECT_EQ(queue_->displayNameAtIndex(2), numbered + " (3).jpg");

  struct Case {
    const char* prefix;
    std::optional<size_t> index;
    bool ambiguous;
  };
  const Case cases[] = {
      {"abcdef12", 0, false},
      {"ABCDEF13", 1, false},
      {"1234", 2, false},
      {"abcdef12-0000-4000-8000-000000000001", 0, false},
      {"abcdef1", std::nullopt, true},
      {"abcdef14", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& test : cases) {
    bool ambiguous = !test.ambiguous;
    EXPECT_EQ(queue_->indexOfUploadWithPrefix(test.prefix, &ambiguous), test.index) << test.prefix;
    EXPECT_EQ(ambiguous, test.ambiguous) << test.prefix;
  }
}

// Two queues on one folder (two processes, or a window and a command): only the one that claimed the
// folder uploads; the other stays paused and says so. A photo the first finished is just gone from
// the second, never reported unreadable nor sent twice.
TEST_F(UploadQueueTest, OneQueueAtATimeUploadsAFolder) {
  makeQueue();
  schedule("A");
  RecordingQueueDelegate otherTold;
  KLUploadQueueOptions options;
  options.folder = folder_;
  options.startDelay = std::chrono::milliseconds(1);
  auto other = std::make_unique<KLUploadQueue>(session_, parser_, options);
  other->addDelegate(&otherTold);
  ASSERT_TRUE(runUntil([&] { return other->isLoaded(); }));
  ASSERT_EQ(other->numberOfUploads(), 1u);

  queue_->startUploading();
  other->startUploading();
  EXPECT_EQ(otherTold.count("busy"), 1u);
  EXPECT_TRUE(other->isPaused());
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
  transport_.answer(uploads()[0], created("900"));
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
  runAWhile();
  EXPECT_EQ(uploads().size(), 1u);

  queue_.reset();
  other->startUploading();
  EXPECT_FALSE(other->isPaused()) << "the folder is free once the first queue is gone";
  ASSERT_TRUE(runUntil([&] { return other->numberOfUploads() == 0; }));
  runAWhile();
  EXPECT_EQ(uploads().size(), 1u) << "A was not sent again";
  EXPECT_EQ(otherTold.count("unreadable"), 0u);
  EXPECT_EQ(otherTold.count("removed A"), 1u);
  other.reset();
}

// What the transport says of the request body reaches the queue's delegates with the photo being sent.
TEST_F(UploadQueueTest, TheBytesSentOfTheRunningUploadAreTold) {
  makeQueue();
  schedule("A");
  queue_->startUploading();
  ASSERT_TRUE(runUntil([&] { return uploads().size() == 1; }));
  KLMivlakTransportEvents* events = transport_.exchanges()[uploads()[0]]->events;
  events->transportSentBytes(1000, 4000);
  EXPECT_EQ(told_.count("progress A 1000/4000"), 1u);
  EXPECT_EQ(queue_->uploadInfoAtIndex(0).bytesSent, 1000);
  EXPECT_EQ(queue_->uploadInfoAtIndex(0).bytesToSend, 4000);
  events->transportSentBytes(4000, 4000);
  EXPECT_EQ(told_.count("progress A 4000/4000"), 1u);
  transport_.answer(uploads()[0], created("900"));
  ASSERT_TRUE(runUntil([&] { return queue_->numberOfUploadsNotCompleted() == 0; }));
}

}  // namespace
