// The static site of a documentation tree (`quorvane site`) and the state that `serve` keeps
// between rebuilds. The face of tool/site/: the other parts include this header only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/headless/docs.h"
#include "host/headless/host.h"
#include "tool/common/common.h"

// quorvane site: the whole documentation tree as a static site whose help pages look and click
// as they do in the host. make_site() makes every page in memory (a server keeps the state of
// such a making instead, site_state.h, and makes it again in part); write_site() puts a site on
// disk.
namespace cli::site {

struct ContentLinks;

// Another site that this one links to: what its inventory (its OUT/inventory.json, a local
// file) says it documents, and where it is published.
struct External {
  std::string url;                             // where it is published, ending in "/"
  std::string title;                           // its title
  std::map<std::string, std::string> classes;  // class, and its help name -> its page's address
  std::map<std::string, std::string> refs;     // class -> its reference page's address
  std::map<std::string, std::string> docs;     // tutorial or vignette base name -> its address
  // The absolute address of a page of that site.
  std::string link(const std::string& address) const;
};

struct Options {
  std::string docs;            // the documentation tree: every *.tevhelp below it is a page
  headless::HostOptions host;  // the host's folders (finished: modules and root filled in)
  int jobs = 1;                // pages built at once
  std::string title = "Documentation";  // the site's title, in every page's top bar
  std::string base_url;                 // where the site is published ("/" at its end), or empty
  std::string description;              // every page's meta description, or empty
  std::vector<External> external;       // the sites its pages may link to, in the order given
  // Called as the help pages are made, with how many of how many are done.
  std::function<void(size_t done, size_t total)> progress;
  // When set and true, a making ends between two pages by throwing Cancelled; the state is
  // then unusable.
  const std::atomic<bool>* cancel = nullptr;
};

struct Cancelled {};

// Fills `options` from the project file's [site] table: title, base address, description, and
// the other sites' inventories, read here. false and *err ("FILE:LINE:COL: what" or "FILE:
// what") when an inventory cannot be read or is not one.
bool configure(const SiteSettings& settings, Options* options, std::string* err);

// Reads the inventory `file` of the site published at `url`; false and *err as configure's.
bool read_inventory(const std::string& file, const std::string& url, External* out,
                    std::string* err);
// The same of an inventory's text, read from `file`.
bool parse_inventory(const std::string& text, const std::string& file, const std::string& url,
                     External* out, std::string* err);

struct Page {
  std::string bytes;
  std::vector<std::string> inputs;  // the files this page was made from, as full paths
};

// A finding, a rule of check's (tool/common), printed as `check` prints one: "FILE: LEVEL: TEXT
// [CODE]", its level as the rule settings of the run make it.
struct Finding {
  std::string file;
  std::string text;
  std::string code;  // "link-nowhere", or the code `check` has for the same problem
  bool operator==(const Finding&) const = default;
};

struct Site {
  // By address relative to the site's folder: "index.html", "help/NAME.html", "ref/NAME.html",
  // "doc/NAME.html", "patcher/NAME.html".
  std::map<std::string, Page> pages;
  // Files that every page depends on: the reference files (each page's menu and header are made
  // from all of them).
  std::vector<std::string> shared_inputs;
  std::vector<Finding> broken;  // links that lead nowhere, in page order (link-nowhere, and
                                // seealso-undocumented for a row of a class documented nowhere)
  std::vector<Finding> failed;  // help patchers that could not be built
};

Site make_site(const Options& options);

// The findings of a site as they are reported: the pages that cannot be built (their text
// begins "the page cannot be built: "), then the links that lead nowhere.
std::vector<Finding> findings(const Site& site);

// The number of pages of a site (its HTML files).
size_t page_count(const Site& site);

// Where the page `address` of a site published at `base_url` is: the index is the base itself.
std::string published(const std::string& base_url, const std::string& address);

// OUT/sitemap.xml of a site published at `base_url`: every HTML page but 404.html.
std::string sitemap(const std::string& base_url, const Site& site);

// Whether `out` may receive a site made from `options`: it must not lie inside the
// documentation tree or the resource root (nor be one of them), and must not be anything but a
// folder. false and *err when it may not.
bool check_output(const std::string& out, const Options& options, std::string* err);

// Writes the site as the folder `out`: the whole site is written to a new folder beside it
// first, which then takes the place of the old one, so that a failed or killed run leaves the
// old site as it was. With more than one job, twice `jobs` threads (at most 8) write and remove
// the files. false and *err when it cannot.
bool write_site(const Site& site, const std::string& out, std::string* err, int jobs = 1);

// Calls work(i) for every i < count, in `threads` threads (this one among them).
void in_threads(size_t threads, size_t count, const std::function<void(size_t)>& work);

}  // namespace cli::site

