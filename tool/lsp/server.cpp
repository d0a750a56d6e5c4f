// The server's state and its answers: the open documents, their diagnostics from check, and
// what the tree knows for completion, hover, definitions and links.
#include <unistd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "class/shared/names.h"
#include "class/shared/text.h"
#include "host/headless/file_io.h"
#include "host/headless/limits.h"
#include "host/headless/overlay.h"
#include "host/headless/text.h"
#include "tool/check/check.h"
#include "tool/lsp/lsp.h"
#include "tool/lsp/tree.h"

namespace cli::lsp {

namespace fs = std::filesystem;

namespace {

// The codes of JSON-RPC and of the protocol.
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;

// The kind of a document picks its treatment: help pages go through check_page with their open
// text, reference, tutorial and vignette texts are laid over their files, project files go through
// read_project, and the rest get an empty list of diagnostics.
enum class Kind { help, reference, tutorial, vignette, project, other };

// The project file is known by its whole name, the others by their ending, case and all. The first
// match wins.
Kind kind_of(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (name == kProjectFileName) return Kind::project;
  if (name.ends_with(names::kHelpExtension)) return Kind::help;
  if (name.ends_with(names::kReferenceExtension)) return Kind::reference;
  if (name.ends_with(names::kTutorialExtension)) return Kind::tutorial;
  if (name.ends_with(names::kVignetteExtension)) return Kind::vignette;
  return Kind::other;
}

// The name a file gives by its ending: the class of a help patcher or a reference file, the
// key of a tutorial or vignette.
std::string stem_of(const std::string& path, Kind kind) {
  std::string name = fs::path(path).filename().string();
  const char* ext = kind == Kind::help        ? names::kHelpExtension
                    : kind == Kind::reference ? names::kReferenceExtension
                    : kind == Kind::tutorial  ? names::kTutorialExtension
                    : kind == Kind::vignette  ? names::kVignetteExtension
                                              : "";
  // A project file or one of kind other has the empty ending, so n is 0 and the whole name comes
  // back. A name that is nothing but its ending gives an empty stem.
  size_t n = std::strlen(ext);
  return name.size() > n ? name.substr(0, name.size() - n) : "";
}

// The value of one hex digit, or -1 for any other character. path_of_uri relies on the -1 to tell
// an escape from a plain percent sign.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a "file:" URI; empty for any other.
std::string path_of_uri(const std::string& uri) {
  const std::string head = "file://";
  if (uri.compare(0, head.size(), head) != 0) return "";
  std::string rest = uri.substr(head.size());
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return "";
  rest = rest.substr(slash);  // the authority (a host name, usually empty) is left out
  std::string out;
  for (size_t i = 0; i < rest.size(); i++) {
    // An escape needs two hex digits after the sign. A "%" near the end, as in "/a%4", or before
    // other characters, as in "/a%zz", is copied as it stands.
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      out += (char)(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      i += 2;
    } else {
      out += rest[i];
    }
  }
  // "%00" decodes to a zero byte, at which C file calls would cut the path short and reach another
  // file, so such a URI counts as no file.
  if (out.find('\0') != std::string::npos) return "";
  return out;
}

// The counterpart of path_of_uri, for the targets sent to the editor. Escaping works byte by byte,
// so the UTF-8 letter "é" (C3 A9) becomes "%C3%A9".
std::string uri_of_path(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The byte is taken as unsigned because isalnum is undefined for negative values and the shift
  // below must give an index from 0 to 15.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      out += (char)c;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// One spelling per file, so that paths can be compared as strings. When the path cannot be
// resolved, it is tidied as text only: "/a/./b/../c" becomes "/a/c".
std::string real_or_given(const std::string& path) {
  std::string real = headless::real_path(path);
  return real.empty() ? fs::path(path).lexically_normal().string() : real;
}

// An open document as the editor has it, which may differ from the file on disk. `path` is what
// the URI decodes to; `real` is its resolved form, the key for the overlay and for matching
// findings to open documents.
struct Doc {
  std::string uri, path, real, text;
  long long version = 0;
  Kind kind = Kind::other;
  std::string cls;                // help: the page's class; reference: the class it documents
  std::set<std::string> reads;    // help: the classes and keys it read, lower-cased
  std::vector<std::string> keys;  // reference: its see-also names
  std::vector<Json> diagnostics;  // as last published
};

// The class a reference text documents and its see-also names (the "class" attribute, else
// the file name), as far as a half-typed text gives them.
void read_reference(Doc* d) {
  // Both fields are built anew on each change. The class starts as the file's stem, so a text
  // without a usable root or "class" attribute still has one.
  d->keys.clear();
  d->cls = stem_of(d->path, Kind::reference);
  pugi::xml_document doc;
  // The result of the load is not tested on purpose of the half-typed case: pugixml keeps the
  // nodes it parsed before an error, and those are read below.
  doc.load_buffer(d->text.data(), d->text.size());
  pugi::xml_node root = doc.document_element();
  if (!root) return;
  if (pugi::xml_attribute a = root.attribute("class"); a && *a.value()) d->cls = a.value();
  // The path takes see-also elements at any depth below the root; those without a "name" attribute
  // are passed over.
  for (pugi::xpath_node n : root.select_nodes(".//seealso"))
    if (pugi::xml_attribute a = n.node().attribute("name")) d->keys.push_back(a.value());
}

// The word around a byte offset: the characters of a name (no blank, quote or bracket).
std::pair<size_t, size_t> word_at(const std::string& text, size_t at) {
  auto part = [](char c) {
    return !std::isspace((unsigned char)c) && !std::strchr("\"'<>=,[]{}()", c);
  };
  // The word grows both ways from the offset, so a cursor just behind a name still finds it. In
  // name="foo" the offset 8 gives the range 6 to 9. Between two separators both ends stay equal,
  // which callers take as no word.
  size_t a = std::min(at, text.size()), b = a;
  while (a > 0 && part(text[a - 1])) a--;
  while (b < text.size() && part(text[b])) b++;
  return {a, b};
}

// The text of the line up to a byte offset.
std::string line_before(const std::string& text, size_t at) {
  // The search starts one byte before the offset, so a newline right at the cursor is not taken
  // for the start of its line. In "ab\ncd" with offset 4 it finds 2, the line starts at 3, and the
  // result is "c".
  size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
  start = start == std::string::npos || start >= at ? 0 : start + 1;
  if (at == 0) start = 0;
  return text.substr(start, at - start);
}

// True while the cursor stands in an open value: <seealso name="ab qualifies, and with the closing
// quote added it no longer does. As `before` holds one line, the tag has to start on that line.
bool inside_seealso_name(const std::string& before) {
  size_t tag = before.rfind("<seealso");
  if (tag == std::string::npos) return false;
  std::string rest = before.substr(tag);
  if (rest.find('>') != std::string::npos) return false;
  size_t name = rest.rfind("name");
  if (name == std::string::npos) return false;
  // The value may use either quote, and only the same character closes it.
  size_t q = rest.find_first_of("\"'", name);
  return q != std::string::npos && rest.find(rest[q], q + 1) == std::string::npos;
}

// The same test for a patcher's JSON: after the last "varname" key there must be a colon, then an
// opening quote with no second quote behind it, as in "varname" : "top.
bool inside_varname(const std::string& before) {
  size_t key = before.rfind("\"varname\"");
  if (key == std::string::npos) return false;
  // 9 is the length of "varname" with its two quotes.
  std::string rest = before.substr(key + 9);
  size_t colon = rest.find_first_not_of(" \t");
  if (colon == std::string::npos || rest[colon] != ':') return false;
  size_t q = rest.find_first_not_of(" \t", colon + 1);
  return q != std::string::npos && rest[q] == '"' && rest.find('"', q + 1) == std::string::npos;
}

// Inside a quoted text of a TOML line (an odd number of quotes before the offset).
bool inside_toml_text(const std::string& before) {
  if (before.find('#') != std::string::npos) {
    // A comment sign inside a text does not start a comment; count quotes up to the first
    // sign outside one.
  }
  // Only double quotes are counted. For ignore = ["a the count is 1, so the offset is inside a
  // text; in x = 1 # "a the sign comes at count 0 and ends the scan with false.
  size_t quotes = 0;
  for (char c : before) {
    if (c == '"') quotes++;
    if (c == '#' && quotes % 2 == 0) return false;
  }
  return quotes % 2 == 1;
}

// The keys of the project file, by table ("" the top), for completion; each is one that
// read_project takes (a test holds them to it).
struct ProjectKey {
  const char* table;
  const char* key;
  const char* about;
};
const ProjectKey kProjectKeys[] = {
    {"", "root", "the resource root (\"R51:\"), relative to this file's folder"},
    {"", "path", "folders searched after the page's own, a list"},
    {"", "modules", "folders of object class modules, a list"},
    {"check", "ignore", "rule codes whose findings are not reported"},
    {"check", "error", "rule codes whose findings are errors"},
    {"check", "enable", "rules off by default that are reported"},
    {"check", "warnings-as-errors", "every warning is an error (true or false)"},
    {"site", "title", "the site's title"},
    {"site", "base-url", "the address the site is published at, ending in \"/\""},
    {"site", "description", "the site's description"},
};

// The varnames of the boxes the class makes and the one an author places.
const char* const kClassVarnames[] = {
    names::kTopPanel, names::kTopTitle,   names::kTopDigest,       names::kTopDescription,
    names::kTopRef,   names::kTopPicture, names::kTopPicturePanel, names::kSeeTitle,
    names::kSeePanel, names::kSeeMenu,    names::kItmButton,       names::kItmTitle,
    names::kItmPanel,
};

// Extensions of the files a text may name, for document links.
const char* const kLinkedEndings[] = {
    ".svg",        ".png",        ".jpg", ".jpeg", ".gif", ".tevhelp", ".tevpat", ".tevref.xml",
    ".tevtut.xml", ".tevvig.xml", ".xml", ".json", ".txt", ".md",      ".html"};

}  // namespace

// Messages alter the documents and mark URIs in `dirty`; renew later turns those marks into
// published diagnostics. Questions are answered at once from the texts held here, mostly through a
// Lookup built for that one question.
struct Server::State {
  Configure configure;
  // `initialized` opens the door for requests, `shut_down` closes it again and decides the exit
  // status, and `exited` ends the loop in serve.
  bool initialized = false, shut_down = false, exited = false;
  Encoding enc = Encoding::utf16;
  std::string folder;  // the folder the editor opened; empty until known
  // Says that a setup was tried, not that it worked. After a failure it stays true, so the editor
  // is not told the same again with each opened file.
  bool configured = false;
  bool usable = false;  // the setup of the folder worked
  std::string setup_error;
  Setup setup;
  std::map<std::string, std::string> pages;  // file name of every help patcher -> its path
  // The names in `pages` as a set, handed to each check through its context; read_pages and opened
  // keep the two in step.
  std::set<std::string> page_names;
  std::map<std::string, Doc> docs;  // by URI
  std::set<std::string> dirty;      // URIs whose diagnostics are to be renewed
  // Points at the server's own `send` member, so a function assigned after construction is the one
  // used. While it is empty, messages are dropped.
  std::function<void(const Json&)>* send = nullptr;

