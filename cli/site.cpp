// The site made in memory: every help page played in the headless host, its links taken from
// what the host was asked to open, and the reference, document, patcher and index pages.
#include "cli/site.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "cli/jobs.h"
#include "cli/site_html.h"
#include "cli/site_index.h"
#include "cli/site_links.h"
#include "cli/site_names.h"
#include "cli/site_play.h"
#include "cli/tree.h"
#include "headless/docs.h"
#include "shared/names.h"

namespace cli::site {

namespace {

namespace fs = std::filesystem;

const std::string kHelp = names::kHelpExtension;
const std::string kTutorial = names::kTutorialExtension;
const std::string kVignette = names::kVignetteExtension;

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// The description files below `dirs` (each folder in byte order of paths, the folders in the
// order given), each file once however many of the folders hold it.
std::vector<std::string> documents_below(const std::vector<std::string>& dirs,
                                         std::vector<TreeProblem>* problems) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& d : dirs) {
    if (d.empty()) continue;
    std::vector<std::string> found = files_below(d, kTutorial, problems);
    for (auto& v : files_below(d, kVignette, problems)) found.push_back(std::move(v));
    std::sort(found.begin(), found.end());
    for (auto& f : found)
      if (seen.insert(canonical(f)).second) out.push_back(f);
  }
  return out;
}

// A description file's text; false and *err when it cannot be read or is too large to be
// one (a description is a few kilobytes; the bound keeps a stray huge file out of the site).
bool read_document(const std::string& path, std::string* text, std::string* err) {
  constexpr std::uintmax_t kMaxBytes = 16u << 20;
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    *err = "cannot read the file: " + ec.message();
    return false;
  }
  if (size > kMaxBytes) {
    *err = "the file is too large to be a description file (more than 16 MiB)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in) {
    *err = "cannot read the file";
    return false;
  }
  *text = s.str();
  return true;
}

std::string stem_of(const std::string& file, const std::string& ext) {
  std::string name = fs::path(file).filename().string();
  return name.ends_with(ext) ? name.substr(0, name.size() - ext.size()) : name;
}

// A synthetic help page for a documented class that has none of its own: played only to learn
// the colours and the picture that the class gives its family's pages.
std::string bare_page() {
  return R"({"patcher":{"rect":[0,0,640,480],"boxes":[{"box":{"tevclass":"newobj",)"
         R"("text":"quorvane","patching_rect":[20,120,80,22]}}],"lines":[]}})";
}

// What the making of one page hands back (from a worker process, when there are several): a
// small JSON of what the rest of the site needs of it ("file", "error", "header", "patchers",
// "broken", "inputs"), a NUL, and the page's bytes.
std::string pack(const Json& meta, const std::string& bytes) {
  return meta.dump(-1, ' ', false, Json::error_handler_t::replace) + '\0' + bytes;
}

struct Made {
  Json meta;
  std::string bytes;
};

Made unpack(const std::string& s) {
  size_t nul = s.find('\0');
  return {Json::parse(s.substr(0, nul)), nul == std::string::npos ? "" : s.substr(nul + 1)};
}

struct Maker {
  const Options& opt;
  Site site;
  Links links;

  // A drawn page (a help patcher or a patcher that pages open), made whole: played, linked and
  // written as HTML. One that cannot be built becomes a page that says why, so that links to it
  // still lead somewhere.
  std::string drawn(const std::string& path) const {
    Json played = play_page(opt.host, path);
    Json meta = {{"file", path}};
    if (played.contains("error")) {
      meta["error"] = played["error"];
      return pack(meta, failed_page(opt.title, text_of(played["name"]), text_of(played["error"])));
    }
    std::vector<Finding> broken;
    links.link(played, &broken);
    Json texts = Json::array();
    for (const auto& f : broken) texts.push_back(f.text);
    meta["broken"] = std::move(texts);
    meta["header"] = played["header"];
    meta["patchers"] = played["patchers"];
    meta["inputs"] = played["inputs"];
    return pack(meta, drawn_page(opt.title, played));
  }

