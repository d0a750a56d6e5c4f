// Builds a JSON value from the parser's events as the library's own builder does (a key given
// twice keeps its first place and its last value), but finds the keys of a large object through
// an index: the library looks each key up by walking the members before it, so an object of n
// members cost n² to read and a patcher of one large object took minutes.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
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
    Level& top = open_.back();
    // The members as the vector they are kept in, in order.
    auto& members = static_cast<Json::object_t::Container&>(top.value->get_ref<Json::object_t&>());
    if (top.index.empty() && members.size() < kIndexFrom) {
      for (auto& m : members)
        if (m.first == k) {
          member_ = &m.second;
          return true;
        }
    } else {
      if (top.index.empty())
        for (size_t i = 0; i < members.size(); i++) top.index.emplace(members[i].first, i);
      auto it = top.index.find(k);
      if (it != top.index.end()) {
        member_ = &members[it->second].second;
        return true;
      }
      top.index.emplace(k, members.size());
    }
    members.emplace_back(std::move(k), nullptr);
    member_ = &members.back().second;
    return true;
  }

 private:
  // Objects smaller than this are searched member by member.
  static constexpr size_t kIndexFrom = 32;

  struct Level {
    Json* value;
    std::unordered_map<std::string, size_t> index;  // key -> member, once the object is large
  };

  // Places a value where the parse stands; the place of a container stays valid while it is
  // open, since nothing is added to its parent meanwhile.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* top = open_.back().value;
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
    open_.push_back({place(std::move(v)), {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Level> open_;
  Json* member_ = nullptr;
};

}  // namespace headless
