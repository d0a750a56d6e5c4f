// The rules of `quorvane check`: every finding has a rule code, a level and a line that explains
// it (`check --list-rules`), and a user can turn rules off, raise warnings to errors, or turn
// on the rules that are off by default, for the whole run or for the pages of some folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli::check {

enum class Level { error, warning };
const char* level_name(Level level);

struct Rule {
  const char* code;
  Level level;              // the level of its findings unless the settings change it
  bool on_by_default;       // false: reported only when turned on
  const char* explanation;  // one line
};

// Every rule, in the order `--list-rules` shows them.
const std::vector<Rule>& rules();
// The rule of `code`; null when there is none.
const Rule* find_rule(std::string_view code);

// How rules are steered: from the project file's [check] table and the command line.
struct RuleChoice {
  std::vector<std::string> ignore;  // codes not reported
  std::vector<std::string> error;   // codes reported as errors (turned on when off by default)
  std::vector<std::string> enable;  // codes off by default that are reported
  std::optional<bool> warnings_as_errors;
};

struct RuleSettings {
  RuleChoice all;  // for every file
  // For the files a glob matches (fnmatch, "*" also crossing "/"; a glob that matches a folder
  // covers everything below it), relative to `base`. Later entries win over earlier ones and
  // over `all`; each names only what it changes.
  struct Folder {
    std::string glob;
    RuleChoice choice;
  };
  std::vector<Folder> folders;
  std::string base;  // the folder globs are relative to; empty: the current folder
  // What the command line says: it wins over `all` and every folder.
  RuleChoice given;
};

// The codes of the settings that name no rule, each once, in the order given.
std::vector<std::string> unknown_codes(const RuleSettings& settings);

// What becomes of a finding of `rule` about `file`: its level, or nothing when it is not
// reported.
std::optional<Level> level_for(const RuleSettings& settings, const Rule& rule,
                               const std::string& file);

// Whether any file could get a finding of `code` (so that its work may be skipped otherwise).
bool may_report(const RuleSettings& settings, std::string_view code);

}  // namespace cli::check
