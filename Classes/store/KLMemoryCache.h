#pragma once

// The first level of the picture cache: encoded picture bytes (JPEG or PNG, as received) in memory
// under a byte budget, least recently used first out; what leaves memory is written to the disk
// cache it owns (KLDiskCache). Pictures are decoded on every lookup.
//
// Screens may register to hear when a cached picture is replaced by a newer (later Last-Modified)
// or larger one: they get the new picture resized to the size they asked for. Every registration
// holds its target without owning it; a target cancels with cancelRequestForTarget() before it
// goes away. A memory warning moves every picture to disk; termination (or flush()) writes every
// picture and the index. Main thread only.

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Classes/store/KLDiskCache.h"
#include "Classes/store/KLLruMap.h"
#include "Platform/base/TargetAction.h"
#include "Platform/base/Value.h"
#include "Platform/gfx/Image.h"

inline constexpr uint64_t KLMemoryCacheCapacity = 1048576;  // 1 MiB of encoded bytes

// The keys of a picture's entry where they are visible outside the process (the picture files).
inline constexpr const char* KLCacheImageData = "imageData";
inline constexpr const char* KLCacheImageSize = "imageSize";
inline constexpr const char* KLCacheLastModified = "lastModified";

// Called with the replaced picture (resized to the registered size) and the registration's context.
using KLImageChangeAction = base::TargetAction<gfx::ImageRef, int64_t>;

struct KLMemoryCacheEntry {
  base::Data imageData;
  uint32_t imageSize = 0;
  std::string cacheKey;
  std::string accountID;
  std::string assetID;
  bool fromDisk = false;
  std::string lastModified;
  struct Callback {
    KLImageChangeAction invocation;
    uint32_t imageSize = 0;
    int64_t context = 0;
  };
  std::vector<Callback> callbacks;
};

class KLMemoryCache {
 public:
  // With the disk cache of the application's cache folder.
  KLMemoryCache();
  KLMemoryCache(std::unique_ptr<KLDiskCache> diskCache, uint64_t capacity = KLMemoryCacheCapacity);
  ~KLMemoryCache();
  KLMemoryCache(const KLMemoryCache&) = delete;
  KLMemoryCache& operator=(const KLMemoryCache&) = delete;

  struct Lookup {
    gfx::ImageRef image;         // null: not cached (or not decodable)
    bool shouldRefresh = false;  // served from disk: revalidate against the service
    uint32_t size = 0;           // the rendition size the bytes were fetched for
  };
  Lookup imageForAsset(const std::string& assetID, const std::string& accountID);
  // Makes a picture in memory the most recently used, as a lookup does, without decoding it; false
  // when it is not in memory.
  bool touchImageForAsset(const std::string& assetID, const std::string& accountID);
  // The encoded bytes as cached (memory, else disk) and their rendition size; nullopt when not
  // cached. Does not touch.
  std::optional<std::pair<base::Data, uint32_t>> imageDataForAsset(const std::string& assetID,
                                                                   const std::string& accountID);
  // The entry's (else the disk file's) Last-Modified text.
  std::optional<std::string> lastModifiedForAsset(const std::string& assetID, const std::string& accountID);
  // Stores bytes: a new entry, or a replacement when lastModified is later than the stored one or,
  // failing that, size is larger. A replacement tells the registered screens.
  void setImage(base::Data imageData, uint32_t ofSize, const std::string& lastModified,
                const std::string& forAsset, const std::string& inAccount, bool fromDisk = false);
  void removeImageForAsset(const std::string& assetID, const std::string& accountID);
  // Registers for replacements of a picture in memory; ignored when it is not there or when the
  // same target, action, context and size are registered already.
  void setTarget(KLImageChangeAction action, int64_t context, uint32_t size, const std::string& forAsset,
                 const std::string& inAccount);
  void cancelRequestForTarget(const void* target);

  void onMemoryWarning();
  // Every picture written to disk, and the index.
  void flush();
  // Memory and disk emptied.
  void clear();

  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }
  size_t count() const { return images_.size(); }
  KLDiskCache& diskCache() { return *diskCache_; }
  static std::string keyForAccountID(const std::string& accountID, const std::string& assetID);
  // Keys, most recently used first.
  std::vector<std::string> keys() const;

 private:
  void touchImage(KLMemoryCacheEntry& entry);
  void ejectImagesIfNecessary();
  void ejectImage(KLMemoryCacheEntry& entry);
  void notifyCallbacksOfChange(const std::string& key);

  KLLruMap<KLMemoryCacheEntry> images_;
  uint64_t capacity_;
  uint64_t size_ = 0;
  std::unique_ptr<KLDiskCache> diskCache_;
};

// True when `candidate` is a later HTTP date than `stored`; a text that is no date is never later.
bool KLIsLaterHTTPDate(const std::string& candidate, const std::string& stored);
