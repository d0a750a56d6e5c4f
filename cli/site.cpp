// The site made in memory: every help page played in the headless host, its links taken from
// what the host was asked to open, and the reference, document, patcher and index pages.
#include "cli/site.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/site_html.h"
#include "cli/site_index.h"
#include "cli/site_jobs.h"
#include "cli/site_names.h"
#include "cli/site_play.h"
#include "headless/docs.h"
#include "shared/names.h"

namespace cli::site {

namespace {

namespace fs = std::filesystem;

const std::string kHelp = names::kHelpExtension;
const std::string kTutorial = names::kTutorialExtension;
const std::string kVignette = names::kVignetteExtension;

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// Files below `dir` whose names end in one of `endings`, in byte order of their paths; linked
// folders are not followed. (The site's own walk, until the command has one for every tree.)
void walk(const fs::path& dir, const std::vector<std::string>& endings,
          std::vector<std::string>* out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    const fs::path& p = it->path();
    if (!it->is_symlink(fe) && it->is_directory(fe)) {
      walk(p, endings, out);
      continue;
    }
    std::string name = p.filename().string();
    for (const auto& e : endings)
      if (ends_with(name, e) && name.size() > e.size() && fs::is_regular_file(p, fe)) {
        out->push_back(p.string());
        break;
      }
  }
}

std::vector<std::string> files_below(const std::vector<std::string>& dirs,
                                     const std::vector<std::string>& endings) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& d : dirs) {
    if (d.empty()) continue;
    std::vector<std::string> found;
    walk(d, endings, &found);
    std::sort(found.begin(), found.end());
    for (auto& f : found) {
      std::error_code ec;
      std::string real = fs::weakly_canonical(f, ec).string();
      if (seen.insert(ec ? f : real).second) out.push_back(f);
    }
  }
  return out;
}

