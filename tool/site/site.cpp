// The site in memory: every help page played in the headless host, its links taken from what
// the host was asked to open, and the reference, document, patcher and index pages. One full
// making of a SiteState (site_state.h); site_update.cpp makes one again in part.
#include "tool/site/site.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "class/shared/names.h"
#include "tool/common/common.h"
#include "tool/site/html.h"
#include "tool/site/names.h"
#include "tool/site/play.h"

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

void unpack(const std::string& s, Json* meta, std::string* bytes) {
  size_t nul = s.find('\0');
  *meta = Json::parse(s.substr(0, nul));
  *bytes = nul == std::string::npos ? "" : s.substr(nul + 1);
}

}  // namespace

SiteState::SiteState(Options options) : opt_(std::move(options)) {}

// A drawn page (a help patcher or a patcher that pages open), made whole: played, linked and
// written as HTML. One that cannot be built becomes a page that says why, so that links to it
// still lead somewhere.
std::string SiteState::drawn(const std::string& path) const {
  Json played = play_page(opt_.host, path);
  Json meta = {{"file", path}};
  // The canonical paths of the page and of what it read, asked here (in a worker when there are
  // several) rather than by the process that gathers every page.
  // Most of them (the reference and description files) were asked before the workers began.
  Json canonicals = {{path, canonical(path, &canon_)}};
  for (const auto& f : played.value("inputs", Json::array()))
    if (f.is_string()) canonicals[f.get<std::string>()] = canonical(f.get<std::string>(), &canon_);
  meta["canonical"] = std::move(canonicals);
  if (played.contains("error")) {
    meta["error"] = played["error"];
    return pack(meta, failed_page(opt_.title, text_of(played["name"]), text_of(played["error"])));
  }
  std::vector<Finding> broken;
  links_.link(played, &broken);
  Json texts = Json::array();
  for (const auto& f : broken) texts.push_back({{"text", f.text}, {"code", f.code}});
  meta["broken"] = std::move(texts);
  meta["header"] = played["header"];
  meta["patchers"] = played["patchers"];
  meta["inputs"] = played["inputs"];
  return pack(meta, drawn_page(opt_.title, played));
}

// The files that a page of class `cls` reads for its header and menu: the class's reference
// file and the description files its see-also keys name (whose titles the menu shows, or
// whose want of one makes the key a class row); none for a class that is not documented.
std::vector<std::string> SiteState::class_files(const std::string& cls) const {
  auto c = class_at_.find(cls);
  if (c == class_at_.end()) return {};
  const headless::DocsClass& dc = classes_[c->second];
  std::vector<std::string> out = {dc.path};
  for (const auto& key : dc.seealsos)
    for (const auto& d : docs_)
      if (d.stem == key) out.push_back(d.path);
  return out;
}

// Keeps what a play gave in the place of what an earlier play of the same page gave, so that
// pointers to it stay good.
void SiteState::keep(const std::string& key, Played p) {
  auto it = played_.find(key);
  if (it == played_.end()) {
    it = played_.emplace(key, Played()).first;
  } else {
    for (const auto& f : it->second.inputs) {
      auto r = readers_.find(f);
      if (r == readers_.end()) continue;
      r->second.erase(key);
      if (r->second.empty()) readers_.erase(r);
    }
  }
  for (const auto& f : p.inputs) readers_[f].insert(key);
  it->second = std::move(p);
}

void SiteState::forget(const std::string& key) {
  auto it = played_.find(key);
  if (it == played_.end()) return;
  for (const auto& f : it->second.inputs) {
    auto r = readers_.find(f);
    if (r == readers_.end()) continue;
    r->second.erase(key);
    if (r->second.empty()) readers_.erase(r);
  }
  played_.erase(it);
}

