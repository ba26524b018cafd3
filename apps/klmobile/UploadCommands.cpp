#include "apps/klmobile/UploadCommands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "Classes/imaging/KLImageProcessor.h"
#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Classes/upload/KLUploadQueue.h"
#include "Platform/base/Localized.h"
#include "Platform/base/RunLoop.h"
#include "Platform/gfx/Codecs.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/CommandStores.h"
#include "apps/klmobile/ServiceClient.h"

namespace klmobile {

namespace {

using base::localized;

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Text from a record as it may be shown on a terminal: control characters become spaces.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

// Runs the main loop until predicate holds (the loop's own work only: loading and scheduling).
bool waitFor(const std::function<bool()>& predicate) {
  return base::RunLoop::main().runUntil(predicate, std::chrono::hours(24));
}

// Reports what the queue does while it uploads, and ends the run once nothing is left to upload or
// the queue paused. With a terminal on stderr, one progress bar (photo k of n, bytes sent);
// otherwise one line per photo uploaded.
class UploadRun : public KLUploadQueueDelegate {
 public:
  UploadRun(ServiceClient& client, KLUploadQueue& queue)
      : client_(client), queue_(queue), terminal_(::isatty(STDERR_FILENO) != 0) {
    queue_.addDelegate(this);
  }
  ~UploadRun() override { queue_.removeDelegate(this); }

  // Signs in, starts the queue and runs until it is empty or paused. True when every photo was
  // uploaded.
  bool run() {
    for (size_t i = 0; i < queue_.numberOfUploads(); ++i) {
      const KLUploadInfo& info = queue_.uploadInfoAtIndex(i);
      if (info.status == KLUploadStatus::Completed) continue;
      ++total_;
      totalBytes_ += info.byteCount;
    }
    if (total_ == 0) return true;
    KLMivlakSession& session = client_.session();
    session.requestAccountInfoWithTarget(
        KLMivlakSession::Listener(this, "onLoginInfo", [this](KLMivlakSession& s) {
          if (s.isLoggedIn() && s.accountID()) {
            started_ = true;
            queue_.startUploading();
          }
        }));
    draw();
    // The client's own failures (sign-in, a service error told through the session) end it too.
    waitFor([&] { return finished_ || client_.failure().has_value(); });
    if (terminal_) std::fputc('\n', stderr);
    session.cancelRequestForAccountInfo(this);
    if (queue_.isUploading()) queue_.stopUploading();
    forgetCachedContent();
    // Every photo counted at the start arrived: none failed, none was set aside as unreadable.
    const bool done = started_ && queue_.numberOfUploadsNotCompleted() == 0 && done_ == total_;
    if (!done && done_ + removed_ == total_ && !client_.failure())
      return false;  // told as they were set aside
    if (!done) {
      std::string why = failure_.value_or(client_.failure().value_or(localized("NetworkFailedMessage")));
      printError(why);
      if (queue_.numberOfUploadsNotCompleted() > 0) printError(localized("UploadResumeHint"));
      // Calls still queued are failed, so that none is left holding the session.
      session.userCanceledLogin();
    }
    return done;
  }

