/*
 * Decides which address a page gets and where a link leads. Addresses hands out file addresses by
 * key, and find knows only what add has registered, so the pages must be added before links to
 * them are resolved. Links::link goes through the buttons and see-also rows of a played page, asks
 * target where each one leads, and writes the href, or the reason there is none, into the same
 * Json. target tries this site first and, for classes, then the inventories of other sites.
 */
#include "tool/site/site.h"

#include <filesystem>

#include "class/shared/names.h"
#include "tool/site/names.h"

namespace cli::site {

namespace {

namespace fs = std::filesystem;

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// The name must be longer than the extension: with ".x", "a.x" gives "a", but ".x" stays whole
// instead of leaving an empty stem. The same test keeps the subtraction from wrapping.
std::string stem_of(const std::string& name, const std::string& ext) {
  return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0
             ? name.substr(0, name.size() - ext.size())
             : name;
}

}  // namespace

// The first key to ask for a stem gets it, so addresses depend on the order of calls; asking again
// for a key returns its old address. Once "a/foo" has taken "foo", the key "b/foo" preferring
// "foo" gets "b%2Ffoo", and the key "foo", whose own encoding is taken too, gets "foo%-2".
std::string Addresses::add(const std::string& key, const std::string& preferred) {
  auto it = by_key_.find(key);
  if (it != by_key_.end()) return it->second;
  std::string stem = encode_name(preferred);
  if (taken_.count(stem)) stem = encode_name(key);
  // encode_name writes "%-" only before a hash of 16 digits, so a numbered stem cannot equal
  // another name's encoding.
  for (int n = 2; taken_.count(stem); n++) stem = encode_name(key) + "%-" + std::to_string(n);
  taken_.insert(stem);
  return by_key_[key] = folder_ + "/" + stem + ".html";
}

std::string Addresses::find(const std::string& key) const {
  auto it = by_key_.find(key);
  return it == by_key_.end() ? std::string() : it->second;
}

// Goes up exactly one folder, so it suits pages one folder below the root: "help/%2B.html" becomes
// "../help/%252B.html".
std::string from_page(const std::string& address) { return href("../" + address); }

std::string canonical(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  // weakly_canonical also accepts a path whose last parts do not exist. If it fails, the path is
  // only tidied as text, with symbolic links left unresolved.
  std::string c = fs::weakly_canonical(abs, ec).string();
  return ec ? abs.lexically_normal().string() : c;
}

std::string canonical(const std::string& path, const CanonicalPaths* known) {
  if (known)
    if (auto it = known->find(path); it != known->end()) return it->second;
  return canonical(path);
}

std::string Links::outside(const std::string& name, bool reference) const {
  // The first site that knows the name wins. For a reference link, a site's class page is
  // preferred to a later site's reference page, and documents are not searched.
  for (const auto& e : external) {
    if (reference) {
      auto r = e.refs.find(name);
      if (r != e.refs.end()) return e.link(r->second);
    }
    auto c = e.classes.find(name);
    if (c != e.classes.end()) return e.link(c->second);
    if (reference) continue;
    auto d = e.docs.find(name);
    if (d != e.docs.end()) return e.link(d->second);
  }
  return "";
}

std::string Links::target(const Json& open, const Json& patchers, std::string* why,
                          bool* out) const {
  std::string what = text_of(open["what"]);
  std::string name = text_of(open.value("name", Json()));
  std::string a;
  // A class this site does not document, but another site does: its page there.
  auto elsewhere = [&](bool reference) {
    // *out is only ever set to true, so the caller must start it at false. The URL is returned as
    // it is, without the "../" that from_page adds.
    std::string url = outside(name, reference);
    if (!url.empty() && out) *out = true;
    return url;
  };
  if (what == "refpage") {
    a = ref.find(name);
    if (a.empty()) {
      if (std::string url = elsewhere(true); !url.empty()) return url;
      *why = "no reference page for the class \"" + name + "\"";
    }
  } else if (what == "help") {
    a = help.find(name);
    // A class with no help page of its own still has its reference page.
    auto c = help_class.find(name);
    if (a.empty() && c != help_class.end()) a = ref.find(c->second);
    if (a.empty()) {
      if (std::string url = elsewhere(false); !url.empty()) return url;
      *why = "no help page " + name + names::kHelpExtension + " and no reference page";
    }
  } else if (what == "doc") {
    std::string path = text_of(open.value("path", Json()));
    // Looked up by canonical path, so that different spellings of one file find the same page.
    a = doc.find(canonical(path, known));
    if (a.empty()) *why = "no page for the document " + path;
  } else if (what == "patcher") {
    if (patchers.contains(name))
      a = patcher_address(name);
    else
      *why = "no page for the patcher " + name + ": it is not on the search path";
  } else {
    *why = "the host was asked to open " + what;
  }
  // An empty address must stay empty: from_page would make it "../", which link would take for a
  // page.
  return a.empty() ? a : from_page(a);
}

void Links::link(Json& played, std::vector<Finding>* broken) const {
  std::string file = text_of(played["file"]);
  const Json patchers = played.value("patchers", Json::object());
  auto resolve = [&](Json& part, const std::string& what, bool row) {
    // Here [] adds a missing key as null, and null counts as empty, so a part without "opens" is
    // treated like one with an empty list. Only the first open decides the link.
    const Json& opens = part["opens"];
    std::string why;
    if (!opens.empty()) {
      bool out = false;
      std::string a = target(opens[0], patchers, &why, &out);
      if (!a.empty()) {
        part["href"] = a;
        if (out) part["external"] = true;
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
    // A see-also row of a class that nothing documents is check's undocumented class: every
    // package names classes documented elsewhere, so it is a warning, not a broken link.
    bool undocumented = row && !opens.empty() && text_of(opens[0]["what"]) == "help";
    broken->push_back({file, what + " leads nowhere: " + why,
                       undocumented ? "seealso-undocumented" : "link-nowhere"});
  };
  for (Json& b : played["buttons"]) resolve(b, "the button \"" + text_of(b["label"]) + "\"", false);
  if (played.contains("menu")) {
    Json& rows = played["menu"]["rows"];
    for (size_t i = 0; i < rows.size(); i++)
      resolve(rows[i],
              "see-also row " + std::to_string(i) + " \"" + text_of(rows[i]["text"]) + "\"", true);
  }
}

// Worked out from the name alone, with nothing registered, so a name with the extension and the
// same name without it share one page.
std::string patcher_address(const std::string& name) {
  return "patcher/" + encode_name(stem_of(name, names::kPatcherExtension)) + ".html";
}

}  // namespace cli::site
