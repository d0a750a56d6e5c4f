#include "tool/check/check.h"

#include <cstring>
#include <map>

#include "class/shared/names.h"
#include "class/shared/text.h"
#include "host/api/tev.h"
#include "host/headless/docs.h"
#include "tool/check/content.h"
#include "tool/check/keys.h"
#include "tool/check/sight.h"

namespace cli::check {

namespace {

namespace fs = std::filesystem;
using headless::Json;

using names::kItmButton;
using names::kSeeMenu;
using names::kVignetteFolder;
using names::lower_ascii;

// The extensions of the two kinds of description file.
const char* const kDocumentExtensions[] = {names::kTutorialExtension, names::kVignetteExtension};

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

std::string json_text(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// A console event as a finding. The host's own notice about a box whose class no module
// provides is a limit of the headless host, not of the page, unless it is the quorvane box.
Finding console_finding(const Json& e, const headless::ConsoleNotice& notice) {
  std::string text = json_text(e.value("text", Json()));
  std::string source = json_text(e.value("source", Json()));
  bool is_error = json_text(e.value("kind", Json())) == "error";
  if (notice.kind == headless::Notice::class_missing) {
    if (notice.subject == names::kClassName)
      return {"module-missing", "the page cannot be built: " + text};
    return {"unknown-class", "the headless host cannot make this box: " + text};
  }
  std::string head = is_error ? "console error" : "console post";
  if (!source.empty()) head += " (" + source + ")";
  return {is_error ? "console-error" : "console-post", head + ": " + text};
}

class PageCheck {
 public:
  PageCheck(const fs::path& file, Context& ctx, const std::string* text)
      : file_(file), ctx_(ctx), text_(text) {}

  std::vector<Finding> run() {
    headless::Host host(*ctx_.options);
    host_ = &host;
    std::string err;
    bool loaded_page =
        text_ ? host.load_text(*text_, file_.string(), &err) : host.load_file(file_.string(), &err);
    if (!loaded_page) {
      add("patcher-unusable", "cannot load the patcher: " + err);
      return std::move(findings_);
    }
    check_reference_files();
    std::vector<t_box*> loaded = host.boxes();
    int quorvanes = count_quorvane_boxes();
    host.loadbang();
    // One full swing of the reference-button pulse, so that clock callbacks run too.
    host.wait(2500);
    take_console(0, host.events().size());
    if (quorvanes == 0) add("no-quorvane-box", "no quorvane box: the page is not built");
    if (quorvanes > 1)
      add("several-quorvane-boxes",
          std::to_string(quorvanes) +
              " quorvane boxes: each build redoes the same boxes; keep one");
    check_reference();
    if (!objname_.empty()) check_contents(host, objname_, keys_, ctx_, &findings_);
    if (quorvanes > 0) check_menu();
    check_timing();
    if (quorvanes > 0) check_sights(host, file_, loaded, ctx_, &findings_, text_);
    host_ = nullptr;
    return std::move(findings_);
  }

 private:
  void add(const char* code, std::string text) { findings_.push_back({code, std::move(text)}); }

  // The host may also post the reference-file problems to the console as it reads them;
  // those are reported once, under the reference file, and not again for each page.
  void take_console(size_t from, size_t to) {
    const auto& ev = host_->events();
    for (size_t i = from; i < to && i < ev.size(); i++) {
      if (json_text(ev[i].value("event", Json())) != "console") continue;
      headless::ConsoleNotice notice = host_->notice(i);
      if (notice.kind == headless::Notice::reference_unusable ||
          notice.kind == headless::Notice::reference_duplicate)
        continue;
      findings_.push_back(console_finding(ev[i], notice));
    }
  }

  // Reference files that the host could not use, each reported once in a run under its own
  // path. Of two files for one class the host uses the first in search order (the earlier
  // folder tree, then the shorter relative path, then byte order): the other loses no class
  // and is a warning; a file that cannot be read loses its class and is an error.
  void check_reference_files() {
    for (const headless::RefProblem& problem : headless::docs_problems(host_->docs())) {
      if (!ctx_.reported.insert({problem.file, problem.what()}).second) continue;
      bool duplicate = problem.kind == headless::RefProblem::Kind::duplicate;
      findings_.push_back({duplicate ? "reference-duplicate" : "reference-unusable",
                           "reference file not used: " + problem.what(), problem.file});
    }
  }

  int count_quorvane_boxes() const {
    int n = 0;
    for (t_box* b : host_->boxes()) {
      if (host_->box_class(b) != "newobj") continue;
      std::string text = json_text(host_->attr(b, "text"));
      std::string word = text.substr(0, text.find_first_of(" \t\n"));
      if (word == names::kClassName) n++;
    }
    return n;
  }

  // The documented class is the file name less ".tevhelp"; the class builds its header and
  // menu from that class's reference information.
  void check_reference() {
    std::string name = file_.filename().string();
    const std::string_view ext = names::kHelpExtension;
    if (name.size() <= ext.size()) return;  // the class's own console error covers it
    objname_ = name.substr(0, name.size() - ext.size());
    t_dictionary* info = refinfo(objname_);
    if (!info) {
      add("missing-reference", "no reference information for the class " + in_quotes(objname_));
      return;
    }
    std::string text;
    // Without the class's own name the title and the reference button keep what they had.
    if (!dict_text(info, "r51object", &text) || text.empty())
      add("reference-no-class", "the reference information of " + in_quotes(objname_) +
                                    " names no class (no \"class\" attribute): the title and the" +
                                    " reference button are not filled");
    if (!dict_text(info, "digest", &text) || text.empty())
      add("missing-digest",
          "the reference information of " + in_quotes(objname_) + " has no digest");
    if (!dict_text(info, "description", &text) || text.empty())
      add("missing-description",
          "the reference information of " + in_quotes(objname_) + " has no description");
    keys_ = seealso_keys(info);
    if (!dictionary_hasentry(info, gensym("seealsos")))
      add("no-seealso", "the reference information of " + in_quotes(objname_) +
                            " lists no see-also keys: the see-also menu stays empty");
  }

  // Chooses every row of the see-also menu once and watches what the host is asked to open.
  void check_menu() {
    t_box* menu = host_->box(kSeeMenu);
    if (!menu) return;
    std::string cls = host_->box_class(menu);
    if (cls != "umenu") {
      add("seealso-not-menu", "the box " + in_quotes(kSeeMenu) + " is a " + cls +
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
            help[row == names::kMenuDash ? names::kDash : row] = json_text(e.value("name", Json()));
          } else if (what == "doc") {
            std::string base = fs::path(json_text(e.value("path", Json()))).filename().string();
            for (const char* ext : kDocumentExtensions)
              if (base.ends_with(ext)) documents.insert(base.substr(0, base.size() - strlen(ext)));
          }
        } else if (kind == "console") {
          complained = true;
          std::string text = json_text(e.value("text", Json()));
          add("seealso-unopenable", where + " cannot be opened: " + text);
          note_unlocated(text);
        }
      }
      if (!opened && !complained && !is_header_row(row))
        add("seealso-opens-nothing", where + " opens nothing: no see-also entry stands behind it");
    }
    for (const auto& key : keys_) {
      if (listed_as_document(key, documents)) continue;
      auto h = help.find(lower_ascii(key));
      check_class_key(key, h == help.end() ? lower_ascii(key) : h->second);
    }
    if (!ctx_.rules || may_report(*ctx_.rules, "seealso-not-mutual"))
      for (const auto& key : key_places().not_mutual(keys_))
        add_key("seealso-not-mutual", key,
                "see-also class " + in_quotes(key) + " does not list " + in_quotes(objname_) +
                    " among its own see-also keys");
  }

