// The pages of a site that are not played: reference pages, tutorials and vignettes as text,
// and the index; and the lists of the pages that failed and the links that lead nowhere.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "host/headless/file_io.h"
#include "tool/content/content.h"
#include "tool/site/assets.h"
#include "tool/site/content_html.h"
#include "tool/site/html.h"
#include "tool/site/names.h"
#include "tool/site/site.h"

namespace cli::site {

namespace {

namespace fs = std::filesystem;

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// A description file's text; false and *err when it cannot be read or is too large to be
// one (a description is a few kilobytes; the bound keeps a stray huge file out of the site).
bool read_document(const std::string& path, std::string* text, std::string* err) {
  constexpr size_t kMaxBytes = 16u << 20;
  headless::ReadFailure why;
  if (headless::read_regular(path, kMaxBytes, text, &why)) return true;
  switch (why.what) {
    case headless::ReadFailure::too_large:
      *err = "the file is too large to be a description file (more than 16 MiB)";
      break;
    case headless::ReadFailure::folder:
    case headless::ReadFailure::not_regular:
      *err = "cannot read the file: not a regular file";
      break;
    default:
      *err = std::string("cannot read the file: ") + std::strerror(why.err);
      break;
  }
  return false;
}

}  // namespace

// The page a see-also name of a reference page has on the site, empty when none.
std::string SiteState::page_of_name(const std::string& n) const {
  std::string a = links_.help.find(help_name(n));
  if (a.empty()) a = links_.ref.find(n);
  if (a.empty()) {
    for (const auto& d : docs_)
      if (d.stem == n || d.name == n) a = d.address;
  }
  return a;
}

// A reference page: the see-also names link to the page the name has on the site.
void SiteState::make_reference(const headless::DocsClass& c) {
  Json see = Json::array();
  for (const auto& s : c.seealsos) {
    Json e = {{"name", s}};
    // A name of a document is shown by the document's title.
    for (const auto& d : docs_)
      if (d.stem == s && !d.title.empty() && d.error.empty()) e["title"] = d.title;
    std::string a = page_of_name(s);
    if (!a.empty()) {
      e["href"] = from_page(a);
    } else if (std::string url = links_.outside(s); !url.empty()) {
      e["href"] = url;  // a name another site documents
      e["external"] = true;
    }
    see.push_back(std::move(e));
  }
  std::string h = links_.help.find(help_name(c.cls));
  // The sections beyond what the class reads; a file that cannot be read shows none.
  content::Reference ref;
  std::string xml, err;
  if (read_document(c.path, &xml, &err)) content::read_reference(xml, &ref, nullptr);
  ref_words_[c.cls] = content::words(ref);
  std::vector<std::string> inputs = {c.path};
  ContentLinks links = content_links(c.cls, &inputs);
  // The page's pictures add the files they are read from to `inputs` as it is made.
  std::string html = content_reference_page(opt_.title, c.cls, c.digest, c.description, see,
                                            h.empty() ? h : from_page(h), ref, links);
  if (inputs.size() > 1)
    drawing_classes_.insert(c.cls);
  else
    drawing_classes_.erase(c.cls);
  site_.pages[links_.ref.find(c.cls)] = {std::move(html), std::move(inputs)};
}

// A tutorial or vignette as readable text, or the page that says why it cannot be.
void SiteState::make_document(Doc& d) {
  std::string html, xml;
  d.error.clear();
  std::vector<std::string> inputs = {d.path};
  if (!read_document(d.path, &xml, &d.error) ||
      !content_document_page(opt_.title, d.name, xml, content_links(d.stem, &inputs), &html,
                             &d.title, &d.error, &d.text)) {
    d.title = d.stem;
    d.text.clear();
    html = failed_page(opt_.title, d.name, d.error);
  }
  size_t at = doc_at_.at(d.canon);
  if (inputs.size() > 1)
    drawing_docs_.insert(at);
  else
    drawing_docs_.erase(at);
  site_.pages[d.address] = {html, inputs};
}

// The pages that failed, in the order the site lists them: unreadable folders and duplicate
// patchers, help pages, the patchers they open, documents.
std::vector<Finding> SiteState::failed() const {
  std::vector<Finding> out = tree_failed_;
  auto take = [&](const Played& p) {
    if (p.meta.contains("error"))
      out.push_back({text_of(p.meta["file"]), text_of(p.meta["error"]), "patcher-unusable"});
  };
  for (const Played* p : help_) take(*p);
  for (const auto& [name, path] : opened_) take(played_.at("patcher:" + name));
  for (const auto& d : docs_)
    if (!d.error.empty()) out.push_back({d.path, d.error, "document-unusable"});
  return out;
}

std::vector<Finding> SiteState::broken() const {
  std::vector<Finding> out;
  auto take = [&](const Played& p) { out.insert(out.end(), p.broken.begin(), p.broken.end()); };
  for (const Played* p : help_) take(*p);
  for (const auto& [name, path] : opened_) take(played_.at("patcher:" + name));
  return out;
}

// The header that the page of `key` (a help patcher's base name, else a class played bare)
// showed; null when there is none.
const Json* SiteState::header_of(const std::string& key) const {
  static const Json none;
  auto h = help_at_.find(key);
  if (h != help_at_.end()) {
    const Json& meta = help_[h->second]->meta;
    if (!meta.contains("error")) {
      auto it = meta.find("header");
      return it == meta.end() ? &none : &*it;
    }
  }
  auto b = played_.find("bare:" + key);
  if (b == played_.end()) return nullptr;
  auto it = b->second.meta.find("header");
  return it == b->second.meta.end() ? &none : &*it;
}

// The key of the header that a class's entry in the index shows: its help page's base name,
// else the class, played bare.
std::string SiteState::header_key(const std::string& cls) const {
  return links_.help.find(help_name(cls)).empty() ? cls : help_name(cls);
}

// Entry i of the index, as the pages show it now.
IndexClass SiteState::entry(size_t i) const {
  const Json* h = header_of(entry_keys_[i]);
  Json header = h ? *h : Json();
  if (entry_class_[i] < 0) {
    const std::string& stem = entry_keys_[i];
    return {stem, "", "", links_.help.find(stem), "", std::move(header), ""};
  }
  const headless::DocsClass& c = classes_[entry_class_[i]];
  std::string help = links_.help.find(help_name(c.cls));
  auto words = ref_words_.find(c.cls);
  std::string ref = links_.ref.find(c.cls);
  return {c.cls,
          c.digest,
          c.description,
          help.empty() ? ref : help,
          words == ref_words_.end() ? "" : words->second,
          std::move(header),
          ref};
}

// The index: every documented class, with what its page (or its bare page) showed, then the
// help pages of classes that no reference file documents; the documents as the class's menu
// lists them, those it does not list last. With `keys`, only the entries whose header keys
// or classes are among them are made again, and only the shared files that show something of
// what changed are written again. Adds the addresses of the shared files it wrote to *made.
void SiteState::make_index(const std::set<std::string>* keys, std::set<std::string>* made) {
  // Which of the shared files show something that changed: all of them when made anew.
  bool html = !keys, nav = !keys, search = !keys, inventory = !keys;
  if (!keys) {
    entry_keys_.clear();
    entry_class_.clear();
    std::set<std::string> listed;
    for (size_t i = 0; i < classes_.size(); i++) {
      entry_keys_.push_back(header_key(classes_[i].cls));
      entry_class_.push_back((long)i);
      listed.insert(help_name(classes_[i].cls));
    }
    for (const auto& stem : stems_) {
      if (listed.count(stem) || !header_of(stem)) continue;
      entry_keys_.push_back(stem);
      entry_class_.push_back(-1);
    }
    const size_t n = entry_keys_.size();
    entries_.assign(n, IndexClass());
    rows_.assign(n, IndexRow());
    entries_of_.clear();
    // Each entry is made from what the state holds, which no entry changes: the jobs' processors
    // share them.
    constexpr size_t kEntriesPerThread = 128;
    in_threads(std::min<size_t>((size_t)jobs_, n / kEntriesPerThread), n, [&](size_t i) {
      entries_[i] = entry(i);
      rows_[i] = index_row(entries_[i]);
    });
    for (size_t i = 0; i < n; i++) entries_of_.emplace(entry_keys_[i], i);
  } else {
    for (const auto& key : *keys)
      for (auto [it, end] = entries_of_.equal_range(key); it != end; ++it) {
        IndexClass e = entry(it->second);
        IndexRow r = index_row(e);
        IndexRow& was = rows_[it->second];
        // A family's colours are those of the header of one of its classes.
        bool header = e.header != entries_[it->second].header;
        html = html || header || r.html != was.html;
        nav = nav || header || r.nav != was.nav;
        search = search || r.search != was.search;
        inventory = inventory || r.inventory != was.inventory;
        entries_[it->second] = std::move(e);
        was = std::move(r);
      }
  }

  std::vector<IndexDoc> index_docs;
  for (const auto& d : docs_)
    index_docs.push_back({d.tutorial, d.stem, d.title, d.address, d.canon, d.text});
  const std::map<std::string, size_t>& rank = order_rank_;
  std::stable_sort(index_docs.begin(), index_docs.end(), [&](const IndexDoc& a, const IndexDoc& b) {
    auto ra = rank.find(a.path), rb = rank.find(b.path);
    size_t x = ra == rank.end() ? rank.size() : ra->second;
    size_t y = rb == rank.end() ? rank.size() : rb->second;
    return x < y;
  });
  if (index_docs != index_docs_) html = nav = search = inventory = true;
  if (site_.failed != index_failed_) html = true;
  index_docs_ = std::move(index_docs);
  index_failed_ = site_.failed;

  // The inventory lists what the index lists; what every page shares is made with the index,
  // from what the index shows. Each is made from what the state holds, so those that changed
  // are made at once, one thread each.
  struct Shared {
    const char* address;
    std::function<std::string()> make;
    std::string bytes{};  // made from `make`
  };
  std::vector<Shared> changed;
  if (html)
    changed.push_back({"index.html", [&] {
                         return index_page(opt_.title, entries_, rows_, index_docs_, site_.failed);
                       }});
  if (inventory)
    changed.push_back(
        {"inventory.json", [&] { return inventory_json(opt_.title, rows_, index_docs_); }});
  if (nav) changed.push_back({"nav.js", [&] { return nav_script(entries_, rows_, index_docs_); }});
  if (search) changed.push_back({"search.js", [&] { return search_script(rows_, index_docs_); }});
  in_threads(jobs_ > 1 ? changed.size() : 1, changed.size(),
             [&](size_t i) { changed[i].bytes = changed[i].make(); });
  for (Shared& f : changed) {
    site_.pages[f.address].bytes = std::move(f.bytes);
    if (made) made->insert(f.address);
  }
  // The rest never changes once made.
  if (keys) return;
  for (const char* name : {"site.css", "site.js", "favicon.svg"})
    site_.pages[name].bytes = std::string(assets::file(name));
  // Its links start at the site's path on its server: that of the base address, when known.
  std::string root = "/";
  if (size_t scheme = opt_.base_url.find("://"); scheme != std::string::npos)
    if (size_t path = opt_.base_url.find('/', scheme + 3); path != std::string::npos)
      root = opt_.base_url.substr(path);
  site_.pages["404.html"].bytes = missing_page(opt_.title, root);
  // The index shows something of every help patcher and description file.
  Page& page = site_.pages["index.html"];
  page.inputs = pages_;
  for (const auto& d : docs_) page.inputs.push_back(d.path);
  site_.pages["inventory.json"].inputs = page.inputs;
}

}  // namespace cli::site
