#pragma once

// KLUploadQueue: the one persistent queue every photo goes through on its way to the account.
//
// Scheduling a photo hands it to the queue's scheduling thread, which encodes it as JPEG, writes its
// record file (KLUploadRecord.h) atomically and durably, and makes its thumbnail; only then does the
// photo count as queued: the main thread appends its info, tells the delegates and calls the
// caller back. A record that cannot be written is not queued, and the caller and the delegates are
// told why. At creation a loading thread reads back, once, the record files left in the data folder
// by earlier runs (oldest first); a record this run scheduled meanwhile is never queued twice.
//
// Uploads run one at a time, each a create-asset call that runs beside the session's other calls,
// with a 300-second time-out. A record file is deleted when, and only when, its upload succeeded; a
// photo cut off mid-upload (a crash, a kill) is found again at the next start and uploaded again.
// Every attempt sends the record's UUID as the call's idempotency key, so a service that honours it
// stores each photo exactly once however often its answer is lost; with one that ignores the key a
// photo may arrive twice, never not at all.
// The first failure pauses the queue and puts the photo back to pending: nothing is retried until
// startUploading(). The reason is kept in the record file, so that a photo the service keeps refusing
// is shown as failed, with the service's words, in every later run. A record file that can no longer
// be read when its turn comes is moved aside (".corrupt" appended), reported once, and the queue goes
// on with the next photo; one that is gone (another process finished or removed it) just leaves the
// queue.
//
// A record remembers the account it was queued for and is never sent to another one: at its turn it
// is held back (the queue pauses, as for a failure, and says why) until it is cancelled.
//
// One process at a time works a queue folder: startUploading() first claims the folder (an advisory
// lock on KLUploadLockFileName, held until the queue goes away); while another process holds it the
// queue stays paused and its delegates are told. Scheduling new photos needs no claim.
//
// The first photo the queue uploads into an album that was empty when the photo was scheduled becomes
// the album's cover; a later photo into an album the queue has uploaded into never does. The albums
// uploaded into (and the record given each cover) are remembered across runs in a small file beside
// the records (KLUploadAlbumsFileName), written atomically before the cover call goes out, so a later
// run never gives an album a second cover. The cover counts as given only once the service accepted
// the call: a cover call that failed, or never went out, is sent again by the next startUploading()
// of a queue signed in to that account. The photo that got a cover, answered again in a later run
// (its record outlived a run killed before deleting it), sends the same cover call again.
//
// The queue starts paused. Everything but scheduleImage() is called on the main thread, and every
// delegate is told there. A delegate may call back into the queue: the next upload starts from a
// timer on a later turn of the main run loop, never from inside a notification.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Classes/service/KLImageMetadata.h"
#include "Classes/service/KLMivlakCreateAssetTransaction.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLXmlParser.h"
#include "Classes/store/KLAlbum.h"
#include "Classes/upload/KLUploadRecord.h"
#include "Platform/base/ErrorOr.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TargetAction.h"
#include "Platform/base/WeakPtr.h"
#include "Platform/base/WorkerQueue.h"
#include "Platform/gfx/Image.h"

class KLUploadQueue;

enum class KLUploadStatus : int32_t { Pending = 0, Uploading = 1, Completed = 2 };

// What the queue shows of one queued photo; kept in memory only.
struct KLUploadInfo {
  std::string caption;      // the record's file name
  double date = 0;          // the record's creation, seconds since 2001-01-01 UTC
  gfx::ImageRef thumbnail;  // 54 × 54 pixels; null when the photo could not be decoded for it
  KLUploadStatus status = KLUploadStatus::Pending;
  std::string uuid;
  // The create-asset call while the status is Uploading.
  std::shared_ptr<KLMivlakCreateAssetTransaction> transaction;
  // For lists: the photo's caption text, its destination, and the size of its JPEG.
  std::string description;
  std::optional<std::string> albumID;
  std::optional<std::string> albumTitle;
  uint64_t byteCount = 0;
  // Why its last upload failed (kept in its record file across runs); none once it was never tried or
  // has not failed.
  std::optional<std::string> lastFailure;
  // While it is uploading: the bytes of the request sent so far and their total (0 until known).
  int64_t bytesSent = 0;
  int64_t bytesToSend = 0;
};

