// What the subcommands share: options, the project file, check's rules, the walk of a tree,
// parallel jobs, the progress bar and the running of many pages.
// The face of tool/common/: the other parts include this header only.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/host.h"

// The rules of `quorvane check`: every finding has a rule code, a level and a line that explains
// it (`check --list-rules`), and a user can turn rules off, raise warnings to errors, or turn
// on the rules that are off by default, for the whole run or for the pages of some folders.
// The command-line library is included only where a command line is made or read: its header
// gives every file that includes it objects that are built at every start of the process.
namespace CLI {
class App;
class Option;
}  // namespace CLI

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

// Options and helpers shared by the subcommands.
namespace cli {

struct Project;

// The options every command that opens pages takes: --root, --path, --modules, --config and
// --no-config. The project file fills what the command line leaves out.
struct HostFlags {
  headless::HostOptions host;
  std::string config;  // --config FILE
  bool no_config = false;
};

// --root DIR, --path DIR (repeatable), --modules DIR (repeatable), --config FILE, --no-config.
void add_host_options(CLI::App& app, HostFlags& flags);
// An option that may be given several times, each use taking exactly one value: a word after
// it is never taken as a second value.
CLI::Option* add_repeatable(CLI::App& app, const std::string& name,
                            std::vector<std::string>& values, const std::string& help);
// An option that takes no value: "--flag=VALUE" is a usage error, not a way to set it.
CLI::Option* add_switch(CLI::App& app, const std::string& name, bool& value,
                        const std::string& help);
// The folder of the running executable, links resolved, where the built module lies beside it.
std::string executable_dir();
// Completes the host options after parsing: the project file (unless --no-config; looked up
// from the folder `start`, or the current one when empty) for what the command line did not
// give, $QUORVANE_ROOT for the root, the module folders of the executable (beside it, then the
// installed module folder relative to it). Then refuses a
// --root, --path or --modules that names no folder and a missing module. false after printing
// one line "quorvane COMMAND: what"; `project` (when given) receives the project file read.
bool finish_host_options(const CLI::App& app, HostFlags& flags, const std::string& start,
                         Project* project = nullptr);
// Parses argv with CLI11; returns -1 to go on, else the exit status (0 for --help, 2 for bad
// usage, with one line "NAME: what is wrong (see NAME --help)" on standard error).
int parse(CLI::App& app, int argc, char** argv);
// Prints "NAME: what (see NAME --help)" on standard error and gives the exit status 2.
int usage_error(const CLI::App& app, const std::string& what);
// Prints "NAME: what" on standard error and gives 2: input or output that cannot be used.
int fail(const CLI::App& app, const std::string& what);

// The options of the rules, as every command that reports findings takes them: --ignore,
// --error, --enable (each repeatable, a rule code each) and --warnings-as-errors.
struct RuleFlags {
  check::RuleChoice choice;
  bool raise = false;  // --warnings-as-errors
};
void add_rule_options(CLI::App& app, RuleFlags& flags);
// The settings of a run: the project file's [check] table, with what the command line says
// over all of it. false after printing "NAME: no rule has the code CODE (see quorvane check
// --list-rules)" when a code of either names no rule.
bool finish_rule_options(const CLI::App& app, RuleFlags& flags, const Project& project,
                         check::RuleSettings* settings);

// A console event of a session as a line for standard error: "SOURCE: error: TEXT" ("SOURCE: "
// left out without a source, "error: " for a post), the further lines of a text indented, and
// a newline at the end.
std::string console_line(const headless::Json& event);
// Prints console_line(event) on standard error.
void print_console_line(const headless::Json& event);
// What a help author sees of a finished session of `page`: its console lines as
// console_line gives them, except the host's notice of a box whose class no module provides.
// Such a box is expected when the class is documented (a help page shows its own class), and
// then nothing is said; a class neither loadable nor documented gets one warning line naming
// the page. A help page built without reference information for its class gets one warning
// line naming the class and the folders searched.
std::string page_report(headless::Host& host, const std::string& page);

// A text of the input as a terminal line shows it, the one escaping of every text that reaches
// the terminal: every control character (C0 and DEL as \xNN or \n and \t; C1 as \u0080 to
// \u009f), the line and paragraph separators and the marks that reorder text (\u2028,
// \u202e, ...), each byte that is no UTF-8 character (\x9b) and the backslash (\\) are written
// as escapes, so that no text can break the line, forge another or reach the terminal as a
// control sequence.
std::string shown(std::string_view text);

// Reads the regular file `path` whole, at most `limit` bytes, opened without blocking so that a
// FIFO or a device cannot hang the command. false and *err ("PATH: what is wrong") when it
// cannot; `too_large` says so for a file over the limit ("the script is too large ...").
bool read_input_file(const std::string& path, size_t limit, const std::string& too_large,
                     std::string* text, std::string* err);

// Writes `text` to standard output; false and *err when it cannot be written.
bool write_stdout(const std::string& text, std::string* err);

}  // namespace cli