  void uploadQueueUploadStatusChanged(KLUploadQueue&, const KLUploadInfo& info) override {
    if (info.status == KLUploadStatus::Uploading) uploadStart_ = std::chrono::steady_clock::now();
    if (info.status != KLUploadStatus::Completed) return;
    ++done_;
    changedAlbums_.insert(info.albumID);
    sentBytes_ += info.byteCount;
    if (!terminal_) {
      // The seconds from the start of the upload (the call made) to its end (the record deleted).
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.3f s",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - uploadStart_).count());
      std::fprintf(stderr, "%s\n",
                   (formatted(localized("Uploaded"), printable(info.caption)) + " (" + counts(true) + ", " +
                    seconds + ")")
                       .c_str());
    }
    draw();
    if (queue_.numberOfUploadsNotCompleted() == 0) finished_ = true;
  }
  void uploadQueueUploadFailed(KLUploadQueue&, const KLUploadInfo& info,
                               const KLMivlakTransaction& t) override {
    std::string reason;
    if (t.error())
      reason = ServiceClient::messageForNetworkError(t.error());
    else if (t.apiError())
      reason = ServiceClient::messageForAPIError(*t.apiError(), t.apiErrorDescription().value_or(""));
    else
      reason = localized("UnexpectedAnswer");
    failure_ = formatted(localized("UploadFailed"), printable(info.caption)) + ": " + reason;
  }
  void uploadQueueQueueStateChanged(KLUploadQueue&, bool paused) override {
    if (paused) finished_ = true;
  }
  void uploadQueueUploadRemoved(KLUploadQueue&, const KLUploadInfo& info) override {
    if (info.status != KLUploadStatus::Completed) ++removed_;
    if (queue_.numberOfUploadsNotCompleted() == 0) finished_ = true;
  }

 private:
  // "photo k of n, sent / total": k is the photo being sent, or with finished the last one done.
  std::string counts(bool finished = false) const {
    const size_t photo = finished ? done_ : std::min(done_ + 1, total_);
    return formatted(formatted(localized("UploadProgress"), std::to_string(photo)), std::to_string(total_)) +
           ", " + megabytes(sentBytes_) + " / " + megabytes(totalBytes_);
  }
  void draw() const {
    if (!terminal_) return;
    constexpr int kWidth = 30;
    const int filled = totalBytes_ ? static_cast<int>(kWidth * sentBytes_ / totalBytes_) : 0;
    std::fprintf(stderr, "\r[%s%s] %s ", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), counts().c_str());
    std::fflush(stderr);
  }

  // The cached photo pages of the albums that received photos, the account's photo list and its album
  // list (their photo counts) are out of date: the next listing asks the service.
  void forgetCachedContent() {
    const std::optional<std::string> account = client_.session().accountID();
    if (changedAlbums_.empty() || !account) return;
    CommandStores stores(client_);
    for (const std::optional<std::string>& album : changedAlbums_)
      if (album) stores.albums().invalidateAssetsForAlbum(album, *account);
    stores.albums().invalidateAssetsForAlbum(std::nullopt, *account);
    stores.accounts().clearAlbumsForAccount(*account);
  }

  ServiceClient& client_;
  KLUploadQueue& queue_;
  std::set<std::optional<std::string>> changedAlbums_;
  const bool terminal_;
  bool started_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point uploadStart_;
  size_t total_ = 0, done_ = 0, removed_ = 0;
  uint64_t totalBytes_ = 0, sentBytes_ = 0;
  std::optional<std::string> failure_;
};

// Tells once about each record file that could not be read.
class UnreadableRecords : public KLUploadQueueDelegate {
 public:
  explicit UnreadableRecords(KLUploadQueue& queue) : queue_(queue) { queue_.addDelegate(this); }
  ~UnreadableRecords() override { queue_.removeDelegate(this); }
  void uploadQueueRecordUnreadable(KLUploadQueue&, const base::Error& error,
                                   const std::string& movedTo) override {
    printError(error.message() +
               (movedTo.empty() ? "" : " " + formatted(localized("RecordMovedAside"), movedTo)));
  }