// The name under which a list shows photo index of infos: its caption, with " (2)", " (3)"... before
// the extension for a later photo whose caption an earlier one in the list has already (photos
// queued in the same second).
std::string KLUploadDisplayName(const std::vector<const KLUploadInfo*>& infos, size_t index);
// The shortest prefix of each UUID, at least minimum characters long, that no other UUID of the list
// starts with: a handle for a photo that does not change when other photos come and go.
std::vector<std::string> KLUploadShortIdentifiers(const std::vector<std::string>& uuids, size_t minimum = 8);

// The file in the queue's folder that remembers the albums uploaded into: a binary property list, an
// array (oldest first) of dictionaries with "album" ("ACCOUNT/ALBUM") and, for an album the queue gave a
// cover, "coverRecord" (the UUID of the record whose photo it is). A missing or damaged file is an empty
// memory.
// Entries of albums the queue gave a cover also have "coverAsset" (the photo's id) and "coverGiven"
// (true once the service accepted the cover call; an entry without "coverAsset", from older builds,
// counts as given).
inline constexpr const char* KLUploadAlbumsFileName = "UploadedAlbums.plist";
// The file in the queue's folder whose advisory lock (flock) the process working the queue holds.
inline constexpr const char* KLUploadLockFileName = "Queue.lock";
// How many albums it remembers; the oldest are forgotten first.
inline constexpr size_t KLUploadRememberedAlbums = 1000;

// Side of the thumbnails of KLUploadInfo.
inline constexpr uint32_t KLUploadThumbnailSize = 54;
// Seconds an upload may take before it fails.
inline constexpr double KLUploadTimeoutInterval = 300;

// Every operation is optional; the queue calls them on the main thread, in the order the delegates
// were added.
class KLUploadQueueDelegate {
 public:
  virtual ~KLUploadQueueDelegate() = default;
  // A photo joined the queue (scheduled now or read back at start).
  virtual void uploadQueueUploadScheduled(KLUploadQueue&, const KLUploadInfo&) {}
  // A photo left the queue (cancelled, cleared, or its record unreadable); info is a copy.
  virtual void uploadQueueUploadRemoved(KLUploadQueue&, const KLUploadInfo&) {}
  virtual void uploadQueueUploadStatusChanged(KLUploadQueue&, const KLUploadInfo&) {}
  virtual void uploadQueueQueueStateChanged(KLUploadQueue&, bool paused) {}
  // The upload of info failed (the queue is paused now; the photo is pending again). The
  // transaction tells why: its error, or the service's apiError.
  virtual void uploadQueueUploadFailed(KLUploadQueue&, const KLUploadInfo&, const KLMivlakTransaction&) {}
  // A photo could not be queued (its record was not written): it is not in the queue.
  virtual void uploadQueueSchedulingFailed(KLUploadQueue&, const base::Error&) {}
  // A record file could not be read; it was moved aside to the path given (empty when even that
  // failed), and is not uploaded.
  virtual void uploadQueueRecordUnreadable(KLUploadQueue&, const base::Error&, const std::string& movedTo) {}
  // The records of earlier runs have been read back (sent once, after their uploadScheduled).
  virtual void uploadQueueDidLoad(KLUploadQueue&) {}
  // More of info's request was sent (info.bytesSent of info.bytesToSend); a few times a second at most.
  virtual void uploadQueueUploadProgress(KLUploadQueue&, const KLUploadInfo&) {}
  // The photo of info was queued for another account than the one signed in: it is not sent, the
  // queue is paused, and info.lastFailure says why.
  virtual void uploadQueueUploadHeldBack(KLUploadQueue&, const KLUploadInfo&) {}
  // startUploading() found the folder worked by another process: the queue stays paused.
  virtual void uploadQueueFolderBusy(KLUploadQueue&) {}
  // A cover call ended; accepted tells whether the service took it (when not, the next
  // startUploading() sends it again).
  virtual void uploadQueueCoverCallFinished(KLUploadQueue&, const std::string& albumID, bool accepted) {}
};

