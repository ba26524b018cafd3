#include "Classes/store/KLDiskCache.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Classes/store/KLCacheFileName.h"
#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "Platform/base/PropertyList.h"

namespace {

constexpr const char* kExtension = ".cache";

std::vector<std::string> directoryEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

double modificationTime(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
}

// "NAME.tmp.PID.N": what an atomic write leaves when its process was killed. True when that
// process is gone.
bool isStaleTemporary(const std::string& name) {
  size_t at = name.rfind(".tmp.");
  if (at == std::string::npos) return false;
  char* end = nullptr;
  long pid = std::strtol(name.c_str() + at + 5, &end, 10);
  if (pid <= 0 || *end != '.') return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// "ACCOUNT/ASSET" of canonical file names.
bool isPartialPath(const std::string& path) {
  size_t slash = path.find('/');
  if (slash == std::string::npos) return false;
  return KLCacheIDFromFileName(std::string_view(path).substr(0, slash)) &&
         KLCacheIDFromFileName(std::string_view(path).substr(slash + 1));
}

}  // namespace

std::optional<KLCachedImageInfo> KLParseCachedImageInfo(std::span<const uint8_t> bytes) {
  std::optional<base::Value> root = base::plist::parse(bytes);
  if (!root || !root->dictionary()) return std::nullopt;
  const base::Value* data = root->find("imageData");
  const base::Value* size = root->find("imageSize");
  const base::Value* lastModified = root->find("lastModified");
  if (!data || !data->data() || !size || !size->integer() || !lastModified || !lastModified->string())
    return std::nullopt;
  if (*size->integer() < 0 || *size->integer() > UINT32_MAX) return std::nullopt;
  return KLCachedImageInfo{*data->data(), static_cast<uint32_t>(*size->integer()), *lastModified->string()};
}

std::optional<KLLruIndexEntries> KLParseDiskCacheIndex(std::span<const uint8_t> bytes) {
  std::optional<KLLruIndexEntries> entries = KLParseLruIndex(bytes, KLPictureIndexFields);
  if (!entries) return std::nullopt;
  std::erase_if(*entries, [](const auto& entry) { return !isPartialPath(entry.first); });
  return entries;
}

KLDiskCache::KLDiskCache() : KLDiskCache(base::paths::join(base::paths::appCacheDir(), "Cache")) {}

KLDiskCache::KLDiskCache(std::string folder, uint64_t capacity)
    : folder_(std::move(folder)),
      capacity_(capacity),
      index_(base::paths::join(folder_, "Index.lru"), KLPictureIndexFields) {
  base::files::createDirectories(folder_);
  loadFromDisk();
}

std::optional<std::string> KLDiskCache::partialPathForAsset(const std::string& assetID,
                                                            const std::string& accountID) {
  std::optional<std::string> account = KLCacheFileName(accountID);
  std::optional<std::string> asset = KLCacheFileName(assetID);
  if (!account || !asset) return std::nullopt;
  return *account + "/" + *asset;
}

std::string KLDiskCache::fullPathFromPartialPath(const std::string& partialPath) const {
  return folder_ + "/" + partialPath + kExtension;
}

std::optional<std::string> KLDiskCache::fullPathForAsset(const std::string& assetID,
                                                         const std::string& accountID) const {
  std::optional<std::string> partial = partialPathForAsset(assetID, accountID);
  if (!partial) return std::nullopt;
  return fullPathFromPartialPath(*partial);
}

std::vector<std::string> KLDiskCache::partialPaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, size] : index_) paths.push_back(path);
  return paths;
}

std::optional<KLCachedImageInfo> KLDiskCache::imageInfoForAsset(const std::string& assetID,
                                                                const std::string& accountID) const {
  std::optional<std::string> path = fullPathForAsset(assetID, accountID);
  if (!path) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = base::files::read(*path);
  if (!bytes) return std::nullopt;
  return KLParseCachedImageInfo(*bytes);
}

void KLDiskCache::touchImageInfo(const std::string& accountID, const std::string& assetID,
                                 uint64_t dataSize) {
  std::optional<std::string> partial = partialPathForAsset(assetID, accountID);
  if (!partial) return;
  index_.touch(*partial, dataSize);
  ejectImagesIfNecessary();
}

