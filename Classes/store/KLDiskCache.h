#pragma once

// The second level of the picture cache: one binary property-list file per picture,
// FOLDER/ACCOUNT/ASSET.cache holding {"imageData", "imageSize", "lastModified"}, under a byte budget
// kept in least-recently-used order by an index, FOLDER/Index.lru {"lruSize", "lru": [{"partialPath",
// "imageDataSize"}], most recently used first}.
//
// Files and the index are written atomically. The index is written at most once a second after a
// change, off the main thread (KLLruIndex), and by flush(), so a killed process loses at most the
// last second's recency. At start the folder is reconciled with the index: picture files the index does
// not name are adopted (a process killed before writing its index left them), entries whose file is
// gone are dropped, and a damaged index is moved aside. Ids from the service become file names
// through KLCacheFileName, so no id leads outside the folder. Main thread only; failures are misses.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Classes/store/KLLruIndex.h"
#include "Platform/base/Value.h"

inline constexpr uint64_t KLDiskCacheCapacity = 20971520;  // 20 MiB of picture bytes

// What a picture file holds.
struct KLCachedImageInfo {
  base::Data imageData;
  uint32_t imageSize = 0;  // the rendition size asked for when the bytes were fetched
  std::string lastModified;
};

class KLDiskCache {
 public:
  // The folder "Cache" in the application's cache folder.
  KLDiskCache();
  explicit KLDiskCache(std::string folder, uint64_t capacity = KLDiskCacheCapacity);
  KLDiskCache(const KLDiskCache&) = delete;
  KLDiskCache& operator=(const KLDiskCache&) = delete;

  // The picture file's contents; nullopt when missing, unreadable or malformed. Does not touch.
  std::optional<KLCachedImageInfo> imageInfoForAsset(const std::string& assetID,
                                                     const std::string& accountID) const;
  // Records the picture (of dataSize bytes) as the most recently used, then evicts over budget.
  void touchImageInfo(const std::string& accountID, const std::string& assetID, uint64_t dataSize);
  void removeImageForAsset(const std::string& assetID, const std::string& accountID);
  // Writes the picture file, unless fromDisk says it came from there and the file still exists.
  void flushImageInfoToDisk(const std::string& accountID, const std::string& assetID,
                            const KLCachedImageInfo& info, bool fromDisk);
  // Writes the index now.
  void flush();
  // Every picture file and the index removed.
  void clear();

  uint64_t size() const { return index_.totalSize(); }
  uint64_t capacity() const { return capacity_; }
  size_t count() const { return index_.count(); }
  // Partial paths, most recently used first.
  std::vector<std::string> partialPaths() const;

  const std::string& cacheFolder() const { return folder_; }
  const std::string& lruPath() const { return index_.path(); }
  // "ACCOUNT/ASSET" in file names; nullopt for an id that cannot be a file name (never cached).
  static std::optional<std::string> partialPathForAsset(const std::string& assetID,
                                                        const std::string& accountID);
  std::string fullPathFromPartialPath(const std::string& partialPath) const;
  std::optional<std::string> fullPathForAsset(const std::string& assetID, const std::string& accountID) const;

 private:
  void loadFromDisk();
  void reconcileWithFolder();
  void ejectImagesIfNecessary();
  void ejectImage(const std::string& partialPath);

  std::string folder_;
  uint64_t capacity_;
  KLLruIndex index_;  // partial path -> imageDataSize
};

// Reads a picture file's bytes; nullopt when they are not one. Exposed for the fuzz target.
std::optional<KLCachedImageInfo> KLParseCachedImageInfo(std::span<const uint8_t> bytes);
// Reads an index file's bytes into (partial path, size) pairs, most recently used first; nullopt
// when they are not an index (no "lru" or "lruSize"). Entries that are no partial path are left out.
std::optional<KLLruIndexEntries> KLParseDiskCacheIndex(std::span<const uint8_t> bytes);