// The index page of the site: every documented class by family, in the family's colours, with
// its palette picture, name and digest; the tutorials and vignettes; the pages that failed;
// and a search box that filters as one types.
namespace cli::site {

struct IndexClass {
  std::string name, digest, description;
  std::string address;    // its help page, else its reference page
  std::string text;       // the words of its reference file's sections, for the search
  headless::Json header;  // the header its page (or its bare page) showed: colours, picture
  std::string reference;  // its reference page, empty when it has none
};

struct IndexDoc {
  bool tutorial = true;  // else a vignette
  std::string stem, title, address;
  std::string path;  // the description file, canonical
  std::string text;  // its words, for the search
  bool operator==(const IndexDoc&) const = default;
};

// One class's entry as each shared file shows it, made once for a class that did not change,
// so that a change of one class writes the shared files again without making every entry
// anew: its row of the index, its family (the category of its name), and its texts in the
// navigation, the search and the inventory.
struct IndexRow {
  std::string html;
  long family = 0;
  std::string nav, search, inventory;
};
IndexRow index_row(const IndexClass& c);

// `rows[i]` is index_row(classes[i]); `docs` in the order they are listed (tutorials and
// vignettes apart, each in menu order).
std::string index_page(const std::string& site_title, const std::vector<IndexClass>& classes,
                       const std::vector<IndexRow>& rows, const std::vector<IndexDoc>& docs,
                       const std::vector<Finding>& failed);

// The site's inventory, OUT/inventory.json, for other sites to link to: {"inventory": 1,
// "title", "classes": [{"name", "title", "digest"?, "address", "reference"?}], "tutorials" and
// "vignettes": [{"name", "title", "address"}]}, the addresses relative to the site's folder.
// A class's entry is IndexRow::inventory, made by inventory_entry.
std::string inventory_json(const std::string& title, const std::vector<IndexRow>& rows,
                           const std::vector<IndexDoc>& docs);
std::string inventory_entry(const IndexClass& c);

// The files every page of the site shares, beside its style and script: the navigation
// (nav.js: the families with their colours, the classes, the documents in the order listed,
// from which site.js makes the sidebar, the breadcrumbs and the search) and the texts of the
// search (search.js: one per entry of nav.js, loaded when a reader first searches). Script
// files, which a page loads from disk as from a server.
std::string nav_script(const std::vector<IndexClass>& classes, const std::vector<IndexRow>& rows,
                       const std::vector<IndexDoc>& docs);
std::string search_script(const std::vector<IndexRow>& rows, const std::vector<IndexDoc>& docs);

}  // namespace cli::site

// Where the links of the site lead: every page's address, fixed before any page is played, so
// that each page can be made whole (its links included) wherever it is played.
namespace cli::site {

using headless::Json;

// The addresses of one kind of page ("help", "ref", "doc", "patcher"), distinct within it: a
// name whose preferred stem is taken gets its own encoded name, then a number.
class Addresses {
 public:
  explicit Addresses(std::string folder) : folder_(std::move(folder)) {}
  // The address of `key`, given on its first call: FOLDER/STEM.html.
  std::string add(const std::string& key, const std::string& preferred);
  // The address of a key added before, else empty.
  std::string find(const std::string& key) const;

