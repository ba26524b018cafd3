#include "Classes/upload/KLUploadQueue.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <utility>

#include "Classes/core/KLSettings.h"
#include "Classes/imaging/KLGraphics.h"
#include "Classes/service/KLMivlakUpdateAlbumTransaction.h"
#include "Platform/base/Assert.h"
#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "Platform/base/MainThread.h"
#include "Platform/base/Paths.h"
#include "Platform/base/PropertyList.h"

namespace {

const base::Error kOutOfMemory("There was not enough memory to prepare the photo for upload.");

// A file a record write cut short by the end of its process left beside the record
// ("UUID.upload.tmp.PID.N", see base::files::writeAtomically): never a queued photo. A write still
// running, in this process or another one, is left alone.
bool isAbandonedRecordWrite(const std::string& name) {
  const std::string marker = std::string(".") + KLUploadRecordExtension + ".tmp.";
  const size_t at = name.find(marker);
  if (at == std::string::npos) return false;
  const std::string rest = name.substr(at + marker.size());
  char* end = nullptr;
  const long pid = std::strtol(rest.c_str(), &end, 10);
  if (pid <= 0 || end == rest.c_str() || *end != '.') return false;
  if (pid == static_cast<long>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Why a create-asset call failed, in the service's words when it gave some.
std::string failureReason(const KLMivlakTransaction& transaction) {
  if (transaction.apiError()) {
    const std::string code = *transaction.apiError();
    const std::string description = transaction.apiErrorDescription().value_or(std::string());
    return description.empty() ? "service error " + code : description + " (service error " + code + ")";
  }
  if (transaction.error() && !transaction.error()->description.empty())
    return transaction.error()->description;
  return "the service gave no usable answer";
}

// "Image 1213.jpg" with n 2 is "Image 1213 (2).jpg".
std::string withNumber(const std::string& name, size_t n) {
  const size_t dot = name.rfind('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

std::string KLUploadDisplayName(const std::vector<const KLUploadInfo*>& infos, size_t index) {
  KL_ASSERT(index < infos.size());
  const std::string& caption = infos[index]->caption;
  size_t earlier = 0;
  for (size_t i = 0; i < index; ++i)
    if (infos[i]->caption == caption) ++earlier;
  return earlier == 0 ? caption : withNumber(caption, earlier + 1);
}

std::vector<std::string> KLUploadShortIdentifiers(const std::vector<std::string>& uuids, size_t minimum) {
  std::vector<std::string> lowered;
  for (const std::string& uuid : uuids) {
    std::string l = uuid;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lowered.push_back(std::move(l));
  }
  std::vector<std::string> identifiers;
  for (size_t i = 0; i < lowered.size(); ++i) {
    // Long enough to differ from every other UUID where they first differ.
    size_t length = std::min(minimum, lowered[i].size());
    for (size_t j = 0; j < lowered.size(); ++j) {
      if (j == i || lowered[j] == lowered[i]) continue;
      size_t common = 0;
      while (common < lowered[i].size() && common < lowered[j].size() &&
             lowered[i][common] == lowered[j][common])
        ++common;
      length = std::max(length, std::min(common + 1, lowered[i].size()));
    }
    identifiers.push_back(lowered[i].substr(0, length));
  }
  return identifiers;
}

KLUploadQueue::KLUploadQueue(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser,
                             Options options)
    : session_(std::move(session)),
      xmlParser_(std::move(xmlParser)),
      options_(std::move(options)),
      scheduler_(&KLUploadQueue::makeRecord),
      loader_(&KLUploadQueue::loadUploads) {
  KL_ASSERT_MAIN_THREAD();
  if (options_.folder.empty()) options_.folder = base::paths::appCacheDir();
  // A few hundred bytes, read before any upload can finish.
  readUploadedAlbums();
  scheduler_.start();
  loader_.start();
  if (options_.loadAtStart) load();
}

void KLUploadQueue::load() {
  KL_ASSERT_MAIN_THREAD();
  if (loading_) return;
  loading_ = true;
  loader_.schedule(options_.folder, this, [this](Loaded loaded) { onLoaded(std::move(loaded)); });
}

KLUploadQueue::~KLUploadQueue() {
  KL_ASSERT_MAIN_THREAD();
  if (startTimer_) startTimer_->invalidate();
  for (const auto& info : uploads_)
    if (info->transaction) info->transaction->cancel();
  scheduler_.unschedule(this);
  loader_.unschedule(this);
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool KLUploadQueue::claimFolder(bool wait) {
  KL_ASSERT_MAIN_THREAD();
  if (ownsFolder()) return true;
  base::files::createDirectories(options_.folder);
  const std::string path = base::paths::join(options_.folder, KLUploadLockFileName);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A folder we cannot make a file in cannot hold records either: nothing to guard.
    lockUnavailable_ = true;
    return true;
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    if (!busy) lockUnavailable_ = true;  // a file system without locks: worked as before
    return !busy;
  }
  lockFd_ = fd;
  return true;
}

void KLUploadQueue::addDelegate(KLUploadQueueDelegate* delegate) {
  KL_ASSERT_MAIN_THREAD();
  delegates_.push_back(delegate);
}

void KLUploadQueue::removeDelegate(KLUploadQueueDelegate* delegate) {
  KL_ASSERT_MAIN_THREAD();
  std::erase(delegates_, delegate);
}

template <typename Call>
void KLUploadQueue::tellDelegates(const Call& call) {
  // A delegate may remove itself or others, or destroy the queue, while being told.
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  const std::vector<KLUploadQueueDelegate*> delegates = delegates_;
  for (KLUploadQueueDelegate* delegate : delegates) {
    if (!alive) return;
    if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end()) call(*delegate);
  }
}

// --- Scheduling

void KLUploadQueue::scheduleImage(gfx::ImageRef image, KLImageMetadata metadata,
                                  std::shared_ptr<const KLAlbum> destination, ScheduleCallback callback) {
  const float quality = options_.imageQuality ? *options_.imageQuality : session_->settings().imageQuality();
  ScheduleJob job{std::move(image), std::move(metadata), std::move(destination),
                  quality,          options_.folder,     signedInAccount()};
  scheduler_.schedule(std::move(job), this, [this, callback = std::move(callback)](Scheduled scheduled) {
    onScheduled(std::move(scheduled), callback);
  });
}

KLUploadQueue::Scheduled KLUploadQueue::makeRecord(ScheduleJob job) {
  try {
    if (!job.image) return base::Error("There is no photo to queue.");
    KL_TRY(KLUploadRecord record, KLUploadRecord::recordWithImage(
                                      *job.image, std::move(job.metadata), std::move(job.destination),
                                      job.quality, std::chrono::system_clock::now(), std::move(job.account)));
    KL_TRY_VOID(record.writeToFolder(job.folder));
    std::shared_ptr<KLUploadInfo> info = infoForRecord(record);
    // The thumbnail from the picture in hand rather than from the JPEG.
    info->thumbnail = CreateSquareThumbnailImage(job.image, KLUploadThumbnailSize);
    return info;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

std::shared_ptr<KLUploadInfo> KLUploadQueue::infoForRecord(const KLUploadRecord& record) {
  auto info = std::make_shared<KLUploadInfo>();
  info->caption = record.fileName();
  info->date = record.date();
  info->uuid = record.uuid();
  info->description = record.caption();
  if (record.destination()) {
    info->albumID = record.destination()->albumID;
    info->albumTitle = record.destination()->title;
  }
  info->byteCount = record.imageData().size();
  info->lastFailure = record.lastFailure();
  return info;
}

void KLUploadQueue::onScheduled(Scheduled scheduled, const ScheduleCallback& callback) {
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  if (!scheduled) {
    const base::Error error = scheduled.error();
    tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueSchedulingFailed(*this, error); });
    if (alive) callback(*this, error);
    return;
  }
  std::shared_ptr<KLUploadInfo> info = std::move(scheduled).value();
  const std::string uuid = info->uuid;
  // The loading thread may have found the new file already.
  if (!indexOfUpload(uuid) && !settled_.count(uuid)) appendInfo(std::move(info));
  if (alive) callback(*this, uuid);
}

void KLUploadQueue::appendInfo(std::shared_ptr<KLUploadInfo> info) {
  uploads_.push_back(info);
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadScheduled(*this, *info); });
  startNextUpload();
}

// --- Loading the records of earlier runs

KLUploadQueue::Loaded KLUploadQueue::loadUploads(std::string folder) {
  Loaded loaded;
  std::error_code ec;
  std::vector<std::string> paths;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (isAbandonedRecordWrite(name)) {
      // Its write never finished, so the photo was never reported as queued.
      base::files::remove(it->path().string());
      continue;
    }
    if (it->path().extension() == std::string(".") + KLUploadRecordExtension)
      paths.push_back(it->path().string());
  }
  for (const std::string& path : paths) {
    try {
      auto record = KLUploadRecord::uploadAtPath(path);
      if (!record) {
        // Gone meanwhile: another process uploaded or removed it.
        if (base::files::exists(path)) loaded.unreadable.emplace_back(path, record.error());
        continue;
      }
      std::shared_ptr<KLUploadInfo> info = infoForRecord(*record);
      // Decoded reduced: only the thumbnail is wanted.
      gfx::DecodeOptions reduced;
      reduced.minimumLongestSide = static_cast<int>(KLUploadThumbnailSize);
      if (auto image = record->image(reduced))
        info->thumbnail = CreateSquareThumbnailImage(*image, KLUploadThumbnailSize);
      loaded.infos.push_back(std::move(info));
    } catch (const std::bad_alloc&) {
      // The file is left as it is: it is read again at the next start.
      loaded.unreadable.emplace_back(std::string(), kOutOfMemory);
    }
  }
  std::stable_sort(loaded.infos.begin(), loaded.infos.end(),
                   [](const auto& a, const auto& b) { return a->date < b->date; });
  return loaded;
}

void KLUploadQueue::onLoaded(Loaded loaded) {
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  // Loaded records go before the ones this run scheduled meanwhile.
  std::vector<std::shared_ptr<KLUploadInfo>> added;
  for (auto& info : loaded.infos)
    if (!indexOfUpload(info->uuid) && !settled_.count(info->uuid)) added.push_back(std::move(info));
  uploads_.insert(uploads_.begin(), added.begin(), added.end());
  loaded_ = true;
  for (const auto& info : added) {
    tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadScheduled(*this, *info); });
    if (!alive) return;
  }
  for (const auto& unreadable : loaded.unreadable) {
    const base::Error& error = unreadable.second;
    if (unreadable.first.empty()) {
      tellDelegates(
          [&](KLUploadQueueDelegate& d) { d.uploadQueueRecordUnreadable(*this, error, std::string()); });
    } else {
      reportUnreadable(unreadable.first, error);
    }
    if (!alive) return;
  }
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueDidLoad(*this); });
  if (alive) startNextUpload();
}

