// The preview's HTTP side: one thread answers every connection as its bytes come, so that
// nothing a client does (stalling, trickling, keeping streams or idle connections open) holds a
// thread; the request head is parsed by Boost.Beast, the replies are written here.
#include <utility>  // asio 1.74 uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "tool/serve/serve.h"

namespace serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxAddress = 1024;
// Pauses the accepting when the process has no descriptor left, instead of spinning.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
// A new connection gives way to the next of its client only after this long without a byte.
constexpr auto kGrace = std::chrono::milliseconds(1000);
// How long a connection's last bytes from the client are read and dropped after its last reply.
constexpr std::chrono::milliseconds kLinger(500);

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

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding (and '+' as a blank in a query); false on a broken escape.
bool decode(std::string_view in, bool query, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '%') {
      int hi = i + 1 < in.size() ? hex_digit(in[i + 1]) : -1;
      int lo = i + 2 < in.size() ? hex_digit(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      *out += (char)(hi * 16 + lo);
      i += 2;
    } else {
      *out += query && in[i] == '+' ? ' ' : in[i];
    }
  }
  return true;
}

// The value of `key` in a query ("a=1&b=2"), decoded; false when it is missing or broken.
bool query_value(std::string_view query, std::string_view key, std::string* value) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string name;
    if (!decode(pair.substr(0, eq), true, &name) || name != key) continue;
    return decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true,
                  value);
  }
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return out;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 421:
      return "Misdirected Request";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Error";
  }
}

// A reply as it goes out: the status line, the fields, the length and the body (left out for
// HEAD, whose length is the GET's).
struct Reply {
  int status = 200;
  std::string type = "text/plain";
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  bool close = false;

  std::string bytes(bool head) const {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!head) out += body;
    return out;
  }
};

Reply plain(int status, const std::string& text) {
  Reply r;
  r.status = status;
  r.body = text + "\n";
  return r;
}

// A Range header's answer for a body of `size` bytes: the whole body (a header this server does
// not follow, or If-Range, since no validator is sent), the ranges (sorted, those that overlap
// or touch merged into one), or none that can be given (416, also past `max` ranges).
enum class Ranged { whole, parts, unsatisfiable };

Ranged ranges_of(std::string_view header, size_t size, size_t max,
                 std::vector<std::pair<size_t, size_t>>* out) {
  out->clear();
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  header = trim(header);
  if (!header.starts_with("bytes=")) return Ranged::whole;
  header.remove_prefix(6);
  auto number = [](std::string_view s, size_t* n) {
    if (s.empty() || s.size() > 18) return false;
    *n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      *n = *n * 10 + (size_t)(c - '0');
    }
    return true;
  };
  size_t asked = 0;
  std::vector<std::pair<size_t, size_t>> spans;  // [first, end)
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view spec = trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (spec.empty()) continue;
    if (++asked > max) return Ranged::unsatisfiable;
    size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return Ranged::whole;
    size_t first = 0, last = 0;
    if (dash == 0) {  // the last N bytes
      if (!number(spec.substr(1), &last)) return Ranged::whole;
      if (last == 0 || size == 0) continue;
      spans.push_back({size - std::min(last, size), size});
      continue;
    }
    if (!number(spec.substr(0, dash), &first)) return Ranged::whole;
    if (dash + 1 == spec.size()) {
      last = size;
    } else {
      if (!number(spec.substr(dash + 1), &last) || last < first) return Ranged::whole;
      last = last + 1;
    }
    if (first >= size) continue;
    spans.push_back({first, std::min(last, size)});
  }
  if (asked == 0) return Ranged::whole;
  if (spans.empty()) return Ranged::unsatisfiable;
  std::sort(spans.begin(), spans.end());
  for (const auto& s : spans) {
    if (!out->empty() && s.first <= out->back().second)
      out->back().second = std::max(out->back().second, s.second);
    else
      out->push_back(s);
  }
  return Ranged::parts;
}

