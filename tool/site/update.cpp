// A kept site made again in part: only what read the files that changed.
#include <algorithm>
#include <optional>

#include "tool/site/site.h"

namespace cli::site {

namespace {

// What the index shows of a played page: its header, or nothing when it failed.
Json shown(const Json& meta) {
  return meta.contains("error") ? Json("error") : meta.value("header", Json());
}

}  // namespace

bool SiteState::update(const std::set<std::string>& files, std::vector<std::string>* remade,
                       std::vector<std::string>* gone) {
  canon_.clear();
  // What read the files: reference files of classes, description files, played pages.
  std::set<std::string> refs;  // classes whose reference files changed
  std::set<size_t> docs;
  std::map<std::string, std::vector<std::string>> replay;  // kind -> items
  for (const auto& f : files) {
    auto r = readers_.find(f);
    if (r == readers_.end()) continue;
    for (const auto& key : r->second) {
      size_t colon = key.find(':');
      std::string kind = key.substr(0, colon),
                  item = colon == key.npos ? "" : key.substr(colon + 1);
      if (kind == "ref")
        refs.insert(item);
      else if (kind == "doc")
        docs.insert(doc_at_.at(item));
      else
        replay[kind].push_back(item);
    }
  }

  std::set<std::string> out;
  bool index = false, all_rows = false;
  std::set<std::string> rows;  // header keys of the index's entries to make again
  if (!refs.empty()) {
    // The same classes from the same files, or the addresses may move.
    headless::Host host(tree_);
    std::uint64_t layout = headless::docs_layout(host.docs());
    if (layout != layout_) {
      // The host read every file again (one was saved by a rename, say): the classes must be
      // the same.
      std::vector<headless::DocsClass> all = headless::docs_classes(host.docs());
      if (all.size() != classes_.size()) return false;
      for (size_t i = 0; i < all.size(); i++)
        if (all[i].cls != classes_[i].cls || all[i].path != classes_[i].path) return false;
      layout_ = layout;
    }
    std::vector<headless::DocsClass> now;
    for (const auto& cls : refs) {
      std::optional<headless::DocsClass> c = headless::docs_class(host.docs(), cls);
      if (!c || c->path != classes_[class_at_.at(cls)].path) return false;
      now.push_back(std::move(*c));
    }
    for (auto& c : now) {
      headless::DocsClass& was = classes_[class_at_.at(c.cls)];
      std::string words = ref_words_[c.cls];
      bool shown = was.digest != c.digest || was.description != c.description;
      if (shown) {
        index = true;
        rows.insert(header_key(was.cls));
      }
      was = std::move(c);
      make_reference(was);
      if (ref_words_[was.cls] != words) {  // the search looks through the sections too
        index = true;
        rows.insert(header_key(was.cls));
      }
      out.insert(links_.ref.find(was.cls));
    }
  }

  bool findings = false;  // the lists of failed pages and broken links may have changed
  for (size_t i : docs) {
    Doc& d = docs_[i];
    std::string title = d.title, error = d.error, text = d.text;
    make_document(d);
    out.insert(d.address);
    if (d.title != title || d.text != text) index = true;  // the search looks through both
    if (d.error != error) findings = true;
    // The reference pages whose see-also names it show its title.
    if (d.title != title || d.error != error)
      for (const auto& c : classes_)
        if (std::find(c.seealsos.begin(), c.seealsos.end(), d.stem) != c.seealsos.end()) {
          make_reference(c);
          out.insert(links_.ref.find(c.cls));
        }
  }

  // The reference and document pages that show pictures or patchers are made again with every
  // change: what they draw reads more files (a help page's palette picture, say) than they know.
  std::set<std::string> drawing_classes = drawing_classes_;
  for (const auto& cls : drawing_classes) {
    make_reference(classes_[class_at_.at(cls)]);
    out.insert(links_.ref.find(cls));
  }
  std::set<size_t> drawing_docs = drawing_docs_;
  for (size_t i : drawing_docs) {
    make_document(docs_[i]);
    out.insert(docs_[i].address);
  }

  // The pages that read a changed file, played again; the index follows what they show.
  std::map<std::string, Json> was;
  for (const char* kind : {"help", "bare"})
    for (const auto& item : replay[kind])
      was[kind + (":" + item)] = played_.at(kind + (":" + item)).meta;
  play("help", replay["help"], 1);
  play("bare", replay["bare"], 1);
  bool patchers = false;
  for (const auto& [key, meta] : was) {
    const Json& now = played_.at(key).meta;
    if (shown(meta) != shown(now)) {
      index = true;
      std::string item = key.substr(key.find(':') + 1);
      rows.insert(key.starts_with("help:") ? stems_[page_at_.at(item)] : item);
      // A help page that fails now, or builds again, may take its entry or give one.
      if (meta.contains("error") != now.contains("error")) all_rows = true;
    }
    if (meta.value("patchers", Json()) != now.value("patchers", Json())) patchers = true;
    if (meta.value("error", Json()) != now.value("error", Json()) ||
        meta.value("broken", Json()) != now.value("broken", Json()))
      findings = true;
    if (!played_.at(key).address.empty()) out.insert(played_.at(key).address);
  }

  // The patchers that pages open: those no page opens now go, new ones are played.
  std::vector<std::string> fresh;
  if (patchers) {
    std::map<std::string, std::string> before = std::move(opened_);
    gather_opened();
    std::set<std::string> kept;
    for (const auto& [name, path] : opened_) {
      kept.insert(patcher_address(name));
      auto b = before.find(name);
      if (b == before.end() || b->second != path) fresh.push_back(name);
    }
    for (const auto& [name, path] : before) {
      if (opened_.count(name)) continue;
      forget("patcher:" + name);
      std::string a = patcher_address(name);
      if (kept.count(a)) continue;
      site_.pages.erase(a);
      gone->push_back(a);
    }
  }
  std::vector<std::string> patcher_items;
  for (const auto& name : replay["patcher"])
    if (opened_.count(name) && std::find(fresh.begin(), fresh.end(), name) == fresh.end())
      patcher_items.push_back(name);
  patcher_items.insert(patcher_items.end(), fresh.begin(), fresh.end());
  play("patcher", patcher_items, 1);
  for (const auto& name : patcher_items) out.insert(patcher_address(name));

  if (!replay["order"].empty()) {
    std::vector<std::string> before = order_;
    play_order();
    if (order_ != before) index = true;
  }

  if (findings || patchers || !patcher_items.empty()) {
    std::vector<Finding> now = failed();
    if (now != site_.failed) index = true;
    site_.failed = std::move(now);
    site_.broken = broken();
    findings_made_++;
  }
  if (index) make_index(all_rows ? nullptr : &rows, &out);
  std::set<std::string> made = out;
  finish_pages(&made, &out);
  remade->insert(remade->end(), out.begin(), out.end());
  return true;
}

}  // namespace cli::site
