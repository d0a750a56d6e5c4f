// The live preview: the site kept in memory and made again on every change, and its server.
// The face of tool/serve/: the other parts include this header only.
#pragma once

#include <httplib.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tool/site/site.h"

// The preview that `quorvane serve` hands out: the site of `quorvane site`, kept in memory and
// made again as the documentation changes. Pages are made on one thread (the host keeps one
// current session per process); any thread may read them and wait for them to change.
namespace serve {

// One served address: its bytes and how often they changed.
struct Served {
  std::string body;
  uint64_t version = 0;
};

// What one making of the site changed, for the server's report line.
struct Rebuild {
  std::vector<std::string> changed;          // addresses whose bytes changed, added or went
  std::vector<cli::site::Finding> problems;  // pages that failed and links that lead nowhere
  bool whole = false;                        // every page was made anew
  double ms = 0;
};

class Preview {
 public:
  explicit Preview(cli::site::Options options);

  // Makes the site again. `changed` names the files (full canonical paths) that changed since
  // the last making; only what read one of them is made again, and only the addresses made
  // again are compared with what is served. A file that no page read but that may be one of
  // the site's (a help patcher, reference file, description file, patcher or picture that
  // appeared or went, a folder, "" for changes the kernel lost), or a change of the documented
  // classes, makes every page anew, since the site's addresses may shift.
  Rebuild rebuild(const std::set<std::string>& changed = {});

  // The page at `address` ("index.html", "help/NAME.html", ...) and, taken with it, its
  // stamp(); false when there is none.
  bool get(const std::string& address, std::string* body, uint64_t* stamp) const;

  // What a page's reload stream follows: the sum of the versions of the page and the index.
  uint64_t stamp(const std::string& address) const;
  // Waits until stamp(address) is no longer `seen`, at most `wait`, or until stop(). The new
  // stamp; `seen` when nothing changed.
  uint64_t wait_change(const std::string& address, uint64_t seen,
                       std::chrono::milliseconds wait) const;
  // Wakes every waiter for good: the server is stopping.
  void stop();
  bool stopped() const;

  // Every address served, in byte order.
  std::vector<std::string> addresses() const;

  // The folders whose files the site is made from.
  std::vector<std::string> sources() const;

 private:
  cli::site::Options options_;
  cli::site::SiteState state_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<std::string, Served> pages_;
  bool stopped_ = false;
  bool first_ = true;

  uint64_t stamp_locked(const std::string& address) const;
};

}  // namespace serve

// The preview over HTTP: GET and HEAD of the site's addresses, and one reload stream per page.
namespace serve {

// The address of the page a request path names ("/" is the index), or empty when the path is
// not one the site can have: not absolute, over 1024 bytes, or holding "..", "//", a backslash,
// a NUL or another control character. Such a request gets 400; an address the site does not
// have gets 404. Nothing is ever read from the file system.
std::string address_of(const std::string& path);

// Sets up `server` to answer from `preview`: routes, limits and the worker threads, so that
// slow or stalled clients cannot hold the others up.
void serve_preview(httplib::Server& server, const Preview& preview);

// A served page's bytes: the page with the script that follows its reload stream, which starts
// from `stamp` (the page's and the index's versions as served).
std::string with_reload(const std::string& html, const std::string& address, uint64_t stamp);

}  // namespace serve
