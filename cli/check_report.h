// The report of `quorvane check`: one line per finding, as text or as JSON lines, and a summary.
#pragma once

#include <cstdio>
#include <string>

#include "cli/check_page.h"

namespace cli::check {

// `s` on one line: newlines, tabs, backslashes and other control characters escaped, so that no
// text of a file can forge a line of the report.
std::string escape_line(const std::string& s);

const char* level_name(Level level);

class Report {
 public:
  explicit Report(bool json, FILE* out = stdout) : json_(json), out_(out) {}

  // One finding about `file`.
  void put(const std::string& file, const Finding& f);
  // The closing line: pages, errors and warnings.
  void summary(size_t pages);

  size_t errors() const { return errors_; }
  size_t warnings() const { return warnings_; }

 private:
  bool json_;
  FILE* out_;
  size_t errors_ = 0, warnings_ = 0;
};

}  // namespace cli::check
