// The protocol's framing on two descriptors, and positions in the client's encoding.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool/lsp/lsp.h"

namespace cli::lsp {

namespace {

// No header of the protocol comes near this; a longer line is not a header.
constexpr size_t kMaxHeaderLine = 8192;

bool iequals_prefix(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower((unsigned char)s[i]) != std::tolower((unsigned char)prefix[i])) return false;
  return true;
}

}  // namespace

bool Channel::fill() {
  if (at_ > 0 && at_ == buf_.size()) {
    buf_.clear();
    at_ = 0;
  } else if (at_ > (1u << 20)) {
    buf_.erase(0, at_);
    at_ = 0;
  }
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(in_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf_.append(chunk, (size_t)n);
    return true;
  }
}

bool Channel::pending() {
  if (at_ < buf_.size()) return true;
  pollfd p{in_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// One header line without its "\r\n" (or "\n"); false at the end of the input. A line longer
// than any header is cut at the limit, the rest skipped.
bool Channel::line(std::string* out) {
  out->clear();
  for (;;) {
    size_t nl = buf_.find('\n', at_);
    if (nl != std::string::npos) {
      size_t n = nl - at_;
      out->append(buf_, at_, std::min(n, kMaxHeaderLine));
      at_ = nl + 1;
      if (!out->empty() && out->back() == '\r') out->pop_back();
      return true;
    }
    if (out->size() < kMaxHeaderLine)
      out->append(buf_, at_, std::min(buf_.size() - at_, kMaxHeaderLine - out->size()));
    at_ = buf_.size();
    if (!fill()) return false;
  }
}

Channel::Got Channel::read(std::string* body, std::string* why) {
  body->clear();
  std::string l;
  bool any = false, sized = false, bad = false;
  unsigned long long length = 0;
  for (;;) {
    if (!line(&l)) return Got::end;
    if (l.empty()) {
      if (any) break;
      continue;  // blank lines between messages
    }
    any = true;
    if (iequals_prefix(l, "Content-Length:")) {
      std::string v = l.substr(15);
      size_t a = v.find_first_not_of(" \t");
      size_t b = v.find_last_not_of(" \t");
      v = a == std::string::npos ? "" : v.substr(a, b - a + 1);
      bool digits =
          !v.empty() && v.size() <= 19 && v.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) {
        *why = "the Content-Length is not a number";
        bad = true;
      } else {
        length = std::stoull(v);
        sized = true;
      }
    } else if (l.find(':') == std::string::npos) {
      *why = "a header line without a colon";
      bad = true;
    }
  }
  if (bad) return Got::bad;
  if (!sized) {
    *why = "no Content-Length";
    return Got::bad;
  }
  if (length > kMaxMessageBytes) {
    // Skipped as it streams by, never held.
    unsigned long long left = length;
    while (left > 0) {
      size_t have = buf_.size() - at_;
      if (have == 0) {
        if (!fill()) return Got::end;
        continue;
      }
      size_t take = (size_t)std::min<unsigned long long>(left, have);
      at_ += take;
      left -= take;
    }
    *why = "a message of " + std::to_string(length) + " bytes, more than the " +
           std::to_string(kMaxMessageBytes >> 20) + " MiB taken";
    return Got::bad;
  }
  while (buf_.size() - at_ < length)
    if (!fill()) return Got::end;
  body->assign(buf_, at_, (size_t)length);
  at_ += (size_t)length;
  return Got::message;
}

bool Channel::write(const Json& message) {
  std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(out_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

namespace {

// The length in bytes of the UTF-8 sequence that starts with `c` (1 for a byte that starts
// none, so that every byte is a character of its own).
size_t sequence_length(unsigned char c) {
  if (c >= 0xf0 && c < 0xf8) return 4;
  if (c >= 0xe0) return c < 0xf0 ? 3 : 1;
  if (c >= 0xc0) return 2;
  return 1;
}

size_t line_start(const std::string& text, size_t line) {
  size_t at = 0;
  for (size_t l = 0; l < line; l++) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return text.size();
    at = nl + 1;
  }
  return at;
}

size_t line_end(const std::string& text, size_t start) {
  size_t nl = text.find('\n', start);
  size_t end = nl == std::string::npos ? text.size() : nl;
  if (end > start && text[end - 1] == '\r') end--;
  return end;
}

size_t char_length(const std::string& text, size_t at, size_t end) {
  size_t n = sequence_length((unsigned char)text[at]);
  return at + n > end ? 1 : n;
}

}  // namespace

size_t offset_of(const std::string& text, Position p, Encoding e) {
  size_t at = line_start(text, p.line);
  size_t end = line_end(text, at);
  size_t units = 0;
  while (at < end && units < p.character) {
    size_t n = char_length(text, at, end);
    units += e == Encoding::utf8 ? n : n == 4 ? 2 : 1;
    at += n;
  }
  return at;
}

Position position_of(const std::string& text, size_t offset, Encoding e) {
  offset = std::min(offset, text.size());
  Position p;
  size_t at = 0;
  for (;;) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos || nl >= offset) break;
    p.line++;
    at = nl + 1;
  }
  while (at < offset) {
    size_t n = char_length(text, at, text.size());
    p.character += e == Encoding::utf8 ? n : n == 4 ? 2 : 1;
    at += n;
  }
  return p;
}

size_t offset_of_place(const std::string& text, size_t line, size_t column) {
  if (line == 0) return 0;
  // Counted as check counts them (headless::place_in): every byte that continues no UTF-8
  // sequence starts a character.
  size_t at = line_start(text, line - 1);
  size_t nl = text.find('\n', at);
  size_t end = nl == std::string::npos ? text.size() : nl;
  auto continues = [&](size_t i) { return ((unsigned char)text[i] & 0xC0) == 0x80; };
  while (at < end && continues(at)) at++;
  for (size_t c = 1; c < column && at < end; c++) {
    at++;
    while (at < end && continues(at)) at++;
  }
  return at;
}

}  // namespace cli::lsp
