/*
 * Turns findings into output: each one gets its file and level, is counted in total and by code,
 * and is then printed at once as a text or JSON line. For SARIF, put() only stores the results,
 * since the log is one document, and summary() writes it. So summary() has to come once, after the
 * last put().
 */
#include "tool/check/check.h"

#include "host/headless/text.h"

namespace cli::check {

namespace {

using headless::Json;

// Texts from files may hold bytes that are not UTF-8; they are replaced, never fatal.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string counted(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

void Report::put(const std::string& page, const Finding& f) {
  const Rule* rule = find_rule(f.code);
  Reported r;
  r.file = f.file.empty() ? page : f.file;
  // A code that no rule has is reported as an error. An empty level means the settings drop the
  // finding, and returning here keeps it out of the counts too.
  std::optional<Level> level = rule ? level_for(settings_, *rule, r.file) : Level::error;
  if (!level) return;
  r.level = *level;
  r.rule = rule;
  r.line = f.line;
  // A column means nothing without a line, so it is zeroed with it.
  r.column = f.line ? f.column : 0;
  r.text = f.text;
  (r.level == Level::error ? errors_ : warnings_)++;
  Count& c = by_code_[f.code];
  (r.level == Level::error ? c.errors : c.warnings)++;
  if (format_ == Format::sarif) {
    held_.push_back(std::move(r));
  } else if (format_ == Format::json) {
    Json line = {{"file", r.file}};
    // Zero means no place, so the key is left out rather than written as 0.
    if (r.line) line["line"] = r.line;
    if (r.column) line["column"] = r.column;
    line["level"] = level_name(r.level);
    line["code"] = f.code;
    line["text"] = r.text;
    std::fprintf(out_, "%s\n", dump(line).c_str());
  } else {
    std::string place = shown(r.file);
    if (r.line) place += ":" + headless::place_text({r.line, r.column});
    std::fprintf(out_, "%s: %s: %s [%s]\n", place.c_str(), level_name(r.level),
                 shown(r.text).c_str(), f.code);
  }
}

void Report::summary(size_t pages) {
  if (format_ == Format::sarif) {
    std::fprintf(out_, "%s\n",
                 sarif_log(held_).dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  } else if (format_ == Format::json) {
    Json codes = Json::object();
    for (const auto& [code, c] : by_code_)
      codes[code] = {{"errors", c.errors}, {"warnings", c.warnings}};
    Json s = {{"pages", pages}, {"errors", errors_}, {"warnings", warnings_}, {"codes", codes}};
    std::fprintf(out_, "%s\n", dump(s).c_str());
  } else {
    // One indented line per rule that reported, so that no count reads as a finding.
    for (const auto& [code, c] : by_code_) {
      // Two errors and one warning give "2 errors, 1 warning"; a zero count is left out.
      std::string n = c.errors ? counted(c.errors, "error") : "";
      if (c.warnings) n += (n.empty() ? "" : ", ") + counted(c.warnings, "warning");
      std::fprintf(out_, "  %s: %s\n", code.c_str(), n.c_str());
    }
    std::fprintf(out_, "%zu pages, %zu errors, %zu warnings\n", pages, errors_, warnings_);
  }
  std::fflush(out_);
}

}  // namespace cli::check