// The reply of `body` (of type `type`) to a request with `range`.
void ranged(Reply& r, std::string_view range, size_t max) {
  std::vector<std::pair<size_t, size_t>> parts;
  const size_t size = r.body.size();
  switch (ranges_of(range, size, max, &parts)) {
    case Ranged::whole:
      return;
    case Ranged::unsatisfiable:
      r = plain(416, "no such range");
      r.fields.push_back({"Content-Range", "bytes */" + std::to_string(size)});
      return;
    case Ranged::parts:
      break;
  }
  auto content_range = [&](const std::pair<size_t, size_t>& p) {
    return "bytes " + std::to_string(p.first) + "-" + std::to_string(p.second - 1) + "/" +
           std::to_string(size);
  };
  r.status = 206;
  if (parts.size() == 1) {
    r.fields.push_back({"Content-Range", content_range(parts[0])});
    r.body = r.body.substr(parts[0].first, parts[0].second - parts[0].first);
    return;
  }
  const std::string boundary = "quorvane-byteranges";
  std::string body;
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\nContent-Type: " + r.type +
            "\r\nContent-Range: " + content_range(p) + "\r\n\r\n";
    body.append(r.body, p.first, p.second - p.first);
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  r.body = std::move(body);
  r.type = "multipart/byteranges; boundary=" + boundary;
}