// Every item of `items`, each in its own session, `jobs` at once. The first is made here: what
// it reads once for the whole process (the reference files, the listings of the searched
// folders) is then read before the workers start, and they share it. Each is kept with the
// files it read, and a drawn one put at its address.
void SiteState::play(const std::string& kind, const std::vector<std::string>& items, int jobs,
                     const std::function<bool()>& idle) {
  if (items.empty()) return;
  const std::string bare = bare_page();
  // The patcher file an item is played from.
  auto file = [&](size_t i) {
    if (kind == "patcher") return opened_.at(items[i]);
    if (kind == "bare") return (fs::path(opt_.docs) / (items[i] + kHelp)).string();
    return items[i];
  };
  auto work = [&](size_t i) {
    if (kind != "bare") return drawn(file(i));
    Json played = play_page(opt_.host, file(i), &bare, false);
    return pack({{"header", played.value("header", Json())}}, "");
  };
  auto done = [&](size_t i, const std::string& packed, const std::string& died) {
    stop_if_cancelled();
    Played p;
    std::string bytes;
    std::string path = file(i);
    if (died.empty()) {
      unpack(packed, &p.meta, &bytes);
      auto known = p.meta.find("canonical");
      if (known != p.meta.end()) {
        if (known->is_object())
          for (auto it = known->begin(); it != known->end(); ++it)
            if (it.value().is_string()) canon_.emplace(it.key(), it.value().get<std::string>());
        p.meta.erase(known);
      }
    } else {
      std::string why = "the page's build ended the process that built it: " + died;
      p.meta = {{"file", path}, {"error", why}};
      bytes = failed_page(opt_.title, fs::path(path).filename().string(), why);
    }
    // By canonical path, as the server names the files that changed.
    p.inputs.insert(canon(path));
    std::vector<std::string> read;
    for (const auto& f : p.meta.value("inputs", Json::array())) read.push_back(text_of(f));
    for (const auto& f : read) p.inputs.insert(canon(f));
    std::string cls = items[i];
    if (kind == "help") {
      std::string stem = stem_of(path, kHelp);
      auto c = links_.help_class.find(stem);
      cls = c == links_.help_class.end() ? stem : c->second;
      p.address = links_.help.find(stem);
    } else if (kind == "patcher") {
      p.address = patcher_address(items[i]);
    }
    // Names of one file name share its page: the last of them in name order is shown.
    bool shown = true;
    if (kind == "patcher")
      for (auto it = opened_.upper_bound(items[i]); it != opened_.end(); ++it)
        if (patcher_address(it->first) == p.address) shown = false;
    if (kind != "patcher")
      for (const auto& f : class_files(cls)) p.inputs.insert(canon(f));
    std::string from = text_of(p.meta["file"]);
    for (const auto& b : p.meta.value("broken", Json::array()))
      if (b.is_object()) p.broken.push_back({from, text_of(b["text"]), text_of(b["code"])});
    if (!p.address.empty() && shown) site_.pages[p.address] = {std::move(bytes), std::move(read)};
    keep(kind + ":" + items[i], std::move(p));
    if (kind == "help" && opt_.progress) opt_.progress(i + 1, items.size());
  };
  done(0, work(0), "");
  run_jobs(
      items.size() - 1, jobs,
      [&](size_t k) {
        return JobResult{0, work(k + 1)};
      },
      [&](size_t k, JobResult& r) {
        if (r.status == 0)
          done(k + 1, r.text, "");
        else
          done(k + 1, "", r.text);  // the worker died on this page
      },
      nullptr, idle, opt_.cancel);
  stop_if_cancelled();
}

// The documents the class's menu is asked to order: every tutorial and vignette by base name.
std::vector<std::string> SiteState::menu_keys() const {
  std::vector<std::string> keys;
  for (const auto& d : docs_) keys.push_back(d.stem);
  return keys;
}

const std::string& SiteState::canon(const std::string& path) {
  auto it = canon_.find(path);
  if (it == canon_.end()) it = canon_.emplace(path, canonical(path)).first;
  return it->second;
}