 private:
  std::string folder_;
  std::map<std::string, std::string> by_key_;
  std::set<std::string> taken_;
};

// Canonical paths by the paths they were asked for.
using CanonicalPaths = std::unordered_map<std::string, std::string>;

struct Links {
  Addresses help{"help"};                         // by help patcher base name
  Addresses ref{"ref"};                           // by class
  Addresses doc{"doc"};                           // by canonical path of the description file
  std::map<std::string, std::string> help_class;  // help name -> class of a reference file
  std::vector<External> external;                 // other sites, for the classes of none here
  const CanonicalPaths* known = nullptr;          // the making's canonical paths so far, or null

  // The address, from a page one folder down, of what one "open" event names; empty and *why
  // when the site has no page for it. `patchers` are the patchers the page found ({name: path}).
  // A class this site has no page for but another site has leads there (*out set true).
  std::string target(const Json& open, const Json& patchers, std::string* why,
                     bool* out = nullptr) const;
  // The page of another site for the class, help name or document `name`; empty when none.
  std::string outside(const std::string& name, bool reference = false) const;
  // Gives each button and menu row of a played page (site_play.h) its "href" ("external":
  // true when it leads to another site), or "broken" with why it leads nowhere; each broken
  // one is also a finding.
  void link(Json& played, std::vector<Finding>* broken) const;
};

// The address of the page of a patcher that pages open, by its file name.
std::string patcher_address(const std::string& name);

// `address` as an href from a page one folder down.
std::string from_page(const std::string& address);

// A path made absolute and canonical for comparison (as far as it exists).
std::string canonical(const std::string& path);
// The same, taken from `known` (paths asked before, by path) when it is there.
std::string canonical(const std::string& path, const CanonicalPaths* known);

}  // namespace cli::site

// A site kept between makings: everything make_site learns on the way (the classes, the
// addresses, every played page with the files it read, the headers, the documents) stays, so
// that a change of some files makes again only what read them. make_site is one full making of
// such a state; a server keeps one and updates it as files change.
namespace cli::site {

class SiteState {
 public:
  explicit SiteState(Options options);

  // Makes every page anew, `jobs` at once; nothing of an earlier making is kept.
  void make(int jobs);

  // Makes again what a change of `files` (canonical full paths) touches, as long as the site's
  // addresses stay: the pages that read one of the files are played again, the reference and
  // document pages of changed files made again, and the index only when something it shows
  // changed. Adds the addresses made again (their bytes may be the old ones) to *remade, and
  // those that went to *gone. false, with nothing changed, when the change may move an address
  // (the documented classes or their files are others now): make() is the way then.
  bool update(const std::set<std::string>& files, std::vector<std::string>* remade,
              std::vector<std::string>* gone);

  // Whether some page of the site was made from `file` (a canonical full path).
  bool reads(const std::string& file) const { return readers_.count(file) != 0; }

  const Site& site() const { return site_; }
  // Moves on whenever the site's lists of failed pages and broken links are made again.
  std::uint64_t findings_made() const { return findings_made_; }
  Site take() { return std::move(site_); }

 private:
  // A page played in the host (a help page, a patcher that pages open, a bare page for a
  // class's header, the menu order), as the rest of the site needs it.
  struct Played {
    Json meta;                     // "file", "error", "header", "patchers", "broken", ...
    std::string address;           // its page's address; empty for those that have none
    std::set<std::string> inputs;  // the files it read, canonical
    std::vector<Finding> broken;   // its links that lead nowhere
  };
  struct Doc {
    std::string path, canon, name, stem, address, title, error;
    std::string text;  // its words, for the site's search
    bool tutorial = true;
  };

  // Throws Cancelled when the making was asked to stop.
  void stop_if_cancelled() const {
    if (opt_.cancel && opt_.cancel->load()) throw Cancelled{};
  }
  // Plays the pages `paths` of `kind` ("help", "patcher", "bare", "order"), `jobs` at once, and
  // keeps each under kind:path with the files it read (and those `deps` adds).
  // With `idle`, this process does steps of other work while workers play (run_jobs).
  void play(const std::string& kind, const std::vector<std::string>& paths, int jobs,
            const std::function<bool()>& idle = nullptr);
  std::string drawn(const std::string& path) const;
  void keep(const std::string& key, Played p);
  void forget(const std::string& key);