  KeyPlaces& key_places() {
    if (!key_places_) key_places_ = std::make_unique<KeyPlaces>(host_->docs(), objname_);
    return *key_places_;
  }
  // A finding about a see-also key, placed at its element in the reference file.
  void add_key(const char* code, const std::string& key, std::string text) {
    findings_.push_back(key_places().about(code, key, std::move(text)));
  }

  static bool is_header_row(const std::string& row) {
    for (const char* h : names::kMenuHeaderRows)
      if (row == h) return true;
    return false;
  }

  // A row that could not open still stands for a document: "could not locate NAME.tevtut.xml".
  void note_unlocated(const std::string& text) {
    const std::string head = names::kCouldNotLocate;
    if (!text.starts_with(head)) return;
    for (const char* ext : kDocumentExtensions)
      if (text.ends_with(ext))
        unlocated_.insert(text.substr(head.size(), text.size() - head.size() - strlen(ext)));
  }

  // Entry names are cut to the entry width, so a long key shows as its first characters.
  bool listed_as_document(const std::string& key, const std::set<std::string>& documents) const {
    if (documents.count(key) || unlocated_.count(key)) return true;
    for (const auto& u : unlocated_)
      if (u.size() == MAX_ENTRY_CHARS - 1 && key.starts_with(u)) return true;
    return false;
  }

