/*
 * Holds replacement texts in one table behind one lock, with a counter that rises on each set or
 * removal. Readers get a shared pointer to a constant text, so what they hold outlives a later
 * replacement. A caller can remember the counter and later ask which paths changed since.
 */
#include "host/headless/overlay.h"

#include <atomic>
#include <map>
#include <mutex>

namespace headless {

namespace {

struct Overlay {
  std::mutex lock;  // the reference files of a large tree are read by a few threads
  std::map<std::string, std::shared_ptr<const OverlayText>> texts;
  // Removed paths stay listed, so a follower learns to go back to the file.
  std::map<std::string, std::uint64_t> changed;  // real path -> generation of its last change
  std::uint64_t generation = 0;
  // Lets lookups skip the lock while no text is set.
  std::atomic<bool> empty{true};
};

Overlay& overlay() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static auto* o = new Overlay;
  return *o;
}

}  // namespace

void overlay_set(const std::string& real, std::optional<std::string> text) {
  Overlay& o = overlay();
  std::lock_guard<std::mutex> hold(o.lock);
  // Raised before use, so the first version is 1.
  o.generation++;
  o.changed[real] = o.generation;
  if (text) {
    auto t = std::make_shared<OverlayText>();
    t->text = std::move(*text);
    t->version = o.generation;
    o.texts[real] = std::move(t);
  } else {
    o.texts.erase(real);
  }
  o.empty = o.texts.empty();
}

std::shared_ptr<const OverlayText> overlay_find(const std::string& real) {
  Overlay& o = overlay();
  if (o.empty) return nullptr;
  std::lock_guard<std::mutex> hold(o.lock);
  auto it = o.texts.find(real);
  return it == o.texts.end() ? nullptr : it->second;
}

bool overlay_empty() { return overlay().empty; }

std::uint64_t overlay_generation() {
  Overlay& o = overlay();
  std::lock_guard<std::mutex> hold(o.lock);
  return o.generation;
}

// Set A, B, then A again gives A 3 and B 2; asking since 2 returns only A.
std::vector<std::string> overlay_changed_since(std::uint64_t since) {
  Overlay& o = overlay();
  std::lock_guard<std::mutex> hold(o.lock);
  std::vector<std::string> out;
  for (const auto& [real, g] : o.changed)
    if (g > since) out.push_back(real);
  return out;
}

}  // namespace headless