 private:
  KLUploadQueue& queue_;
};

// The album to upload into, with its photo count as the service tells it now.
std::shared_ptr<const KLAlbum> fetchAlbum(ServiceClient& client, const std::string& albumID) {
  std::shared_ptr<const KLAlbum> album;
  KLMivlakSession& session = client.session();
  std::shared_ptr<KLMivlakGetAlbumTransaction> call;
  session.requestAccountInfoWithTarget(
      KLMivlakSession::Listener(&client, "onLoginInfo", [&](KLMivlakSession& s) {
        if (!s.isLoggedIn() || !s.accountID()) return;
        call = std::make_shared<KLMivlakGetAlbumTransaction>(*s.accountID(), albumID, client.sharedSession(),
                                                             client.xmlParser());
        call->setReturnType(KLMivlakGetAlbumTransaction::ReturnType::AlbumOnly);
        call->setRunsInParallel(true);
        call->setTarget(&client, "onGetAlbum", [&](KLMivlakTransaction& t) {
          if (t.success() && call->album()) {
            auto found = std::make_shared<KLAlbum>(*call->album());
            if (!found->albumID) found->albumID = albumID;
            if (!found->accountID) found->accountID = s.accountID();
            album = std::move(found);
            client.finish();
          } else if (t.error()) {
            client.fail(ServiceClient::messageForNetworkError(t.error()));
          } else if (!t.apiError()) {
            client.fail(localized("UnexpectedAnswer"));
          }  // a service error was told through the session's delegate
        });
        call->schedule();
      }));
  client.run();
  session.cancelRequestForAccountInfo(&client);
  return album;
}

// Decodes the file upright and normalises it as the upload flow does, on an image processor.
base::ErrorOr<gfx::ImageRef> preparePhoto(KLImageProcessor& processor, const std::string& path) {
  auto decoded = gfx::decodeImageFile(path);
  if (!decoded) return base::Error(path + ": " + decoded.error().message());
  std::optional<gfx::ImageRef> normalized;
  int token;
  processor.scheduleNormalizationOfImage(
      decoded.releaseValue(),
      KLImageProcessor::Callback(&token, "onImageNormalized", [&](gfx::ImageRef image, const std::any&) {
        normalized = std::move(image);
      }));
  waitFor([&] { return normalized.has_value(); });
  if (!*normalized) return base::Error(path + ": " + localized("PhotoNotPrepared"));
  return std::move(*normalized);
}

}  // namespace

int runUpload(base::ArgsParser& parser, const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::optional<std::string> albumID;
  std::optional<std::string> caption;
  bool noWait = false;
  parser.addPositionals(files, "FILE", "JPEG or PNG photos to upload", 1);
  parser.addOption(albumID, {.name = "album", .valueName = "ID", .help = "the album to upload into"});
  parser.addOption(caption, {.name = "caption", .valueName = "TEXT", .help = "the caption of every photo"});
  parser.addFlag(noWait, {.name = "no-wait", .help = "queue the photos and return without uploading them"});
  parser.setDetails(
      "Each photo is turned upright and queued (its record written to disk) before it is uploaded; the\n"
      "queue then uploads every pending photo, one at a time. When an upload fails the queue pauses and\n"
      "the photo stays queued: klmobile queue --resume goes on.");
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  if (albumID && (albumID->empty() || albumID->find_first_of("/?#&% \t\r\n") != std::string::npos))
    return usageError(parser, "--album needs an album id");

  ServiceClient client;
  if (!client.session().hasRememberedCredentials()) {
    printError(localized("SignInNeeded"));
    return kExitFailure;
  }
  std::shared_ptr<const KLAlbum> destination;
  if (albumID) {
    destination = fetchAlbum(client, *albumID);
    if (!destination) {
      client.session().userCanceledLogin();
      printError(client.failure().value_or(localized("NetworkFailedMessage")));
      return kExitFailure;
    }
  }

  KLUploadQueue queue(client.sharedSession(), client.xmlParser());
  UnreadableRecords unreadable(queue);
  KLImageProcessor processor;
  processor.start();
  KLImageMetadata metadata;
  if (caption) metadata[KLImageMetadataDescription] = *caption;

  bool allQueued = true;
  for (const std::string& file : files) {
    auto photo = preparePhoto(processor, file);
    if (!photo) {
      printError(photo.error().message());
      allQueued = false;
      continue;
    }
    std::optional<base::ErrorOr<std::string>> outcome;
    queue.scheduleImage(photo.releaseValue(), metadata, destination,
                        KLUploadQueue::ScheduleCallback(
                            &outcome, "onScheduled",
                            [&](KLUploadQueue&, const base::ErrorOr<std::string>& r) { outcome = r; }));
    waitFor([&] { return outcome.has_value(); });
    if (!*outcome) {
      printError(file + ": " + outcome->error().message());
      allQueued = false;
      continue;
    }
    const std::optional<size_t> index = queue.indexOfUpload(outcome->value());
    std::printf("%s\n",
                formatted(formatted(localized("PhotoQueued"), file),
                          index ? printable(queue.uploadInfoAtIndex(*index).caption) : outcome->value())
                    .c_str());
    std::fflush(stdout);
  }
  if (noWait) return allQueued ? kExitSuccess : kExitFailure;

  waitFor([&] { return queue.isLoaded(); });
  UploadRun run(client, queue);
  const bool uploaded = run.run();
  return uploaded && allQueued ? kExitSuccess : kExitFailure;
}

