#pragma once

// The user's preferences: a flat map from string keys to property-list values, kept in a binary
// property list. Every change rewrites the file atomically, so a crash leaves the previous or the
// new contents, never half of a file. Reads convert the stored value to the type asked for (numbers,
// booleans and numeric strings read as each other). Safe to use from any thread.
//
// By default a change is written before set() returns. After writeInBackground() a change takes
// effect in memory at once and the file is written by a thread of the object's own, in the order of
// the changes; a write still waiting when a newer change comes is replaced by it, so the file always
// ends with the newest contents. flush() and the destructor wait until the disk has them.
//
// A damaged file is renamed to the same name with ".corrupt" appended and the preferences start
// empty; when the file cannot be written, changes are kept in memory for the life of the object.
// Either way one message goes to standard error.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/base/Value.h"

namespace base {

class Preferences {
 public:
  // The preferences of the user running the process: Preferences.plist in the application's
  // configuration folder, read on first use.
  static Preferences& standard();

  // Preferences kept in the file at path (read now if it exists).
  explicit Preferences(std::string path);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  const std::string& path() const { return path_; }

  // The stored value, as it is; nullopt when the key is absent.
  std::optional<Value> object(const std::string& key) const;
  bool contains(const std::string& key) const;

  // The stored value read as a type; nullopt when the key is absent or its value does not convert.
  std::optional<std::string> string(const std::string& key) const;
  std::optional<int64_t> integer(const std::string& key) const;
  std::optional<double> real(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  // Containers and data are returned only when stored as such.
  std::optional<Dictionary> dictionary(const std::string& key) const;
  std::optional<Array> array(const std::string& key) const;
  std::optional<Data> data(const std::string& key) const;

  // Stores value under key and saves; a Null value removes the key.
  void set(const std::string& key, Value value);
  void remove(const std::string& key);

  // Every key and value.
  Dictionary all() const;

  // False once a save has failed (until one succeeds) or while a file that could not be read or
  // moved aside is protected from being replaced: changes then live only in memory. Waits for the
  // writes under way first.
  bool isSaving() const;

  // From now on the file is written off the calling thread (see above). For the window, whose
  // thread must not wait for the disk.
  void writeInBackground();
  bool writesInBackground() const;
  // Returns once every change made before the call is on the disk (or its write has failed).
  void flush() const;

  // Writes the whole contents to the file; true on success, errno set on failure. The default
  // writes a binary property list; tests replace it to watch the writes.
  using FileWriter = std::function<bool(const std::string& path, const Value& contents)>;
  void setFileWriter(FileWriter writer);

 private:
  void load();
  void save();                           // with mutex_ held
  void writeNow(const Value& contents);  // with mutex_ held
  void noteSave(bool saved, int error);  // with mutex_ held
  void runWriter();

  const std::string path_;
  mutable std::mutex mutex_;
  Dictionary values_;
  bool protectFile_ = false;  // an unreadable or damaged file that could not be moved aside
  bool saveFailed_ = false;
  FileWriter fileWriter_;

  // The background writer: the newest contents waiting, and how many changes were queued and written.
  std::thread writer_;
  std::condition_variable changed_;
  mutable std::condition_variable written_;
  std::optional<Dictionary> waiting_;
  uint64_t queued_ = 0;
  uint64_t done_ = 0;
  bool stopping_ = false;
};

}  // namespace base
