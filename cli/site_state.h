// A site kept between makings: everything make_site learns on the way (the classes, the
// addresses, every played page with the files it read, the headers, the documents) stays, so
// that a change of some files makes again only what read them. make_site is one full making of
// such a state; a server keeps one and updates it as files change.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/site.h"
#include "cli/site_index.h"
#include "cli/site_links.h"
#include "headless/docs.h"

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
    bool tutorial = true;
  };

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
  void make_document(Doc& d);
  std::vector<std::string> menu_keys() const;
  void make_index(const std::set<std::string>* keys = nullptr);
  const Json* header_of(const std::string& key) const;
  std::string header_key(const std::string& cls) const;
  IndexClass entry(size_t i) const;
  std::vector<Finding> failed() const;
  std::vector<Finding> broken() const;
  void gather_opened();
  void play_order();

  // `path` made canonical (site_links.h), asked of the system once per making: every page names
  // the reference files of its class and its see-also classes.
  const std::string& canon(const std::string& path);

  Options opt_;
  std::unordered_map<std::string, std::string> canon_;  // path -> canonical, this making
  headless::HostOptions tree_;  // the host's folders with the documentation tree searched too
  Site site_;
  Links links_;
  std::vector<headless::DocsClass> classes_;   // in byte order of the class names
  std::uint64_t layout_ = 0;                   // which file documents which class, as read
  std::map<std::string, size_t> class_at_;     // class -> its place in classes_
  std::map<std::string, std::string> ref_of_;  // canonical reference file -> its class
  std::vector<Finding> tree_failed_;           // unreadable folders and duplicate patchers
  std::vector<std::string> pages_;             // the help patchers, in the order found
  std::vector<std::string> stems_;             // their base names
  std::vector<const Played*> help_;            // what their plays gave
  std::map<std::string, size_t> page_at_;      // help patcher -> its place in pages_
  std::map<std::string, size_t> help_at_;      // base name -> its place in pages_
  std::vector<std::string> bare_;              // classes played bare, for their header alone
  std::vector<Doc> docs_;                      // tutorials and vignettes, in the order found
  std::map<std::string, size_t> doc_at_;       // canonical description file -> docs_ place
  std::map<std::string, Played> played_;       // by kind:path
  std::map<std::string, std::set<std::string>> readers_;  // file -> keys of what read it
  std::map<std::string, Json> headers_;        // help patcher stem, or class -> its header
  std::map<std::string, std::string> opened_;  // patchers that pages open: name -> path
  std::vector<std::string> order_;             // the documents in the menu's order
  // The index's entries: the key of the header each shows, its class (its place in classes_,
  // -1 for a help page that no class documents), and what it shows now.
  std::vector<std::string> entry_keys_;
  std::vector<long> entry_class_;
  std::vector<IndexClass> entries_;
  std::vector<IndexRow> rows_;
  std::multimap<std::string, size_t> entries_of_;  // header key -> its entries
};

}  // namespace cli::site
