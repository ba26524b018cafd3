#include "Classes/store/KLMemoryCache.h"

#include <algorithm>

#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Dates.h"
#include "Platform/base/MainThread.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/gfx/Codecs.h"

namespace {

gfx::ImageRef decode(const base::Data& bytes) {
  auto image = gfx::decodeImage(bytes);
  return image ? *image : nullptr;
}

}  // namespace

bool KLIsLaterHTTPDate(const std::string& candidate, const std::string& stored) {
  auto newer = base::dates::parseHTTPDate(candidate);
  if (!newer) return false;
  auto older = base::dates::parseHTTPDate(stored);
  return !older || *newer > *older;
}

KLMemoryCache::KLMemoryCache() : KLMemoryCache(std::make_unique<KLDiskCache>()) {}

KLMemoryCache::KLMemoryCache(std::unique_ptr<KLDiskCache> diskCache, uint64_t capacity)
    : capacity_(capacity), diskCache_(std::move(diskCache)) {
  auto& center = base::NotificationCenter::shared();
  center.addObserver(this, base::NotificationName::MemoryWarning, [this](const auto&) { onMemoryWarning(); });
  center.addObserver(this, base::NotificationName::WillTerminate, [this](const auto&) { flush(); });
}

KLMemoryCache::~KLMemoryCache() { base::NotificationCenter::shared().removeObserver(this); }

std::string KLMemoryCache::keyForAccountID(const std::string& accountID, const std::string& assetID) {
  // Apart by NUL, which no id from the service holds: ("a/b", "c") and ("a", "b/c") stay two pictures.
  return accountID + '\0' + assetID;
}

std::vector<std::string> KLMemoryCache::keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : images_) keys.push_back(key);
  return keys;
}

KLMemoryCache::Lookup KLMemoryCache::imageForAsset(const std::string& assetID, const std::string& accountID) {
  KL_ASSERT_MAIN_THREAD();
  Lookup result;
  std::string key = keyForAccountID(accountID, assetID);
  if (KLMemoryCacheEntry* entry = images_.find(key)) {
    result.image = decode(entry->imageData);
    if (!result.image) {  // bytes no decoder reads are of no use to anyone
      removeImageForAsset(assetID, accountID);
      return {};
    }
    touchImage(*entry);
    result.size = entry->imageSize;
    return result;
  }
  std::optional<KLCachedImageInfo> info = diskCache_->imageInfoForAsset(assetID, accountID);
  if (!info) return result;
  result.image = decode(info->imageData);
  if (!result.image) {
    diskCache_->removeImageForAsset(assetID, accountID);
    return {};
  }
  result.size = info->imageSize;
  result.shouldRefresh = true;
  setImage(std::move(info->imageData), info->imageSize, info->lastModified, assetID, accountID, true);
  return result;
}

bool KLMemoryCache::touchImageForAsset(const std::string& assetID, const std::string& accountID) {
  KL_ASSERT_MAIN_THREAD();
  KLMemoryCacheEntry* entry = images_.find(keyForAccountID(accountID, assetID));
  if (!entry) return false;
  touchImage(*entry);
  return true;
}

std::optional<std::pair<base::Data, uint32_t>> KLMemoryCache::imageDataForAsset(
    const std::string& assetID, const std::string& accountID) {
  KL_ASSERT_MAIN_THREAD();
  if (const KLMemoryCacheEntry* entry = images_.find(keyForAccountID(accountID, assetID)))
    return std::make_pair(entry->imageData, entry->imageSize);
  if (auto info = diskCache_->imageInfoForAsset(assetID, accountID))
    return std::make_pair(std::move(info->imageData), info->imageSize);
  return std::nullopt;
}

std::optional<std::string> KLMemoryCache::lastModifiedForAsset(const std::string& assetID,
                                                               const std::string& accountID) {
  KL_ASSERT_MAIN_THREAD();
  if (const KLMemoryCacheEntry* entry = images_.find(keyForAccountID(accountID, assetID)))
    return entry->lastModified;
  if (auto info = diskCache_->imageInfoForAsset(assetID, accountID)) return info->lastModified;
  return std::nullopt;
}