int runQueue(base::ArgsParser& parser, const std::vector<std::string>& args) {
  bool resume = false, clear = false;
  std::optional<size_t> cancel;
  parser.addFlag(resume, {.name = "resume", .help = "upload the photos waiting in the queue"});
  parser.addOption(
      cancel, {.name = "cancel", .valueName = "N", .help = "remove photo N (as listed) from the queue"},
      base::args::integerIn<size_t>(1, 1000000, "--cancel takes the number of a listed photo, not '{}'"));
  parser.addFlag(clear, {.name = "clear", .help = "remove every photo from the queue"});
  parser.setDetails("Without options, lists the queue: number, file name, caption, album, status and size.");
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  if (int(resume) + int(clear) + int(cancel.has_value()) > 1)
    return usageError(parser, "give at most one of --resume, --cancel and --clear");

  ServiceClient client;
  KLUploadQueue queue(client.sharedSession(), client.xmlParser());
  UnreadableRecords unreadable(queue);
  waitFor([&] { return queue.isLoaded(); });

  if (resume) {
    if (queue.numberOfUploadsNotCompleted() == 0) {
      std::printf("%s\n", localized("QueueEmpty").c_str());
      return kExitSuccess;
    }
    if (!client.session().hasRememberedCredentials()) {
      printError(localized("SignInNeeded"));
      return kExitFailure;
    }
    UploadRun run(client, queue);
    return run.run() ? kExitSuccess : kExitFailure;
  }
  if (cancel) {
    if (*cancel > queue.numberOfUploads()) {
      printError(formatted(localized("NoSuchQueuedPhoto"), std::to_string(*cancel)));
      return kExitFailure;
    }
    const std::string name = queue.uploadInfoAtIndex(*cancel - 1).caption;
    queue.cancelUploadAtIndex(*cancel - 1);
    std::printf("%s\n", formatted(localized("QueuedPhotoRemoved"), printable(name)).c_str());
    return kExitSuccess;
  }
  if (clear) {
    const size_t count = queue.numberOfUploads();
    queue.clear();
    std::printf("%s\n", formatted(localized("QueueCleared"), std::to_string(count)).c_str());
    return kExitSuccess;
  }

  if (queue.numberOfUploads() == 0) {
    std::printf("%s\n", localized("QueueEmpty").c_str());
    return kExitSuccess;
  }
  for (size_t i = 0; i < queue.numberOfUploads(); ++i) {
    const KLUploadInfo& info = queue.uploadInfoAtIndex(i);
    std::string album = localized("NoAlbum");
    if (info.albumID) album = *info.albumID + (info.albumTitle ? " " + printable(*info.albumTitle) : "");
    const char* status = info.status == KLUploadStatus::Completed   ? "UploadCompleted"
                         : info.status == KLUploadStatus::Uploading ? "UploadUploading"
                                                                    : "UploadPending";
    std::printf("%zu  %s  \"%s\"  %s  %s  %s\n", i + 1, printable(info.caption).c_str(),
                printable(info.description).c_str(), album.c_str(), localized(status).c_str(),
                megabytes(info.byteCount).c_str());
  }
  return kExitSuccess;
}

}  // namespace klmobile