void KLDiskCache::ejectImagesIfNecessary() {
  while (index_.totalSize() > capacity_) {
    auto last = index_.popBack();
    if (!last) break;
    ejectImage(last->first);
  }
}

void KLDiskCache::ejectImage(const std::string& partialPath) {
  base::files::remove(fullPathFromPartialPath(partialPath));
}

void KLDiskCache::removeImageForAsset(const std::string& assetID, const std::string& accountID) {
  std::optional<std::string> partial = partialPathForAsset(assetID, accountID);
  if (!partial || !index_.remove(*partial)) return;
  ejectImage(*partial);
}

void KLDiskCache::flushImageInfoToDisk(const std::string& accountID, const std::string& assetID,
                                       const KLCachedImageInfo& info, bool fromDisk) {
  std::optional<std::string> partial = partialPathForAsset(assetID, accountID);
  if (!partial) return;
  std::string path = fullPathFromPartialPath(*partial);
  if (fromDisk && base::files::exists(path)) return;
  base::Dictionary file{{"imageData", info.imageData},
                        {"imageSize", static_cast<int64_t>(info.imageSize)},
                        {"lastModified", info.lastModified}};
  if (!base::plist::writeFile(path, base::Value(std::move(file)), base::plist::Format::Binary, 0600)) return;
  // A file always has its index entry, so that the budget counts it.
  if (!index_.contains(*partial)) {
    index_.insertBack(*partial, info.imageData.size());
    ejectImagesIfNecessary();
  }
}

void KLDiskCache::flush() { index_.flushIfChanged(); }

void KLDiskCache::clear() {
  for (const std::string& account : directoryEntries(folder_)) {
    std::string dir = base::paths::join(folder_, account);
    if (!isDirectory(dir)) continue;
    for (const std::string& name : directoryEntries(dir)) base::files::remove(base::paths::join(dir, name));
    ::rmdir(dir.c_str());
  }
  index_.clear();
  index_.flush();
}

void KLDiskCache::loadFromDisk() {
  index_.load(isPartialPath);
  reconcileWithFolder();
  ejectImagesIfNecessary();
  index_.flushIfChanged();
}

void KLDiskCache::reconcileWithFolder() {
  index_.removeIf(
      [this](const std::string& partial) { return !base::files::exists(fullPathFromPartialPath(partial)); });
  // Files the index does not name: adopted behind the indexed ones, newest first; a file that is no
  // picture file under a valid name is deleted.
  struct Orphan {
    std::string partialPath;
    uint64_t dataSize;
    double modified;
  };
  std::vector<Orphan> orphans;
  const size_t extensionLength = std::string_view(kExtension).size();
  for (const std::string& account : directoryEntries(folder_)) {
    std::string dir = base::paths::join(folder_, account);
    if (!isDirectory(dir)) continue;
    bool validAccount = KLCacheIDFromFileName(account).has_value();
    for (const std::string& name : directoryEntries(dir)) {
      std::string path = base::paths::join(dir, name);
      if (isDirectory(path)) continue;
      if (name.find(".tmp.") != std::string::npos) {
        if (isStaleTemporary(name)) base::files::remove(path);
        continue;
      }
      bool named = validAccount && name.size() > extensionLength && name.ends_with(kExtension) &&
                   KLCacheIDFromFileName(name.substr(0, name.size() - extensionLength));
      std::string partial = named ? account + "/" + name.substr(0, name.size() - extensionLength) : "";
      if (named && index_.contains(partial)) continue;
      std::optional<KLCachedImageInfo> info;
      if (named)
        if (auto bytes = base::files::read(path)) info = KLParseCachedImageInfo(*bytes);
      if (!info) {
        base::files::remove(path);
        continue;
      }
      orphans.push_back({partial, info->imageData.size(), modificationTime(path)});
    }
  }
  std::stable_sort(orphans.begin(), orphans.end(),
                   [](const Orphan& a, const Orphan& b) { return a.modified > b.modified; });
  for (const Orphan& orphan : orphans) index_.insertBack(orphan.partialPath, orphan.dataSize);
}
