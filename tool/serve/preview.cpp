// The preview's pages: made by the site's own code, each address given a version that moves
// only when its bytes change, so that only the pages that changed reload.
#include "tool/serve/serve.h"

#include <algorithm>
#include <filesystem>

#include "class/shared/names.h"

namespace serve {

namespace {

// Whether a change of a file that no kept page read, or that went, may move what the site
// holds: a file of one of the site's kinds, a folder.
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

Preview::Preview(cli::site::Options options) : options_(options), state_(std::move(options)) {}

Rebuild Preview::rebuild(const std::set<std::string>& changed) {
  auto start = std::chrono::steady_clock::now();
  bool whole = first_;
  for (const auto& f : changed) {
    // One that went may have taken an address with it, even when a page read it.
    std::error_code ec;
    if (may_shift_the_site(f) && (!state_.reads(f) || !std::filesystem::exists(f, ec)))
      whole = true;
  }
  std::vector<std::string> remade, gone;
  if (!whole && !state_.update(changed, &remade, &gone)) whole = true;
  if (whole) {
    // Pages are made in worker processes only before the server has threads of its own.
    state_.make(first_ ? options_.jobs : 1);
    remade.clear();
    for (const auto& [address, page] : state_.site().pages) remade.push_back(address);
  }
  first_ = false;
  const cli::site::Site& site = state_.site();

  Rebuild report;
  report.whole = whole;
  std::unique_lock lock(mu_);
  for (const auto& address : remade) {
    // A help page whose patcher cannot be built is a page that says why, at its own address.
    const std::string& body = site.pages.at(address).bytes;
    Served& s = pages_[address];
    if (s.version != 0 && s.body == body) continue;
    s.body = body;
    s.version++;
    report.changed.push_back(address);
  }
  auto went = [&](const std::string& address) {
    report.changed.push_back(address);
    pages_.erase(address);
  };
  for (const auto& address : gone) went(address);
  if (whole)
    for (auto it = pages_.begin(); it != pages_.end();) {
      auto next = std::next(it);
      if (!site.pages.count(it->first)) went(it->first);
      it = next;
    }
  lock.unlock();
  if (!report.changed.empty()) wake();

  if (!problems_ || problems_made_ != state_.findings_made()) {
    problems_ = std::make_shared<const std::vector<cli::site::Finding>>(cli::site::findings(site));
    problems_made_ = state_.findings_made();
  }
  report.problems = problems_;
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

void Preview::on_change(std::function<void()> wake) const {
  std::lock_guard lock(wake_mu_);
  wake_ = std::move(wake);
}

void Preview::wake() const {
  std::lock_guard lock(wake_mu_);
  if (wake_) wake_();
}

void Preview::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  wake();
}

bool Preview::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

std::vector<std::string> Preview::addresses() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [address, served] : pages_) out.push_back(address);
  return out;
}

std::vector<std::string> Preview::sources() const {
  std::vector<std::string> out = {options_.docs};
  for (const auto& p : options_.host.paths) out.push_back(p);
  if (!options_.host.root.empty()) out.push_back(options_.host.root);
  return out;
}

}  // namespace serve
