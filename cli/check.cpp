// quorvane check DIR: builds every help patcher under DIR, each in a fresh host session, and
// reports what a help author must fix, page by page.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "headless/docs.h"
#include "host/tev.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using headless::Json;

enum class Level { error, warning };

struct Finding {
  Finding(Level l, std::string t, std::string f = "")
      : level(l), text(std::move(t)), file(std::move(f)) {}
  Level level;
  std::string text;
  std::string file;  // the file that the finding is about, when it is not the page
};

const char* const kMenu = "quorvane_see_menu";
const char* const kTransport = "quorvane_global_transport";
const char* const kVignetteFolder = "R51:/docs/vignettes/core/";

// Pieces of a see-also key that make the class read it as a tutorial (lower-cased match).
const char* const kTutorialMarkers[] = {
    "chapter",         "lumbraappendix", "lumindex",   "lumbrabibliography",
    "lumbrawhat",      "tevindex",       "ulkaudioio", "ulk_compress",
    "ulkdigitalaudio", "ulkhowulkworks", "ulkindex",   "ulkintro",
};

// Rows of the see-also menu that open nothing by design.
const char* const kHeaderRows[] = {"(Objects:)", "(Tutorials:)", "(Vignettes:)", "<separator>"};

std::string lower_ascii(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return r;
}

bool looks_like_tutorial(const std::string& key) {
  std::string l = lower_ascii(key);
  for (const char* m : kTutorialMarkers)
    if (l.find(m) != std::string::npos) return true;
  return false;
}

// Finds a host path or a plain name in the current session, as the class would; a name too
// long for the host's path buffer is not found.
bool locate(const std::string& name) {
  if (name.empty() || name.size() >= MAX_PATH_CHARS) return false;
  char buf[MAX_PATH_CHARS];
  std::memcpy(buf, name.c_str(), name.size() + 1);
  t_pathid path = 0;
  t_fourcc type = 0;
  if (locatefile_extended(buf, &path, &type, nullptr, 0)) return false;
  char full[MAX_PATH_CHARS];
  return path_topathname(path, buf, full) == 0;
}

t_dictionary* refinfo(const std::string& cls) {
  return object_refpage_get_class_info_fromclassname(gensym(cls.c_str()));
}

// The text of a symbol entry; false when the entry is missing or not a symbol.
bool dict_text(t_dictionary* d, const char* key, std::string* out) {
  t_symbol* s = nullptr;
  if (!d || dictionary_getsym(d, gensym(key), &s) || !s) return false;
  *out = s->s_name ? s->s_name : "";
  return true;
}