  std::vector<std::string> class_files(const std::string& cls) const;
  std::string page_of_name(const std::string& name) const;
  void make_reference(const headless::DocsClass& c);
  // Where the links of a page of `self` lead; the files its pictures and patchers are read from
  // join *inputs (site_content_pages.cpp).
  ContentLinks content_links(const std::string& self, std::vector<std::string>* inputs);
  void make_document(Doc& d);
  std::vector<std::string> menu_keys() const;
  void make_index(const std::set<std::string>* keys = nullptr,
                  std::set<std::string>* made = nullptr);
  const Json* header_of(const std::string& key) const;
  std::string header_key(const std::string& cls) const;
  IndexClass entry(size_t i) const;
  std::vector<Finding> failed() const;
  std::vector<Finding> broken() const;
  void gather_opened();
  void play_order();
  // What the project file adds to the head of the HTML pages `addresses` (every page when
  // null): the description, and the canonical address when the site's own is known; then the
  // sitemap made again. Adds an address whose bytes it changed to *remade.
  void finish_pages(const std::set<std::string>* addresses, std::set<std::string>* remade);

  // `path` made canonical (site_links.h), asked of the system once per making: every page names
  // the reference files of its class and its see-also classes.
  const std::string& canon(const std::string& path);

  Options opt_;
  int jobs_ = 1;  // the processors a making may use
  std::uint64_t findings_made_ = 0;
  CanonicalPaths canon_;        // path -> canonical, this making
  headless::HostOptions tree_;  // the host's folders with the documentation tree searched too
  Site site_;
  Links links_;
  std::vector<headless::DocsClass> classes_;      // in byte order of the class names
  std::uint64_t layout_ = 0;                      // which file documents which class, as read
  std::map<std::string, size_t> class_at_;        // class -> its place in classes_
  std::map<std::string, std::string> ref_of_;     // canonical reference file -> its class
  std::vector<Finding> tree_failed_;              // unreadable folders and duplicate patchers
  std::vector<std::string> pages_;                // the help patchers, in the order found
  std::vector<std::string> stems_;                // their base names
  std::vector<const Played*> help_;               // what their plays gave
  std::map<std::string, size_t> page_at_;         // help patcher -> its place in pages_
  std::map<std::string, size_t> help_at_;         // base name -> its place in pages_
  std::vector<std::string> bare_;                 // classes played bare, for their header alone
  std::map<std::string, std::string> ref_words_;  // class -> its sections' words, for the search
  std::vector<Doc> docs_;                         // tutorials and vignettes, in the order found
  std::map<std::string, size_t> doc_at_;          // canonical description file -> docs_ place
  // The reference pages (by class) and document pages (by docs_ place) that show pictures or
  // patchers: they read more files than their own.
  std::set<std::string> drawing_classes_;
  std::set<size_t> drawing_docs_;
  std::map<std::string, Played> played_;                  // by kind:path
  std::map<std::string, std::set<std::string>> readers_;  // file -> keys of what read it
  std::map<std::string, Json> headers_;        // help patcher stem, or class -> its header
  std::map<std::string, std::string> opened_;  // patchers that pages open: name -> path
  std::vector<std::string> order_;             // the documents in the menu's order
  std::map<std::string, size_t> order_rank_;   // canonical description file -> first place there
  // The index's entries: the key of the header each shows, its class (its place in classes_,
  // -1 for a help page that no class documents), and what it shows now.
  std::vector<std::string> entry_keys_;
  std::vector<long> entry_class_;
  std::vector<IndexClass> entries_;
  std::vector<IndexRow> rows_;
  std::multimap<std::string, size_t> entries_of_;  // header key -> its entries
  std::vector<IndexDoc> index_docs_;   // the documents as the shared files list them now
  std::vector<Finding> index_failed_;  // the failed pages as the index lists them now
};

// A tutorial or vignette as readable text: its title and its elements' text in order, with
// headings where the element names say so. `xml` is the description file's content; false
// and *err when it is not well-formed. With `text`, its words as plain text, for the search.
bool document_page(const std::string& site_title, const std::string& name, const std::string& xml,
                   std::string* html, std::string* title, std::string* err,
                   std::string* text = nullptr);

}  // namespace cli::site