void KLUploadQueue::reportUnreadable(const std::string& path, const base::Error& error) {
  std::string movedTo;
  if (base::files::exists(path)) movedTo = base::files::moveAside(path).value_or(std::string());
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueRecordUnreadable(*this, error, movedTo); });
}

// --- Queries

size_t KLUploadQueue::numberOfUploadsNotCompleted() const {
  return static_cast<size_t>(std::count_if(uploads_.begin(), uploads_.end(), [](const auto& info) {
    return info->status != KLUploadStatus::Completed;
  }));
}

bool KLUploadQueue::hasPendingUploads() const {
  if (!uploads_.empty()) return true;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(options_.folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == std::string(".") + KLUploadRecordExtension) return true;
  return false;
}

const KLUploadInfo& KLUploadQueue::uploadInfoAtIndex(size_t index) const {
  KL_ASSERT(index < uploads_.size());
  return *uploads_[index];
}

base::ErrorOr<KLUploadRecord> KLUploadQueue::uploadAtIndex(size_t index) const {
  KL_ASSERT(index < uploads_.size());
  return KLUploadRecord::uploadAtPath(pathFor(uploads_[index]->uuid));
}

std::optional<size_t> KLUploadQueue::indexOfUpload(const std::string& uuid) const {
  for (size_t i = 0; i < uploads_.size(); ++i)
    if (uploads_[i]->uuid == uuid) return i;
  return std::nullopt;
}

