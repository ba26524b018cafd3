#include "Platform/base/Preferences.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "Platform/base/PropertyList.h"

namespace base {

namespace {

constexpr const char* kFileName = "Preferences.plist";
constexpr unsigned kFileMode = 0600;  // the preferences hold the user's account name

void warn(const std::string& message) { std::fputs(("KLMobile: " + message + "\n").c_str(), stderr); }

}  // namespace

Preferences& Preferences::standard() {
  static Preferences* shared = new Preferences(paths::join(paths::appConfigDir(), kFileName));
  return *shared;
}

Preferences::Preferences(std::string path)
    : path_(std::move(path)), fileWriter_([](const std::string& path, const Value& contents) {
        return plist::writeFile(path, contents, plist::Format::Binary, kFileMode);
      }) {
  load();
}

Preferences::~Preferences() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The writer writes what is waiting before it ends.
  if (writer_.joinable()) writer_.join();
}

void Preferences::setFileWriter(FileWriter writer) {
  flush();
  std::lock_guard lock(mutex_);
  fileWriter_ = std::move(writer);
}

void Preferences::writeInBackground() {
  std::lock_guard lock(mutex_);
  if (writer_.joinable()) return;
  writer_ = std::thread([this] { runWriter(); });
}

bool Preferences::writesInBackground() const {
  std::lock_guard lock(mutex_);
  return writer_.joinable();
}

void Preferences::runWriter() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return waiting_.has_value() || stopping_; });
    if (!waiting_) return;
    Value contents(std::move(*waiting_));
    waiting_.reset();
    uint64_t generation = queued_;
    FileWriter write = fileWriter_;
    lock.unlock();
    errno = 0;
    bool saved = write(path_, contents);
    int error = errno;
    lock.lock();
    noteSave(saved, error);
    done_ = generation;
    written_.notify_all();
  }
}

void Preferences::flush() const {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [this] { return done_ == queued_; });
}

void Preferences::load() {
  if (!files::exists(path_)) return;
  auto bytes = files::read(path_);
  if (!bytes) {
    protectFile_ = true;
    warn("cannot read the preferences file " + path_ + " (" + std::strerror(errno) +
         "); the preferences start empty and changes will not be saved.");
    return;
  }
  auto stored = plist::parse(*bytes);
  if (stored && stored->dictionary()) {
    values_ = std::move(*stored->dictionary());
    return;
  }
  if (auto aside = files::moveAside(path_)) {
    warn("the preferences file " + path_ + " is damaged; it was moved to " + *aside +
         " and the preferences start empty.");
  } else {
    protectFile_ = true;
    warn("the preferences file " + path_ + " is damaged and could not be moved aside (" +
         std::strerror(errno) + "); the preferences start empty and changes will not be saved.");
  }
}

void Preferences::save() {
  if (protectFile_) return;
  if (writer_.joinable()) {
    waiting_ = values_;
    ++queued_;
    changed_.notify_one();
    return;
  }
  writeNow(Value(values_));
}

void Preferences::writeNow(const Value& contents) {
  errno = 0;
  bool saved = fileWriter_(path_, contents);
  noteSave(saved, errno);
}

void Preferences::noteSave(bool saved, int error) {
  if (saved) {
    saveFailed_ = false;
    return;
  }
  if (!saveFailed_) {
    warn("cannot save the preferences to " + path_ +
         (error ? std::string(" (") + std::strerror(error) + ")" : "") +
         "; changes are kept only until the application quits.");
  }
  saveFailed_ = true;
}

std::optional<Value> Preferences::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool Preferences::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

std::optional<std::string> Preferences::string(const std::string& key) const {
  auto value = object(key);
  return value ? value->toString() : std::nullopt;
}

std::optional<int64_t> Preferences::integer(const std::string& key) const {
  auto value = object(key);
  return value ? value->toInteger() : std::nullopt;
}

std::optional<double> Preferences::real(const std::string& key) const {
  auto value = object(key);
  return value ? value->toDouble() : std::nullopt;
}

std::optional<bool> Preferences::boolean(const std::string& key) const {
  auto value = object(key);
  return value ? value->toBool() : std::nullopt;
}

std::optional<Dictionary> Preferences::dictionary(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->dictionary()) return std::nullopt;
  return std::move(*value->dictionary());
}

std::optional<Array> Preferences::array(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->array()) return std::nullopt;
  return std::move(*value->array());
}

std::optional<Data> Preferences::data(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->data()) return std::nullopt;
  return *value->data();
}

void Preferences::set(const std::string& key, Value value) {
  if (value.isNull()) return remove(key);
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return;
  values_.insert_or_assign(key, std::move(value));
  save();
}

void Preferences::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key) == 0) return;
  save();
}

Dictionary Preferences::all() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool Preferences::isSaving() const {
  flush();
  std::lock_guard lock(mutex_);
  return !protectFile_ && !saveFailed_;
}

}  // namespace base
