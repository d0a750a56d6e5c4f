/*
 * Gives tests a throwaway folder, makers for reference and patcher texts, and a fixture that loads
 * such a patcher into a headless host. A test writes its files first and then calls open or build,
 * which replace the session; the readers after that look at the session loaded last. They
 * dereference the host without a check, so one of the two must have run before.
 */
#include "tests/support/fixture.h"

#include <fstream>
#include <random>

namespace testsupport {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; i++) {
    fs::path p = fs::temp_directory_path() / ("quorvane-test-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name in use leads to
    // another draw rather than to a shared folder.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken rights away from the folder itself; they are given back so that its
  // entries can be removed. Errors go to `ec`, because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& rel, const std::string& text) const {
  fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
  return p;
}

// Works on one character at a time, so the ampersand of a replacement is not escaped again: a&b
// becomes a&amp;b.
static std::string xml_escape(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

std::string refxml(const std::string& cls, const std::string& digest,
                   const std::string& description, const std::vector<std::string>& seealsos) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tevref class=\"" + xml_escape(cls) + "\">\n";
  // An empty digest or description leaves its element out altogether, which lets a test cover a
  // file without one.
  if (!digest.empty()) s += "  <digest>" + xml_escape(digest) + "</digest>\n";
  if (!description.empty()) s += "  <description>" + xml_escape(description) + "</description>\n";
  for (const auto& k : seealsos) s += "  <seealso name=\"" + xml_escape(k) + "\"/>\n";
  s += "</tevref>\n";
  return s;
}

std::string patcher_json(double width, double height, const std::vector<Json>& boxes) {
  Json p;
  p["rect"] = {100.0, 100.0, width, height};
  Json list = Json::array();
  for (const auto& b : boxes) list.push_back(Json{{"box", b}});
  p["boxes"] = list;
  p["lines"] = Json::array();
  return Json{{"patcher", p}}.dump(2);
}

Json quorvane_box(const std::string& text, double x, double y) {
  return Json{{"tevclass", "newobj"}, {"text", text}, {"patching_rect", {x, y, 80.0, 22.0}}};
}

PageTest::PageTest() {
  fs::create_directories(root());
  fs::create_directories(docs());
  fs::create_directories(pages());
}

// The session ends before the temporary folder is removed, since the host was loaded from files in
// it.
PageTest::~PageTest() { host_.reset(); }

headless::Host& PageTest::open(const std::string& name, const std::string& patcher_text,
                               headless::HostOptions options) {
  host_.reset();
  fs::path file = write("pages/" + name, patcher_text);
  // Root and paths are filled in only where the caller left them empty; the build folder is added
  // to the modules in either case.
  if (options.root.empty()) options.root = root().string();
  if (options.paths.empty()) options.paths.push_back(docs().string());
  options.modules.push_back(QUORVANE_BUILD_DIR);
  host_ = std::make_unique<headless::Host>(options);
  std::string err;
  // A failed load marks the test as failed but does not stop it, so the host is returned all the
  // same.
  EXPECT_TRUE(host_->load_file(file.string(), &err)) << err;
  return *host_;
}

headless::Host& PageTest::build(const std::string& name, const std::string& patcher_text,
                                headless::HostOptions options) {
  open(name, patcher_text, std::move(options)).loadbang();
  return *host_;
}

Json PageTest::attr(const std::string& varname, const std::string& name) {
  t_box* b = host_->box(varname);
  // An unknown box gives a null Json, which rect turns into an empty vector.
  if (!b) return Json();
  return host_->attr(b, name);
}

std::vector<double> PageTest::rect(const std::string& varname) {
  Json r = attr(varname, "patching_rect");
  std::vector<double> v;
  if (r.is_array())
    for (const auto& e : r) v.push_back(e.get<double>());
  return v;
}

void* PageTest::instance() {
  for (t_box* b : host_->boxes()) {
    if (host_->box_class(b) != "newobj") continue;
    Json text = host_->attr(b, "text");
    // Tests for a prefix, so creation text with arguments after the name matches too.
    if (text.is_string() && text.get<std::string>().rfind("quorvane", 0) == 0)
      return host_->box_object(b);
  }
  return nullptr;
}

std::vector<Json> PageTest::events(const std::string& kind) const {
  std::vector<Json> out;
  for (const auto& e : host_->events())
    if (e.value("event", "") == kind) out.push_back(e);
  return out;
}

}  // namespace testsupport
