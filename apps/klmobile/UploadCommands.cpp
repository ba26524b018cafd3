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

// "NAME (ID)": how a photo of the queue is named in messages, with the identifier queue --cancel takes.
std::string namedPhoto(const KLUploadQueue& queue, const std::string& uuid) {
  const std::optional<size_t> index = queue.indexOfUpload(uuid);
  if (!index) return uuid;
  return printable(queue.displayNameAtIndex(*index)) + " (" + queue.shortIdentifiers()[*index] + ")";
}

// Reports what the queue does while it uploads, and ends the run once nothing is left to upload (the
// covers of albums it uploaded into set as well) or the queue paused. With a terminal on stderr, one
// progress bar (photo k of n, bytes sent, moving while a photo is sent); otherwise one line per photo
// uploaded.
class UploadRun : public KLUploadQueueDelegate {
 public:
  UploadRun(ServiceClient& client, KLUploadQueue& queue)
      : client_(client), queue_(queue), terminal_(::isatty(STDERR_FILENO) != 0) {
    queue_.addDelegate(this);
  }
  ~UploadRun() override { queue_.removeDelegate(this); }

  // Signs in, starts the queue and runs until it is empty or paused. True when every photo was
  // uploaded and every cover set.
  bool run() {
    for (size_t i = 0; i < queue_.numberOfUploads(); ++i) {
      const KLUploadInfo& info = queue_.uploadInfoAtIndex(i);
      if (info.status == KLUploadStatus::Completed) continue;
      ++total_;
      totalBytes_ += info.byteCount;
    }
    if (total_ == 0 && !queue_.hasCoversToSet()) return true;
    KLMivlakSession& session = client_.session();
    session.requestAccountInfoWithTarget(
        KLMivlakSession::Listener(this, "onLoginInfo", [this](KLMivlakSession& s) {
          if (s.isLoggedIn() && s.accountID()) {
            started_ = true;
            queue_.startUploading();
            if (total_ == 0) finished_ = true;  // only covers to set
          }
        }));
    draw();
    // The client's own failures (sign-in, a service error told through the session) end it too.
    waitFor([&] { return (finished_ && !queue_.hasCoverCallsInFlight()) || client_.failure().has_value(); });
    if (terminal_) std::fputc('\n', stderr);
    session.cancelRequestForAccountInfo(this);
    if (queue_.isUploading()) queue_.stopUploading();
    forgetCachedContent();
    if (busy_) {
      printError(localized("QueueBusy"));
      return false;
    }
    // Every photo counted at the start arrived or was finished by another process; none failed, none
    // was set aside as unreadable.
    const bool uploaded = started_ && queue_.numberOfUploadsNotCompleted() == 0 && done_ + removed_ == total_;
    if (uploaded && !client_.failure() && !coverFailed_ && unreadable_ == 0) return true;
    if (uploaded && coverFailed_ && !client_.failure()) {
      printError(localized("CoverNotSet"));
      return false;
    }
    if (uploaded && !client_.failure()) return false;  // the unreadable records were told as set aside
    std::string why = failure_.value_or(client_.failure().value_or(localized("NetworkFailedMessage")));
    printError(why);
    if (failedPhoto_ && queue_.indexOfUpload(*failedPhoto_)) {
      printError(formatted(localized("UploadCancelHint"),
                           queue_.shortIdentifiers()[*queue_.indexOfUpload(*failedPhoto_)]));
    } else if (queue_.numberOfUploadsNotCompleted() > 0) {
      printError(localized("UploadResumeHint"));
    }
    if (coverFailed_ || (started_ && queue_.hasCoversToSet())) printError(localized("CoverNotSet"));
    // Calls still queued are failed, so that none is left holding the session.
    session.userCanceledLogin();
    return false;
  }