  // Every piece of work of `paths`, each in its own session, `jobs` at once. The first is made
  // here: what it reads once for the whole process (the reference files, the listings of the
  // searched folders) is then read before the workers start, and they share it. With a cache,
  // the pages kept there under `kind` are taken as they are, and the others kept there with
  // the files they read (and those `deps` adds) once made.
  std::vector<Made> make_all(
      const std::string& kind, const std::vector<std::string>& paths,
      const std::function<std::string(size_t)>& work,
      const std::function<std::vector<std::string>(size_t)>& deps = nullptr) {
    std::vector<Made> made(paths.size());
    std::vector<size_t> todo;
    for (size_t i = 0; i < paths.size(); i++) {
      auto it = opt.cache ? opt.cache->entries.find(kind + ":" + paths[i])
                          : std::map<std::string, PlayCache::Entry>::iterator();
      if (opt.cache && it != opt.cache->entries.end())
        made[i] = unpack(it->second.made);
      else
        todo.push_back(i);
    }
    auto keep = [&](size_t i, const std::string& packed) {
      made[i] = unpack(packed);
      if (!opt.cache) return;
      // By canonical path, as the server names the files that changed.
      PlayCache::Entry e{packed, {canonical(paths[i])}};
      for (const auto& f : made[i].meta.value("inputs", Json::array()))
        e.inputs.insert(canonical(text_of(f)));
      if (deps)
        for (const auto& f : deps(i)) e.inputs.insert(canonical(f));
      opt.cache->entries[kind + ":" + paths[i]] = std::move(e);
    };
    if (todo.empty()) return made;
    keep(todo[0], work(todo[0]));
    run_jobs(
        todo.size() - 1, opt.jobs,
        [&](size_t k) {
          return JobResult{0, work(todo[k + 1])};
        },
        [&](size_t k, JobResult& r) {
          size_t i = todo[k + 1];
          if (r.status == 0) {
            keep(i, r.text);
            return;
          }
          // The worker died on this page.
          std::string why = "the page's build ended the process that built it: " + r.text;
          std::string name = fs::path(paths[i]).filename().string();
          made[i] = {{{"file", paths[i]}, {"error", why}}, failed_page(opt.title, name, why)};
        });
    return made;
  }

  // Takes one made drawn page into the site.
  void take(const std::string& address, Made&& m) {
    std::string file = text_of(m.meta["file"]);
    if (m.meta.contains("error"))
      site.failed.push_back({file, text_of(m.meta["error"]), "patcher-unusable"});
    for (const auto& b : m.meta.value("broken", Json::array()))
      site.broken.push_back({file, text_of(b), "link-nowhere"});
    Page page{std::move(m.bytes), {}};
    for (const auto& f : m.meta.value("inputs", Json::array())) page.inputs.push_back(text_of(f));
    site.pages[address] = std::move(page);
  }

  // The order the class's menu gives the documents `keys` (files `docs`), kept in the cache.
  std::vector<std::string> ordered(const headless::HostOptions& tree,
                                   const std::vector<std::string>& keys,
                                   const std::vector<std::string>& docs) {
    if (!opt.cache) return menu_order(tree, keys);
    std::string key = "order:";
    for (const auto& k : keys) key += k + '\n';
    auto it = opt.cache->entries.find(key);
    if (it != opt.cache->entries.end()) return Json::parse(it->second.made);
    std::vector<std::string> order = menu_order(tree, keys);
    PlayCache::Entry e{Json(order).dump(), {}};
    for (const auto& d : docs) e.inputs.insert(canonical(d));
    opt.cache->entries[key] = std::move(e);
    return order;
  }

  void run();
};

