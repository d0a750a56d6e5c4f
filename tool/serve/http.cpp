#include "tool/serve/serve.h"

#include <chrono>
#include <cstdio>

namespace serve {

namespace {

constexpr size_t kMaxAddress = 1024;
constexpr int kWorkers = 64;  // requests answered at once; SSE streams hold one each
// A reload stream ends after this long and the browser opens it again (with the stamp it had),
// so that streams of pages left open cannot hold every worker for good.
constexpr auto kStreamLife = std::chrono::seconds(20);
constexpr auto kBeat = std::chrono::milliseconds(500);

// A text as a JavaScript string literal that cannot end the script it stands in.
std::string js_text(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += (char)c;
    }
  }
  return q + "\"";
}

void reload_stream(const Preview& preview, const httplib::Request& req, httplib::Response& res) {
  std::string address = address_of("/" + req.get_param_value("page"));
  if (address.empty() || !req.has_param("page")) {
    res.status = 400;
    return;
  }
  uint64_t seen = 0;
  try {
    seen = std::stoull(req.get_param_value("seen"));
  } catch (...) {
    res.status = 400;
    return;
  }
  res.set_header("Cache-Control", "no-store");
  auto until = std::chrono::steady_clock::now() + kStreamLife;
  res.set_chunked_content_provider(
      "text/event-stream", [&preview, address, seen, until](size_t, httplib::DataSink& sink) {
        uint64_t now = preview.wait_change(address, seen, kBeat);
        if (preview.stopped()) {
          sink.done();
          return true;
        }
        if (now != seen) {
          std::string e = "event: reload\ndata: " + std::to_string(now) + "\n\n";
          sink.write(e.data(), e.size());
          sink.done();
          return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
          sink.done();
          return true;
        }
        // A comment line: finds a closed connection without telling the page anything.
        static const char beat[] = ": beat\n\n";
        return sink.write(beat, sizeof beat - 1);
      });
}

}  // namespace

std::string address_of(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() > kMaxAddress) return "";
  if (path.find("..") != std::string::npos || path.find("//") != std::string::npos) return "";
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '\\') return "";
  if (path == "/") return "index.html";
  return path.substr(1);
}

std::string with_reload(const std::string& html, const std::string& address, uint64_t stamp) {
  std::string script =
      "<script>(function(){var k='quorvane-scroll:'+location.pathname;"
      "var y=sessionStorage.getItem(k);if(y!==null){sessionStorage.removeItem(k);"
      "window.scrollTo(0,+y);}"
      "var s=new EventSource('/_events?page='+encodeURIComponent(" +
      js_text(address) + ")+'&seen=" + std::to_string(stamp) +
      "');s.addEventListener('reload',function(){"
      "sessionStorage.setItem(k,String(window.scrollY));s.close();location.reload();});"
      "})();</script>\n";
  size_t at = html.rfind("</body>");
  if (at == std::string::npos) return html + script;
  return html.substr(0, at) + script + html.substr(at);
}

void serve_preview(httplib::Server& server, const Preview& preview) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_read_timeout(2, 0);
  server.set_write_timeout(2, 0);
  server.set_keep_alive_timeout(2);
  server.set_payload_max_length(64 * 1024);

  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.target.size() > kMaxAddress || address_of(req.path).empty()) {
      res.status = 400;
      res.set_content("bad address\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/_events", [&preview](const httplib::Request& req, httplib::Response& res) {
    reload_stream(preview, req, res);
  });
  server.Get(".*", [&preview](const httplib::Request& req, httplib::Response& res) {
    std::string address = address_of(req.path);
    std::string body;
    uint64_t stamp = 0;
    if (!preview.get(address, &body, &stamp)) {
      res.status = 404;
      res.set_content("no such page\n", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    // The site's shared files (style, scripts, icon, inventory, sitemap) go as they are; its
    // pages follow changes.
    for (const auto& [ending, type] : {std::pair{".css", "text/css; charset=utf-8"},
                                       {".js", "text/javascript; charset=utf-8"},
                                       {".svg", "image/svg+xml"},
                                       {".json", "application/json"},
                                       {".xml", "application/xml"}})
      if (address.ends_with(ending)) {
        res.set_content(body, type);
        return;
      }
    res.set_content(with_reload(body, address, stamp), "text/html; charset=utf-8");
  });
}

}  // namespace serve
