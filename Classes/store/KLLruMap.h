#pragma once

// The recency bookkeeping of every cache: values under string keys in least-recently-used order. A
// linked list holds the order (most recently used first) and a hash map finds a key's place in it,
// so looking up, touching, inserting and removing cost O(1) whatever the number of entries.

#include <cstddef>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

template <typename V>
class KLLruMap {
 public:
  using Item = std::pair<const std::string, V>;
  using List = std::list<std::pair<std::string, V>>;
  using iterator = typename List::iterator;
  using const_iterator = typename List::const_iterator;

  // The value under key, or nullptr; its recency does not change.
  V* find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }

  // Moves key to the front (most recently used). False when it is not there.
  bool touch(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    order_.splice(order_.begin(), order_, it->second);
    return true;
  }
  // Puts value under key at the front, replacing a value already there.
  V& insertFront(const std::string& key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    return order_.front().second;
  }
  // Puts value under key at the back (least recently used), unless key is there already.
  V& insertBack(const std::string& key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) return it->second->second;
    order_.emplace_back(key, std::move(value));
    index_.emplace(key, std::prev(order_.end()));
    return order_.back().second;
  }
  bool erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }
  iterator erase(iterator position) {
    index_.erase(position->first);
    return order_.erase(position);
  }
  void clear() {
    order_.clear();
    index_.clear();
  }

  // Most recently used first.
  iterator begin() { return order_.begin(); }
  iterator end() { return order_.end(); }
  const_iterator begin() const { return order_.begin(); }
  const_iterator end() const { return order_.end(); }
  // The least recently used entry; the map must not be empty.
  std::pair<std::string, V>& back() { return order_.back(); }
  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

 private:
  List order_;
  std::unordered_map<std::string, iterator> index_;
};
