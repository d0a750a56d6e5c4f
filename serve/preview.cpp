// The preview's pages: made by the site's own code, each address given a version that moves
// only when its bytes change, so that only the pages that changed reload.
#include "serve/preview.h"

#include <algorithm>
#include <filesystem>

#include "shared/names.h"

namespace serve {

namespace {

// Whether a file that no kept page read may still change what the site holds.
bool may_shift_the_site(const std::string& path) {
  if (path.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return true;
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.find('.') == std::string::npos) return true;  // a folder that went
  for (const char* e : {names::kHelpExtension, names::kPatcherExtension, names::kReferenceExtension,
                        names::kTutorialExtension, names::kVignetteExtension, ".svg"})
    if (name.ends_with(e)) return true;
  return false;
}

}  // namespace

Preview::Preview(cli::site::Options options) : options_(std::move(options)) {
  options_.cache = &cache_;
}

Rebuild Preview::rebuild(const std::set<std::string>& changed) {
  auto start = std::chrono::steady_clock::now();
  std::set<std::string> read;
  for (const auto& [key, entry] : cache_.entries)
    for (const auto& f : entry.inputs)
      if (changed.count(f)) read.insert(f);
  bool shift = false;
  for (const auto& f : changed)
    if (!read.count(f) && may_shift_the_site(f)) shift = true;
  if (shift)
    cache_.entries.clear();
  else
    cache_.forget(read);
  // Pages are made in worker processes only before the server has threads of its own.
  int jobs = options_.jobs;
  if (!first_) options_.jobs = 1;
  first_ = false;
  cli::site::Site site = cli::site::make_site(options_);
  options_.jobs = jobs;

  // A help page whose patcher cannot be built is a page that says why, at its own address.
  std::map<std::string, std::string> bytes;
  for (auto& [address, page] : site.pages) bytes[address] = std::move(page.bytes);
  Rebuild report;
  std::unique_lock lock(mu_);
  for (auto& [address, body] : bytes) {
    Served& s = pages_[address];
    if (s.version != 0 && s.body == body) continue;
    s.body = std::move(body);
    s.version++;
    report.changed.push_back(address);
  }
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (bytes.count(it->first)) {
      ++it;
      continue;
    }
    report.changed.push_back(it->first);
    it = pages_.erase(it);
  }
  lock.unlock();
  if (!report.changed.empty()) changed_.notify_all();

  report.problems = site.failed;
  report.problems.insert(report.problems.end(), site.broken.begin(), site.broken.end());
  std::sort(report.changed.begin(), report.changed.end());
  report.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return report;
}

bool Preview::get(const std::string& address, std::string* body, uint64_t* stamp) const {
  std::lock_guard lock(mu_);
  auto it = pages_.find(address);
  if (it == pages_.end()) return false;
  *body = it->second.body;
  *stamp = stamp_locked(address);
  return true;
}

uint64_t Preview::stamp(const std::string& address) const {
  std::lock_guard lock(mu_);
  return stamp_locked(address);
}

uint64_t Preview::stamp_locked(const std::string& address) const {
  uint64_t s = 0;
  auto page = pages_.find(address);
  // A page that went counts as a change too: its stream sees a stamp it never saw.
  s += page == pages_.end() ? uint64_t(1) << 40 : page->second.version;
  if (address != "index.html") {
    auto index = pages_.find("index.html");
    if (index != pages_.end()) s += index->second.version;
  }
  return s;
}

uint64_t Preview::wait_change(const std::string& address, uint64_t seen,
                              std::chrono::milliseconds wait) const {
  auto until = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mu_);
  for (;;) {
    uint64_t now = stamp_locked(address);
    if (now != seen || stopped_) return now;
    if (changed_.wait_until(lock, until) == std::cv_status::timeout) return stamp_locked(address);
  }
}

void Preview::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool Preview::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

std::vector<std::string> Preview::sources() const {
  std::vector<std::string> out = {options_.docs};
  for (const auto& p : options_.host.paths) out.push_back(p);
  if (!options_.host.root.empty()) out.push_back(options_.host.root);
  return out;
}

}  // namespace serve
