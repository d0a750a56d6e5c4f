// The host console: every line becomes a "console" event of the session.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/api/tev.h"
#include "host/headless/console.h"
#include "host/headless/objects.h"
#include "host/headless/session.h"
#include "host/headless/text.h"

namespace headless {

namespace {

// A conversion of the short form that the object class uses: %s %c %d %i %u with an optional
// l or ll, %f with an optional precision, and %%.
struct Conversion {
  char kind = 0;
  int longs = 0;       // 0, 1 (l) or 2 (ll)
  int precision = -1;  // %f only; -1 for the default
  const char* next = nullptr;
};

bool parse_conversion(const char* at, Conversion* c) {
  const char* p = at + 1;
  if (*p == '.') {
    p++;
    int n = 0;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9' && n < 100) n = n * 10 + (*p++ - '0');
    if (n >= 100) return false;
    c->precision = n;
  }
  while (*p == 'l' && c->longs < 2) {
    c->longs++;
    p++;
  }
  c->kind = *p;
  c->next = p + 1;
  switch (c->kind) {
    case 'f':
      return c->longs <= 1;
    case 'd':
    case 'i':
    case 'u':
      return c->precision < 0;
    case 's':
    case 'c':
    case '%':
      return c->precision < 0 && c->longs == 0;
    default:
      return false;
  }
}

bool simple_format(const char* format) {
  for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p, '%')) {
    Conversion c;
    if (!parse_conversion(p, &c)) return false;
    p = c.next;
  }
  return true;
}

template <typename T>
void append_integer(std::string& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A value that is a whole number of the last digit's units (a box's position or size, "0.5" at
// two digits) is written from that integer: its product with the power of ten is exact to well
// within half a unit, so the digits are those of rounding the exact value. Most numbers of a
// creation text are such values, and the general conversion costs ten times as much.
bool append_fixed_whole(std::string& out, double v, int precision) {
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (precision > 9) return false;
  double scaled = v * kPowers[precision];
  if (!(std::fabs(scaled) < 1e15) || std::nearbyint(scaled) != scaled) return false;
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, (long long)std::fabs(scaled));
  size_t n = (size_t)(r.ptr - digits);
  if (std::signbit(v)) out += '-';
  // At least one digit before the point: 5 at two digits is "0.05".
  if (n <= (size_t)precision) {
    out += '0';
    if (precision > 0) out += '.';
    out.append((size_t)precision - n, '0');
    out.append(digits, n);
    return true;
  }
  out.append(digits, n - (size_t)precision);
  if (precision > 0) {
    out += '.';
    out.append(digits + n - precision, (size_t)precision);
  }
  return true;
}

void append_fixed(std::string& out, double v, int precision) {
  if (append_fixed_whole(out, v, precision)) return;
  char buf[512];
  if (!std::isfinite(v)) {
    int n = std::snprintf(buf, sizeof buf, "%f", v);
    out.append(buf, (size_t)std::max(n, 0));
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
}

// The short form written without stdio: its number formatting was most of the cost of making a
// box from a creation text. The digits are the same, since both round the exact value.
std::string format_simple(const char* format, va_list ap) {
  std::string out;
  // Made once: a creation text of a dozen numbers and names grew it four or five times.
  out.reserve(std::strlen(format) + 96);
  const char* p = format;
  while (const char* pct = std::strchr(p, '%')) {
    out.append(p, pct);
    Conversion c;
    parse_conversion(pct, &c);
    switch (c.kind) {
      case '%':
        out += '%';
        break;
      case 'c':
        out += (char)va_arg(ap, int);
        break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        out += s ? s : "(null)";
        break;
      }
      case 'f':
        append_fixed(out, va_arg(ap, double), c.precision < 0 ? 6 : c.precision);
        break;
      case 'u':
        if (c.longs == 2)
          append_integer(out, va_arg(ap, unsigned long long));
        else if (c.longs == 1)
          append_integer(out, va_arg(ap, unsigned long));
        else
          append_integer(out, va_arg(ap, unsigned));
        break;
      default:  // d, i
        if (c.longs == 2)
          append_integer(out, va_arg(ap, long long));
        else if (c.longs == 1)
          append_integer(out, va_arg(ap, long));
        else
          append_integer(out, va_arg(ap, int));
        break;
    }
    p = c.next;
  }
  out.append(p);
  return out;
}

}  // namespace

std::string vformat(const char* format, va_list ap) {
  if (!format) return "";
  if (simple_format(format)) return format_simple(format, ap);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return "";
  std::vector<char> buf((size_t)n + 1);
  std::vsnprintf(buf.data(), buf.size(), format, ap);
  return std::string(buf.data(), (size_t)n);
}

// Without a session the line goes to standard error, so that nothing is lost.
void console_line(Host* host, const char* kind, const t_object* source, const std::string& text,
                  ConsoleNotice notice) {
  const std::string& cls = class_name_of(source);
  if (!host) {
    std::fprintf(stderr, "%s%s%s: %s\n", cls.c_str(), cls.empty() ? "" : ": ", kind, text.c_str());
    return;
  }
  Json e;
  e["event"] = "console";
  e["kind"] = kind;
  e["source"] = cls.empty() ? Json() : Json(valid_utf8(cls));
  e["text"] = valid_utf8(text);
  if (notice.kind != Notice::none) {
    Session& s = session_of(*host);
    s.notices.emplace_back(s.events.size(), std::move(notice));
  }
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
