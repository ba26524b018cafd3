#include "Classes/store/KLLruIndex.h"

#include <unordered_set>

#include "Platform/base/Files.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"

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

KLLruIndex::KLLruIndex(std::string path, KLLruIndexFields fields) : path_(std::move(path)), fields_(fields) {}

KLLruIndex::~KLLruIndex() {
  if (dirty_) flush();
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

bool KLLruIndex::flush() {
  base::Array entries;
  entries.reserve(lru_.size());
  for (const auto& [key, size] : lru_)
    entries.push_back(base::Dictionary{{fields_.key, key}, {fields_.size, static_cast<int64_t>(size)}});
  base::Dictionary root{{"lruSize", static_cast<int64_t>(total_)}, {"lru", std::move(entries)}};
  dirty_ = false;
  return base::plist::writeFile(path_, base::Value(std::move(root)), base::plist::Format::Binary, 0600);
}

void KLLruIndex::changed() {
  dirty_ = true;
  if (flushPosted_ || !base::RunLoop::isMainThread()) return;
  flushPosted_ = true;
  base::RunLoop::main().post([index = weakFactory_.getWeakPtr()] {
    KLLruIndex* self = index.get();
    if (!self) return;
    self->flushPosted_ = false;
    if (self->dirty_) self->flush();
  });
}