std::string canonical(const std::string& p) {
  std::error_code ec;
  std::string c = fs::weakly_canonical(p, ec).string();
  return ec ? fs::path(p).lexically_normal().string() : c;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string stem_of(const std::string& file, const std::string& ext) {
  std::string name = fs::path(file).filename().string();
  return ends_with(name, ext) ? name.substr(0, name.size() - ext.size()) : name;
}

// Gives every name of one kind of page its address, distinct from the others of its kind: a
// name whose preferred stem is taken gets its own encoded name, then a number.
class Addresses {
 public:
  explicit Addresses(std::string folder) : folder_(std::move(folder)) {}
  std::string add(const std::string& key, const std::string& preferred) {
    auto it = by_key_.find(key);
    if (it != by_key_.end()) return it->second;
    std::string stem = encode_name(preferred);
    if (taken_.count(stem)) stem = encode_name(key);
    for (int n = 2; taken_.count(stem); n++) stem = encode_name(key) + "%-" + std::to_string(n);
    taken_.insert(stem);
    return by_key_[key] = folder_ + "/" + stem + ".html";
  }
  std::string find(const std::string& key) const {
    auto it = by_key_.find(key);
    return it == by_key_.end() ? std::string() : it->second;
  }

 private:
  std::string folder_;
  std::map<std::string, std::string> by_key_;
  std::set<std::string> taken_;
};

// A reference page, help page or document page as a relative address from a page one folder
// down.
std::string from_page(const std::string& address) { return href("../" + address); }

// A synthetic help page for a documented class that has none of its own: played only to learn
// the colours and the picture that the class gives its family's pages.
std::string bare_page() {
  return R"({"patcher":{"rect":[0,0,640,480],"boxes":[{"box":{"tevclass":"newobj",)"
         R"("text":"quorvane","patching_rect":[20,120,80,22]}}],"lines":[]}})";
}

struct Maker {
  const Options& opt;
  Site site;
  Addresses help, ref, doc, patcher;
  std::map<std::string, std::string> help_class;  // help name -> class documented by a ref file
  std::map<std::string, std::string> doc_titles;  // canonical path -> title

  // The address (from a page one folder down) of what one open event names; empty and *why
  // when the site has no page for it.
  std::string target(const Json& open, std::string* why) {
    std::string what = text_of(open["what"]);
    std::string name = text_of(open.value("name", Json()));
    std::string a;
    if (what == "refpage") {
      a = ref.find(name);
      if (a.empty()) *why = "no reference page for the class \"" + name + "\"";
    } else if (what == "help") {
      a = help.find(name);
      // A class with no help page of its own still has its reference page.
      if (a.empty() && help_class.count(name)) a = ref.find(help_class[name]);
      if (a.empty()) *why = "no help page " + name + kHelp + " and no reference page";
    } else if (what == "doc") {
      std::string path = text_of(open.value("path", Json()));
      a = doc.find(canonical(path));
      if (a.empty()) *why = "no page for the document " + path;
    } else if (what == "patcher") {
      a = patcher.find(name);
      if (a.empty()) *why = "no page for the patcher " + name;
    } else {
      *why = "the host was asked to open " + what;
    }
    return a.empty() ? a : from_page(a);
  }

  // Gives each button and row of a played page its link, or why it leads nowhere.
  void link(Json& played, bool findings) {
    std::string file = text_of(played["file"]);
    auto resolve = [&](Json& part, const std::string& what, bool row) {
      const Json& opens = part["opens"];
      std::string why;
      if (!opens.empty()) {
        std::string a = target(opens[0], &why);
        if (!a.empty()) {
          part["href"] = a;
          return;
        }
      } else if (!part["console"].empty()) {
        why = text_of(part["console"][0]);
      } else if (row) {
        return;  // a header row or the separator: opens nothing by design
      } else {
        why = "the host was asked to open nothing";
      }
      part["broken"] = why;
      if (findings) site.broken.push_back({file, what + " leads nowhere: " + why});
    };
    for (Json& b : played["buttons"])
      resolve(b, "the button \"" + text_of(b["label"]) + "\"", false);
    if (played.contains("menu")) {
      Json& rows = played["menu"]["rows"];
      for (size_t i = 0; i < rows.size(); i++)
        resolve(rows[i],
                "see-also row " + std::to_string(i) + " \"" + text_of(rows[i]["text"]) + "\"",
                true);
    }
  }

  std::vector<Json> play_all(const std::vector<std::string>& paths,
                             const std::vector<const std::string*>& texts) {
    // A bare page (given as text) is played for its header alone.
    auto play = [&](size_t i) { return play_page(opt.host, paths[i], texts[i], !texts[i]); };
    std::vector<Json> played;
    if (opt.jobs <= 1 || paths.size() <= 1) {
      for (size_t i = 0; i < paths.size(); i++) played.push_back(play(i));
      return played;
    }
    std::vector<std::string> out = run_jobs(
        paths.size(), opt.jobs, [&](size_t i) { return play(i).dump(); },
        [&](size_t i) {
          return Json{{"file", paths[i]},
                      {"name", fs::path(paths[i]).filename().string()},
                      {"error", "the page's build ended the process that built it"}}
              .dump();
        });
    for (auto& s : out) played.push_back(Json::parse(s));
    return played;
  }

  void run();
};

void Maker::run() {
  // What the documentation holds: the classes of the reference files, the description files,
  // the help patchers.
  headless::HostOptions tree = opt.host;
  std::string docs_real = canonical(opt.docs);
  if (tree.root.empty() || canonical(tree.root) != docs_real) tree.paths.push_back(opt.docs);
  std::vector<headless::DocsClass> classes;
  {
    headless::Host host(tree);
    classes = headless::docs_classes(host.docs());
  }
  std::set<std::string> documented;
  for (const auto& c : classes) documented.insert(c.cls);
  for (const auto& c : classes) {
    // The help name where there is one, unless a class of that very name is documented too.
    std::string h = help_name(c.cls);
    ref.add(c.cls, documented.count(h) && h != c.cls ? c.cls : h);
    help_class.emplace(h, c.cls);
    site.shared_inputs.push_back(c.path);
  }

  std::vector<std::string> searched = {opt.docs};
  for (const auto& p : opt.host.paths) searched.push_back(p);
  if (!opt.host.root.empty()) searched.push_back(opt.host.root);
  std::vector<std::string> docs = files_below(searched, {kTutorial, kVignette});

  std::vector<std::string> pages;
  walk(opt.docs, {kHelp}, &pages);
  std::sort(pages.begin(), pages.end());

  // Every help patcher, then a bare page for each documented class without one.
  std::vector<std::string> paths;
  std::vector<const std::string*> texts;
  std::set<std::string> stems;
  for (const auto& p : pages) {
    std::string stem = stem_of(p, kHelp);
    if (!stems.insert(stem).second) {
      site.failed.push_back({p, "another help patcher named " + stem + kHelp + " comes first"});
      continue;
    }
    paths.push_back(p);
    texts.push_back(nullptr);
  }
  const std::string bare = bare_page();
  std::vector<std::string> bare_classes;
  for (const auto& c : classes) {
    if (stems.count(help_name(c.cls)) || stems.count(c.cls)) continue;
    if (c.cls.find('/') != std::string::npos || c.cls.size() > 200) continue;
    paths.push_back((fs::path(opt.docs) / (c.cls + kHelp)).string());
    texts.push_back(&bare);
    bare_classes.push_back(c.cls);
  }
  std::vector<Json> played = play_all(paths, texts);
  size_t help_count = paths.size() - bare_classes.size();

  for (size_t i = 0; i < help_count; i++) {
    if (played[i].contains("error"))
      site.failed.push_back({paths[i], text_of(played[i]["error"])});
    else
      help.add(stem_of(paths[i], kHelp), stem_of(paths[i], kHelp));
  }
  for (const auto& d : docs) {
    std::string ext = ends_with(d, kTutorial) ? kTutorial : kVignette;
    doc.add(canonical(d), stem_of(d, ext));
  }

  // The patchers that pages opened, drawn as pages are.
  std::map<std::string, std::string> opened;
  for (const Json& p : played) {
    if (!p.contains("patchers")) continue;
    for (auto it = p["patchers"].begin(); it != p["patchers"].end(); ++it)
      opened.emplace(it.key(), text_of(it.value()));
  }
  std::vector<std::string> ppaths, pnames;
  for (auto& [name, path] : opened) {
    pnames.push_back(name);
    ppaths.push_back(path);
  }
  std::vector<Json> pplayed = play_all(ppaths, std::vector<const std::string*>(ppaths.size()));
  for (size_t i = 0; i < pplayed.size(); i++)
    if (!pplayed[i].contains("error")) patcher.add(pnames[i], stem_of(pnames[i], ".tevpat"));

  // Help pages and patcher pages, with their links.
  for (size_t i = 0; i < help_count; i++) {
    if (played[i].contains("error")) continue;
    link(played[i], true);
    Page page{drawn_page(opt.title, played[i]), {}};
    for (const auto& f : played[i]["inputs"]) page.inputs.push_back(text_of(f));
    site.pages[help.find(stem_of(paths[i], kHelp))] = std::move(page);
  }
  for (size_t i = 0; i < pplayed.size(); i++) {
    if (pplayed[i].contains("error")) continue;
    link(pplayed[i], true);
    Page page{drawn_page(opt.title, pplayed[i]), {}};
    for (const auto& f : pplayed[i]["inputs"]) page.inputs.push_back(text_of(f));
    site.pages[patcher.find(pnames[i])] = std::move(page);
  }

  // Reference pages: the see-also names link to the page the name has on the site.
  auto page_of_name = [&](const std::string& n) {
    std::string a = help.find(help_name(n));
    if (a.empty()) a = ref.find(n);
    if (a.empty()) {
      for (const auto& d : docs)
        if (stem_of(d, kTutorial) == n || stem_of(d, kVignette) == n) a = doc.find(canonical(d));
    }
    return a;
  };
  for (const auto& c : classes) {
    Json see = Json::array();
    for (const auto& s : c.seealsos) {
      Json e = {{"name", s}};
      std::string a = page_of_name(s);
      if (!a.empty()) e["href"] = from_page(a);
      see.push_back(std::move(e));
    }
    std::string h = help.find(help_name(c.cls));
    site.pages[ref.find(c.cls)] = {reference_page(opt.title, c.cls, c.digest, c.description, see,
                                                  h.empty() ? h : from_page(h)),
                                   {c.path}};
  }

  // Tutorials and vignettes as readable text.
  std::vector<IndexDoc> index_docs;
  for (const auto& d : docs) {
    bool tutorial = ends_with(d, kTutorial);
    std::string stem = stem_of(d, tutorial ? kTutorial : kVignette);
    std::string html, title, err;
    if (!document_page(opt.title, fs::path(d).filename().string(), read_file(d), &html, &title,
                       &err)) {
      site.failed.push_back({d, err});
      title = stem;
      html = frame(opt.title, stem, 1, fs::path(d).filename().string(),
                   "<div class=\"text\"><h1>" + esc(stem) + "</h1><p>" + esc(err) + "</p></div>\n");
    }
    std::string a = doc.find(canonical(d));
    site.pages[a] = {html, {d}};
    index_docs.push_back({tutorial, stem, title, a, canonical(d)});
  }

  // Listed as the class's menu lists them; documents it does not list as such go last.
  std::vector<std::string> keys;
  for (const auto& d : index_docs) keys.push_back(d.stem);
  std::map<std::string, size_t> rank;
  for (const auto& path : menu_order(tree, keys)) rank.emplace(canonical(path), rank.size());
  std::stable_sort(index_docs.begin(), index_docs.end(), [&](const IndexDoc& a, const IndexDoc& b) {
    auto ra = rank.find(a.path), rb = rank.find(b.path);
    size_t x = ra == rank.end() ? rank.size() : ra->second;
    size_t y = rb == rank.end() ? rank.size() : rb->second;
    return x < y;
  });

  // The index: every documented class, with what its page (or its bare page) showed.
  std::vector<IndexClass> entries;
  std::map<std::string, const Json*> shown;  // help patcher stem, or bare class -> played
  for (size_t i = 0; i < help_count; i++) shown[stem_of(paths[i], kHelp)] = &played[i];
  std::map<std::string, const Json*> bare_shown;
  for (size_t i = 0; i < bare_classes.size(); i++)
    bare_shown[bare_classes[i]] = &played[help_count + i];
  std::set<std::string> listed;
  for (const auto& c : classes) {
    IndexClass e{c.cls, c.digest, c.description, "", nullptr};
    std::string h = help.find(help_name(c.cls));
    e.address = h.empty() ? ref.find(c.cls) : h;
    if (!h.empty())
      e.played = shown[help_name(c.cls)];
    else if (bare_shown.count(c.cls))
      e.played = bare_shown[c.cls];
    entries.push_back(std::move(e));
    listed.insert(help_name(c.cls));
  }
  for (size_t i = 0; i < help_count; i++) {
    std::string stem = stem_of(paths[i], kHelp);
    if (listed.count(stem) || played[i].contains("error")) continue;
    entries.push_back({stem, "", "", help.find(stem), &played[i]});
  }
  site.pages["index.html"] = {index_page(opt.title, entries, index_docs, site.failed), {}};
}

}  // namespace

Site make_site(const Options& options) {
  Maker m{options, {}, Addresses("help"), Addresses("ref"), Addresses("doc"), Addresses("patcher"),
          {},      {}};
  m.run();
  return std::move(m.site);
}

}  // namespace cli::site
