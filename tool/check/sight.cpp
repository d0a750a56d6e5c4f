/*
 * Judges the built page as a reader sees it: the palette picture in the header, then the layout
 * and contrast of the boxes. The picture is checked from its file on disk, the rest from a
 * snapshot of the host's boxes. Sightings name boxes by index in the present box list; these are
 * mapped back through the box pointers to entries of the patcher file, which give line and column.
 * Work whose rules are all turned off is skipped.
 */
#include "tool/check/sight.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "class/shared/names.h"
#include "host/headless/resolve.h"
#include "host/headless/text.h"
#include "tool/draw/draw.h"

namespace cli::check {

namespace {

namespace fs = std::filesystem;

const char* const kLayoutCodes[] = {"layout-spill", "layout-overlap", "layout-outside",
                                    "layout-cut"};
// More than this is not read to be judged: it is far too large in any box.
const std::uintmax_t kMaxPictureRead = 4u << 20;

// True when at least one of `codes` may report; without settings every rule counts as on.
bool any(const RuleSettings* rules, std::initializer_list<const char*> codes) {
  for (const char* c : codes)
    if (!rules || may_report(*rules, c)) return true;
  return false;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The palette picture of the header, when it names a file that exists.
void check_picture(const headless::Host& host, std::vector<Finding>* out) {
  t_box* box = host.box(names::kTopPicture);
  if (!box || host.box_class(box) != "fpic") return;
  headless::Json pic = host.attr(box, "pic");
  if (!pic.is_string() || pic.get<std::string>().empty()) return;
  std::string found = headless::docs_resolve(host.docs(), pic.get<std::string>());
  std::error_code ec;
  if (found.empty() || !fs::is_regular_file(found, ec)) return;
  std::uintmax_t size = fs::file_size(found, ec);
  if (ec) return;
  page::Rect r = page::rect_of(headless::Json{{"patching_rect", host.attr(box, "patching_rect")}});
  // Judged by file size before reading, so that a picture over the read limit below still gets
  // this finding.
  if (picture_too_large(size, r.w, r.h))
    out->push_back({"picture-too-large",
                    "the palette picture has " + std::to_string(size) + " bytes, far more than a " +
                        svg::num(r.w) + "x" + svg::num(r.h) + " box needs",
                    found});
  // The limit is 4 << 20, or 4194304 bytes; a larger picture gets no verdict on its content.
  if (size > kMaxPictureRead) return;
  std::string bytes = read_all(found);
  SvgVerdict v = read_svg(bytes);
  // The tests run from XML to root to size, so a picture gets at most one picture-unusable
  // finding.
  if (!v.xml) {
    headless::TextPlace at = headless::place_in(bytes, v.error_at);
    out->push_back({"picture-unusable",
                    "the palette picture is not XML: " + v.error + "; the header shows none", found,
                    at.line, at.col});
  } else if (!v.svg_root) {
    out->push_back({"picture-unusable",
                    "the palette picture has no <svg> root element; the header shows none", found});
  } else if (!v.sized) {
    out->push_back({"picture-unusable",
                    "the palette picture gives no size (no width and height, no viewBox): it "
                    "cannot be fitted into its box",
                    found});
  }
}

}  // namespace

void check_sights(const headless::Host& host, const fs::path& file,
                  const std::vector<t_box*>& loaded, const Context& ctx, std::vector<Finding>* out,
                  const std::string* text) {
  const RuleSettings* rules = ctx.rules;
  if (any(rules, {"picture-unusable", "picture-too-large"})) check_picture(host, out);
  Looks looks;
  looks.layout = false;
  for (const char* c : kLayoutCodes) looks.layout = looks.layout || any(rules, {c});
  looks.contrast = any(rules, {"low-contrast"});
  if (!looks.layout && !looks.contrast) return;

  render::PageView page = render::snapshot(host, false);
  std::unordered_map<t_box*, size_t> order;  // a loaded box -> its entry in the file
  for (size_t i = 0; i < loaded.size(); i++) order[loaded[i]] = i;
  std::vector<t_box*> now = host.boxes();
  // Boxes are matched by pointer: one that was in `loaded` gets its file entry, and one the build
  // added keeps SIZE_MAX and `false`.
  std::vector<size_t> entry(now.size(), SIZE_MAX);
  std::vector<bool> from_file(now.size(), false);
  for (size_t i = 0; i < now.size(); i++)
    if (auto it = order.find(now[i]); it != order.end()) entry[i] = it->second, from_file[i] = true;

  std::vector<Sighting> seen = look_at(page, from_file, looks);
  if (seen.empty()) return;
  // The patcher text is scanned only when there is something to place, and from `text` when given,
  // so that places fit what was loaded.
  std::vector<std::pair<size_t, size_t>> places =
      headless::patcher_box_places(text ? *text : read_all(file));
  for (auto& s : seen) {
    // SIZE_MAX is past the end of `places`, so a box that is not in the file leaves line and
    // column at 0.
    size_t e = s.box < entry.size() ? entry[s.box] : SIZE_MAX;
    size_t line = 0, col = 0;
    if (e < places.size()) std::tie(line, col) = places[e];
    // The empty file name makes Report::put() use the page's path.
    out->push_back({s.code, std::move(s.text), "", line, col});
  }
}

}  // namespace cli::check
