// The objects at one end of notification links: a set kept in the order of entry, whose
// membership, entry and removal cost the same however many it holds. A box that thousands of
// instances attach to (one see-also menu for every quorvane box of a page) cost each of them a
// walk of the whole list, and its removal a move of the list, before.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace headless {

template <class T>
class OrderedSet {
 public:
  // False when `x` is in already (it keeps its place).
  bool insert(T* x) {
    if (contains(x)) return false;
    slots_.push_back(x);
    live_++;
    if (slots_.size() > kIndexFrom) {
      if (at_.empty())
        index();
      else
        at_.emplace(x, slots_.size() - 1);
    }
    return true;
  }
  // False when `x` is not in.
  bool erase(T* x) {
    size_t i = find(x);
    if (i == kNone) return false;
    slots_[i] = nullptr;
    if (!at_.empty()) at_.erase(x);
    live_--;
    // The holes left by removals are closed once they are as many as the members: each
    // removal pays for one step of that.
    if (slots_.size() > kIndexFrom && slots_.size() - live_ > live_) compact();
    return true;
  }
  bool contains(const T* x) const { return find(x) != kNone; }
  bool empty() const { return live_ == 0; }
  size_t size() const { return live_; }
  void clear() {
    slots_.clear();
    at_.clear();
    live_ = 0;
  }
  // The members in order of entry.
  std::vector<T*> list() const {
    std::vector<T*> out;
    out.reserve(live_);
    for (T* x : slots_)
      if (x) out.push_back(x);
    return out;
  }

 private:
  // Sets smaller than this are searched member by member, without an index.
  static constexpr size_t kIndexFrom = 16;
  static constexpr size_t kNone = (size_t)-1;

  size_t find(const T* x) const {
    if (!x) return kNone;
    if (!at_.empty()) {
      auto it = at_.find(x);
      return it == at_.end() ? kNone : it->second;
    }
    for (size_t i = 0; i < slots_.size(); i++)
      if (slots_[i] == x) return i;
    return kNone;
  }
  void index() {
    at_.clear();
    for (size_t i = 0; i < slots_.size(); i++)
      if (slots_[i]) at_.emplace(slots_[i], i);
  }
  void compact() {
    size_t n = 0;
    for (T* x : slots_)
      if (x) slots_[n++] = x;
    slots_.resize(n);
    if (n > kIndexFrom)
      index();
    else
      at_.clear();
  }

  std::vector<T*> slots_;                    // in order of entry; null where a member left
  std::unordered_map<const T*, size_t> at_;  // member -> slot, once the set is large
  size_t live_ = 0;
};

}  // namespace headless
