// The report of `quorvane check`: one line per finding as text or as JSON lines, or one SARIF
// log, each closed by the counts of the run by rule.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/check_page.h"
#include "cli/rules.h"
#include "headless/host.h"

namespace cli::check {

// `s` on one line: newlines, tabs, backslashes and other control characters escaped, so that no
// text of a file can forge a line of the report.
std::string escape_line(const std::string& s);

enum class Format { text, json, sarif };

// One finding as reported: its file, place, level and rule.
struct Reported {
  std::string file;
  size_t line = 0, column = 0;
  Level level = Level::warning;
  const Rule* rule = nullptr;
  std::string text;
};

// The SARIF 2.1.0 log of a run: the tool with every rule, and the results.
headless::Json sarif_log(const std::vector<Reported>& results);

class Report {
 public:
  Report(Format format, const RuleSettings& settings, FILE* out = stdout)
      : format_(format), settings_(settings), out_(out) {}

  // One finding about `file` (its own file when it names one); nothing when its rule is off.
  void put(const std::string& file, const Finding& f);
  // The counts of the run: by rule, then pages, errors and warnings (for SARIF, the log).
  void summary(size_t pages);

  size_t errors() const { return errors_; }
  size_t warnings() const { return warnings_; }

 private:
  struct Count {
    size_t errors = 0, warnings = 0;
  };
  Format format_;
  const RuleSettings& settings_;
  FILE* out_;
  size_t errors_ = 0, warnings_ = 0;
  std::map<std::string, Count> by_code_;
  std::vector<Reported> held_;  // SARIF results, written as one log at the end
};

}  // namespace cli::check