std::vector<std::string> seealso_keys(t_dictionary* info) {
  std::vector<std::string> keys;
  t_symbol* name = gensym("seealsos");
  t_dictionary* sub = nullptr;
  if (!info || !dictionary_entryisdictionary(info, name) ||
      dictionary_getdictionary(info, name, &sub) || !sub)
    return keys;
  long count = 0;
  t_symbol** list = nullptr;
  if (dictionary_getkeys(sub, &count, &list) || !list) return keys;
  for (long i = 0; i < count; i++)
    if (list[i]) keys.push_back(list[i]->s_name);
  dictionary_freekeys(sub, count, list);
  return keys;
}

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string json_text(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// A console event as a finding. The host's own notice about a box whose class no module
// provides is a limit of the headless host, not of the page, unless it is the quorvane box.
Finding console_finding(const Json& e) {
  std::string text = json_text(e.value("text", Json()));
  std::string source = json_text(e.value("source", Json()));
  bool is_error = json_text(e.value("kind", Json())) == "error";
  const std::string limit = "no module provides the class ";
  if (is_error && starts_with(text, limit)) {
    bool ours = starts_with(text, limit + "quorvane ");
    if (ours) return {Level::error, "the page cannot be built: " + text};
    return {Level::warning, "the headless host cannot make this box: " + text};
  }
  std::string head = is_error ? "console error" : "console post";
  if (!source.empty()) head += " (" + source + ")";
  return {is_error ? Level::error : Level::warning, head + ": " + text};
}

// Everything one page needs to know about the tree it sits in.
struct Context {
  const headless::HostOptions* options;
  const std::set<std::string>* page_names;  // file names of every help patcher checked
  std::set<std::pair<std::string, std::string>> reported;  // reference-file problems shown
};

class PageCheck {
 public:
  PageCheck(const fs::path& file, Context& ctx) : file_(file), ctx_(ctx) {}

  std::vector<Finding> run() {
    headless::Host host(*ctx_.options);
    host_ = &host;
    std::string err;
    if (!host.load_file(file_.string(), &err)) {
      add(Level::error, "cannot load the patcher: " + err);
      return std::move(findings_);
    }
    check_reference_files();
    int quorvanes = count_quorvane_boxes();
    host.loadbang();
    // One full swing of the reference-button pulse, so that clock callbacks run too.
    host.wait(2500);
    take_console(0, host.events().size());
    if (quorvanes == 0) add(Level::warning, "no quorvane box: the page is not built");
    if (quorvanes > 1)
      add(Level::warning, std::to_string(quorvanes) +
                              " quorvane boxes: each build redoes the same boxes; keep one");
    check_reference();
    if (quorvanes > 0) check_menu();
    check_timing();
    host_ = nullptr;
    return std::move(findings_);
  }

 private:
  void add(Level level, std::string text) { findings_.push_back({level, std::move(text)}); }

  // The host may also post the reference-file problems to the console as it reads them;
  // those are reported once, under the reference file, and not again for each page.
  void take_console(size_t from, size_t to) {
    const auto& ev = host_->events();
    for (size_t i = from; i < to && i < ev.size(); i++) {
      if (json_text(ev[i].value("event", Json())) != "console") continue;
      if (ev[i].value("source", Json()).is_null() &&
          reference_lines_.count(json_text(ev[i].value("text", Json()))))
        continue;
      findings_.push_back(console_finding(ev[i]));
    }
  }

  // Reference files that the host could not use, each reported once in a run under its own
  // path. Of two files for one class the host uses the first in search order (the earlier
  // folder tree, then the shorter relative path, then byte order): the other loses no class
  // and is a warning; a file that cannot be read loses its class and is an error.
  void check_reference_files() {
    const std::string tail = "; not used";  // the lead of the finding says so already
    for (auto& problem : headless::docs_problems(host_->docs())) {
      reference_lines_.insert(problem.first + ": " + problem.second);
      reference_lines_.insert(problem.first + ":" + problem.second);
      if (!ctx_.reported.insert(problem).second) continue;
      std::string text = problem.second;
      bool duplicate = starts_with(text, "documents the class ");
      if (duplicate && ends_with(text, tail)) text.resize(text.size() - tail.size());
      findings_.push_back({duplicate ? Level::warning : Level::error,
                           "reference file not used: " + text, problem.first});
    }
  }

  int count_quorvane_boxes() const {
    int n = 0;
    for (t_box* b : host_->boxes()) {
      if (host_->box_class(b) != "newobj") continue;
      std::string text = json_text(host_->attr(b, "text"));
      std::string word = text.substr(0, text.find_first_of(" \t\n"));
      if (word == "quorvane") n++;
    }
    return n;
  }

  // The documented class is the file name less ".tevhelp"; the class builds its header and
  // menu from that class's reference information.
  void check_reference() {
    std::string name = file_.filename().string();
    const std::string ext = ".tevhelp";
    if (name.size() <= ext.size()) return;  // the class's own console error covers it
    objname_ = name.substr(0, name.size() - ext.size());
    t_dictionary* info = refinfo(objname_);
    if (!info) {
      add(Level::error, "no reference information for the class " + in_quotes(objname_));
      return;
    }
    std::string text;
    // Without the class's own name the title and the reference button keep what they had.
    if (!dict_text(info, "r51object", &text) || text.empty())
      add(Level::warning, "the reference information of " + in_quotes(objname_) +
                              " names no class (no \"class\" attribute): the title and the" +
                              " reference button are not filled");
    if (!dict_text(info, "digest", &text) || text.empty())
      add(Level::warning, "the reference information of " + in_quotes(objname_) + " has no digest");
    if (!dict_text(info, "description", &text) || text.empty())
      add(Level::warning,
          "the reference information of " + in_quotes(objname_) + " has no description");
    keys_ = seealso_keys(info);
    if (!dictionary_hasentry(info, gensym("seealsos")))
      add(Level::warning, "the reference information of " + in_quotes(objname_) +
                              " lists no see-also keys: the see-also menu stays empty");
  }

  // Chooses every row of the see-also menu once and watches what the host is asked to open.
  void check_menu() {
    t_box* menu = host_->box(kMenu);
    if (!menu) return;
    std::string cls = host_->box_class(menu);
    if (cls != "umenu") {
      add(Level::warning, "the box " + in_quotes(kMenu) + " is a " + cls +
                              ", not a umenu: the see-also section cannot list anything");
      return;
    }
    Json items = host_->attr(menu, "items");
    if (!items.is_array()) items = Json::array();
    std::set<std::string> documents;          // base names opened as tutorials or vignettes
    std::map<std::string, std::string> help;  // lower-cased class row -> help name opened
    for (size_t i = 0; i < items.size(); i++) {
      std::string row = json_text(items[i]);
      std::string where = "see-also row " + std::to_string(i) + " " + in_quotes(row);
      size_t before = host_->events().size();
      host_->choose(menu, (long)i);
      const auto& ev = host_->events();
      bool opened = false, complained = false;
      for (size_t k = before; k < ev.size(); k++) {
        const Json& e = ev[k];
        std::string kind = json_text(e.value("event", Json()));
        if (kind == "open") {
          opened = true;
          std::string what = json_text(e.value("what", Json()));
          if (what == "help") {
            help[row == "\\-" ? "-" : row] = json_text(e.value("name", Json()));
          } else if (what == "doc") {
            std::string base = fs::path(json_text(e.value("path", Json()))).filename().string();
            for (const char* ext : {".tevtut.xml", ".tevvig.xml"})
              if (ends_with(base, ext)) documents.insert(base.substr(0, base.size() - strlen(ext)));
          }
        } else if (kind == "console") {
          complained = true;
          std::string text = json_text(e.value("text", Json()));
          add(Level::error, where + " cannot be opened: " + text);
          note_unlocated(text);
        }
      }
      if (!opened && !complained && !is_header_row(row))
        add(Level::error, where + " opens nothing: no see-also entry stands behind it");
    }
    for (const auto& key : keys_) {
      if (listed_as_document(key, documents)) continue;
      auto h = help.find(lower_ascii(key));
      check_class_key(key, h == help.end() ? lower_ascii(key) : h->second);
    }
  }

  static bool is_header_row(const std::string& row) {
    for (const char* h : kHeaderRows)
      if (row == h) return true;
    return false;
  }

  // A row that could not open still stands for a document: "could not locate NAME.tevtut.xml".
  void note_unlocated(const std::string& text) {
    const std::string head = "could not locate ";
    if (!starts_with(text, head)) return;
    for (const char* ext : {".tevtut.xml", ".tevvig.xml"})
      if (ends_with(text, ext))
        unlocated_.insert(text.substr(head.size(), text.size() - head.size() - strlen(ext)));
  }

  // Entry names are cut to the entry width, so a long key shows as its first characters.
  bool listed_as_document(const std::string& key, const std::set<std::string>& documents) const {
    if (documents.count(key) || unlocated_.count(key)) return true;
    for (const auto& u : unlocated_)
      if (u.size() == MAX_ENTRY_CHARS - 1 && starts_with(key, u)) return true;
    return false;
  }

  bool documented_class(const std::string& key, const std::string& help_name) const {
    std::string low = lower_ascii(key);
    if (refinfo(key) || refinfo(low)) return true;
    for (const std::string& n : {help_name, low, key}) {
      std::string file = n + ".tevhelp";
      if (ctx_.page_names->count(file) || locate(file)) return true;
    }
    return false;
  }

  // A key that the menu lists as a class: either it was meant as a tutorial or vignette and
  // fell back, or it names a class that should be documented somewhere.
  void check_class_key(const std::string& key, const std::string& help_name) {
    std::string k = in_quotes(key);
    std::string tut = key + ".tevtut.xml", vig = key + ".tevvig.xml";
    const std::string listed = "; it is listed as a class";
    if (looks_like_tutorial(key)) {
      std::string why = locate(tut) ? tut + " gives no title" : tut + " is missing";
      add(Level::warning, "see-also key " + k + " looks like a tutorial, but " + why + listed);
      return;
    }
    if (locate(kVignetteFolder + vig)) {
      std::string why = locate(vig) ? vig + " gives no title" : vig + " is not on the search path";
      add(Level::warning, "see-also key " + k + " looks like a vignette, but " + why + listed);
      return;
    }
    if (documented_class(key, help_name)) return;
    if (locate(tut)) {
      add(Level::warning, "see-also key " + k + " has the tutorial description " + tut +
                              ", but its name has no tutorial marker" + listed);
    } else if (locate(vig)) {
      add(Level::warning, "see-also key " + k + " has the vignette description " + vig +
                              ", but not under " + kVignetteFolder + listed);
    } else {
      add(Level::warning, "see-also class " + k + " is not documented: no reference information" +
                              " and no help patcher " + help_name + ".tevhelp");
    }
  }

  // Timing boxes are only ever touched around an author's global-transport button.
  void check_timing() {
    if (host_->box(kTransport)) return;
    for (const char* v : {"quorvane_itm_title", "quorvane_itm_panel"})
      if (host_->box(v))
        add(Level::warning, "the box " + in_quotes(v) + " has no global-transport button (" +
                                in_quotes(kTransport) + "): no build touches it");
  }

  fs::path file_;
  Context& ctx_;
  headless::Host* host_ = nullptr;
  std::string objname_;
  std::vector<std::string> keys_;
  std::set<std::string> unlocated_;
  std::set<std::string> reference_lines_;  // reference-file problems as console lines
  std::vector<Finding> findings_;
};

// Help patchers below `dir`, in byte order of their paths. A folder that cannot be read is a
// finding of its own; linked folders are not followed, so no loop can arise.
void walk(const fs::path& dir, std::vector<fs::path>* pages, std::vector<Finding>* problems) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::error_code fe;
    if (it->is_symlink(fe) ? false : it->is_directory(fe)) {
      walk(p, pages, problems);
    } else if (ends_with(p.filename().string(), ".tevhelp") && fs::is_regular_file(p, fe)) {
      pages->push_back(p);
    }
  }
  if (ec)
    problems->push_back({Level::error, "cannot read the folder: " + ec.message(), dir.string()});
}