struct KLUploadQueueOptions {
  // Where the record files live; by default $XDG_CACHE_HOME/KLMobile.
  std::string folder;
  // JPEG quality of new records; by default the session's imageQuality setting.
  std::optional<float> imageQuality;
  double timeoutInterval = KLUploadTimeoutInterval;
  // The delay before the next upload starts, on a later turn of the main run loop.
  std::chrono::milliseconds startDelay{20};
  // Read back the records of earlier runs at creation; when false, load() does it.
  bool loadAtStart = true;
};

class KLUploadQueue : private KLMivlakTransactionProgressDelegate {
 public:
  // Called on the main thread once the photo is queued (its record written) with its UUID, or with
  // the reason it could not be queued.
  using ScheduleCallback = base::TargetAction<KLUploadQueue&, const base::ErrorOr<std::string>&>;

  using Options = KLUploadQueueOptions;

  // Starts the scheduling thread and the loading thread (unless options.loadAtStart is false). Paused.
  KLUploadQueue(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser,
                Options options = {});
  // Cancels the upload in flight (its record stays for the next start) and stops both threads; photos
  // whose records are written but not yet announced are found again at the next start.
  ~KLUploadQueue() override;
  KLUploadQueue(const KLUploadQueue&) = delete;
  KLUploadQueue& operator=(const KLUploadQueue&) = delete;

  // Reads back, on the loading thread, the record files found in the folder; done once.
  void load();

  void addDelegate(KLUploadQueueDelegate* delegate);
  // Removes every entry of delegate.
  void removeDelegate(KLUploadQueueDelegate* delegate);

  // Queues a picture (already upright) with its metadata and destination album (the album's asset
  // count as known now decides whether the photo becomes the album's cover). Any thread.
  void scheduleImage(gfx::ImageRef image, KLImageMetadata metadata,
                     std::shared_ptr<const KLAlbum> destination, ScheduleCallback callback = {});

  void startUploading();
  // Pauses; an upload in flight goes on to its end.
  void stopUploading();
  bool isPaused() const { return paused_; }
  bool isUploading() const { return uploadInFlight_; }

  // Claims the folder for this queue (an advisory lock held until the queue goes away); with wait,
  // blocks until the process holding it lets go. False while another process holds it. A folder
  // whose lock file cannot be made is worked as if claimed.
  bool claimFolder(bool wait = false);
  bool ownsFolder() const { return lockFd_ >= 0 || lockUnavailable_; }

  // Cover calls under way, or remembered as not accepted yet for the account signed in.
  bool hasCoverCallsInFlight() const { return !coverCallsInFlight_.empty(); }
  bool hasCoversToSet() const;
  // The loading thread has handed over the records of earlier runs.
  bool isLoaded() const { return loaded_; }

  size_t numberOfUploads() const { return uploads_.size(); }
  size_t numberOfUploadsNotCompleted() const;
  // Queued photos, or record files in the folder not read back yet.
  bool hasPendingUploads() const;
  const KLUploadInfo& uploadInfoAtIndex(size_t index) const;
  // The record read back from its file.
  base::ErrorOr<KLUploadRecord> uploadAtIndex(size_t index) const;
  std::optional<size_t> indexOfUpload(const std::string& uuid) const;

  // The index of the one photo whose UUID starts with prefix (any case); nullopt when none does, and
  // ambiguous set when more than one does.
  std::optional<size_t> indexOfUploadWithPrefix(const std::string& prefix, bool* ambiguous = nullptr) const;
  // Short identifiers (KLUploadShortIdentifiers) and display names (KLUploadDisplayName), by index.
  std::vector<std::string> shortIdentifiers() const;
  std::string displayNameAtIndex(size_t index) const;

