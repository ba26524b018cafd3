#pragma once

// The recency index of a disk cache and its file: keys with the byte size each is counted as, most
// recently used first, and their total. The file is a binary property list {"lruSize": total,
// "lru": [{KEY: text, SIZE: number}, ...]}; the picture cache names the fields
// "partialPath"/"imageDataSize", the album and account caches "diskKey"/"diskSize".
//
// Touching the index costs the main thread a hash lookup and a list splice, never a file write. A
// change is written at most once per write interval (a second): a timer on the main loop hands a
// copy of the entries to the index's writer thread, which serialises it and writes it atomically
// (fsync and rename). Writes land in the order they were handed over, a newer copy replacing one
// not yet started, so the last one always lands. flush() and the destructor write at once and wait.
// A write that fails stays pending and is tried again. A killed process loses at most the last
// interval's recency, never the index; the caches reconcile their entries with what is on disk at
// start. A damaged file is moved aside (FILE.corrupt) and the index starts empty. Main thread only
// (the writer thread only ever sees copies).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Classes/store/KLLruMap.h"
#include "Platform/base/RunLoop.h"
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

class KLLruIndexWriter;

class KLLruIndex {
 public:
  static constexpr std::chrono::milliseconds KLDefaultWriteInterval{1000};

  KLLruIndex(std::string path, KLLruIndexFields fields,
             std::chrono::milliseconds writeInterval = KLDefaultWriteInterval);
  // Writes the file when it changed, and waits for the writer.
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

  // Writes the file now and waits until it landed; true when it did. A failed write stays pending.
  bool flush();
  // The same when the index changed since it was read or last written (or a write failed);
  // otherwise waits for a write under way.
  bool flushIfChanged();
  // Marks the index for the next timed write.
  void changed();
  // True while a change waits for its timed write.
  bool hasPendingWrite() const { return dirty_; }

 private:
  KLLruIndexEntries snapshot() const;
  void writeLater();
  void writeFailed();

  std::string path_;
  KLLruIndexFields fields_;
  std::chrono::milliseconds writeInterval_;
  KLLruMap<uint64_t> lru_;
  uint64_t total_ = 0;
  bool dirty_ = false;
  std::shared_ptr<base::Timer> timer_;
  std::unique_ptr<KLLruIndexWriter> writer_;
  base::WeakPtrFactory<KLLruIndex> weakFactory_{this};
};