std::optional<size_t> KLUploadQueue::indexOfUploadWithPrefix(const std::string& prefix,
                                                             bool* ambiguous) const {
  if (ambiguous) *ambiguous = false;
  if (prefix.empty()) return std::nullopt;
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::optional<size_t> found;
  for (size_t i = 0; i < uploads_.size(); ++i) {
    const std::string& uuid = uploads_[i]->uuid;
    if (uuid.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), uuid.begin(),
                                                   [&](char a, char b) { return lower(a) == lower(b); }))
      continue;
    if (found) {
      if (ambiguous) *ambiguous = true;
      return std::nullopt;
    }
    found = i;
  }
  return found;
}

std::vector<std::string> KLUploadQueue::shortIdentifiers() const {
  std::vector<std::string> uuids;
  for (const auto& info : uploads_) uuids.push_back(info->uuid);
  return KLUploadShortIdentifiers(uuids);
}

std::string KLUploadQueue::displayNameAtIndex(size_t index) const {
  std::vector<const KLUploadInfo*> infos;
  for (const auto& info : uploads_) infos.push_back(info.get());
  return KLUploadDisplayName(infos, index);
}

KLUploadAccount KLUploadQueue::signedInAccount() const {
  return KLUploadAccount{session_->accountID(), session_->defaultUsername()};
}

