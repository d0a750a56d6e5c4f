// The checks of one help page for `quorvane check`: the page is built in a session of its own,
// its see-also rows are chosen once each, and whatever a help author must fix becomes a finding.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "headless/host.h"

namespace cli::check {

enum class Level { error, warning };

// One thing to fix, about the page or about another file.
struct Finding {
  Finding(Level l, std::string t, std::string f = "")
      : level(l), text(std::move(t)), file(std::move(f)) {}
  Level level;
  std::string text;
  std::string file;  // the file that the finding is about, when it is not the page
};

// What the pages of one run share.
struct Context {
  const headless::HostOptions* options;
  const std::set<std::string>* page_names;  // file names of every help patcher checked
  std::set<std::pair<std::string, std::string>> reported;  // reference-file problems shown
};

// Builds the help patcher `file` in a fresh session and returns its findings; the session ends
// before the function returns. Reference-file problems are reported once per `ctx`.
std::vector<Finding> check_page(const std::filesystem::path& file, Context& ctx);

}  // namespace cli::check
