/*
 * Decides which check rules are reported, for which files and at what level, and ties that to the
 * command line. One table holds the rules with their defaults, and lookups by code go through it.
 * The choices come in three layers, for all files, for folder globs and from the options, applied
 * in that order so that a later layer can turn a rule on or off again. level_for answers for one
 * file, may_report for no file in particular. add_rule_options registers the options;
 * finish_rule_options reads what the parse left in them, so it has to run after it.
 */
#include <CLI/CLI.hpp>

#include "tool/common/common.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>

namespace cli::check {

namespace fs = std::filesystem;

const char* level_name(Level level) { return level == Level::error ? "error" : "warning"; }

const std::vector<Rule>& rules() {
  using L = Level;
  // Built on the first call and kept until the program ends, so the pointers find_rule hands out
  // stay valid. An entry gives the code, the default level, whether the rule is on by default, and
  // its text. seealso-not-mutual is the only rule that starts off: it is reported only once some
  // choice enables it or makes it an error.
  static const std::vector<Rule> kRules = {
      {"patcher-unusable", L::error, true, "the help patcher cannot be loaded"},
      {"folder-unreadable", L::error, true, "a folder under the checked folder cannot be read"},
      {"patcher-duplicate", L::error, true,
       "site: a second help patcher of one name; the first in the tree has the page"},
      {"document-unusable", L::error, true,
       "site: a tutorial or vignette description file cannot be read or is not XML"},
      {"link-nowhere", L::error, true,
       "site: a button or menu row leads to no page of the site nor of a linked site"},
      {"module-missing", L::error, true,
       "no module provides the quorvane class, so the page cannot be built"},
      {"unknown-class", L::warning, true,
       "the headless host has no module for a box's class; the box is kept as it is"},
      {"console-error", L::error, true, "the build printed an error to the console"},
      {"console-post", L::warning, true, "the build posted a message to the console"},
      {"no-quorvane-box", L::warning, true, "the page has no quorvane box, so nothing builds it"},
      {"several-quorvane-boxes", L::warning, true,
       "the page has more than one quorvane box; each build redoes the same boxes"},
      {"reference-unusable", L::error, true,
       "a reference file cannot be used (not XML, wrong root, no class)"},
      {"reference-duplicate", L::warning, true,
       "a second reference file documents a class already documented; the first is used"},
      {"missing-reference", L::error, true, "no reference information documents the page's class"},
      {"reference-no-class", L::warning, true,
       "the reference information names no class: title and reference button stay unfilled"},
      {"missing-digest", L::warning, true, "the reference information has no digest"},
      {"missing-description", L::warning, true, "the reference information has no description"},
      {"no-seealso", L::warning, true,
       "the reference information lists no see-also keys: the menu stays empty"},
      {"seealso-not-menu", L::warning, true, "the see-also menu box is not a umenu"},
      {"seealso-unopenable", L::error, true, "choosing a see-also row fails to open its document"},
      {"seealso-opens-nothing", L::error, true, "a see-also row has no entry behind it"},
      {"tutorial-missing", L::warning, true,
       "a key that reads as a tutorial has no usable tutorial description"},
      {"vignette-missing", L::warning, true,
       "a key with a vignette in the vignette folder finds no vignette description"},
      {"tutorial-unmarked", L::warning, true,
       "a key has a tutorial description but no tutorial marker, so it is listed as a class"},
      {"vignette-misplaced", L::warning, true,
       "a key has a vignette description outside the vignette folder, so it is a class"},
      {"seealso-undocumented", L::warning, true,
       "a see-also class has neither reference information nor a help patcher"},
      {"seealso-not-mutual", L::warning, false,
       "a see-also class's reference information does not list the page's class in turn"},
      {"timing-orphan", L::warning, true,
       "timing boxes remain on a page without a global-transport button"},
      {"layout-spill", L::warning, true, "text runs out of its box onto another box"},
      {"layout-overlap", L::warning, true,
       "a section of the page (header, see-also, timing) lies over an author's box"},
      {"layout-outside", L::warning, true,
       "a box lies wholly or partly outside the window at its saved size"},
      {"layout-cut", L::warning, true, "an author's text is wider than its box and is cut off"},
      {"low-contrast", L::warning, true,
       "an author's text has a contrast below 4.5:1 with what lies behind it"},
      {"picture-unusable", L::warning, true,
       "the palette picture is not a usable SVG (not XML, no <svg> root, no size)"},
      {"picture-too-large", L::warning, true,
       "the palette picture is far larger than its box needs"},
      {"content-unknown", L::warning, true,
       "a reference or description file holds an element or attribute the format does not know"},
      {"content-missing-attribute", L::error, true,
       "a section's item, link, picture or patcher lacks what it needs (a name, a file)"},
      {"content-bad-value", L::warning, true,
       "an attribute of a section's item has a value it cannot take"},
      {"content-duplicate", L::error, true,
       "an argument, inlet, outlet, message or attribute is given twice"},
      {"content-link-nowhere", L::warning, true,
       "a link of a reference or description file names no documented class or document"},
      {"content-file-missing", L::error, true,
       "a picture or patcher of a reference or description file is not on the search path"},
      {"placeholder-text", L::warning, true,
       "a text that quorvane new wrote as a placeholder has not been replaced"},
  };
  return kRules;
}

// Null means that no rule has this code; unknown_codes and may_report both build on that. The
// match is exact, case included.
const Rule* find_rule(std::string_view code) {
  for (const Rule& r : rules())
    if (code == r.code) return &r;
  return nullptr;
}

namespace {

bool has(const std::vector<std::string>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Whether `glob` matches the relative path `rel` or one of the folders it lies in.
bool glob_covers(const std::string& glob, const std::string& rel) {
  if (fnmatch(glob.c_str(), rel.c_str(), 0) == 0) return true;
  // Tries the path cut at each slash. The glob docs does not match docs/ref/a.xml as a whole, but
  // it matches the part before the first slash, so a bare folder name covers everything below it.
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
    if (fnmatch(glob.c_str(), rel.substr(0, slash).c_str(), 0) == 0) return true;
  return false;
}

// Once both paths are absolute this works on their text alone: "." and ".." are folded, links are
// not resolved. Base /p and file /p/docs/../ref/a.xml give ref/a.xml. An empty base stands for the
// current folder, and a file with no relative form comes back as its absolute path.
std::string relative_to(const std::string& base, const std::string& file) {
  std::error_code ec;
  fs::path b = fs::absolute(base.empty() ? "." : base, ec).lexically_normal();
  fs::path f = fs::absolute(file, ec).lexically_normal();
  std::string rel = f.lexically_relative(b).generic_string();
  return rel.empty() ? f.generic_string() : rel;
}

// Applies one choice to what is decided so far.
void apply(const RuleChoice& c, std::string_view code, bool* on, bool* error, bool* raise) {
  // The order settles a code that one choice lists more than once: ignore is tested last and wins.
  // Listing a code under error also turns the rule on. Nothing here sets *error back to false, so
  // a later choice can silence a rule that an earlier one made an error, but cannot turn it back
  // into a warning.
  if (has(c.enable, code)) *on = true;
  if (has(c.error, code)) *on = *error = true;
  if (has(c.ignore, code)) *on = false;
  // An unset value keeps what earlier choices decided, while an explicit false takes back their
  // true.
  if (c.warnings_as_errors) *raise = *c.warnings_as_errors;
}

}  // namespace

// Lists each unknown code once, in the order met, whichever layer or list holds it.
std::vector<std::string> unknown_codes(const RuleSettings& settings) {
  std::vector<std::string> unknown;
  auto note = [&](const RuleChoice& c) {
    for (const auto* list : {&c.ignore, &c.error, &c.enable})
      for (const auto& code : *list)
        if (!find_rule(code) && !has(unknown, code)) unknown.push_back(code);
  };
  note(settings.all);
  for (const auto& f : settings.folders) note(f.choice);
  note(settings.given);
  return unknown;
}

// Empty when the rule is off for this file. Take seealso-not-mutual, which starts off as a
// warning: a folder choice that enables it makes it a warning for the files it covers,
// --warnings-as-errors lifts that to an error, and --ignore gives nullopt whatever came before.
std::optional<Level> level_for(const RuleSettings& settings, const Rule& rule,
                               const std::string& file) {
  bool on = rule.on_by_default, error = rule.level == Level::error, raise = false;
  apply(settings.all, rule.code, &on, &error, &raise);
  if (!settings.folders.empty()) {
    std::string rel = relative_to(settings.base, file);
    // Each folder choice that covers the file is applied, in the order of the settings, so where
    // two of them disagree on ignoring or enabling the later one decides.
    for (const auto& f : settings.folders)
      if (glob_covers(f.glob, rel)) apply(f.choice, rule.code, &on, &error, &raise);
  }
  apply(settings.given, rule.code, &on, &error, &raise);
  if (!on) return std::nullopt;
  // raise only lifts the level of a rule that is already on; it never turns one on.
  return error || raise ? Level::error : Level::warning;
}

bool may_report(const RuleSettings& settings, std::string_view code) {
  const Rule* rule = find_rule(code);
  if (!rule) return false;
  // error and raise exist only because apply writes to them; the answer rests on the on state.
  bool on = rule->on_by_default, error = false, raise = false;
  apply(settings.all, code, &on, &error, &raise);
  bool folders_on = false;
  // A folder's ignore is left out on purpose of the question: it silences only the files its glob
  // covers, and the rule may still be reported for others.
  for (const auto& f : settings.folders)
    folders_on = folders_on || has(f.choice.enable, code) || has(f.choice.error, code);
  apply(settings.given, code, &on, &error, &raise);
  // The command line's --ignore is the last word; otherwise a folder may turn a rule on.
  return on || (folders_on && !has(settings.given.ignore, code));
}

}  // namespace cli::check

namespace cli {

void add_rule_options(CLI::App& app, RuleFlags& flags) {
  add_repeatable(app, "--ignore", flags.choice.ignore, "report nothing of the rule CODE")
      ->type_name("CODE");
  add_repeatable(app, "--error", flags.choice.error, "report the rule CODE as errors")
      ->type_name("CODE");
  add_repeatable(app, "--enable", flags.choice.enable,
                 "report the rule CODE that is off by default")
      ->type_name("CODE");
  add_switch(app, "--warnings-as-errors", flags.raise, "report every warning as an error");
}

bool finish_rule_options(const CLI::App& app, RuleFlags& flags, const Project& project,
                         check::RuleSettings* settings) {
  *settings = project.check;
  // Has to come before the check for unknown codes, so that codes given as options are checked
  // along with the project's.
  settings->given = flags.choice;
  // Set only when the switch was given. Otherwise the value stays as it was in the flags, and an
  // unset one leaves the project's own choice in force.
  if (flags.raise) settings->given.warnings_as_errors = true;
  // Only the first unknown code is reported. *settings is already filled by then, so a caller must
  // go by the result and not by the settings.
  for (const auto& code : check::unknown_codes(*settings)) {
    fail(app, "no rule has the code " + code + " (see quorvane check --list-rules)");
    return false;
  }
  return true;
}

}  // namespace cli
