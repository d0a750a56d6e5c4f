// The live preview: the site kept in memory and made again on every change, and its server.
// The face of tool/serve/: the other parts include this header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
  std::vector<std::string> changed;  // addresses whose bytes changed, added or went
  // Pages that failed and links that lead nowhere: the same list as the last rebuild's while
  // they did not change.
  std::shared_ptr<const std::vector<cli::site::Finding>> problems;
  bool whole = false;  // every page was made anew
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
  // Calls `wake` (from the thread that rebuilds) after every rebuild that changed a page, and
  // at stop(); one at a time, replaced by the next call, none after on_change(nullptr).
  void on_change(std::function<void()> wake) const;
  // Wakes the server for good: it is stopping.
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
  mutable std::mutex wake_mu_;  // held while `wake_` runs, so that clearing it waits for it
  mutable std::function<void()> wake_;
  std::map<std::string, Served> pages_;
  bool stopped_ = false;
  bool first_ = true;
  std::shared_ptr<const std::vector<cli::site::Finding>> problems_;
  std::uint64_t problems_made_ = 0;  // the state's findings_made() when problems_ was made

  uint64_t stamp_locked(const std::string& address) const;
  void wake() const;
};

}  // namespace serve

// The preview over HTTP: GET and HEAD of the site's addresses, and one reload stream per page.
// One thread answers every connection as its bytes come (nothing waits on a client), within
// the limits below; the program's defaults are these.
namespace serve {

struct Limits {
  size_t head_bytes = 32 * 1024;  // a request's start line and header lines together (431)
  size_t line_bytes = 8 * 1024;   // one header line (431)
  size_t body_bytes = 64 * 1024;  // a request's body (413)
  size_t ranges = 16;             // byte ranges of one request; more get 416
  // A request head must be whole this long after its first byte came, or the connection ends.
  std::chrono::milliseconds head_time{3000};
  // A connection on which no request has begun ends after this long.
  std::chrono::milliseconds idle_time{10000};
  // A reply must be taken by the client within this long.
  std::chrono::milliseconds write_time{10000};
  // A reload stream ends after this long and the browser opens it again (from its stamp).
  std::chrono::milliseconds stream_life{20000};
  size_t connections = 4096;        // open at once, of all clients (further ones are closed)
  size_t per_client = 16;           // requests of one client address answered at once
  size_t waiting_per_client = 256;  // its further connections, waiting their turn
  size_t streams_per_client = 32;   // its reload streams (a further one ends its oldest)
};

// The address of the page a request path names ("/" is the index), or empty when the path is
// not one the site can have: not absolute, over 1024 bytes, or holding "..", "//", a backslash,
// a NUL or another control character. Such a request gets 400; an address the site does not
// have gets 404. Nothing is ever read from the file system.
std::string address_of(const std::string& path);

// Whether a request's Host (a name or address, with or without a port) is one this server
// answers: a loopback name or address ("localhost", "*.localhost", 127.0.0.0/8, [::1]), the
// address it was asked to listen on, or the address the request came in on. Others get 421,
// so that a page of another site whose name was made to point here reads nothing.
bool host_allowed(const std::string& host, const std::string& bind, const std::string& local);

// The server of a preview: listens on one address and answers from `preview`, which must
// outlive it.
class Server {
 public:
  explicit Server(const Preview& preview, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on `bind` (an address) and `port` (0: a free one): the port, or 0 when it cannot.
  int listen(const std::string& bind, int port);
  // Answers on a thread of its own until stop().
  void start();
  // Ends every connection and the thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A served page's bytes: the page with the script that follows its reload stream, which starts
// from `stamp` (the page's and the index's versions as served).
std::string with_reload(const std::string& html, const std::string& address, uint64_t stamp);

}  // namespace serve
