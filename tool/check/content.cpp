/*
 * Checks the texts behind a help page: the reference file of its class and the documents its keys
 * name. Each is read, parsed and passed through the same three steps, which turn parse problems,
 * links that lead nowhere and leftover placeholder text into findings. All of them go through put,
 * which uses the set in the shared context to drop repeats, so a file reached from several pages
 * is reported once per run. Files that cannot be found, read or parsed are passed over without a
 * finding here.
 */
#include "tool/check/content.h"

#include "class/shared/names.h"
#include "class/shared/text.h"
#include "host/headless/docs.h"
#include "host/headless/file_io.h"
#include "host/headless/overlay.h"
#include "host/headless/resolve.h"
#include "tool/content/content.h"

namespace cli::check {

namespace {

// A reference or description file's text: the editor's when one stands for it.
bool read_text(const std::string& path, std::string* text) {
  // Overlays are looked up by real path, so a file reached through a link still finds its unsaved
  // text; when no real path comes back, the path as given is used.
  std::string real = headless::real_path(path);
  if (auto standing = headless::overlay_find(real.empty() ? path : real)) {
    *text = standing->text;
    return true;
  }
  // 16u << 20 is 16777216 bytes, or 16 MiB. The limit applies to files on disk, not to an editor's
  // text, which has returned above.
  constexpr size_t kMaxBytes = 16u << 20;
  headless::ReadFailure why;
  return headless::read_regular(path, kMaxBytes, text, &why);
}

class ContentCheck {
 public:
  ContentCheck(headless::Host& host, Context& ctx, std::vector<Finding>* out)
      : host_(host), ctx_(ctx), out_(out) {}

  void put(const char* code, const std::string& file, content::Place at, const std::string& text) {
    // Place, code and text together identify a finding within its file, so the same message at two
    // places is kept twice, while an exact repeat is dropped by the insert below.
    std::string key =
        std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + code + ": " + text;
    if (!ctx_.reported.insert({file, key}).second) return;
    out_->push_back({code, text, file, at.line, at.column});
  }

  void problems(const std::string& file, const std::vector<content::Problem>& ps) {
    for (const auto& p : ps) put(p.code, file, p.at, p.text);
  }

  void placeholders(const std::string& file, const std::string& text) {
    for (const auto& p : content::placeholders(text))
      put("placeholder-text", file, p.at,
          "\"" + p.text + "\" is the text quorvane new wrote: replace it with the real one");
  }

  bool found(const std::string& name) const {
    return name.size() < 2048 && !headless::docs_resolve(host_.docs(), name).empty();
  }

  // A class counts as documented by a reference file, by a help patcher among the pages of this
  // run, or by one the host can resolve. The set of page names may be null and is tested before
  // use.
  bool documented(const std::string& cls) const {
    if (headless::docs_class(host_.docs(), cls)) return true;
    std::string help = cls + names::kHelpExtension;
    return (ctx_.page_names && ctx_.page_names->count(help)) || found(help);
  }

  bool document(const std::string& key) const {
    // A key is a bare name: one with a slash is refused, as is one of 512 characters or more,
    // before any lookup. document_of applies the same limits.
    if (key.find('/') != std::string::npos || key.size() > 511) return false;
    return found(key + names::kTutorialExtension) ||
           found(std::string(names::kVignetteFolder) + key + names::kVignetteExtension);
  }

  void targets(const std::string& file, const std::vector<content::Target>& ts) {
    for (const auto& t : ts) {
      switch (t.kind) {
        case content::Target::cls:
          if (!documented(t.name))
            put("content-link-nowhere", file, t.at,
                "the link to the class \"" + t.name +
                    "\" leads nowhere: no reference file or help patcher documents it");
          break;
        case content::Target::doc:
          if (!document(t.name))
            put("content-link-nowhere", file, t.at,
                "the link to the document \"" + t.name + "\" leads nowhere: no " + t.name +
                    names::kTutorialExtension + " nor vignette " + t.name +
                    names::kVignetteExtension);
          break;
        case content::Target::picture:
        // Pictures and patchers share one lookup by file name; only the wording of the finding
        // differs.
        case content::Target::patcher:
          if (!found(t.name))
            put("content-file-missing", file, t.at,
                std::string(t.kind == content::Target::picture ? "the picture" : "the patcher") +
                    " \"" + t.name + "\" is not on the search path nor under the root");
          break;
      }
    }
  }

  void reference(const std::string& cls) {
    auto own = headless::docs_class(host_.docs(), cls);
    // A class without a reference file is no finding at this point; there is simply nothing to
    // read.
    if (!own) return;
    std::string text;
    if (!read_text(own->path, &text)) return;
    content::Reference ref;
    std::vector<content::Problem> ps;
    if (!content::read_reference(text, &ref, &ps)) return;
    problems(own->path, ps);
    targets(own->path, content::targets(ref));
    placeholders(own->path, text);
  }

  void document_of(const std::string& key) {
    if (key.find('/') != std::string::npos || key.size() > 511) return;
    std::string file;
    // The tutorial is looked up only for a key that has the marker, and one found here takes
    // precedence over a vignette.
    if (names::has_tutorial_marker(key))
      file = headless::docs_resolve(host_.docs(), key + names::kTutorialExtension);
    if (file.empty() &&
        found(std::string(names::kVignetteFolder) + key + names::kVignetteExtension))
      file = headless::docs_resolve(host_.docs(), key + names::kVignetteExtension);
    if (file.empty()) return;
    std::string text;
    if (!read_text(file, &text)) return;
    content::Document doc;
    std::vector<content::Problem> ps;
    if (!content::read_document(text, &doc, &ps, nullptr)) return;
    problems(file, ps);
    targets(file, content::targets(doc.body));
    placeholders(file, text);
  }

 private:
  headless::Host& host_;
  Context& ctx_;
  std::vector<Finding>* out_;
};

}  // namespace

void check_contents(headless::Host& host, const std::string& cls,
                    const std::vector<std::string>& keys, Context& ctx, std::vector<Finding>* out) {
  // The checker lives for this call only, but the record of what was reported lives in `ctx`, so a
  // key listed twice adds nothing the second time. Findings are appended to `out`, the class's own
  // reference file first, then the documents in the order of `keys`.
  ContentCheck c(host, ctx, out);
  c.reference(cls);
  for (const auto& key : keys) c.document_of(key);
}

}  // namespace cli::check