// --- Running

void KLUploadQueue::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueQueueStateChanged(*this, paused); });
}

void KLUploadQueue::startUploading() {
  KL_ASSERT_MAIN_THREAD();
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  if (!claimFolder(false)) {
    tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueFolderBusy(*this); });
    return;
  }
  setPaused(false);
  if (!alive) return;
  resendCoverCalls();
  startNextUpload();
}

void KLUploadQueue::stopUploading() {
  KL_ASSERT_MAIN_THREAD();
  setPaused(true);
}

void KLUploadQueue::startNextUpload() {
  if (startTimer_ && startTimer_->isValid()) return;  // one start is due already
  startTimer_ =
      base::Timer::schedule(options_.startDelay, false, [alive = weakFactory_.getWeakPtr()](base::Timer&) {
        if (KLUploadQueue* queue = alive.get()) queue->uploadNext();
      });
}

void KLUploadQueue::uploadNext() {
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  while (alive && !uploadInFlight_ && !paused_) {
    auto next = std::find_if(uploads_.begin(), uploads_.end(),
                             [](const auto& info) { return info->status == KLUploadStatus::Pending; });
    if (next == uploads_.end()) return;
    std::shared_ptr<KLUploadInfo> info = *next;
    const std::string path = pathFor(info->uuid);
    auto record = KLUploadRecord::uploadAtPath(path);
    if (!record) {
      // Never uploadable: out of the queue, kept aside for a person to look at, and the queue goes on.
      // A file that is gone was finished or removed by another process: it just leaves the queue.
      uploads_.erase(next);
      settled_.insert(info->uuid);
      if (base::files::exists(path)) reportUnreadable(path, record.error());
      if (!alive) return;
      tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadRemoved(*this, *info); });
      continue;
    }
    if (!record->account().admits(signedInAccount())) {
      const KLUploadAccount& owner = record->account();
      recordFailure(*info, &*record,
                    base::formatLocalized("QueuedForAnotherAccount",
                                          owner.username.value_or(owner.accountID.value_or(std::string()))));
      if (!alive) return;
      tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadHeldBack(*this, *info); });
      return;
    }

    uploadInFlight_ = true;
    info->status = KLUploadStatus::Uploading;
    auto transaction = std::make_shared<KLMivlakCreateAssetTransaction>(
        session_->accountID().value_or(std::string()), record->imageData(), record->metadata(),
        record->fileName(), session_, xmlParser_);
    transaction->setTarget(this, "onUploadFinished", [this](KLMivlakTransaction& finished) {
      onUploadFinished(static_cast<KLMivlakCreateAssetTransaction&>(finished));
    });
    if (record->destination()) transaction->setAlbum(std::make_shared<KLAlbum>(*record->destination()));
    transaction->setContext(info->uuid);
    // The record's UUID, kept in its file, names the photo on every attempt in every run: a service
    // that stored it before a lost answer, a failure or a kill answers that photo again.
    transaction->setIdempotencyKey(record->uuid());
    transaction->setRunsInParallel(true);
    transaction->setTimeoutInterval(options_.timeoutInterval);
    transaction->setProgressDelegate(this);
    info->bytesSent = 0;
    info->bytesToSend = 0;
    info->transaction = transaction;
    tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadStatusChanged(*this, *info); });
    // A delegate may have cancelled it meanwhile.
    if (!alive || info->transaction != transaction) return;
    // Signed in, it starts at once beside the session's other calls (the session's queue would only
    // defer it to a later turn of the run loop); otherwise the session signs in first.
    if (session_->isLoggedIn())
      transaction->execute();
    else
      transaction->schedule();
    return;
  }
}