// The project file `quorvane.toml`: where a documentation tree keeps the options that every
// command of it would otherwise need (--root, --path, --modules) and the settings of `check`.
namespace cli {

// The name looked up from a folder upward.
inline constexpr const char* kProjectFileName = "quorvane.toml";

// The [check] table becomes check's rule settings (cli/rules.h), its globs relative to the
// project file's folder:
//
//   [check]
//   ignore = ["CODE", ...]          # findings of these rules are not reported
//   error = ["CODE", ...]           # findings of these rules are errors
//   enable = ["CODE", ...]          # rules that are off by default are reported
//   warnings-as-errors = true       # every warning is an error
//
//   [check.folders."GLOB"]          # for the pages GLOB covers; the same keys, each optional
//   ignore = [...]

// The [site] table: what `site` and `serve` show of the site as a whole, and the other sites
// its pages may link to:
//
//   [site]
//   title = "TEXT"                  # the site's title, in every page's bar
//   base-url = "https://..."        # where it is published: canonical links, OUT/sitemap.xml
//   description = "TEXT"            # every page's meta description
//
//   [[site.external]]               # another site: its inventory and where it is published
//   inventory = "../core-site/inventory.json"
//   url = "https://docs.example.org/core/"
struct SiteSettings {
  std::string title;        // empty when not given
  std::string base_url;     // an http or https address ending in "/"; empty when not given
  std::string description;  // empty when not given
  struct External {
    std::string inventory;  // the inventory file, relative to the project file's folder
    std::string url;        // an http or https address ending in "/"
    std::string place;      // "FILE:LINE:COL" of its inventory key, for messages
  };
  std::vector<External> external;
};

// Whether `url` is an absolute http or https address with a host and nothing a link's
// attribute or a sitemap could take for its end (white space, quotes, angle brackets, control
// bytes).
bool web_address(const std::string& url);

struct Project {
  std::string file;    // the project file's path; empty when there is none
  std::string folder;  // its folder, which the globs of [check.folders] are relative to
  // Folders as absolute or relative to the current folder: the file's own are relative to it.
  std::string root;                  // empty when the file gives none
  std::vector<std::string> paths;    // "path"
  std::vector<std::string> modules;  // "modules"
  check::RuleSettings check;         // `base` is `folder`
  SiteSettings site;
};

// The project file that applies to `start` (a folder): `start/quorvane.toml`, else the same
// in each folder above it, up to the file system's root or the first folder that others may
// write (its own file included). Empty when there is none, and when the file found or its
// folder belongs to another user or may be written by others (headless::why_untrusted): then
// *refused (when given) is the line that says so, "FILE: warning: not used: why".
std::string find_project_file(const std::string& start, std::string* refused = nullptr);

// Reads a project file. false and *err "FILE:LINE:COL: what is wrong" (or "FILE: what") when
// it cannot be read or is not a valid project file: TOML syntax, a key this version does not
// know, or a value of the wrong type.
bool read_project(const std::string& file, Project* project, std::string* err);

}  // namespace cli

// Whole documentation trees: the files a command works on, found below the folders it is given.
namespace cli {

struct TreeProblem {
  std::string path;  // the folder that could not be read
  std::string what;  // why
};

// The files whose names end in `suffix` below `folder`, recursively, in byte order of their
// paths (each path begins with `folder`). Linked folders are not followed, so no loop can
// arise; only regular files (and links to them) are taken. A folder that cannot be read is
// added to `problems` and skipped.
std::vector<std::string> files_below(const std::string& folder, const std::string& suffix,
                                     std::vector<TreeProblem>* problems);

// The files of the command line: each input that is a folder gives files_below(input), each
// other input is taken as it is (reading it says what is wrong with it), in the order given.
std::vector<std::string> collect_inputs(const std::vector<std::string>& inputs,
                                        const std::string& suffix,
                                        std::vector<TreeProblem>* problems);

// Whether any input is a folder.
bool any_folder(const std::vector<std::string>& inputs);

// The folder that a command given `input` works in: the input itself when it is a folder,
// else its folder ("." for a plain name). The project file is looked up from there.
std::string working_folder(const std::string& input);

}  // namespace cli