// The client a connection counts against: its address, an IPv6 one by its /64 network (what
// one host is usually given).
std::string client_of(const asio::ip::address& a) {
  if (a.is_v6()) {
    auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
  }
  return a.to_string();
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

bool host_allowed(const std::string& host, const std::string& bind, const std::string& local) {
  std::string name = lower(host);
  // The port, when there is one: after the last ':' outside brackets.
  if (name.starts_with("[")) {
    size_t close = name.find(']');
    if (close == std::string::npos) return false;
    std::string rest = name.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) return false;
    name = name.substr(1, close - 1);
  } else if (size_t colon = name.rfind(':'); colon != std::string::npos) {
    name = name.substr(0, colon);
  }
  if (name.ends_with(".")) name.pop_back();
  if (name.empty()) return false;
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  boost::system::error_code ec;
  auto address = asio::ip::make_address(name, ec);
  if (ec) return name == lower(bind);
  if (address.is_loopback()) return true;
  if (address.is_v6() && address.to_v6().is_v4_mapped() &&
      asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback())
    return true;
  for (const std::string& own : {bind, local}) {
    auto a = asio::ip::make_address(own, ec);
    if (!ec && a == address) return true;
  }
  return false;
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

// The server's state, touched only by its thread (but for stop() and the preview's wake,
// which post to it).
struct Server::Impl {
  struct Conn;
  // What one client address holds.
  struct Client {
    std::set<Conn*> active;                     // being answered or waiting for their next request
    std::deque<std::shared_ptr<Conn>> waiting;  // accepted, their turn still to come (held here)
    std::deque<std::weak_ptr<Conn>> streams;    // reload streams, oldest first
  };

  struct Conn : std::enable_shared_from_this<Conn> {
    enum class State { waiting, idle, head, writing, stream, lingering, closed };
    Impl& server;
    tcp::socket socket;
    asio::steady_timer timer;
    std::string client;
    std::string local;  // the address it came in on
    State state = State::waiting;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    std::string out;
    Clock::time_point idle_since;
    size_t answered = 0;  // requests
    // A reload stream: the page it follows and the stamp its page was served with.
    std::string page;
    uint64_t seen = 0;

    Conn(Impl& s, tcp::socket sock) : server(s), socket(std::move(sock)), timer(s.io) {}

    void arm(std::chrono::milliseconds after) {
      timer.expires_after(after);
      timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec) self->close();
      });
    }

    // Waits for the next request: at once when its bytes are here (pipelined), else until
    // the socket is readable, holding nothing meanwhile.
    void next_request() {
      state = State::idle;
      idle_since = Clock::now();
      if (buffer.size() > 0) return read_head();
      arm(server.limits.idle_time);
      socket.async_wait(tcp::socket::wait_read,
                        [self = shared_from_this()](boost::system::error_code ec) {
                          if (self->state != State::idle) return;
                          if (ec) return self->close();
                          self->read_head();
                        });
    }

    // The head's deadline runs from its first byte.
    void read_head() {
      state = State::head;
      arm(server.limits.head_time);
      parser.emplace();
      parser->header_limit((std::uint32_t)server.limits.head_bytes);
      parser->body_limit(server.limits.body_bytes);
      http::async_read(socket, buffer, *parser,
                       [self = shared_from_this()](boost::system::error_code ec, size_t) {
                         if (self->state != State::head) return;
                         self->got_request(ec);
                       });
    }

    void got_request(boost::system::error_code ec) {
      if (ec == http::error::header_limit) return refuse(431, "request head too large");
      if (ec == http::error::body_limit) return refuse(413, "request body too large");
      if (ec && ec.category() == make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message)
        return refuse(400, "bad request");
      if (ec) return close();
      auto& req = parser->get();
      for (const auto& field : req)
        if (field.name_string().size() + field.value().size() > server.limits.line_bytes)
          return refuse(431, "header line too long");
      bool head = req.method() == http::verb::head;
      answered++;
      Reply r = server.answer(*this, req);
      if (state == State::stream) return;
      r.close = r.close || !req.keep_alive();
      send(r, head);
    }

    // A reply after which the connection ends: what else the client sent is not read.
    void refuse(int status, const std::string& text) {
      Reply r = plain(status, text);
      r.close = true;
      send(r, false);
    }

    void send(const Reply& r, bool head) {
      out = r.bytes(head);
      write(r.close);
    }

    void write(bool last) {
      state = State::writing;
      arm(server.limits.write_time);
      asio::async_write(socket, asio::buffer(out),
                        [self = shared_from_this(), last](boost::system::error_code ec, size_t) {
                          if (self->state != State::writing) return;
                          if (ec) return self->close();
                          self->out.clear();
                          if (!last) return self->next_request();
                          self->linger();
                        });
    }

    // The end of a connection after its last reply: what the client still sends is read and
    // dropped for a moment, so that closing with it unread does not reset the connection
    // before the client has read the reply.
    void linger() {
      boost::system::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      state = State::lingering;
      arm(kLinger);
      buffer.consume(buffer.size());
      drain();
    }

    void drain() {
      socket.async_read_some(buffer.prepare(16 * 1024),
                             [self = shared_from_this()](boost::system::error_code ec, size_t) {
                               if (self->state != State::lingering) return;
                               if (ec) return self->close();
                               self->drain();
                             });
    }

    // A reload stream: its head now, an event when the page changes, the end after its life.
    void start_stream(const std::string& address, uint64_t stamp) {
      page = address;
      seen = stamp;
      out =
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
          "Connection: close\r\n\r\n";
      state = State::stream;
      server.streaming(this);
      arm(server.limits.write_time);
      asio::async_write(socket, asio::buffer(out),
                        [self = shared_from_this()](boost::system::error_code ec, size_t) {
                          if (self->state != State::stream) return;
                          if (ec) return self->close();
                          self->out.clear();
                          self->arm(self->server.limits.stream_life);
                          // A client that closes (or says anything more) ends the stream.
                          self->socket.async_wait(tcp::socket::wait_read,
                                                  [self](boost::system::error_code) {
                                                    if (self->state == State::stream) self->close();
                                                  });
                          self->check_stream();
                        });
    }

    void check_stream() {
      if (state != State::stream || !out.empty()) return;
      uint64_t now = server.preview.stamp(page);
      if (server.preview.stopped()) return close();
      if (now == seen) return;
      out = "event: reload\ndata: " + std::to_string(now) + "\n\n";
      state = State::writing;
      arm(server.limits.write_time);
      asio::async_write(socket, asio::buffer(out),
                        [self = shared_from_this()](boost::system::error_code, size_t) {
                          boost::system::error_code ignored;
                          self->socket.shutdown(tcp::socket::shutdown_send, ignored);
                          self->close();
                        });
    }

    void close() {
      if (state == State::closed) return;
      State was = state;
      state = State::closed;
      boost::system::error_code ignored;
      timer.cancel();
      socket.close(ignored);
      server.closed(this, was);
    }
  };

  const Preview& preview;
  Limits limits;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer pause{io};
  std::string bind;
  std::thread thread;
  bool stopping = false;
  std::map<std::string, Client> clients;
  std::map<Conn*, std::weak_ptr<Conn>> open;

  Impl(const Preview& p, Limits l) : preview(p), limits(l) {}

  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (stopping || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors, say: take the next one a little later.
        pause.expires_after(kAcceptPause);
        pause.async_wait([this](boost::system::error_code) {
          if (!stopping) accept();
        });
        return;
      }
      admit(std::move(socket));
      accept();
    });
  }

  void admit(tcp::socket socket) {
    boost::system::error_code e1, e2;
    auto remote = socket.remote_endpoint(e1);
    auto local = socket.local_endpoint(e2);
    if (e1 || e2 || open.size() >= limits.connections) return;  // closed as it goes
    socket.set_option(tcp::no_delay(true), e1);
    auto c = std::make_shared<Conn>(*this, std::move(socket));
    c->client = client_of(remote.address());
    c->local = local.address().to_string();
    open[c.get()] = c;
    Client& client = clients[c->client];
    if (client.active.size() < limits.per_client) return activate(client, c);
    // The client's connection that has waited longest for a request gives way (as a browser's
    // kept-alive one may); without one, this one waits its turn, as long as few others do.
    Conn* oldest = nullptr;
    auto now = Clock::now();
    for (Conn* a : client.active)
      if (a->state == Conn::State::idle && (a->answered > 0 || now - a->idle_since > kGrace) &&
          (!oldest || a->idle_since < oldest->idle_since))
        oldest = a;
    if (!oldest && client.waiting.size() >= limits.waiting_per_client) return c->close();
    client.waiting.push_back(c);
    if (oldest) oldest->close();
  }

  void activate(Client& client, const std::shared_ptr<Conn>& c) {
    client.active.insert(c.get());
    c->next_request();
  }

  // A connection became a reload stream: it leaves its place among the active ones to the next
  // that waits, and the client's oldest stream ends when it has too many.
  void streaming(Conn* c) {
    Client& client = clients[c->client];
    client.active.erase(c);
    client.streams.push_back(c->weak_from_this());
    while (client.streams.size() > limits.streams_per_client) {
      auto oldest = client.streams.front().lock();
      client.streams.pop_front();
      if (oldest && oldest.get() != c) oldest->close();
    }
    next_waiting(client);
  }

  void next_waiting(Client& client) {
    while (client.active.size() < limits.per_client && !client.waiting.empty()) {
      auto w = client.waiting.front();
      client.waiting.pop_front();
      if (w->state == Conn::State::waiting) activate(client, w);
    }
  }

  void closed(Conn* c, Conn::State was) {
    open.erase(c);
    auto it = clients.find(c->client);
    if (it == clients.end()) return;
    Client& client = it->second;
    client.active.erase(c);
    if (was == Conn::State::waiting)
      std::erase_if(client.waiting, [c](const std::shared_ptr<Conn>& w) { return w.get() == c; });
    if (was == Conn::State::stream || !c->page.empty())
      std::erase_if(client.streams, [c](const std::weak_ptr<Conn>& w) {
        auto s = w.lock();
        return !s || s.get() == c;
      });
    if (!stopping) next_waiting(client);
    if (client.active.empty() && client.waiting.empty() && client.streams.empty())
      clients.erase(it);
  }

  void wake_streams() {
    std::vector<std::shared_ptr<Conn>> streams;
    for (auto& [address, client] : clients)
      for (auto& w : client.streams)
        if (auto s = w.lock()) streams.push_back(s);
    for (auto& s : streams) s->check_stream();
  }

  Reply answer(Conn& c, const http::request<http::string_body>& req) {
    auto host = req.find(http::field::host);
    if (host == req.end()) {
      if (req.version() >= 11) return plain(400, "no Host");
    } else if (!host_allowed(std::string(view(host->value())), bind, c.local)) {
      return plain(421, "this server answers only its own addresses");
    }
    bool head = req.method() == http::verb::head;
    if (req.method() != http::verb::get && !head) {
      Reply r = plain(405, "GET and HEAD only");
      r.fields.push_back({"Allow", "GET, HEAD"});
      return r;
    }
    std::string_view target = view(req.target());
    size_t q = target.find('?');
    std::string path;
    if (target.size() > kMaxAddress || !decode(target.substr(0, q), false, &path))
      return plain(400, "bad address");
    std::string address = address_of(path);
    if (address.empty()) return plain(400, "bad address");
    std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);

    if (path == "/_events") {
      std::string page, seen;
      if (!query_value(query, "page", &page) || !query_value(query, "seen", &seen))
        return plain(400, "a reload stream needs page and seen");
      std::string followed = address_of("/" + page);
      uint64_t stamp = 0;
      auto [end, err] = std::from_chars(seen.data(), seen.data() + seen.size(), stamp);
      if (followed.empty() || err != std::errc() || end != seen.data() + seen.size())
        return plain(400, "a reload stream needs page and seen");
      if (head) {
        Reply r;
        r.type = "text/event-stream";
        return r;
      }
      c.start_stream(followed, stamp);
      return {};
    }

    Reply r;
    std::string body;
    uint64_t stamp = 0;
    if (preview.get(address, &body, &stamp)) {
      r.fields.push_back({"Accept-Ranges", "bytes"});
    } else if (preview.get("404.html", &body, &stamp)) {
      // The site's own page for addresses it lacks; it reloads when this one appears.
      r.status = 404;
      stamp = preview.stamp(address);
    } else {
      return plain(404, "no such page");
    }
    r.type = "text/html; charset=utf-8";
    r.fields.push_back({"Cache-Control", "no-cache"});
    r.body = with_reload(body, address, stamp);
    // The site's shared files (style, scripts, icon, inventory, sitemap) go as they are; its
    // pages follow changes.
    for (const auto& [ending, type] : {std::pair{".css", "text/css; charset=utf-8"},
                                       {".js", "text/javascript; charset=utf-8"},
                                       {".svg", "image/svg+xml"},
                                       {".json", "application/json"},
                                       {".xml", "application/xml"}})
      if (r.status == 200 && address.ends_with(ending)) {
        r.type = type;
        r.body = std::move(body);
      }
    auto range = req.find(http::field::range);
    if (r.status == 200 && range != req.end() && req.find(http::field::if_range) == req.end())
      ranged(r, view(range->value()), limits.ranges);
    return r;
  }

  void stop_all() {
    stopping = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
    std::vector<std::shared_ptr<Conn>> all;
    for (auto& [p, w] : open)
      if (auto c = w.lock()) all.push_back(c);
    for (auto& c : all) c->close();
  }
};