void SiteState::make(int jobs) {
  // A stop is looked for between the steps that come before the pages, too: on a large tree
  // each of them (letting the last making go, the walks, the reference files) takes a while.
  stop_if_cancelled();
  jobs_ = std::max(jobs, 1);
  canon_.clear();
  site_ = {};
  links_ = {};
  links_.external = opt_.external;
  links_.known = &canon_;
  class_at_.clear();
  ref_of_.clear();
  tree_failed_.clear();
  pages_.clear();
  stems_.clear();
  help_.clear();
  page_at_.clear();
  help_at_.clear();
  bare_.clear();
  docs_.clear();
  doc_at_.clear();
  drawing_classes_.clear();
  drawing_docs_.clear();
  played_.clear();
  readers_.clear();
  opened_.clear();
  order_.clear();
  order_rank_.clear();

  stop_if_cancelled();

  // What the documentation holds: the classes of the reference files, the description files,
  // the help patchers. Every address is fixed before any page is played.
  tree_ = opt_.host;
  std::string docs_real = canonical(opt_.docs);
  if (tree_.root.empty() || canonical(tree_.root) != docs_real) tree_.paths.push_back(opt_.docs);
  // The walks of the folders (description files, help patchers) run beside the reading of the
  // reference files: neither needs the other, and both are mostly the system's work.
  std::vector<std::string> searched = {opt_.docs};
  for (const auto& p : opt_.host.paths) searched.push_back(p);
  if (!opt_.host.root.empty()) searched.push_back(opt_.host.root);
  std::vector<TreeProblem> problems, help_problems;
  std::vector<std::string> documents, found;
  std::thread walk([&] {
    documents = documents_below(searched, &problems);
    found = files_below(opt_.docs, kHelp, &help_problems);
  });
  {
    headless::Host host(tree_);
    classes_ = headless::docs_classes(host.docs());
  }
  walk.join();
  stop_if_cancelled();
  problems.insert(problems.end(), help_problems.begin(), help_problems.end());
  std::set<std::string> documented;
  for (size_t i = 0; i < classes_.size(); i++) {
    // The host opened each reference file by its real path, which is its canonical path.
    if (!classes_[i].real.empty()) canon_.emplace(classes_[i].path, classes_[i].real);
    documented.insert(classes_[i].cls);
    class_at_.emplace(classes_[i].cls, i);
    ref_of_[canon(classes_[i].path)] = classes_[i].cls;
    readers_[canon(classes_[i].path)].insert("ref:" + classes_[i].cls);
  }
  for (const auto& c : classes_) {
    // The help name where there is one, unless a class of that very name is documented too.
    std::string h = help_name(c.cls);
    links_.ref.add(c.cls, documented.count(h) && h != c.cls ? c.cls : h);
    links_.help_class.emplace(h, c.cls);
    site_.shared_inputs.push_back(c.path);
  }

  for (const auto& path : documents) {
    Doc d;
    d.path = path;
    d.canon = canon(path);
    d.tutorial = path.ends_with(kTutorial);
    d.stem = stem_of(path, d.tutorial ? kTutorial : kVignette);
    d.name = fs::path(path).filename().string();
    d.address = links_.doc.add(d.canon, d.stem);
    doc_at_[d.canon] = docs_.size();
    readers_[d.canon].insert("doc:" + d.canon);
    docs_.push_back(std::move(d));
  }

  for (const auto& p : problems)
    tree_failed_.push_back({p.path, "cannot read the folder: " + p.what, "folder-unreadable"});
  std::set<std::string> stems;
  for (const auto& p : found) {
    std::string stem = stem_of(p, kHelp);
    if (!stems.insert(stem).second) {
      tree_failed_.push_back(
          {p, "another help patcher named " + stem + kHelp + " comes first", "patcher-duplicate"});
      continue;
    }
    page_at_[p] = pages_.size();
    help_at_[stem] = pages_.size();
    pages_.push_back(p);
    stems_.push_back(stem);
    links_.help.add(stem, stem);
  }

  // Every help page, made whole; meanwhile the pages that play nothing of a help page (the
  // reference and document pages, the menu's order) are made here, a step at a time. Then the
  // patchers they open.
  size_t step = 0;
  const size_t steps = classes_.size() + docs_.size() + 1;
  // The documents first: the reference pages show their titles.
  auto side_step = [&] {
    stop_if_cancelled();
    if (step < docs_.size())
      make_document(docs_[step]);
    else if (step < classes_.size() + docs_.size())
      make_reference(classes_[step - docs_.size()]);
    else if (step < steps)
      play_order();
    return ++step < steps;
  };
  play("help", pages_, jobs, side_step);
  while (step < steps) side_step();
  for (const auto& p : pages_) help_.push_back(&played_.at("help:" + p));
  gather_opened();
  std::vector<std::string> names;
  for (const auto& [name, path] : opened_) names.push_back(name);
  play("patcher", names, jobs);

  // Documented classes without a help page are played bare, for their header alone.
  for (const auto& c : classes_) {
    if (!links_.help.find(help_name(c.cls)).empty()) continue;
    if (c.cls.find('/') != std::string::npos || c.cls.size() > 200) continue;
    bare_.push_back(c.cls);
  }
  play("bare", bare_, jobs);

  // Which file documents which class, asked after the pages' sessions, so that the host still
  // keeps the set of this session's trees when a change comes, however many folders they read.
  {
    headless::Host host(tree_);
    layout_ = headless::docs_layout(host.docs());
  }
  site_.failed = failed();
  site_.broken = broken();
  findings_made_++;
  make_index();
  finish_pages(nullptr, nullptr);
}