// Running many independent jobs (pages) in parallel worker processes. A host session is
// process-wide (one current host), so pages run side by side in processes, not threads.
namespace cli {

// What one job hands back to the process that started it.
struct JobResult {
  int status = 0;    // 0 done; anything else a failure, as the job defines it
  std::string text;  // whatever the caller wants back (lines to print, serialised findings)
};

// The processors this process may run on (at least 1): the default of -j.
int available_cores();

// Runs job(i) for every i < count and hands each result to done(i, result), in the order of
// i, in this process, as soon as it and every earlier one are in. With workers > 1 (and more
// than one job) the jobs run in up to `workers` processes forked from this one, each taking
// the next run of jobs when it finishes one, so they see this process as it was at the start;
// a worker that dies is replaced and its job gets status -1 and a text saying how it ended
// (no newline); the other unanswered jobs of its run run again (so a job may run twice when it
// shared a run with one that ended its worker).
// Otherwise they run here, one after the other. Standard output and error are flushed before
// the workers start; a job that writes to them directly is not kept in order.
//
// Each worker is given runs of consecutive jobs, shorter as fewer are left; with
// `starts_group`, a run ends where a group begins (a folder of pages, whose documentation a
// worker then reads once) when one begins near its end.
//
// With `idle`, this process does work of its own while the workers run: it calls idle() when
// no result is waiting, each call one short step (results wait meanwhile), until it returns
// false (nothing left). It is never called when the jobs run here; the caller does what is
// left after run_jobs returns (`while (idle()) {}`). A step must leave no host session open,
// since a worker that dies is replaced by a fork of this process.
//
// With `cancel`, it returns soon after *cancel becomes true (within a job when they run here,
// within a few tens of milliseconds otherwise), the jobs not yet delivered left undone: the
// caller looks at *cancel again. Workers that are still there when it returns, or when `done`
// throws, are killed.
void run_jobs(size_t count, int workers, const std::function<JobResult(size_t)>& job,
              const std::function<void(size_t, JobResult&)>& done,
              const std::function<bool(size_t)>& starts_group = nullptr,
              const std::function<bool()>& idle = nullptr,
              const std::atomic<bool>* cancel = nullptr);

}  // namespace cli

// A one-line progress bar on a terminal's standard error, for commands that work on many pages.
namespace cli {

class Progress {
 public:
  // Shown only for more than one page, on a terminal, and unless `quiet`.
  explicit Progress(size_t total, bool quiet = false);
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` pages of the total are finished.
  void show(size_t done);
  // Erases the bar, so that lines printed to the same terminal start on a clean line.
  void clear();

 private:
  size_t total_;
  bool on_;
  bool shown_ = false;
};

}  // namespace cli

// What `build` and `render` share: one page, or many pages and folders of pages, each built in
// a fresh session, in parallel, with the outputs named after the pages.
namespace cli {

struct PagesOptions {
  std::vector<std::string> inputs;  // PATCHER or DIR, one or more
  std::string output;               // -o, --output: a file or "-" for one page, a folder for many
  bool in_place = false;            // --in-place: each page written over itself
  std::string jobs;                 // -j, --jobs N (default: the cores)
  bool quiet = false;               // -q, --quiet: only what failed is printed
};

// The options above (--in-place only when `in_place`) and the PATCHER arguments.
void add_pages_options(CLI::App& app, PagesOptions& options, bool in_place);

// What a command does with one page: builds `input` in a fresh session of `host`, writes the
// result to `output` ("-": standard output), and returns status 0 or 2 and the lines for
// standard error (page_report's, then the message of a failure).
using PageJob = std::function<JobResult(const headless::HostOptions& host, const std::string& input,
                                        const std::string& output)>;

// Finishes the host options (finish_host_options, the project file looked up from the first
// input's folder), then runs `job` for every page of the inputs. One patcher: its output is -o,
// the patcher itself with --in-place, else standard output when `stdout_default`. Several
// patchers, or a folder: every *.tevhelp below each folder, written to -o DIR as NAME plus
// `extension` or over themselves with --in-place. Each page's lines are printed on standard
// error in the order of the pages; a page that fails is named and the others are still
// written. Gives the exit status: 0, or 2 when any page failed or the usage was bad.
int run_pages(const CLI::App& app, PagesOptions& options, HostFlags& flags,
              const std::string& extension, bool stdout_default, const PageJob& job);

}  // namespace cli