void Maker::run() {
  // What the documentation holds: the classes of the reference files, the description files,
  // the help patchers. Every address is fixed before any page is played.
  headless::HostOptions tree = opt.host;
  std::string docs_real = canonical(opt.docs);
  if (tree.root.empty() || canonical(tree.root) != docs_real) tree.paths.push_back(opt.docs);
  std::vector<headless::DocsClass> classes;
  {
    headless::Host host(tree);
    classes = headless::docs_classes(host.docs());
  }
  std::set<std::string> documented;
  std::map<std::string, const headless::DocsClass*> by_class;
  for (const auto& c : classes) {
    documented.insert(c.cls);
    by_class.emplace(c.cls, &c);
  }
  // Kept pages link by the addresses of the classes they were made with.
  if (opt.cache && opt.cache->classes != documented) {
    opt.cache->entries.clear();
    opt.cache->classes = documented;
  }
  // The reference files a page of class `cls` reads: its own, and those of its see-also classes.
  auto ref_files = [&](const std::string& cls) {
    std::vector<std::string> out;
    auto c = by_class.find(cls);
    if (c == by_class.end()) return out;
    out.push_back(c->second->path);
    for (const auto& s : c->second->seealsos) {
      auto d = by_class.find(s);
      if (d != by_class.end()) out.push_back(d->second->path);
    }
    return out;
  };
  for (const auto& c : classes) {
    // The help name where there is one, unless a class of that very name is documented too.
    std::string h = help_name(c.cls);
    links.ref.add(c.cls, documented.count(h) && h != c.cls ? c.cls : h);
    links.help_class.emplace(h, c.cls);
    site.shared_inputs.push_back(c.path);
  }

  std::vector<std::string> searched = {opt.docs};
  for (const auto& p : opt.host.paths) searched.push_back(p);
  if (!opt.host.root.empty()) searched.push_back(opt.host.root);
  std::vector<TreeProblem> problems;
  std::vector<std::string> docs = documents_below(searched, &problems);
  for (const auto& d : docs)
    links.doc.add(canonical(d), stem_of(d, d.ends_with(kTutorial) ? kTutorial : kVignette));

  std::vector<std::string> found = files_below(opt.docs, kHelp, &problems), pages;
  for (const auto& p : problems)
    site.failed.push_back({p.path, "cannot read the folder: " + p.what, "folder-unreadable"});
  std::set<std::string> stems;
  for (const auto& p : found) {
    std::string stem = stem_of(p, kHelp);
    if (!stems.insert(stem).second) {
      site.failed.push_back(
          {p, "another help patcher named " + stem + kHelp + " comes first", "patcher-duplicate"});
      continue;
    }
    pages.push_back(p);
    links.help.add(stem, stem);
  }

  // Every help page, made whole; then the patchers they open.
  std::vector<Made> made = make_all(
      "help", pages, [&](size_t i) { return drawn(pages[i]); },
      [&](size_t i) {
        std::string stem = stem_of(pages[i], kHelp);
        auto c = links.help_class.find(stem);
        return ref_files(c == links.help_class.end() ? stem : c->second);
      });
  std::map<std::string, Json> headers;  // help patcher stem, or class -> its page's header
  std::map<std::string, std::string> opened;
  for (size_t i = 0; i < pages.size(); i++) {
    std::string stem = stem_of(pages[i], kHelp);
    if (!made[i].meta.contains("error")) headers[stem] = made[i].meta.value("header", Json());
    const Json& found_patchers = made[i].meta["patchers"];
    if (found_patchers.is_object())
      for (auto it = found_patchers.begin(); it != found_patchers.end(); ++it)
        opened.emplace(it.key(), text_of(it.value()));
    take(links.help.find(stem), std::move(made[i]));
  }
  std::vector<std::string> pnames, ppaths;
  for (auto& [name, path] : opened) {
    pnames.push_back(name);
    ppaths.push_back(path);
  }
  std::vector<Made> pmade = make_all("patcher", ppaths, [&](size_t i) { return drawn(ppaths[i]); });
  for (size_t i = 0; i < ppaths.size(); i++) take(patcher_address(pnames[i]), std::move(pmade[i]));

  // Documented classes without a help page are played bare, for their header alone.
  const std::string bare = bare_page();
  std::vector<std::string> bare_classes, bare_paths;
  for (const auto& c : classes) {
    if (!links.help.find(help_name(c.cls)).empty()) continue;
    if (c.cls.find('/') != std::string::npos || c.cls.size() > 200) continue;
    bare_classes.push_back(c.cls);
    bare_paths.push_back((fs::path(opt.docs) / (c.cls + kHelp)).string());
  }
  std::vector<Made> bmade = make_all(
      "bare", bare_paths,
      [&](size_t i) {
        Json played = play_page(opt.host, bare_paths[i], &bare, false);
        return pack({{"header", played.value("header", Json())}}, "");
      },
      [&](size_t i) { return ref_files(bare_classes[i]); });
  for (size_t i = 0; i < bare_classes.size(); i++)
    headers.emplace(bare_classes[i], bmade[i].meta.value("header", Json()));

  // Reference pages: the see-also names link to the page the name has on the site.
  auto page_of_name = [&](const std::string& n) {
    std::string a = links.help.find(help_name(n));
    if (a.empty()) a = links.ref.find(n);
    if (a.empty()) {
      for (const auto& d : docs)
        if (stem_of(d, kTutorial) == n || stem_of(d, kVignette) == n)
          a = links.doc.find(canonical(d));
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
    std::string h = links.help.find(help_name(c.cls));
    site.pages[links.ref.find(c.cls)] = {reference_page(opt.title, c.cls, c.digest, c.description,
                                                        see, h.empty() ? h : from_page(h)),
                                         {c.path}};
  }

  // Tutorials and vignettes as readable text.
  std::vector<IndexDoc> index_docs;
  for (const auto& d : docs) {
    bool tutorial = d.ends_with(kTutorial);
    std::string stem = stem_of(d, tutorial ? kTutorial : kVignette);
    std::string name = fs::path(d).filename().string();
    std::string html, title, err, xml;
    if (!read_document(d, &xml, &err) ||
        !document_page(opt.title, name, xml, &html, &title, &err)) {
      site.failed.push_back({d, err, "document-unusable"});
      title = stem;
      html = failed_page(opt.title, name, err);
    }
    std::string a = links.doc.find(canonical(d));
    site.pages[a] = {html, {d}};
    index_docs.push_back({tutorial, stem, title, a, canonical(d)});
  }

  // Listed as the class's menu lists them; documents it does not list as such go last.
  std::vector<std::string> keys;
  for (const auto& d : index_docs) keys.push_back(d.stem);
  std::map<std::string, size_t> rank;
  for (const auto& path : ordered(tree, keys, docs)) rank.emplace(canonical(path), rank.size());
  std::stable_sort(index_docs.begin(), index_docs.end(), [&](const IndexDoc& a, const IndexDoc& b) {
    auto ra = rank.find(a.path), rb = rank.find(b.path);
    size_t x = ra == rank.end() ? rank.size() : ra->second;
    size_t y = rb == rank.end() ? rank.size() : rb->second;
    return x < y;
  });

  // The index: every documented class, with what its page (or its bare page) showed, then the
  // help pages of classes that no reference file documents.
  std::vector<IndexClass> entries;
  std::set<std::string> listed;
  for (const auto& c : classes) {
    std::string h = links.help.find(help_name(c.cls));
    auto shown = headers.find(h.empty() ? c.cls : help_name(c.cls));
    entries.push_back({c.cls, c.digest, c.description, h.empty() ? links.ref.find(c.cls) : h,
                       shown == headers.end() ? Json() : shown->second});
    listed.insert(help_name(c.cls));
  }
  for (const auto& p : pages) {
    std::string stem = stem_of(p, kHelp);
    if (listed.count(stem) || !headers.count(stem)) continue;
    entries.push_back({stem, "", "", links.help.find(stem), headers[stem]});
  }
  // The index shows something of every help patcher and description file.
  std::vector<std::string> index_inputs = pages;
  index_inputs.insert(index_inputs.end(), docs.begin(), docs.end());
  site.pages["index.html"] = {index_page(opt.title, entries, index_docs, site.failed),
                              index_inputs};
}

}  // namespace

void PlayCache::forget(const std::set<std::string>& files) {
  for (auto it = entries.begin(); it != entries.end();) {
    bool read = false;
    for (const auto& f : it->second.inputs)
      if (files.count(f)) {
        read = true;
        break;
      }
    it = read ? entries.erase(it) : std::next(it);
  }
}

Site make_site(const Options& options) {
  Maker m{options, {}, {}};
  m.run();
  return std::move(m.site);
}

}  // namespace cli::site