Server::Server(const Preview& preview, Limits limits)
    : impl_(std::make_unique<Impl>(preview, limits)) {
  Impl* impl = impl_.get();
  preview.on_change([impl] { asio::post(impl->io, [impl] { impl->wake_streams(); }); });
}

Server::~Server() {
  impl_->preview.on_change(nullptr);
  stop();
}

int Server::listen(const std::string& bind, int port) {
  boost::system::error_code ec;
  tcp::endpoint at;
  auto address = asio::ip::make_address(bind, ec);
  if (!ec) {
    at = tcp::endpoint(address, (unsigned short)port);
  } else {  // a name: its first address
    tcp::resolver resolver(impl_->io);
    auto found = resolver.resolve(bind, std::to_string(port), ec);
    if (ec || found.empty()) return 0;
    at = found.begin()->endpoint();
  }
  auto& a = impl_->acceptor;
  a.open(at.protocol(), ec);
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(at, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    a.close(ignored);
    return 0;
  }
  impl_->bind = bind;
  return a.local_endpoint().port();
}

void Server::start() {
  Impl* impl = impl_.get();
  impl->accept();
  impl->thread = std::thread([impl] { impl->io.run(); });
}

void Server::stop() {
  Impl* impl = impl_.get();
  if (!impl->thread.joinable()) return;
  asio::post(impl->io, [impl] { impl->stop_all(); });
  impl->thread.join();
}

}  // namespace serve