  // Removes the photo at index, deletes its record file and cancels its upload if it is running.
  void cancelUploadAtIndex(size_t index);
  void clearCompletedUploads();
  // Removes every photo (at sign-out) and forgets the albums uploaded into; the paused state stays as
  // it was.
  void clear();

  const std::string& folder() const { return options_.folder; }

 private:
  struct ScheduleJob {
    gfx::ImageRef image;
    KLImageMetadata metadata;
    std::shared_ptr<const KLAlbum> destination;
    float quality = 0.4f;
    std::string folder;
    KLUploadAccount account;
  };
  using Scheduled = base::ErrorOr<std::shared_ptr<KLUploadInfo>>;
  struct Loaded {
    std::vector<std::shared_ptr<KLUploadInfo>> infos;
    // Record files that could not be read, with the reason.
    std::vector<std::pair<std::string, base::Error>> unreadable;
  };

  static Scheduled makeRecord(ScheduleJob job);
  static Loaded loadUploads(std::string folder);
  static std::shared_ptr<KLUploadInfo> infoForRecord(const KLUploadRecord& record);

  void onScheduled(Scheduled scheduled, const ScheduleCallback& callback);
  void onLoaded(Loaded loaded);
  void appendInfo(std::shared_ptr<KLUploadInfo> info);
  void startNextUpload();
  void uploadNext();
  void onUploadFinished(KLMivlakCreateAssetTransaction& transaction);
  void mivlakTransactionDidReceiveBytes(KLMivlakTransaction&, int64_t, int64_t) override {}
  void mivlakTransactionDidSendBytes(KLMivlakTransaction& transaction, int64_t sent, int64_t of) override;
  // uuid: the record of the photo assetID.
  void setAssetAsCoverArtForAlbum(const std::string& assetID, const std::string& uuid, const KLAlbum& album);
  void sendCoverCall(const std::string& key, const std::string& accountID, const std::string& albumID,
                     const std::string& assetID);
  void onCoverCallFinished(const std::string& key, const std::string& albumID, const std::string& assetID,
                           bool accepted);
  void resendCoverCalls();
  // Failed or refused: back to pending, the reason kept in the record, the queue paused.
  void recordFailure(KLUploadInfo& info, const KLUploadRecord* record, std::string reason);
  KLUploadAccount signedInAccount() const;
  void readUploadedAlbums();
  void writeUploadedAlbums();
  void setPaused(bool paused);
  // Moves an unreadable record aside and tells the delegates.
  void reportUnreadable(const std::string& path, const base::Error& error);
  std::string pathFor(const std::string& uuid) const {
    return KLUploadRecord::pathForUUID(options_.folder, uuid);
  }

  template <typename Call>
  void tellDelegates(const Call& call);

  std::shared_ptr<KLMivlakSession> session_;
  std::shared_ptr<KLXmlParser> xmlParser_;
  Options options_;
  bool paused_ = true;
  bool uploadInFlight_ = false;
  bool loaded_ = false;
  bool loading_ = false;
  std::vector<std::shared_ptr<KLUploadInfo>> uploads_;
  std::vector<KLUploadQueueDelegate*> delegates_;
  std::shared_ptr<base::Timer> startTimer_;
  // Photos this run has finished with (uploaded or removed): a copy read back by the loading thread
  // is not queued again.
  std::set<std::string> settled_;
  // Albums the queue has uploaded into ("ACCOUNT/ALBUM"), oldest first, with the record whose photo it
  // gave the album as cover: a later photo into one of them never replaces its cover.
  struct UploadedAlbum {
    std::string album;
    std::optional<std::string> coverRecord;
    std::optional<std::string> coverAsset;
    bool coverGiven = true;
  };
  // Keys of albums whose cover call is under way.
  std::set<std::string> coverCallsInFlight_;
  int lockFd_ = -1;
  bool lockUnavailable_ = false;
  std::vector<UploadedAlbum> uploadedAlbums_;
  base::WorkerQueue<ScheduleJob, Scheduled> scheduler_;
  base::WorkerQueue<std::string, Loaded> loader_;
  base::WeakPtrFactory<KLUploadQueue> weakFactory_{this};
};