std::vector<fs::path> collect_pages(const fs::path& dir, std::vector<Finding>* problems) {
  std::vector<fs::path> pages;
  walk(dir, &pages, problems);
  std::sort(pages.begin(), pages.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  return pages;
}

// One finding per line; control characters are escaped so that no text can forge a line.
std::string escape_line(const std::string& s) {
  std::string r;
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

class Report {
 public:
  explicit Report(bool json) : json_(json) {}

  void put(const std::string& file, const Finding& f) {
    (f.level == Level::error ? errors_ : warnings_)++;
    if (json_) {
      Json line = {{"file", file}, {"level", level_name(f.level)}, {"text", f.text}};
      std::printf("%s\n", dump(line).c_str());
    } else {
      std::printf("%s: %s: %s\n", escape_line(file).c_str(), level_name(f.level),
                  escape_line(f.text).c_str());
    }
  }

  void summary(size_t pages) {
    if (json_) {
      Json s = {{"pages", pages}, {"errors", errors_}, {"warnings", warnings_}};
      std::printf("%s\n", dump(s).c_str());
    } else {
      std::printf("%zu pages, %zu errors, %zu warnings\n", pages, errors_, warnings_);
    }
    std::fflush(stdout);
  }

  size_t errors() const { return errors_; }

 private:
  // Texts from files may hold bytes that are not UTF-8; they are replaced, never fatal.
  static std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  bool json_;
  size_t errors_ = 0, warnings_ = 0;
};

// A one-line progress bar on a terminal's standard error; silent anywhere else.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), on_(total > 1 && isatty(2)) {}
  ~Progress() { clear(); }

  void show(size_t done) {
    if (!on_) return;
    const int width = 30;
    int filled = (int)(done * width / total_);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################",
                 width - filled, "", done, total_);
    std::fflush(stderr);
    shown_ = true;
  }

  // Erases the bar, so that findings printed to the same terminal start on a clean line.
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  size_t total_;
  bool on_;
  bool shown_ = false;
};

}  // namespace

