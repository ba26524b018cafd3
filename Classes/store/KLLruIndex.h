#pragma once

// The recency index of a disk cache and its file: keys with the byte size each is counted as, most
// recently used first, and their total. The file is a binary property list {"lruSize": total,
// "lru": [{KEY: text, SIZE: number}, ...]}; the picture cache names the fields
// "partialPath"/"imageDataSize", the album and account caches "diskKey"/"diskSize".
//
// Every change marks the index for writing on the next turn of the main run loop (and flush() writes
// at once), atomically, so a killed process loses at most the last moments' recency, never the
// index. A damaged file is moved aside (FILE.corrupt) and the index starts empty. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Classes/store/KLLruMap.h"
#include "Platform/base/WeakPtr.h"

struct KLLruIndexFields {
  const char* key;
  const char* size;
};
inline constexpr KLLruIndexFields KLPictureIndexFields{"partialPath", "imageDataSize"};
inline constexpr KLLruIndexFields KLDatabaseIndexFields{"diskKey", "diskSize"};

using KLLruIndexEntries = std::vector<std::pair<std::string, uint64_t>>;

// The entries of an index file's bytes; nullopt when the bytes are no property list or lack "lru"
// or "lruSize". An entry without a text key or a non-negative size is left out, and so is a second
// entry for a key.
std::optional<KLLruIndexEntries> KLParseLruIndex(std::span<const uint8_t> bytes, KLLruIndexFields fields);

class KLLruIndex {
 public:
  KLLruIndex(std::string path, KLLruIndexFields fields);
  // Writes the file when it changed.
  ~KLLruIndex();
  KLLruIndex(const KLLruIndex&) = delete;
  KLLruIndex& operator=(const KLLruIndex&) = delete;

  // Reads the file; keep decides which of its entries are taken. A missing file gives an empty
  // index, a damaged one is moved aside.
  void load(const std::function<bool(const std::string& key)>& keep = nullptr);

  const uint64_t* find(const std::string& key) const { return lru_.find(key); }
  bool contains(const std::string& key) const { return lru_.contains(key); }
  // key becomes the most recently used, counted as size.
  void touch(const std::string& key, uint64_t size);
  // key becomes the least recently used, unless it is there already.
  void insertBack(const std::string& key, uint64_t size);
  // The size key was counted as, when it was there.
  std::optional<uint64_t> remove(const std::string& key);
  void removeIf(const std::function<bool(const std::string& key)>& predicate);
  // The least recently used entry, taken out; nullopt when empty.
  std::optional<std::pair<std::string, uint64_t>> popBack();
  void clear();

  uint64_t totalSize() const { return total_; }
  size_t count() const { return lru_.size(); }
  bool empty() const { return lru_.empty(); }
  KLLruMap<uint64_t>::const_iterator begin() const { return lru_.begin(); }
  KLLruMap<uint64_t>::const_iterator end() const { return lru_.end(); }
  const std::string& path() const { return path_; }

  // Writes the file now.
  bool flush();
  // Writes the file now when the index changed since it was read or last written.
  bool flushIfChanged() { return !dirty_ || flush(); }
  void changed();

 private:
  std::string path_;
  KLLruIndexFields fields_;
  KLLruMap<uint64_t> lru_;
  uint64_t total_ = 0;
  bool dirty_ = false;
  bool flushPosted_ = false;
  base::WeakPtrFactory<KLLruIndex> weakFactory_{this};
};
