// The host console: every line becomes a "console" event of the session.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "headless/internal.h"

namespace headless {

// Printf-style messages become console lines: the four variadic functions below format their
// arguments here, then pass the text to console_line with a kind, a source object or null, and the
// host to report to.
std::string vformat(const char* format, va_list ap) {
  if (!format) return "";
  va_list copy;
  // Measuring uses up a va_list, so it runs on a copy and ap stays fresh for the real write.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // Negative means the formatting failed, zero that the text is empty; both give an empty string.
  if (n <= 0) return "";
  // Room for the terminator: "abc" gives n = 3 and 4 bytes, of which 3 are returned.
  std::vector<char> buf((size_t)n + 1);
  std::vsnprintf(buf.data(), buf.size(), format, ap);
  return std::string(buf.data(), (size_t)n);
}

// Without a session the line goes to standard error, so that nothing is lost.
void console_line(Host* host, const char* kind, const t_object* source, const std::string& text) {
  const std::string& cls = class_name_of(source);
  if (!host) {
    std::fprintf(stderr, "%s%s%s: %s\n", cls.c_str(), cls.empty() ? "" : ": ", kind, text.c_str());
    return;
  }
  Json e;
  e["event"] = "console";
  e["kind"] = kind;
  // A line without a class name carries a null source, not an empty string.
  e["source"] = cls.empty() ? Json() : Json(valid_utf8(cls));
  e["text"] = valid_utf8(text);
  host->emit(std::move(e));
}

}  // namespace headless

using namespace headless;

void object_post(t_object* x, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  console_line(host_of(x), "post", x, text);
}

void object_error(t_object* x, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  console_line(host_of(x), "error", x, text);
}

// With no object to find the host from, the current one is used.
void post(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  console_line(Host::current(), "post", nullptr, text);
}

void error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  console_line(Host::current(), "error", nullptr, text);
}