  void out(const Json& m) {
    if (send && *send) (*send)(m);
  }
  void reply(const Json& id, Json result) {
    out(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  void error(const Json& id, int code, const std::string& message) {
    out(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
  }
  void notify(const std::string& method, Json params) {
    out(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  // Goes to stderr, apart from the protocol's messages, and is flushed at once.
  void log(const std::string& text) {
    std::fprintf(stderr, "quorvane lsp: %s\n", cli::shown(text).c_str());
    std::fflush(stderr);
  }

  // ---- the folder ----

  void set_up(const std::string& folder_in) {
    // A second call does nothing until `configured` is cleared, which saving the project file
    // does.
    if (configured) return;
    configured = true;
    folder = folder_in;
    std::string err;
    Setup s;
    usable = configure && configure(folder, &s, &err);
    // Without a usable setup the server goes on: documents are still tracked, rule codes and fixed
    // names are still offered, but renew publishes nothing and no Lookup is made.
    if (!usable) {
      setup_error = err.empty() ? "the folder's setup cannot be used" : err;
      log(setup_error);
      notify("window/showMessage",
             {{"type", 1}, {"message", "quorvane: no diagnostics: " + setup_error}});
      return;
    }
    // Taken over only once configure has succeeded, so a half-filled setup never replaces the one
    // held here.
    setup = std::move(s);
    // A server lives while the files change: the host follows them, and keeps no traces.
    setup.host.follow_changes = true;
    setup.host.keep_traces = false;
    read_pages();
  }

  // Builds both page lists from the folder again, so pages that are gone drop out.
  void read_pages() {
    pages.clear();
    page_names.clear();
    if (folder.empty()) return;
    std::vector<TreeProblem> unread;
    for (auto& p : files_below(folder, names::kHelpExtension, &unread)) {
      std::string name = fs::path(p).filename().string();
      page_names.insert(name);
      // emplace keeps the first path when two folders hold a page of the same name. The path is
      // moved here, after the name has been taken from it.
      pages.emplace(name, std::move(p));
    }
  }

  std::string folder_of(const Doc& d) const { return fs::path(d.path).parent_path().string(); }

  // ---- documents ----

  void opened(const std::string& uri, std::string text, long long version) {
    std::string path = path_of_uri(uri);
    if (path.empty()) return;  // not a file: nothing to say about it
    // An editor that gave no root at initialize gets the folder of the first file it opens.
    if (!configured) set_up(fs::path(path).parent_path().string());
    // A document opened again under the same URI reuses its entry, and the fields below are
    // overwritten.
    Doc& d = docs[uri];
    d.uri = uri;
    d.path = path;
    d.real = real_or_given(path);
    d.kind = kind_of(path);
    d.version = version;
    d.text = std::move(text);
    if (d.kind == Kind::help) {
      d.cls = stem_of(path, Kind::help);
      std::string name = fs::path(path).filename().string();
      // A page that the last walk of the folder did not meet, such as a new one, joins the lists
      // here. A name already known keeps its path.
      if (page_names.insert(name).second) pages.emplace(name, path);
    }
    changed(d);
  }

  // Called after each new text. Reference, tutorial and vignette texts are put in place of their
  // files for readers that go through the host; a help page's text is instead handed to check_page
  // by renew.
  void changed(Doc& d) {
    if (d.kind == Kind::reference || d.kind == Kind::tutorial || d.kind == Kind::vignette)
      headless::overlay_set(d.real, d.text);
    // The class and keys are read from the new text, since renew uses them to find what depends on
    // this file.
    if (d.kind == Kind::reference) read_reference(&d);
    // Nothing is checked here; the mark waits for renew.
    dirty.insert(d.uri);
  }

  void closed(const std::string& uri) {
    auto it = docs.find(uri);
    if (it == docs.end()) return;
    // Moved out before the erase, because the kind and the resolved path are needed afterwards.
    Doc d = std::move(it->second);
    docs.erase(it);
    bool stood = d.kind == Kind::reference || d.kind == Kind::tutorial || d.kind == Kind::vignette;
    // Without a text the overlay entry is lifted, for the same three kinds for which changed sets
    // one.
    if (stood) headless::overlay_set(d.real, std::nullopt);
    // The empty list takes the document's marks off the editor's display.
    notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}});
    dirty.erase(uri);
    // What read the unsaved text reads the file again.
    if (stood) {
      // Which documents read the closed one is not worked out; all open help and reference
      // documents are marked.
      for (auto& [u, other] : docs)
        if (other.kind == Kind::help || other.kind == Kind::reference) dirty.insert(u);
    }
  }

  // ---- diagnostics ----

  Json range_json(const std::string& text, size_t a, size_t b) const {
    // Offsets count bytes while the editor counts in the agreed encoding. In "é=1" the "=" is at
    // byte 2, but at character 1 in UTF-16.
    Position pa = position_of(text, a, enc), pb = position_of(text, b, enc);
    return {{"start", {{"line", pa.line}, {"character", pa.character}}},
            {"end", {{"line", pb.line}, {"character", pb.character}}}};
  }

  // The range of a place of check in `text`: from it to the end of its line's word run (the
  // whole first line when there is no place).
  Json place_range(const std::string& text, size_t line, size_t column) const {
    // Lines and columns of a finding count from 1, and 0 means unknown: without a line the range
    // starts at the text's first byte, and without a column at the line's start.
    size_t a = line ? offset_of_place(text, line, column ? column : 1) : 0;
    size_t nl = text.find('\n', a);
    size_t end = nl == std::string::npos ? text.size() : nl;
    // The carriage return of a CRLF line end stays outside the range.
    if (end > a && text[end - 1] == '\r') end--;
    if (line) {
      // An element or a box entry: up to its end on the line, else the line's end.
      size_t close = text.find_first_of(">,", a);
      // The closing character is included: from offset 0 of <a/><b/> the range ends at 4, so only
      // the first element is marked.
      if (close != std::string::npos && close < end) end = close + 1;
    }
    return range_json(text, a, end);
  }

  // Turns a finding into the protocol's form, or into nothing when the settings of the tree
  // silence its rule for this file. A code that no rule has counts as an error.
  std::optional<Json> diagnostic(const check::Finding& f, const std::string& file,
                                 const std::string& text) const {
    const check::Rule* rule = check::find_rule(f.code);
    std::optional<check::Level> level =
        rule ? check::level_for(setup.rules, *rule, file) : check::Level::error;
    if (!level) return std::nullopt;
    size_t line = f.line, column = f.column;
    std::string message = f.text;
    // A patcher that cannot be loaded says where: "cannot load the patcher: FILE:L:C: why".
    const std::string head = "cannot load the patcher: " + file + ":";
    if (!line && message.compare(0, head.size(), head) == 0) {
      unsigned long l = 0, c = 0;
      int used = 0;
      // %n is not counted in sscanf's result, so `used` tells whether the ": " after the numbers
      // matched as well. If not, the message stays whole.
      if (std::sscanf(message.c_str() + head.size(), "%lu:%lu: %n", &l, &c, &used) >= 2 &&
          used > 0) {
        line = l;
        column = c;
        message = "cannot load the patcher: " + message.substr(head.size() + (size_t)used);
      }
    }
    // In the protocol 1 is an error and 2 a warning; each level other than error is sent as 2.
    return Json{{"range", place_range(text, line, column)},
                {"severity", *level == check::Level::error ? 1 : 2},
                {"code", f.code},
                {"source", "quorvane"},
                {"message", message}};
  }

  void publish(Doc& d, std::vector<Json> list) {
    // One finding once: several pages' checks may place the same one.
    std::vector<Json> unique;
    // Entries are compared whole, so the same message at two places stays twice. The first of
    // equal entries keeps its position.
    for (auto& j : list)
      if (std::find(unique.begin(), unique.end(), j) == unique.end())
        unique.push_back(std::move(j));
    d.diagnostics = unique;
    // The list replaces what the editor showed for this URI, and the version tells it which text
    // the ranges belong to.
    notify("textDocument/publishDiagnostics",
           {{"uri", d.uri}, {"version", d.version}, {"diagnostics", unique}});
  }

  // The pointer stays valid while the document is open, since std::map does not move its entries
  // when others come or go.
  Doc* open_doc_at(const std::string& real) {
    for (auto& [u, d] : docs)
      if (d.real == real) return &d;
    return nullptr;
  }

  // Renews the diagnostics of the dirty documents and of what reads them: each page that
  // stands behind them is checked once, from its unsaved text when it is open.
  void renew() {
    if (dirty.empty()) return;
    std::set<std::string> now;
    // The marks are taken out first, so an exception further down does not bring the same
    // documents back at the next flush; a new change marks them again.
    now.swap(dirty);
    // The marks are dropped here as well. Saving the project file sets up anew and marks all open
    // documents, so nothing is lost once a setup works.
    if (!usable) return;
    std::set<std::string> page_paths;  // pages to check
    std::set<std::string> refs;        // URIs of reference files to publish
    std::set<std::string> projects;    // URIs of project files
    // Collects the pages a class or key bears on: open pages that read it or are its own page,
    // compared in lower case, and the folder's page named after it, open or not, compared exactly.
    auto pages_reading = [&](const std::string& name) {
      std::string low = names::lower_ascii(name);
      for (auto& [u, d] : docs)
        if (d.kind == Kind::help && (d.reads.count(low) || names::lower_ascii(d.cls) == low))
          page_paths.insert(d.path);
      auto p = pages.find(name + names::kHelpExtension);
      if (p != pages.end()) page_paths.insert(p->second);
    };
    for (const auto& uri : now) {
      auto it = docs.find(uri);
      if (it == docs.end()) continue;
      Doc& d = it->second;
      switch (d.kind) {
        case Kind::help:
          // The check of a page also yields findings in the reference file of its class, so an
          // open one is renewed with it.
          page_paths.insert(d.path);
          for (auto& [u, r] : docs)
            if (r.kind == Kind::reference && r.cls == d.cls) refs.insert(u);
          break;
        case Kind::reference:
          // Its pages are added by the loop after this one, which covers the references found
          // through other documents too.
          refs.insert(uri);
          break;
        case Kind::tutorial:
        case Kind::vignette: {
          // check places nothing in a description file; what names it is renewed.
          publish(d, {});
          std::string key = stem_of(d.path, d.kind);
          pages_reading(key);
          for (auto& [u, r] : docs)
            if (r.kind == Kind::reference &&
                std::find(r.keys.begin(), r.keys.end(), key) != r.keys.end())
              refs.insert(u);
          break;
        }
        case Kind::project:
          projects.insert(uri);
          break;
        case Kind::other:
          publish(d, {});
          break;
      }
    }
    // Runs after the switch because help pages and description files may have added references.
    // pages_reading touches only `page_paths`, so `refs` does not change under the loop.
    for (const auto& u : refs) {
      Doc& r = docs.at(u);
      pages_reading(r.cls);
    }

    std::map<std::string, std::vector<Json>> ref_diags;  // URI -> its diagnostics
    std::set<std::string> ref_seen;                      // references a checked page read
    for (const auto& path : page_paths) {
      // Null when the page is not open. It is then checked from its file, and only its findings in
      // open reference files are of use.
      Doc* open = open_doc_at(real_or_given(path));
      check::Context ctx{&setup.host, &page_names, {}, &setup.rules};
      std::vector<check::Finding> found;
      // An unsaved text has to keep the host's size limit too. The finding made here has no
      // numbers after the path, so diagnostic finds no place and marks the first line.
      if (open && open->text.size() > headless::kMaxPatcherBytes) {
        found.push_back({"patcher-unusable",
                         "cannot load the patcher: " + path + ": the file is too large to read"});
      } else {
        found = check::check_page(path, ctx, open ? &open->text : nullptr);
      }
      std::vector<Json> own;
      for (const auto& f : found) {
        // A finding without a file belongs to the page itself.
        if (f.file.empty() || f.file == path) {
          if (open)
            if (auto j = diagnostic(f, path, open->text)) own.push_back(std::move(*j));
          continue;
        }
        Doc* r = open_doc_at(real_or_given(f.file));
        // Only references in `refs` get a whole new list in this round. A finding in another one
        // is left out, as its published list is not replaced.
        if (!r || !refs.count(r->uri)) continue;
        // Counted before the level is asked: a reference whose finding is silenced still counts as
        // seen and is not looked up again below.
        ref_seen.insert(r->uri);
        if (auto j = diagnostic(f, f.file, r->text)) ref_diags[r->uri].push_back(std::move(*j));
      }
      // Sent even when nothing was found, which clears the problems that the last edit solved.
      if (open) publish(*open, std::move(own));
    }
    // What the checked pages read, for the next change of a reference file: their classes'
    // see-also keys. A reference file no page reads still has its own problems.
    std::vector<Doc*> checked_pages;
    for (const auto& path : page_paths)
      if (Doc* d = open_doc_at(real_or_given(path))) checked_pages.push_back(d);
    // A Lookup is made only when there is use for it: an open page was checked, or some reference
    // got no finding from the page checks.
    if (!checked_pages.empty() || refs.size() > ref_seen.size()) {
      Lookup look(setup.host, folder);
      for (Doc* d : checked_pages) {
        // The set ends up holding the page's class and its see-also keys. If class "a" names the
        // key "b", a later change to tutorial "b" finds this page through pages_reading.
        d->reads.clear();
        d->reads.insert(names::lower_ascii(d->cls));
        if (auto c = look.cls(d->cls))
          for (const auto& k : c->seealsos) d->reads.insert(names::lower_ascii(k));
      }
      if (refs.size() > ref_seen.size()) {
        auto problems = look.problems();
        for (const auto& u : refs) {
          if (ref_seen.count(u)) continue;
          Doc& r = docs.at(u);
          for (const auto& p : problems) {
            // The lookup reports problems for the whole folder; those of this file are picked out
            // by resolved path.
            if (real_or_given(p.file) != r.real) continue;
            bool dup = p.kind == headless::RefProblem::Kind::duplicate;
            check::Finding f(dup ? "reference-duplicate" : "reference-unusable",
                             "reference file not used: " + p.what(), p.file, p.at ? p.at->line : 0,
                             p.at ? p.at->col : 0);
            if (auto j = diagnostic(f, p.file, r.text)) ref_diags[u].push_back(std::move(*j));
          }
        }
      }
    }
    // The index operator makes an empty list for a reference without findings, and that list
    // clears its old marks.
    for (const auto& u : refs) publish(docs.at(u), std::move(ref_diags[u]));
    for (const auto& u : projects) check_project(docs.at(u));
  }

  // The project file's text as read_project reads it, from a private copy of the unsaved
  // text: its syntax, its keys and their types, then the rule codes it names.
  void check_project(Doc& d) {
    std::vector<Json> list;
    char tmpl[] = "/tmp/quorvane-lsp-XXXXXX";
    // mkdtemp writes the chosen name into `tmpl` and returns a pointer to it, so the array must be
    // writable and live as long as `dir` is used.
    char* dir = mkdtemp(tmpl);
    if (!dir) {
      publish(d, {});
      return;
    }
    // The copy has the project file's proper name, in a folder of its own.
    std::string file = std::string(dir) + "/" + kProjectFileName;
    std::string err;
    Project project;
    bool ok = false;
    {
      std::ofstream o(file, std::ios::binary);
      o << d.text;
      o.close();
      // The stream is closed first, so that good() also covers the last bytes written; the file is
      // read only if they arrived.
      ok = o.good() && read_project(file, &project, &err);
    }
    std::error_code ec;
    // The folder goes before anything is reported, and with an error code, so a failed removal
    // does not throw.
    fs::remove_all(dir, ec);
    auto at_end_of_line = [&](size_t a) {
      size_t nl = d.text.find('\n', a);
      return range_json(d.text, a, nl == std::string::npos ? d.text.size() : nl);
    };
    if (!ok) {
      std::string what = err;
      size_t line = 0, col = 0;
      const std::string head = file + ":";
      if (what.compare(0, head.size(), head) == 0) {
        what = what.substr(head.size());
        unsigned long l = 0, c = 0;
        int used = 0;
        if (std::sscanf(what.c_str(), "%lu:%lu: %n", &l, &c, &used) >= 2 && used > 0) {
          line = l;
          col = c;
          what = what.substr((size_t)used);
        } else if (what.compare(0, 1, " ") == 0) {
          what = what.substr(1);
        }
      }
      // Without a line the mark covers the first line.
      size_t a = line ? offset_of_place(d.text, line, col) : 0;
      list.push_back(Json{{"range", at_end_of_line(a)},
                          {"severity", 1},
                          {"source", "quorvane"},
                          {"message", what}});
    } else {
      // Reached only when the file could be read, as the codes come from the parsed project.
      for (const auto& code : check::unknown_codes(project.check)) {
        size_t a = d.text.find("\"" + code + "\"");
        a = a == std::string::npos ? 0 : a;
        // The 2 stands for the quotes around the code: a code of 4 letters is marked over 6 bytes.
        list.push_back(Json{{"range", range_json(d.text, a, a + code.size() + 2)},
                            {"severity", 1},
                            {"source", "quorvane"},
                            {"message", "no rule has the code " + code}});
      }
    }
    publish(d, std::move(list));
  }

  // ---- questions ----

  Doc* doc_of(const Json& params) {
    // A missing or mistyped field throws here and in offset_in; handle catches it and answers that
    // the parameters are bad.
    auto it = docs.find(params.at("textDocument").at("uri").get<std::string>());
    return it == docs.end() ? nullptr : &it->second;
  }

  size_t offset_in(const Doc& d, const Json& params) const {
    const Json& p = params.at("position");
    return offset_of(d.text, {p.at("line").get<size_t>(), p.at("character").get<size_t>()}, enc);
  }

  Json completion(const Json& params) {
    Json items = Json::array();
    Doc* d = doc_of(params);
    if (!d) return items;
    // The decision rests on the cursor's line alone, up to the cursor.
    std::string before = line_before(d->text, offset_in(*d, params));
    if (d->kind == Kind::project) {
      // Inside quotes the rule codes are offered, elsewhere the keys. The table a key belongs to
      // is shown as detail but does not narrow the list.
      if (inside_toml_text(before)) {
        for (const auto& r : check::rules())
          items.push_back({{"label", r.code},
                           {"kind", 12},
                           {"detail", check::level_name(r.level)},
                           {"documentation", r.explanation}});
      } else {
        for (const auto& k : kProjectKeys)
          items.push_back({{"label", k.key},
                           {"kind", 10},
                           {"detail", *k.table ? std::string("[") + k.table + "]" : "top level"},
                           {"documentation", k.about}});
      }
      return items;
    }
    // These names are fixed in the program, so they are offered even when the setup failed, unlike
    // the classes and keys below.
    if (d->kind == Kind::help && inside_varname(before)) {
      for (const char* v : kClassVarnames) items.push_back({{"label", v}, {"kind", 6}});
      return items;
    }
    if (d->kind == Kind::reference && inside_seealso_name(before) && usable) {
      // Made anew for the question and seen from the document's own folder.
      Lookup look(setup.host, folder_of(*d));
      for (const auto& c : look.classes())
        items.push_back(
            {{"label", c.cls}, {"kind", 7}, {"detail", c.digest}, {"documentation", c.path}});
      for (const auto& doc : look.documents())
        items.push_back({{"label", doc.key},
                         {"kind", 17},
                         {"detail", (doc.vignette ? "vignette: " : "tutorial: ") + doc.title},
                         {"documentation", doc.path}});
    }
    return items;
  }

  Json hover(const Json& params) {
    Doc* d = doc_of(params);
    if (!d) return nullptr;
    size_t at = offset_in(*d, params);
    auto [a, b] = word_at(d->text, at);
    if (a == b) return nullptr;
    std::string word = d->text.substr(a, b - a);
    std::string value;
    // Rule codes come first and are explained in each kind of document, with or without a working
    // setup. After them a class is tried, and a tutorial or vignette key only if no class has the
    // name.
    if (const check::Rule* r = check::find_rule(word)) {
      value = "**" + word + "** (" + check::level_name(r->level) +
              (r->on_by_default ? "" : ", off by default") + "): " + r->explanation;
    } else if (usable && (d->kind == Kind::reference || d->kind == Kind::help)) {
      Lookup look(setup.host, folder_of(*d));
      if (auto c = look.cls(word)) {
        value = "**" + c->cls + "**: " + (c->digest.empty() ? "(no digest)" : c->digest) + "\n\n" +
                c->path;
      } else {
        for (const auto& doc : look.documents())
          if (doc.key == word) {
            value = "**" + doc.key + "** (" + (doc.vignette ? "vignette" : "tutorial") +
                    "): " + (doc.title.empty() ? "(no title)" : doc.title) + "\n\n" + doc.path;
            break;
          }
      }
    }
    // A null result tells the editor that there is nothing to show.
    if (value.empty()) return nullptr;
    return {{"contents", {{"kind", "markdown"}, {"value", value}}},
            {"range", range_json(d->text, a, b)}};
  }

  Json definition(const Json& params) {
    Doc* d = doc_of(params);
    if (!d || !usable) return nullptr;
    auto [a, b] = word_at(d->text, offset_in(*d, params));
    if (a == b) return nullptr;
    Lookup look(setup.host, folder_of(*d));
    std::string target = look.definition(d->text.substr(a, b - a));
    if (target.empty()) return nullptr;
    // The target is a file as a whole, so the range is the empty one at its start.
    return {
        {"uri", uri_of_path(target)},
        {"range",
         {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}};
  }

  // The quoted texts of a document that name a file (by its ending) or, in a reference file,
  // a see-also key, each linked to what it leads to.
  Json links(const Json& params) {
    Json out = Json::array();
    Doc* d = doc_of(params);
    if (!d || !usable || d->kind == Kind::other) return out;
    Lookup look(setup.host, folder_of(*d));
    const std::string& t = d->text;
    std::map<std::string, std::string> found;  // what a name led to, asked once
    // Pairs up quotes from left to right. In x="a.png" the quote at 2 is closed at 8, the name is
    // a.png, and the link covers bytes 3 to 8 without the quotes.
    for (size_t i = 0; i < t.size(); i++) {
      char q = t[i];
      if (q != '"' && q != '\'') continue;
      size_t end = t.find(q, i + 1);
      // A quote without a partner ends the scan, since no text can be cut out behind it.
      if (end == std::string::npos) break;
      std::string s = t.substr(i + 1, end - i - 1);
      size_t a = i + 1;
      // Moved to the closing quote, so the loop goes on behind it and does not take it for an
      // opening one. `a` has to be set before this.
      i = end;
      if (s.empty() || s.size() > 1024 || s.find('\n') != std::string::npos) continue;
      bool named = false;
      // The name must be longer than the ending, so ".png" alone is not a file name.
      for (const char* e : kLinkedEndings) named |= s.size() > std::strlen(e) && s.ends_with(e);
      bool key = false;
      if (!named && d->kind == Kind::reference) {
        // The text is a key if the nearest "<" before it starts a see-also element whose ">" comes
        // later. An element not closed yet counts too, because npos is greater than any offset.
        size_t tag = t.rfind('<', a);
        key =
            tag != std::string::npos && t.compare(tag, 8, "<seealso") == 0 && t.find('>', tag) > a;
      }
      if (!named && !key) continue;
      // A name that leads nowhere is kept as an empty string, so it is not looked up again either.
      auto [it, fresh] = found.emplace(s, "");
      if (fresh) {
        if (key) {
          it->second = look.definition(s);
        } else if (!s.empty() && s[0] == '/') {
          std::error_code ec;
          // An absolute path is taken as it is, but only if a regular file stands there.
          if (fs::is_regular_file(s, ec)) it->second = s;
        } else {
          fs::path beside = fs::path(folder_of(*d)) / s;
          std::error_code ec;
          // A file next to the document goes before one found by the lookup.
          it->second = fs::is_regular_file(beside, ec) ? beside.string() : look.locate(s);
        }
      }
      if (it->second.empty()) continue;
      out.push_back({{"range", range_json(t, a, end)}, {"target", uri_of_path(it->second)}});
    }
    return out;
  }

  // ---- messages ----

  void apply_change(Doc& d, const Json& change) {
    // A change without a range brings the whole text.
    if (!change.contains("range")) {
      d.text = change.at("text").get<std::string>();
      return;
    }
    const Json& r = change.at("range");
    auto pos = [&](const Json& p) {
      // Offsets are taken from the text as it stands now, so several changes in one message have
      // to be applied one by one in their order.
      return offset_of(d.text, {p.at("line").get<size_t>(), p.at("character").get<size_t>()}, enc);
    };
    size_t a = pos(r.at("start")), b = pos(r.at("end"));
    // A range given backwards is turned round, as the length below would wrap below zero.
    if (b < a) std::swap(a, b);
    d.text.replace(a, b - a, change.at("text").get<std::string>());
  }

  Json initialize(const Json& params) {
    const Json* encodings = nullptr;
    if (params.contains("capabilities")) {
      const Json& caps = params["capabilities"];
      if (caps.contains("general") && caps["general"].contains("positionEncodings"))
        encodings = &caps["general"]["positionEncodings"];
    }
    // UTF-8 is used only if the editor offers it; otherwise the protocol's default, UTF-16, stays.
    // The choice must be made before the first position is converted, and the answer below reports
    // it.
    if (encodings && encodings->is_array())
      for (const auto& e : *encodings)
        if (e == "utf-8") enc = Encoding::utf8;
    std::string root;
    // The root is sought in three places, each asked only if the ones before gave nothing; of the
    // workspace folders the first one counts.
    if (params.contains("rootUri") && params["rootUri"].is_string())
      root = path_of_uri(params["rootUri"].get<std::string>());
    if (root.empty() && params.contains("rootPath") && params["rootPath"].is_string())
      root = params["rootPath"].get<std::string>();
    if (root.empty() && params.contains("workspaceFolders") &&
        params["workspaceFolders"].is_array() && !params["workspaceFolders"].empty())
      root = path_of_uri(params["workspaceFolders"][0].value("uri", std::string()));
    // Set only after the parameters were read, so an initialize that threw over its shape can be
    // sent again.
    initialized = true;
    // Without a root the setup waits for the first opened file.
    if (!root.empty()) set_up(root);
    // What is promised here must match the methods request knows. Change kind 2 asks for partial
    // changes, which apply_change takes, and saves come without text because didSave uses the text
    // already held.
    return {{"capabilities",
             {{"positionEncoding", enc == Encoding::utf8 ? "utf-8" : "utf-16"},
              {"textDocumentSync",
               {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
              {"completionProvider", {{"triggerCharacters", {"\"", "'"}}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"documentLinkProvider", {{"resolveProvider", false}}}}},
            {"serverInfo", {{"name", "quorvane"}}}};
  }

  // The order of the tests keeps the protocol's life cycle: a second initialize is refused at any
  // time, other requests need the first one, and after shutdown all are refused.
  void request(const Json& id, const std::string& method, const Json& params) {
    if (method == "initialize") {
      if (initialized) return error(id, kInvalidRequest, "initialize was sent already");
      return reply(id, initialize(params));
    }
    if (!initialized) return error(id, kServerNotInitialized, "initialize comes first");
    if (shut_down) return error(id, kInvalidRequest, "the server was shut down");
    if (method == "shutdown") {
      shut_down = true;
      return reply(id, nullptr);
    }
    if (method == "textDocument/completion") return reply(id, completion(params));
    if (method == "textDocument/hover") return reply(id, hover(params));
    if (method == "textDocument/definition") return reply(id, definition(params));
    if (method == "textDocument/documentLink") return reply(id, links(params));
    error(id, kMethodNotFound, "no method " + method);
  }

  void notification(const std::string& method, const Json& params) {
    // Tested before the state, so exit works even without initialize or after shutdown.
    if (method == "exit") {
      exited = true;
      return;
    }
    // A notification has no answer, so one that comes too early or too late is dropped silently.
    if (!initialized || shut_down) return;
    if (method == "textDocument/didOpen") {
      const Json& td = params.at("textDocument");
      opened(td.at("uri").get<std::string>(), td.at("text").get<std::string>(),
             td.value("version", 0LL));
    } else if (method == "textDocument/didChange") {
      auto it = docs.find(params.at("textDocument").at("uri").get<std::string>());
      if (it == docs.end()) return;
      Doc& d = it->second;
      for (const auto& c : params.at("contentChanges")) apply_change(d, c);
      // A message without a version leaves the last one in place.
      d.version = params.at("textDocument").value("version", d.version);
      // Called once after all changes of the message, so the overlay and the reference's fields
      // see the finished text.
      changed(d);
    } else if (method == "textDocument/didClose") {
      closed(params.at("textDocument").at("uri").get<std::string>());
    } else if (method == "textDocument/didSave") {
      auto it = docs.find(params.at("textDocument").at("uri").get<std::string>());
      if (it == docs.end()) return;
      if (it->second.kind == Kind::project) {
        // The settings of the tree may have changed: everything is set up and checked anew.
        configured = false;
        // If the edited settings cannot be used, `usable` turns false and diagnostics rest until
        // the project file is saved again.
        set_up(folder);
        for (auto& [u, d] : docs) dirty.insert(u);
      } else if (it->second.kind == Kind::help) {
        // A first save may have put a new page into the folder.
        read_pages();
      }
    }
    // Every other notification ($/cancelRequest, $/setTrace, ...) is ignored, as the protocol
    // allows.
  }
};

// The state keeps the address of this object's `send`, so the two must stay together for the
// server's whole life.
Server::Server(Configure configure) : s_(std::make_unique<State>()) {
  s_->configure = std::move(configure);
  s_->send = &send;
}

// Overlay entries are set through a free function and are not part of the state, so they would
// outlast it if they were not lifted here.
Server::~Server() {
  // The texts that stood for files stand no longer.
  for (auto& [u, d] : s_->docs)
    if (d.kind == Kind::reference || d.kind == Kind::tutorial || d.kind == Kind::vignette)
      headless::overlay_set(d.real, std::nullopt);
}

void Server::handle(const Json& m) {
  if (!m.is_object()) {
    s_->error(nullptr, kInvalidRequest, "a message is a JSON object");
    return;
  }
  // An id is a string or an integer. A message with a method and any other id is treated as a
  // notification and gets no answer.
  bool has_id = m.contains("id") && (m["id"].is_string() || m["id"].is_number_integer());
  bool has_method = m.contains("method") && m["method"].is_string();
  if (!has_method) {
    // The server sends no requests of its own, so a response has nothing to be matched with.
    if (has_id || m.contains("result") || m.contains("error")) return;  // a response
    s_->error(nullptr, kInvalidRequest, "a message without a method");
    return;
  }
  std::string method = m["method"].get<std::string>();
  // With an empty object in place of missing parameters, at() throws for a required field, and the
  // request is answered as one with bad parameters.
  Json params = m.contains("params") ? m["params"] : Json::object();
  try {
    if (has_id)
      s_->request(m["id"], method, params);
    else
      s_->notification(method, params);
  } catch (const std::exception& e) {
    // Parameters of the wrong shape: the request is answered so, a notification dropped.
    if (has_id)
      s_->error(m["id"], kInvalidParams, std::string("bad parameters: ") + e.what());
    else
      s_->log(method + ": bad parameters: " + e.what());
  }
}

// Checks what has been marked since the last call. A failure is logged and costs this round of
// diagnostics, not the server.
void Server::flush() {
  try {
    s_->renew();
  } catch (const std::exception& e) {
    s_->log(std::string("diagnostics: ") + e.what());
  }
}

bool Server::exited() const { return s_->exited; }
// 0 only if a shutdown request came before the end, as the protocol asks.
int Server::exit_status() const { return s_->shut_down ? 0 : 1; }

// Reads, handles and answers one message at a time until exit, the end of the input or a failed
// write.
int serve(int in, int out, const Configure& configure) {
  Channel channel(in, out);
  Server server(configure);
  bool gone = false;
  server.send = [&](const Json& m) {
    // After the first failed write nothing more is written, and the loop ends at its next test.
    if (!gone && !channel.write(m)) gone = true;
  };
  constexpr size_t kMaxDepth = 256;
  while (!server.exited() && !gone) {
    std::string body, why;
    Channel::Got got = channel.read(&body, &why);
    // The input ended without an exit notification, which makes the result 1 below.
    if (got == Channel::Got::end) break;
    if (got == Channel::Got::bad) {
      std::fprintf(stderr, "quorvane lsp: %s\n", cli::shown(why).c_str());
      // The message could not be read, so its id is unknown and the answer carries null. Reading
      // goes on with the next one.
      server.send(Json{
          {"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", why}}}});
      continue;
    }
    Json message;
    // The depth is measured on the raw body, before the parser builds anything from it.
    if (headless::json_too_deep(body, kMaxDepth)) {
      message = Json::parse("1");  // answered as a message that is no object
    } else {
      // The last argument turns exceptions off; a body that is not JSON comes back as a discarded
      // value instead.
      message = Json::parse(body, nullptr, false);
      if (message.is_discarded()) {
        server.send(Json{{"jsonrpc", "2.0"},
                         {"id", nullptr},
                         {"error", {{"code", -32700}, {"message", "not JSON"}}}});
        continue;
      }
    }
    server.handle(message);
    // Diagnostics wait while more messages are there: a burst of keystrokes is checked once.
    if (!channel.pending()) server.flush();
  }
  return server.exited() ? server.exit_status() : 1;
}

}  // namespace cli::lsp