void KLUploadQueue::onUploadFinished(KLMivlakCreateAssetTransaction& transaction) {
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  const std::string* uuid = std::any_cast<std::string>(&transaction.context());
  std::optional<size_t> index = uuid ? indexOfUpload(*uuid) : std::nullopt;
  if (!index || uploads_[*index]->transaction.get() != &transaction) return;
  std::shared_ptr<KLUploadInfo> info = uploads_[*index];
  std::shared_ptr<KLMivlakCreateAssetTransaction> keep = std::move(info->transaction);
  uploadInFlight_ = false;

  if (!transaction.success() || !transaction.assetID()) {
    auto record = KLUploadRecord::uploadAtPath(pathFor(info->uuid));
    recordFailure(*info, record ? &*record : nullptr, failureReason(transaction));
    if (!alive) return;
    tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadFailed(*this, *info, transaction); });
    return;
  }

  if (const std::shared_ptr<KLAlbum>& album = transaction.album())
    setAssetAsCoverArtForAlbum(*transaction.assetID(), info->uuid, *album);
  info->status = KLUploadStatus::Completed;
  settled_.insert(info->uuid);
  base::files::remove(pathFor(info->uuid));
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadStatusChanged(*this, *info); });
  if (alive) startNextUpload();
}

void KLUploadQueue::mivlakTransactionDidSendBytes(KLMivlakTransaction& transaction, int64_t sent,
                                                  int64_t of) {
  const std::string* uuid = std::any_cast<std::string>(&transaction.context());
  std::optional<size_t> index = uuid ? indexOfUpload(*uuid) : std::nullopt;
  if (!index || uploads_[*index]->transaction.get() != &transaction) return;
  KLUploadInfo& info = *uploads_[*index];
  info.bytesSent = sent;
  info.bytesToSend = of;
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadProgress(*this, info); });
}

void KLUploadQueue::recordFailure(KLUploadInfo& info, const KLUploadRecord* record, std::string reason) {
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  info.status = KLUploadStatus::Pending;
  info.bytesSent = info.bytesToSend = 0;
  info.lastFailure = reason;
  // Kept with the photo, so that later runs show why it did not go; a record whose file is gone (it
  // was cancelled meanwhile) is not written again.
  if (record && base::files::exists(pathFor(info.uuid)))
    (void)record->withLastFailure(std::move(reason)).writeToFolder(options_.folder);
  setPaused(true);
  if (!alive) return;
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadStatusChanged(*this, info); });
}

