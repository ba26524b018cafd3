#include "Classes/store/KLLruIndex.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "Platform/base/Files.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"

// The writer thread of an index: one copy of the entries waiting at most (a newer one takes its
// place), written in turn; the caller may wait until nothing is waiting or being written.
class KLLruIndexWriter {
 public:
  KLLruIndexWriter(std::string path, KLLruIndexFields fields, std::function<void()> onFailure)
      : path_(std::move(path)), fields_(fields), onFailure_(std::move(onFailure)) {}
  ~KLLruIndexWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    condition_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  KLLruIndexWriter(const KLLruIndexWriter&) = delete;
  KLLruIndexWriter& operator=(const KLLruIndexWriter&) = delete;

  void write(KLLruIndexEntries entries, uint64_t total) {
    {
      std::lock_guard lock(mutex_);
      waiting_.emplace(std::move(entries), total);
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    condition_.notify_all();
  }

  // Waits until every copy handed over was written; true when the last write landed.
  bool waitUntilIdle() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [&] { return !waiting_ && !writing_; });
    return lastLanded_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      condition_.wait(lock, [&] { return stop_ || waiting_; });
      // Stopping still writes what is waiting: the last copy always lands.
      if (!waiting_) return;
      auto [entries, total] = std::move(*waiting_);
      waiting_.reset();
      writing_ = true;
      lock.unlock();
      bool landed = writeFile(entries, total);
      lock.lock();
      writing_ = false;
      lastLanded_ = landed;
      condition_.notify_all();
      if (!landed && onFailure_) {
        lock.unlock();
        onFailure_();
        lock.lock();
      }
    }
  }

  bool writeFile(const KLLruIndexEntries& entries, uint64_t total) const {
    base::Array array;
    array.reserve(entries.size());
    for (const auto& [key, size] : entries)
      array.push_back(base::Dictionary{{fields_.key, key}, {fields_.size, static_cast<int64_t>(size)}});
    base::Dictionary root{{"lruSize", static_cast<int64_t>(total)}, {"lru", std::move(array)}};
    return base::plist::writeFile(path_, base::Value(std::move(root)), base::plist::Format::Binary, 0600);
  }

  const std::string path_;
  const KLLruIndexFields fields_;
  const std::function<void()> onFailure_;  // called on the writer thread
  std::mutex mutex_;
  std::condition_variable condition_;
  std::optional<std::pair<KLLruIndexEntries, uint64_t>> waiting_;
  bool writing_ = false;
  bool lastLanded_ = true;
  bool stop_ = false;
  std::thread thread_;
};

std::optional<KLLruIndexEntries> KLParseLruIndex(std::span<const uint8_t> bytes, KLLruIndexFields fields) {
  std::optional<base::Value> root = base::plist::parse(bytes);
  if (!root) return std::nullopt;
  const base::Value* lru = root->find("lru");
  const base::Value* lruSize = root->find("lruSize");
  if (!lru || !lru->array() || !lruSize || !lruSize->integer()) return std::nullopt;
  KLLruIndexEntries entries;
  std::unordered_set<std::string> seen;
  for (const base::Value& item : *lru->array()) {
    const base::Value* key = item.find(fields.key);
    const base::Value* size = item.find(fields.size);
    if (!key || !key->string() || key->string()->empty() || !size || !size->integer() || *size->integer() < 0)
      continue;
    if (!seen.insert(*key->string()).second) continue;
    entries.emplace_back(*key->string(), static_cast<uint64_t>(*size->integer()));
  }
  return entries;
}

KLLruIndex::KLLruIndex(std::string path, KLLruIndexFields fields, std::chrono::milliseconds writeInterval)
    : path_(std::move(path)), fields_(fields), writeInterval_(writeInterval) {
  base::WeakPtr<KLLruIndex> index = weakFactory_.getWeakPtr();
  writer_ = std::make_unique<KLLruIndexWriter>(path_, fields_, [index] {
    base::RunLoop::main().post([index] {
      if (KLLruIndex* self = index.get()) self->writeFailed();
    });
  });
}

KLLruIndex::~KLLruIndex() {
  flushIfChanged();
  if (timer_) timer_->invalidate();  // a failed last write is not tried again by a timer
}

void KLLruIndex::load(const std::function<bool(const std::string& key)>& keep) {
  lru_.clear();
  total_ = 0;
  std::optional<std::vector<uint8_t>> bytes = base::files::read(path_);
  if (!bytes) return;
  std::optional<KLLruIndexEntries> entries = KLParseLruIndex(*bytes, fields_);
  if (!entries) {
    base::files::moveAside(path_);
    return;
  }
  for (auto& [key, size] : *entries) {
    if (keep && !keep(key)) {
      dirty_ = true;
      continue;
    }
    lru_.insertBack(key, size);
    total_ += size;
  }
}

void KLLruIndex::touch(const std::string& key, uint64_t size) {
  if (const uint64_t* old = lru_.find(key)) total_ -= *old;
  lru_.insertFront(key, size);
  total_ += size;
  changed();
}

void KLLruIndex::insertBack(const std::string& key, uint64_t size) {
  if (lru_.contains(key)) return;
  lru_.insertBack(key, size);
  total_ += size;
  changed();
}

std::optional<uint64_t> KLLruIndex::remove(const std::string& key) {
  const uint64_t* size = lru_.find(key);
  if (!size) return std::nullopt;
  uint64_t removed = *size;
  lru_.erase(key);
  total_ -= removed;
  changed();
  return removed;
}

void KLLruIndex::removeIf(const std::function<bool(const std::string& key)>& predicate) {
  for (auto it = lru_.begin(); it != lru_.end();) {
    if (predicate(it->first)) {
      total_ -= it->second;
      it = lru_.erase(it);
      changed();
    } else {
      ++it;
    }
  }
}

std::optional<std::pair<std::string, uint64_t>> KLLruIndex::popBack() {
  if (lru_.empty()) return std::nullopt;
  std::pair<std::string, uint64_t> last = lru_.back();
  lru_.erase(last.first);
  total_ -= last.second;
  changed();
  return last;
}

void KLLruIndex::clear() {
  lru_.clear();
  total_ = 0;
  changed();
}

KLLruIndexEntries KLLruIndex::snapshot() const {
  KLLruIndexEntries entries;
  entries.reserve(lru_.size());
  for (const auto& [key, size] : lru_) entries.emplace_back(key, size);
  return entries;
}

bool KLLruIndex::flush() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  dirty_ = false;
  writer_->write(snapshot(), total_);
  if (writer_->waitUntilIdle()) return true;
  changed();
  return false;
}

bool KLLruIndex::flushIfChanged() {
  if (!dirty_ && writer_->waitUntilIdle()) return true;
  return flush();
}

void KLLruIndex::changed() {
  dirty_ = true;
  if (timer_ || !base::RunLoop::isMainThread()) return;
  timer_ = base::Timer::schedule(writeInterval_, false, [index = weakFactory_.getWeakPtr()](base::Timer&) {
    if (KLLruIndex* self = index.get()) self->writeLater();
  });
}

void KLLruIndex::writeLater() {
  timer_.reset();
  if (!dirty_) return;
  dirty_ = false;
  writer_->write(snapshot(), total_);
}

void KLLruIndex::writeFailed() { changed(); }
