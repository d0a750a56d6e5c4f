// The checks of one help page for `quorvane check`: the page is built in a session of its own,
// its see-also rows are chosen once each, and whatever a help author must fix becomes a finding.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/rules.h"
#include "headless/host.h"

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
// before the function returns. Reference-file problems are reported once per `ctx`.
std::vector<Finding> check_page(const std::filesystem::path& file, Context& ctx);

}  // namespace cli::check
