#include "Classes/upload/KLUploadQueue.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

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
  ScheduleJob job{std::move(image), std::move(metadata), std::move(destination), quality, options_.folder};
  scheduler_.schedule(std::move(job), this, [this, callback = std::move(callback)](Scheduled scheduled) {
    onScheduled(std::move(scheduled), callback);
  });
}

KLUploadQueue::Scheduled KLUploadQueue::makeRecord(ScheduleJob job) {
  try {
    if (!job.image) return base::Error("There is no photo to queue.");
    KL_TRY(KLUploadRecord record, KLUploadRecord::recordWithImage(*job.image, std::move(job.metadata),
                                                                  std::move(job.destination), job.quality));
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
        loaded.unreadable.emplace_back(path, record.error());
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

// --- Running

void KLUploadQueue::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueQueueStateChanged(*this, paused); });
}

void KLUploadQueue::startUploading() {
  KL_ASSERT_MAIN_THREAD();
  base::WeakPtr<KLUploadQueue> alive = weakFactory_.getWeakPtr();
  setPaused(false);
  if (alive) startNextUpload();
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
      uploads_.erase(next);
      settled_.insert(info->uuid);
      reportUnreadable(path, record.error());
      if (!alive) return;
      tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadRemoved(*this, *info); });
      continue;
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
    info->status = KLUploadStatus::Pending;
    setPaused(true);
    if (!alive) return;
    tellDelegates([&](KLUploadQueueDelegate& d) { d.uploadQueueUploadStatusChanged(*this, *info); });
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

void KLUploadQueue::setAssetAsCoverArtForAlbum(const std::string& assetID, const std::string& uuid,
                                               const KLAlbum& album) {
  if (!album.albumID) return;
  const std::string accountID = album.accountID.value_or(session_->accountID().value_or(std::string()));
  const std::string key = accountID + "/" + *album.albumID;
  auto known = std::find_if(uploadedAlbums_.begin(), uploadedAlbums_.end(),
                            [&](const UploadedAlbum& uploaded) { return uploaded.album == key; });
  bool setsCover;
  if (known == uploadedAlbums_.end()) {
    // The count stored with the record is the album's when the photo was scheduled: every photo
    // scheduled into an album that was empty then carries 0. Only the first of them that this queue
    // uploads, into an album it has not uploaded into before, becomes the cover.
    setsCover = album.assetCount == 0;
    uploadedAlbums_.push_back({key, setsCover ? std::optional<std::string>(uuid) : std::nullopt});
    if (uploadedAlbums_.size() > KLUploadRememberedAlbums) uploadedAlbums_.erase(uploadedAlbums_.begin());
    // On disk before the cover call goes out.
    writeUploadedAlbums();
  } else {
    // Only the photo that got the cover, answered again in a later run: its call may never have gone out.
    setsCover = known->coverRecord == uuid;
  }
  if (!setsCover) return;
  auto update =
      std::make_shared<KLMivlakUpdateAlbumTransaction>(accountID, *album.albumID, session_, xmlParser_);
  update->setThumbnailAssetID(assetID);
  update->schedule();
}

void KLUploadQueue::readUploadedAlbums() {
  uploadedAlbums_.clear();
  std::optional<base::Value> stored =
      base::plist::readFile(base::paths::join(options_.folder, KLUploadAlbumsFileName));
  if (!stored || !stored->array()) return;
  for (const base::Value& entry : *stored->array()) {
    const base::Value* album = entry.find("album");
    const base::Value* cover = entry.find("coverRecord");
    if (!album || !album->string()) continue;
    uploadedAlbums_.push_back({*album->string(), cover && cover->string()
                                                     ? std::optional<std::string>(*cover->string())
                                                     : std::nullopt});
  }
}

void KLUploadQueue::writeUploadedAlbums() {
  base::Array entries;
  for (const UploadedAlbum& uploaded : uploadedAlbums_) {
    base::Dictionary entry;
    entry["album"] = uploaded.album;
    if (uploaded.coverRecord) entry["coverRecord"] = *uploaded.coverRecord;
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