void KLUploadQueue::setAssetAsCoverArtForAlbum(const std::string& assetID, const std::string& uuid,
                                               const KLAlbum& album) {
  if (!album.albumID) return;
  const std::string accountID = album.accountID.value_or(session_->accountID().value_or(std::string()));
  const std::string key = accountID + "/" + *album.albumID;
  auto known = std::find_if(uploadedAlbums_.begin(), uploadedAlbums_.end(),
                            [&](const UploadedAlbum& uploaded) { return uploaded.album == key; });
  if (known == uploadedAlbums_.end()) {
    // The count stored with the record is the album's when the photo was scheduled: every photo
    // scheduled into an album that was empty then carries 0. Only the first of them that this queue
    // uploads, into an album it has not uploaded into before, becomes the cover.
    const bool setsCover = album.assetCount == 0;
    UploadedAlbum uploaded;
    uploaded.album = key;
    if (setsCover) {
      uploaded.coverRecord = uuid;
      uploaded.coverAsset = assetID;
      uploaded.coverGiven = false;
    }
    uploadedAlbums_.push_back(std::move(uploaded));
    if (uploadedAlbums_.size() > KLUploadRememberedAlbums) uploadedAlbums_.erase(uploadedAlbums_.begin());
    // On disk before the cover call goes out.
    writeUploadedAlbums();
    if (!setsCover) return;
  } else if (known->coverRecord == uuid) {
    // Only the photo that got the cover, answered again in a later run: its call may never have gone
    // out.
    if (known->coverAsset != assetID) {
      known->coverAsset = assetID;
      writeUploadedAlbums();
    }
  } else {
    return;
  }
  sendCoverCall(key, accountID, *album.albumID, assetID);
}

void KLUploadQueue::sendCoverCall(const std::string& key, const std::string& accountID,
                                  const std::string& albumID, const std::string& assetID) {
  if (!coverCallsInFlight_.insert(key).second) return;
  auto update = std::make_shared<KLMivlakUpdateAlbumTransaction>(accountID, albumID, session_, xmlParser_);
  update->setThumbnailAssetID(assetID);
  update->setTarget(
      this, "onCoverCallFinished",
      [alive = weakFactory_.getWeakPtr(), key, albumID, assetID](KLMivlakTransaction& finished) {
        if (KLUploadQueue* queue = alive.get())
          queue->onCoverCallFinished(key, albumID, assetID, finished.success());
      });
  update->schedule();
}

void KLUploadQueue::onCoverCallFinished(const std::string& key, const std::string& albumID,
                                        const std::string& assetID, bool accepted) {
  coverCallsInFlight_.erase(key);
  if (accepted) {
    auto known = std::find_if(uploadedAlbums_.begin(), uploadedAlbums_.end(),
                              [&](const UploadedAlbum& uploaded) { return uploaded.album == key; });
    if (known != uploadedAlbums_.end() && known->coverAsset == assetID && !known->coverGiven) {
      known->coverGiven = true;
      writeUploadedAlbums();
    }
  }
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueCoverCallFinished(*this, albumID, accepted); });
}

bool KLUploadQueue::hasCoversToSet() const {
  if (!coverCallsInFlight_.empty()) return true;
  // Before signing in, any account's: the caller signs in to learn whether they are this account's.
  const std::optional<std::string>& accountID = session_->accountID();
  const std::string prefix = accountID ? *accountID + "/" : std::string();
  return std::any_of(uploadedAlbums_.begin(), uploadedAlbums_.end(), [&](const UploadedAlbum& uploaded) {
    return !uploaded.coverGiven && uploaded.coverAsset && uploaded.album.starts_with(prefix);
  });
}

