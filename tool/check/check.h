// The checks of a documentation tree: one page's findings and the report of many.
// The face of tool/check/: the other parts include this header only.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/headless/host.h"
#include "tool/common/common.h"

// The checks of one help page for `quorvane check`: the page is built in a session of its own,
// its see-also rows are chosen once each, and whatever a help author must fix becomes a finding.
namespace cli::check {

// One thing to fix, about the page or about another file. Its level is its rule's, as the
// settings of the run make it.
struct Finding {
  Finding(const char* c, std::string t, std::string f = "", size_t l = 0, size_t col = 0)
      : code(c), text(std::move(t)), file(std::move(f)), line(l), column(col) {}
  const char* code;  // the code of a rule of rules()
  std::string text;
  std::string file;             // the file that the finding is about, when it is not the page
  size_t line = 0, column = 0;  // its place in that file (or the page) from 1; 0 when none
};

// What the pages of one run share.
struct Context {
  const headless::HostOptions* options;
  const std::set<std::string>* page_names;  // file names of every help patcher checked
  std::set<std::pair<std::string, std::string>> reported;  // reference-file problems shown
  const RuleSettings* rules = nullptr;  // work for rules that cannot report is skipped
};

// Builds the help patcher `file` in a fresh session and returns its findings; the session ends
// before the function returns. Reference-file problems are reported once per `ctx`. With
// `text`, the page is that text (an editor's unsaved text) in place of what the file holds; the
// texts that stand for reference and description files are those of headless/overlay.h.
std::vector<Finding> check_page(const std::filesystem::path& file, Context& ctx,
                                const std::string* text = nullptr);

}  // namespace cli::check

// The report of `quorvane check`: one line per finding as text or as JSON lines, or one SARIF
// log, each closed by the counts of the run by rule.
namespace cli::check {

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

  struct Count {
    size_t errors = 0, warnings = 0;
  };
  // The counts by rule code, of the findings reported.
  const std::map<std::string, Count>& counts() const { return by_code_; }

 private:
  Format format_;
  const RuleSettings& settings_;
  FILE* out_;
  size_t errors_ = 0, warnings_ = 0;
  std::map<std::string, Count> by_code_;
  std::vector<Reported> held_;  // SARIF results, written as one log at the end
};

}  // namespace cli::check
