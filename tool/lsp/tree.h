// What the language server asks of the documentation tree: the classes the reference files
// document, the tutorials and vignettes of the search path, and where a name leads, seen from
// one folder as a page of that folder would see them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/docs.h"
#include "host/headless/host.h"

namespace cli::lsp {

struct Document {
  std::string key;    // the base name a see-also key gives
  std::string title;  // empty when the file gives none
  std::string path;
  bool vignette = false;
};

// A session whose patcher lies in `folder`, held only while a question is asked: a host
// session is process-wide, so none may be open while a page is checked.
class Lookup {
 public:
  Lookup(const headless::HostOptions& options, const std::string& folder);
  ~Lookup();

  std::vector<headless::DocsClass> classes();
  std::optional<headless::DocsClass> cls(const std::string& name);
  std::vector<headless::RefProblem> problems();
  // The tutorials and vignettes below the folders of the search path.
  std::vector<Document> documents();
  // The file that a host path ("R51:...") or a plain name leads to, as the class would find
  // it; empty when none.
  std::string locate(const std::string& name);
  // The file a see-also key leads to: the class's reference file, its tutorial or vignette, or
  // a help patcher of that name; empty when none.
  std::string definition(const std::string& key);

 private:
  std::unique_ptr<headless::Host> host_;
  std::vector<std::string> folders_;  // the search path: the folder, --path, the root
};

// The title a tutorial or vignette text gives: the "name" attribute of its root element.
std::string document_title(const std::string& text);

}  // namespace cli::lsp