void SiteState::finish_pages(const std::set<std::string>* addresses,
                             std::set<std::string>* remade) {
  auto finish = [&](const std::string& address, Page& page) {
    if (!address.ends_with(".html")) return;
    std::string head;
    if (!opt_.description.empty())
      head += "<meta name=\"description\" content=\"" + esc(opt_.description) + "\">\n";
    // The page a server answers for any missing address has no address of its own.
    if (!opt_.base_url.empty() && address != "404.html")
      head += "<link rel=\"canonical\" href=\"" + esc(published(opt_.base_url, address)) + "\">\n";
    if (head.empty()) return;
    size_t at = page.bytes.find("</head>");
    if (at == std::string::npos) return;
    // A page kept from an earlier making has them already.
    if (at >= head.size() && page.bytes.compare(at - head.size(), head.size(), head) == 0) return;
    page.bytes.insert(at, head);
    if (remade) remade->insert(address);
  };
  if (addresses) {
    for (const auto& a : *addresses) {
      auto it = site_.pages.find(a);
      if (it != site_.pages.end()) finish(a, it->second);
    }
  } else {
    for (auto& [address, page] : site_.pages) finish(address, page);
  }
  if (opt_.base_url.empty()) return;
  std::string map = sitemap(opt_.base_url, site_);
  Page& page = site_.pages["sitemap.xml"];
  if (page.bytes == map) return;
  page.bytes = std::move(map);
  if (remade) remade->insert("sitemap.xml");
}

// The patchers that the help pages open, each name with the file the first page found.
void SiteState::gather_opened() {
  opened_.clear();
  for (const auto& p : pages_) {
    const Json& meta = played_.at("help:" + p).meta;
    auto found = meta.find("patchers");
    if (found == meta.end() || !found->is_object()) continue;
    for (auto it = found->begin(); it != found->end(); ++it)
      opened_.emplace(it.key(), text_of(it.value()));
  }
}

// The order the class's menu gives the documents, kept with the description files it read.
void SiteState::play_order() {
  order_ = menu_order(tree_, menu_keys());
  order_rank_.clear();
  for (const auto& path : order_) order_rank_.emplace(canon(path), order_rank_.size());
  Played p;
  for (const auto& d : docs_) p.inputs.insert(d.canon);
  keep("order", std::move(p));
}

std::vector<Finding> findings(const Site& site) {
  std::vector<Finding> out;
  for (const auto& f : site.failed)
    out.push_back({f.file, "the page cannot be built: " + f.text, f.code});
  out.insert(out.end(), site.broken.begin(), site.broken.end());
  return out;
}

std::string published(const std::string& base_url, const std::string& address) {
  return address == "index.html" ? base_url : base_url + href(address);
}

std::string sitemap(const std::string& base_url, const Site& site) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const auto& [address, page] : site.pages)
    if (address.ends_with(".html") && address != "404.html")
      out += "<url><loc>" + esc(published(base_url, address)) + "</loc></url>\n";
  return out + "</urlset>\n";
}

size_t page_count(const Site& site) {
  size_t n = 0;
  for (const auto& [address, page] : site.pages) n += address.ends_with(".html");
  return n;
}

Site make_site(const Options& options) {
  SiteState state(options);
  state.make(options.jobs);
  return state.take();
}

}  // namespace cli::site