  bool documented_class(const std::string& key, const std::string& help_name) const {
    std::string low = lower_ascii(key);
    if (refinfo(key) || refinfo(low)) return true;
    for (const std::string& n : {help_name, low, key}) {
      std::string file = n + names::kHelpExtension;
      if (ctx_.page_names->count(file) || locate(file)) return true;
    }
    return false;
  }

  // A key that the menu lists as a class: either it was meant as a tutorial or vignette and
  // fell back, or it names a class that should be documented somewhere.
  void check_class_key(const std::string& key, const std::string& help_name) {
    std::string k = in_quotes(key);
    std::string tut = key + names::kTutorialExtension, vig = key + names::kVignetteExtension;
    const std::string listed = "; it is listed as a class";
    if (names::has_tutorial_marker(key)) {
      std::string why = locate(tut) ? tut + " gives no title" : tut + " is missing";
      add_key("tutorial-missing", key,
              "see-also key " + k + " looks like a tutorial, but " + why + listed);
      return;
    }
    if (locate(kVignetteFolder + vig)) {
      std::string why = locate(vig) ? vig + " gives no title" : vig + " is not on the search path";
      add_key("vignette-missing", key,
              "see-also key " + k + " looks like a vignette, but " + why + listed);
      return;
    }
    if (documented_class(key, help_name)) return;
    if (locate(tut)) {
      add_key("tutorial-unmarked", key,
              "see-also key " + k + " has the tutorial description " + tut +
                  ", but its name has no tutorial marker" + listed);
    } else if (locate(vig)) {
      add_key("vignette-misplaced", key,
              "see-also key " + k + " has the vignette description " + vig + ", but not under " +
                  kVignetteFolder + listed);
    } else {
      add_key("seealso-undocumented", key,
              "see-also class " + k + " is not documented: no reference information" +
                  " and no help patcher " + help_name + names::kHelpExtension);
    }
  }

  // Timing boxes are only ever touched around an author's global-transport button.
  void check_timing() {
    if (host_->box(kItmButton)) return;
    for (const char* v : {names::kItmTitle, names::kItmPanel})
      if (host_->box(v))
        add("timing-orphan", "the box " + in_quotes(v) + " has no global-transport button (" +
                                 in_quotes(kItmButton) + "): no build touches it");
  }

  fs::path file_;
  Context& ctx_;
  const std::string* text_;
  headless::Host* host_ = nullptr;
  std::string objname_;
  std::vector<std::string> keys_;
  std::unique_ptr<KeyPlaces> key_places_;
  std::set<std::string> unlocated_;
  std::vector<Finding> findings_;
};

}  // namespace

std::vector<Finding> check_page(const fs::path& file, Context& ctx, const std::string* text) {
  return PageCheck(file, ctx, text).run();
}

}  // namespace cli::check
