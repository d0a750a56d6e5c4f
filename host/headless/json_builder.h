// Builds a JSON value from the parser's events as the library's own builder does (a key given
// twice keeps its first place and its last value), but finds the repeated keys of a large object
// once it is complete: the library looks each key up by walking the members before it, so an
// object of n members cost n² to read and a patcher of one large object took minutes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/headless/host.h"

namespace headless {

class JsonBuilder {
 public:
  explicit JsonBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    auto& members = container(*open_.back());
    // A small object is searched member by member; the keys of a larger one are appended as
    // they come, and those given twice are merged when it closes.
    if (members.size() < kSearchedUpTo)
      for (auto& m : members)
        if (m.first == k) {
          member_ = &m.second;
          return true;
        }
    members.emplace_back(std::move(k), nullptr);
    member_ = &members.back().second;
    return true;
  }

 private:
  using Members = Json::object_t::Container;  // the members as the vector they are kept in
  static constexpr size_t kSearchedUpTo = 32;

  static Members& container(Json& object) {
    return static_cast<Members&>(object.get_ref<Json::object_t&>());
  }

  // The members of a key given more than once become one, at the key's first place with its
  // last value. The hashes of all keys, sorted with their places, put such keys side by side:
  // a run of one sequential pass and one sort of small records, however large the object.
  static void merge_repeated_keys(Members& members) {
    const size_t n = members.size();
    if (n <= kSearchedUpTo) return;
    std::vector<std::pair<size_t, size_t>> order(n);  // (hash of the key, place)
    for (size_t i = 0; i < n; i++) order[i] = {std::hash<std::string_view>{}(members[i].first), i};
    std::sort(order.begin(), order.end());
    std::vector<bool> repeated;  // the places that a key's first place takes over
    for (size_t a = 0, b; a < n; a = b) {
      for (b = a + 1; b < n && order[b].first == order[a].first;) b++;
      // Within a run of one hash, places ascend; another key of the same hash is rare.
      for (size_t i = a; i + 1 < b; i++) {
        const size_t first = order[i].second;
        if (!repeated.empty() && repeated[first]) continue;
        size_t last = first;
        for (size_t j = i + 1; j < b; j++) {
          const size_t at = order[j].second;
          if ((repeated.empty() || !repeated[at]) && members[at].first == members[first].first) {
            if (repeated.empty()) repeated.assign(n, false);
            repeated[at] = true;
            last = at;
          }
        }
        if (last != first) members[first].second = std::move(members[last].second);
      }
    }
    if (repeated.empty()) return;
    // The keys are constant: the members kept are made anew, in their order.
    Members kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; i++)
      if (!repeated[i]) kept.emplace_back(members[i].first, std::move(members[i].second));
    members.swap(kept);
  }

  // Places a value where the parse stands; the place of a container stays valid while it is
  // open, since nothing is added to its parent meanwhile.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* top = open_.back();
    if (top->is_array()) {
      auto& items = top->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *member_ = std::move(v);
    return member_;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    open_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    Json* done = open_.back();
    open_.pop_back();
    if (done->is_object()) merge_repeated_keys(container(*done));
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;  // the containers open, outermost first
  Json* member_ = nullptr;
};

}  // namespace headless
