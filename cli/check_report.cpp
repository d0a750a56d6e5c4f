/*
 * Prints each finding as a JSON or text line, counts it by level, and ends with the totals. Every
 * put must come before summary, which prints the counters that put raises.
 */
#include "cli/check_report.h"

#include "headless/host.h"

namespace cli::check {

namespace {

using headless::Json;

// Texts from files may hold bytes that are not UTF-8; they are replaced, never fatal.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// Keeps a finding on one line. The backslash is escaped too, so a real newline and a literal \n
// stay distinct.
std::string escape_line(const std::string& s) {
  std::string r;
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters.
  for (unsigned char c : s) {
    if (c == '\n')
      r += "\\n";
    else if (c == '\t')
      r += "\\t";
    else if (c == '\\')
      r += "\\\\";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      r += buf;
    } else
      r += (char)c;
  }
  return r;
}

const char* level_name(Level l) { return l == Level::error ? "error" : "warning"; }

void Report::put(const std::string& file, const Finding& f) {
  (f.level == Level::error ? errors_ : warnings_)++;
  if (json_) {
    Json line = {{"file", file}, {"level", level_name(f.level)}, {"text", f.text}};
    std::fprintf(out_, "%s\n", dump(line).c_str());
  } else {
    std::fprintf(out_, "%s: %s: %s\n", escape_line(file).c_str(), level_name(f.level),
                 escape_line(f.text).c_str());
  }
}

void Report::summary(size_t pages) {
  if (json_) {
    Json s = {{"pages", pages}, {"errors", errors_}, {"warnings", warnings_}};
    std::fprintf(out_, "%s\n", dump(s).c_str());
  } else {
    std::fprintf(out_, "%zu pages, %zu errors, %zu warnings\n", pages, errors_, warnings_);
  }
  // Flushing here lets a caller's later error test on the stream see a failed write.
  std::fflush(out_);
}

}  // namespace cli::check