void KLMemoryCache::setImage(base::Data imageData, uint32_t ofSize, const std::string& lastModified,
                             const std::string& forAsset, const std::string& inAccount, bool fromDisk) {
  KL_ASSERT_MAIN_THREAD();
  std::string key = keyForAccountID(inAccount, forAsset);
  if (KLMemoryCacheEntry* entry = images_.find(key)) {
    bool replace = KLIsLaterHTTPDate(lastModified, entry->lastModified) || ofSize > entry->imageSize;
    if (!replace) {
      ejectImagesIfNecessary();
      return;
    }
    size_ -= entry->imageData.size();
    entry->imageData = std::move(imageData);
    entry->imageSize = ofSize;
    entry->fromDisk = fromDisk;
    entry->lastModified = lastModified;
    touchImage(*entry);
    size_ += entry->imageData.size();
    notifyCallbacksOfChange(key);
  } else {
    KLMemoryCacheEntry fresh;
    fresh.imageData = std::move(imageData);
    fresh.imageSize = ofSize;
    fresh.cacheKey = key;
    fresh.accountID = inAccount;
    fresh.assetID = forAsset;
    fresh.fromDisk = fromDisk;
    fresh.lastModified = lastModified;
    size_ += fresh.imageData.size();
    KLMemoryCacheEntry& stored = images_.insertFront(key, std::move(fresh));
    diskCache_->touchImageInfo(stored.accountID, stored.assetID, stored.imageData.size());
  }
  ejectImagesIfNecessary();
}

void KLMemoryCache::touchImage(KLMemoryCacheEntry& entry) {
  images_.touch(entry.cacheKey);
  diskCache_->touchImageInfo(entry.accountID, entry.assetID, entry.imageData.size());
}

void KLMemoryCache::ejectImagesIfNecessary() {
  while (size_ > capacity_ && !images_.empty()) {
    auto& [key, entry] = images_.back();
    KLMemoryCacheEntry ejected = std::move(entry);
    images_.erase(key);
    ejectImage(ejected);
  }
}

void KLMemoryCache::ejectImage(KLMemoryCacheEntry& entry) {
  size_ -= std::min<uint64_t>(size_, entry.imageData.size());
  diskCache_->flushImageInfoToDisk(entry.accountID, entry.assetID,
                                   {entry.imageData, entry.imageSize, entry.lastModified}, entry.fromDisk);
}

void KLMemoryCache::removeImageForAsset(const std::string& assetID, const std::string& accountID) {
  KL_ASSERT_MAIN_THREAD();
  std::string key = keyForAccountID(accountID, assetID);
  if (KLMemoryCacheEntry* entry = images_.find(key)) {
    size_ -= std::min<uint64_t>(size_, entry->imageData.size());
    images_.erase(key);
  }
  diskCache_->removeImageForAsset(assetID, accountID);
}

void KLMemoryCache::setTarget(KLImageChangeAction action, int64_t context, uint32_t size,
                              const std::string& forAsset, const std::string& inAccount) {
  KL_ASSERT_MAIN_THREAD();
  KLMemoryCacheEntry* entry = images_.find(keyForAccountID(inAccount, forAsset));
  if (!entry || !action) return;
  for (const auto& callback : entry->callbacks)
    if (callback.invocation.sameAs(action) && callback.context == context && callback.imageSize == size)
      return;
  entry->callbacks.push_back({std::move(action), size, context});
}

void KLMemoryCache::cancelRequestForTarget(const void* target) {
  KL_ASSERT_MAIN_THREAD();
  for (auto& [key, entry] : images_)
    std::erase_if(entry.callbacks,
                  [target](const auto& callback) { return callback.invocation.targets(target); });
}

void KLMemoryCache::notifyCallbacksOfChange(const std::string& key) {
  KLMemoryCacheEntry* entry = images_.find(key);
  if (!entry || entry->callbacks.empty()) return;
  gfx::ImageRef image = decode(entry->imageData);
  if (!image) return;
  // A callback may cancel others (or itself): call a copy, skipping those cancelled meanwhile.
  std::vector<KLMemoryCacheEntry::Callback> callbacks = entry->callbacks;
  for (const auto& callback : callbacks) {
    entry = images_.find(key);
    if (!entry) return;
    bool stillRegistered = std::any_of(entry->callbacks.begin(), entry->callbacks.end(), [&](const auto& c) {
      return c.invocation.sameAs(callback.invocation) && c.context == callback.context &&
             c.imageSize == callback.imageSize;
    });
    if (stillRegistered) callback.invocation(ResizeImage(image, callback.imageSize), callback.context);
  }
}

void KLMemoryCache::onMemoryWarning() {
  KL_ASSERT_MAIN_THREAD();
  while (!images_.empty()) {
    auto& [key, entry] = images_.back();
    KLMemoryCacheEntry ejected = std::move(entry);
    images_.erase(key);
    ejectImage(ejected);
  }
  size_ = 0;
}

void KLMemoryCache::flush() {
  KL_ASSERT_MAIN_THREAD();
  std::vector<const KLMemoryCacheEntry*> entries;
  for (auto& [key, entry] : images_) entries.push_back(&entry);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const KLMemoryCacheEntry& entry = **it;
    diskCache_->flushImageInfoToDisk(entry.accountID, entry.assetID,
                                     {entry.imageData, entry.imageSize, entry.lastModified}, entry.fromDisk);
  }
  diskCache_->flush();
}

void KLMemoryCache::clear() {
  KL_ASSERT_MAIN_THREAD();
  images_.clear();
  size_ = 0;
  diskCache_->clear();
}