void KLUploadQueue::resendCoverCalls() {
  const std::optional<std::string>& accountID = session_->accountID();
  if (!accountID) return;
  const std::string prefix = *accountID + "/";
  // Copied: a call may finish, and change the list, before the loop ends.
  const std::vector<UploadedAlbum> albums = uploadedAlbums_;
  for (const UploadedAlbum& uploaded : albums) {
    if (uploaded.coverGiven || !uploaded.coverAsset || !uploaded.album.starts_with(prefix)) continue;
    sendCoverCall(uploaded.album, *accountID, uploaded.album.substr(prefix.size()), *uploaded.coverAsset);
  }
}

void KLUploadQueue::readUploadedAlbums() {
  uploadedAlbums_.clear();
  std::optional<base::Value> stored =
      base::plist::readFile(base::paths::join(options_.folder, KLUploadAlbumsFileName));
  if (!stored || !stored->array()) return;
  for (const base::Value& entry : *stored->array()) {
    const base::Value* album = entry.find("album");
    const base::Value* cover = entry.find("coverRecord");
    const base::Value* asset = entry.find("coverAsset");
    const base::Value* given = entry.find("coverGiven");
    if (!album || !album->string()) continue;
    UploadedAlbum uploaded;
    uploaded.album = *album->string();
    if (cover && cover->string()) uploaded.coverRecord = *cover->string();
    if (asset && asset->string() && !asset->string()->empty()) {
      uploaded.coverAsset = *asset->string();
      uploaded.coverGiven = given && given->boolean() && *given->boolean();
    }
    uploadedAlbums_.push_back(std::move(uploaded));
  }
}

void KLUploadQueue::writeUploadedAlbums() {
  base::Array entries;
  for (const UploadedAlbum& uploaded : uploadedAlbums_) {
    base::Dictionary entry;
    entry["album"] = uploaded.album;
    if (uploaded.coverRecord) entry["coverRecord"] = *uploaded.coverRecord;
    if (uploaded.coverAsset) {
      entry["coverAsset"] = *uploaded.coverAsset;
      entry["coverGiven"] = uploaded.coverGiven;
    }
    entries.emplace_back(std::move(entry));
  }
  // When it cannot be written, this run still remembers; only a later run could give a second cover.
  base::plist::writeFile(base::paths::join(options_.folder, KLUploadAlbumsFileName),
                         base::Value(std::move(entries)), base::plist::Format::Binary, 0600);
}

// --- Removing

void KLUploadQueue::cancelUploadAtIndex(size_t index) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(index < uploads_.size());
  std::shared_ptr<KLUploadInfo> info = uploads_[index];
  uploads_.erase(uploads_.begin() + static_cast<std::ptrdiff_t>(index));
  settled_.insert(info->uuid);
  base::files::remove(pathFor(info->uuid));
  if (info->status == KLUploadStatus::Uploading) {
    if (info->transaction) info->transaction->cancel();
    info->transaction.reset();
    uploadInFlight_ = false;
  }
  startNextUpload();
  KLUploadInfo copy = *info;
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadRemoved(*this, copy); });
}

void KLUploadQueue::clearCompletedUploads() {
  KL_ASSERT_MAIN_THREAD();
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  std::vector<std::shared_ptr<KLUploadInfo>> removed;
  std::erase_if(uploads_, [&](const auto& info) {
    if (info->status != KLUploadStatus::Completed) return false;
    removed.push_back(info);
    return true;
  });
  for (const auto& info : removed) {
    tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadRemoved(*this, *info); });
    if (!alive) return;
  }
}

void KLUploadQueue::clear() {
  KL_ASSERT_MAIN_THREAD();
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  const bool wasPaused = paused_;
  paused_ = true;
  while (alive && !uploads_.empty()) cancelUploadAtIndex(0);
  if (!alive) return;
  paused_ = wasPaused;
  uploadedAlbums_.clear();
  base::files::remove(base::paths::join(options_.folder, KLUploadAlbumsFileName));
}