int cmd_check(int argc, char** argv) {
  CLI::App app{"Builds every help patcher under DIR and reports what a help author must fix.",
               "quorvane check"};
  headless::HostOptions options;
  std::string dir;
  bool json = false;
  app.add_option("DIR", dir, "folder of help patchers (searched recursively)")->required();
  add_host_options(app, options);
  app.add_flag("--json", json, "print findings as JSON lines and a summary object");
  int status = parse(app, argc, argv);
  if (status >= 0) return status;

  // A folder of the search path that is not there would turn every page into a heap of
  // misleading findings; it is bad usage instead.
  std::vector<std::pair<std::string, std::string>> folders = {{"", dir}};
  if (!options.root.empty()) {
    folders.push_back({"--root ", options.root});
  } else if (const char* env = std::getenv("QUORVANE_ROOT"); env && *env) {
    folders.push_back({"QUORVANE_ROOT=", env});
  }
  for (const auto& p : options.paths) folders.push_back({"--path ", p});
  for (const auto& [what, folder] : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      std::fprintf(stderr, "quorvane check: %s%s: not a folder\n", what.c_str(), folder.c_str());
      return 2;
    }
  }
  finish_host_options(options);

  std::vector<Finding> problems;
  std::vector<fs::path> pages = collect_pages(dir, &problems);
  std::set<std::string> names;
  for (const auto& p : pages) names.insert(p.filename().string());
  if (pages.empty())
    std::fprintf(stderr, "quorvane check: %s: no help patcher (*.tevhelp) found\n", dir.c_str());

  Report report(json);
  for (const auto& f : problems) report.put(f.file, f);
  Context ctx{&options, &names, {}};
  Progress progress(pages.size());
  for (size_t i = 0; i < pages.size(); i++) {
    progress.show(i);
    // The session ends inside run(), before the next page starts.
    std::vector<Finding> found = PageCheck(pages[i], ctx).run();
    if (found.empty()) continue;
    progress.clear();
    for (const auto& f : found) report.put(f.file.empty() ? pages[i].string() : f.file, f);
    std::fflush(stdout);
  }
  progress.clear();
  report.summary(pages.size());
  // A report that did not reach its reader must not pass for a clean one.
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "quorvane check: cannot write to standard output\n");
    return 2;
  }
  return report.errors() ? 1 : 0;
}

}  // namespace cli