  void uploadQueueUploadStatusChanged(KLUploadQueue&, const KLUploadInfo& info) override {
    if (info.status == KLUploadStatus::Uploading) {
      uploadStart_ = std::chrono::steady_clock::now();
      currentBytes_ = 0;
    }
    if (info.status != KLUploadStatus::Completed) return;
    ++done_;
    currentBytes_ = 0;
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
  void uploadQueueUploadProgress(KLUploadQueue&, const KLUploadInfo& info) override {
    // The request is the photo and a little form around it: its share of the photo's bytes.
    if (info.bytesToSend <= 0) return;
    const double part =
        std::min(1.0, static_cast<double>(info.bytesSent) / static_cast<double>(info.bytesToSend));
    currentBytes_ = static_cast<uint64_t>(part * static_cast<double>(info.byteCount));
    draw();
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
    failure_ = formatted(localized("UploadFailed"), namedPhoto(queue_, info.uuid)) + ": " + reason;
    failedPhoto_ = info.uuid;
  }
  void uploadQueueUploadHeldBack(KLUploadQueue&, const KLUploadInfo& info) override {
    failure_ = formatted(localized("UploadFailed"), namedPhoto(queue_, info.uuid)) + ": " +
               printable(info.lastFailure.value_or(""));
    failedPhoto_ = info.uuid;
  }
  void uploadQueueQueueStateChanged(KLUploadQueue&, bool paused) override {
    if (paused) finished_ = true;
  }
  void uploadQueueFolderBusy(KLUploadQueue&) override {
    busy_ = true;
    finished_ = true;
  }
  void uploadQueueUploadRemoved(KLUploadQueue&, const KLUploadInfo& info) override {
    if (info.status != KLUploadStatus::Completed) ++removed_;
    if (queue_.numberOfUploadsNotCompleted() == 0) finished_ = true;
  }
  void uploadQueueRecordUnreadable(KLUploadQueue&, const base::Error&, const std::string&) override {
    ++unreadable_;
  }
  void uploadQueueCoverCallFinished(KLUploadQueue&, const std::string&, bool accepted) override {
    if (!accepted) coverFailed_ = true;
  }

 private:
  // "photo k of n, sent / total": k is the photo being sent, or with finished the last one done.
  std::string counts(bool finished = false) const {
    const size_t photo = finished ? done_ : std::min(done_ + 1, total_);
    return formatted(formatted(localized("UploadProgress"), std::to_string(photo)), std::to_string(total_)) +
           ", " + megabytes(sentBytes_ + currentBytes_) + " / " + megabytes(totalBytes_);
  }
  void draw() const {
    if (!terminal_) return;
    constexpr int kWidth = 30;
    const uint64_t sent = std::min(totalBytes_, sentBytes_ + currentBytes_);
    const int filled = totalBytes_ ? static_cast<int>(kWidth * sent / totalBytes_) : 0;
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
  bool busy_ = false;
  bool coverFailed_ = false;
  std::chrono::steady_clock::time_point uploadStart_;
  size_t total_ = 0, done_ = 0, removed_ = 0, unreadable_ = 0;
  uint64_t totalBytes_ = 0, sentBytes_ = 0, currentBytes_ = 0;
  std::optional<std::string> failure_;
  std::optional<std::string> failedPhoto_;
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

// Text that can be the start of a record's UUID: hexadecimal digits and dashes.
bool isIdentifierText(const std::string& text) {
  return !text.empty() && text.size() <= 36 &&
         text.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
}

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
  // The photos already queued first: a new photo's name is told as the list shows it.
  waitFor([&] { return queue.isLoaded(); });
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
    std::printf(
        "%s\n",
        formatted(formatted(localized("PhotoQueued"), file), namedPhoto(queue, outcome->value())).c_str());
    std::fflush(stdout);
  }
  if (noWait) return allQueued ? kExitSuccess : kExitFailure;

  // One process at a time uploads the folder's queue: wait for the one at it, then upload what it
  // left (photos it finished meanwhile just leave this queue).
  if (!queue.claimFolder(false)) {
    printError(localized("QueueBusyWaiting"));
    queue.claimFolder(true);
  }
  UploadRun run(client, queue);
  const bool uploaded = run.run();
  return uploaded && allQueued ? kExitSuccess : kExitFailure;
}

int runQueue(base::ArgsParser& parser, const std::vector<std::string>& args) {
  bool resume = false, clear = false;
  std::optional<std::string> cancel;
  parser.addFlag(resume, {.name = "resume", .help = "upload the photos waiting in the queue"});
  parser.addOption(
      cancel,
      {.name = "cancel", .valueName = "ID", .help = "remove the photo with this identifier (as listed)"},
      [](const std::string& text) -> base::ErrorOr<std::string> {
        if (!isIdentifierText(text))
          return base::Error("--cancel takes the identifier of a listed photo, not '" + text + "'");
        return text;
      });
  parser.addFlag(clear, {.name = "clear", .help = "remove every photo from the queue"});
  parser.setDetails(
      "Without options, lists the queue: identifier, file name, caption, album, status and size. The\n"
      "identifier is the start of the photo's UUID; it does not change while the queue changes.");
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  if (int(resume) + int(clear) + int(cancel.has_value()) > 1)
    return usageError(parser, "give at most one of --resume, --cancel and --clear");

  ServiceClient client;
  KLUploadQueue queue(client.sharedSession(), client.xmlParser());
  UnreadableRecords unreadable(queue);
  waitFor([&] { return queue.isLoaded(); });

  if (resume) {
    if (queue.numberOfUploadsNotCompleted() == 0 && !queue.hasCoversToSet()) {
      std::printf("%s\n", localized("QueueEmpty").c_str());
      return kExitSuccess;
    }
    if (!client.session().hasRememberedCredentials()) {
      printError(localized("SignInNeeded"));
      return kExitFailure;
    }
    // The process at it uploads these photos too: nothing is left to do here.
    if (!queue.claimFolder(false)) {
      std::printf("%s\n", localized("QueueBusy").c_str());
      return kExitSuccess;
    }
    UploadRun run(client, queue);
    return run.run() ? kExitSuccess : kExitFailure;
  }
  if (cancel || clear) {
    // Never remove a photo under the feet of the process sending it.
    if (!queue.claimFolder(false)) {
      printError(localized("QueueBusy"));
      return kExitFailure;
    }
  }
  if (cancel) {
    bool ambiguous = false;
    const std::optional<size_t> index = queue.indexOfUploadWithPrefix(*cancel, &ambiguous);
    if (ambiguous) return usageError(parser, formatted(localized("AmbiguousQueuedPhoto"), *cancel));
    if (!index) {
      printError(formatted(localized("NoSuchQueuedPhoto"), *cancel));
      return kExitFailure;
    }
    const std::string name = printable(queue.displayNameAtIndex(*index));
    queue.cancelUploadAtIndex(*index);
    std::printf("%s\n", formatted(localized("QueuedPhotoRemoved"), name).c_str());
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
  const std::vector<std::string> identifiers = queue.shortIdentifiers();
  for (size_t i = 0; i < queue.numberOfUploads(); ++i) {
    const KLUploadInfo& info = queue.uploadInfoAtIndex(i);
    std::string album = localized("NoAlbum");
    if (info.albumID) album = *info.albumID + (info.albumTitle ? " " + printable(*info.albumTitle) : "");
    std::string status = localized(info.status == KLUploadStatus::Completed   ? "UploadCompleted"
                                   : info.status == KLUploadStatus::Uploading ? "UploadUploading"
                                                                              : "UploadPending");
    if (info.status == KLUploadStatus::Pending && info.lastFailure)
      status = formatted(localized("UploadFailedStatus"), printable(*info.lastFailure));
    std::printf("%s  %s  \"%s\"  %s  %s  %s\n", identifiers[i].c_str(),
                printable(queue.displayNameAtIndex(i)).c_str(), printable(info.description).c_str(),
                album.c_str(), status.c_str(), megabytes(info.byteCount).c_str());
  }
  return kExitSuccess;
}

// The photos still waiting in the queue, one line each as the list names them; none: empty.
std::vector<std::string> pendingUploadLines(const KLUploadQueue& queue) {
  std::vector<std::string> lines;
  const std::vector<std::string> identifiers = queue.shortIdentifiers();
  for (size_t i = 0; i < queue.numberOfUploads(); ++i) {
    const KLUploadInfo& info = queue.uploadInfoAtIndex(i);
    if (info.status == KLUploadStatus::Completed) continue;
    lines.push_back(identifiers[i] + "  " + printable(queue.displayNameAtIndex(i)) + "  \"" +
                    printable(info.description) + "\"");
  }
  return lines;
}

}  // namespace klmobile
