// The site's pages of reference-file sections and description-file bodies, and what the class
// builds from the same files: exactly what it built before those sections were written.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/cli.h"
#include "tests/support/fixture.h"
#include "tool/site/content_html.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run_cli;
using testsupport::TempDir;

// Opened in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, not an error, so a page that was not built shows up later as text not found.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keys are paths relative to `dir`, so the outputs of two builds in different folders can be
// matched name by name.
std::map<std::string, std::string> files_below(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = slurp(e.path());
  return out;
}

// Each reference file left with what the class reads, each description file with its title.
void strip_contents(const fs::path& docs) {
  // Files are rewritten under their own names while the walk goes on, so it meets no new entries.
  for (const auto& e : fs::recursive_directory_iterator(docs)) {
    std::string name = e.path().filename().string();
    bool ref = name.ends_with(".tevref.xml");
    if (!ref && !name.ends_with(".tevtut.xml") && !name.ends_with(".tevvig.xml")) continue;
    pugi::xml_document doc;
    // A failed ASSERT returns from this helper only, which is why it is void; the calling test
    // runs on with the failure recorded.
    ASSERT_TRUE(doc.load_file(e.path().c_str())) << e.path();
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node c = root.first_child(); c;) {
      // The sibling is taken first, because `c` no longer belongs to the tree once it is removed.
      pugi::xml_node next = c.next_sibling();
      std::string k = c.name();
      // A description file loses every child of its root and keeps the root's attributes; a
      // reference file keeps its digest, description and seealso children.
      if (!ref || (k != "digest" && k != "description" && k != "seealso")) root.remove_child(c);
      c = next;
    }
    ASSERT_TRUE(doc.save_file(e.path().c_str()));
  }
}

// Builds the same help folder from two copies of the examples, one stripped, and expects equal
// output. A difference means that a section or body has leaked into what the class builds.
TEST(ContentSite, EveryExampleHelpPageBuildsAsWithoutTheSections) {
  TempDir t;
  fs::path full = t.path() / "full", bare = t.path() / "bare";
  fs::copy(fs::path(QUORVANE_SOURCE_DIR) / "examples/docs", full, fs::copy_options::recursive);
  fs::copy(full, bare, fs::copy_options::recursive);
  strip_contents(bare);
  // The examples hold sections to strip.
  ASSERT_NE(slurp(full / "refpages/core/tally.tevref.xml"),
            slurp(bare / "refpages/core/tally.tevref.xml"));
  for (const fs::path& d : {full, bare}) {
    // Each build has its own tree as root and writes beside that tree, to full-out or bare-out, so
    // neither output becomes part of an input.
    auto r = run_cli(
        {"build", (d / "help").string(), "-q", "-o", (d.string() + "-out"), "--root", d.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  auto a = files_below(full.string() + "-out"), b = files_below(bare.string() + "-out");
  // A fixed count keeps two empty outputs from passing as equal.
  EXPECT_EQ(a.size(), 10u);
  ASSERT_EQ(a.size(), b.size());
  for (auto& [name, bytes] : a) {
    // The pages name their palette pictures by full path, each in its own tree.
    std::string same = bytes;
    // The search restarts from the beginning after each replacement. It ends because the new path,
    // ending in bare, does not contain the old one, ending in full.
    for (size_t at; (at = same.find(full.string())) != std::string::npos;)
      same.replace(at, full.string().size(), bare.string());
    // With the sizes equal, a name that `b` lacks is caught here: the lookup adds it as an empty
    // string, which differs from any page with content. Comparing to a bool keeps whole pages out
    // of the failure message.
    EXPECT_TRUE(same == b[name]) << name << " builds otherwise with the sections";
  }
}

// Runs the site command on a copy of the examples and looks for pieces of the written pages. Each
// piece is searched for separately, so their order is not checked, and EXPECT reports all the
// missing ones in one run.
TEST(ContentSite, ReferencePagesShowEverySectionWithAnchorsAndLinks) {
  TempDir t;
  fs::copy(fs::path(QUORVANE_SOURCE_DIR) / "examples/docs", t.path() / "docs",
           fs::copy_options::recursive);
  auto r = run_cli({"site", (t.path() / "docs").string(), "-o", (t.path() / "out").string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string tally = slurp(t.path() / "out/ref/tally.html");
  for (const char* part :
       {"<nav class=\"toc\" aria-label=\"Contents\">", "<h2 id=\"arguments\">",
        "<h2 id=\"inlets\">", "<h2 id=\"outlets\">", "<h2 id=\"messages\">",
        "<table class=\"messages\">", "<h2 id=\"attributes\">", "<table class=\"attributes\">",
        "<h2 id=\"examples\">", "<figure class=\"patcher\"><a href=\"../help/",
        "<img src=\"data:image/svg+xml;base64,", "<h2 id=\"discussion\">"})
    EXPECT_NE(tally.find(part), std::string::npos) << part;
  // A class named in a text links to its page.
  EXPECT_NE(tally.find("<a class=\"class-link\" href=\"../help/cadence.html\">"),
            std::string::npos);
  // A description file's page, which has to show a list, code, an embedded picture and a class
  // link.
  std::string chapter = slurp(t.path() / "out/doc/tevchapter03.html");
  for (const char* part : {"<nav class=\"toc\"", "<ul>", "<pre class=\"code\"><code>",
                           "<figure class=\"picture\"><img src=\"data:image/svg+xml;base64,",
                           "class=\"class-link\" href=\"../help/tally.html\""})
    EXPECT_NE(chapter.find(part), std::string::npos) << part;
  // The search finds the words of the sections and bodies.
  std::string search = slurp(t.path() / "out/search.js");
  // The phrase must stand in search.js exactly as written here, in this case and spacing.
  EXPECT_NE(search.find("negative steps count down"), std::string::npos);
}

// Texts stay texts wherever they land: element text, attribute values, addresses.
TEST(ContentSite, NoTextOfAFileBecomesMarkup) {
  // Holds a whole element, both kinds of quote, an attribute after a blank, and an entity already
  // spelled out, which must be shown as typed and not decoded a second time.
  const std::string hostile = "<script>alert(1)</script>\"' onmouseover=x <b>&amp;";
  auto esc_text = [](const std::string& s) {
    pugi::xml_document d;
    d.append_child("x").text().set(s.c_str());
    std::ostringstream o;
    // Prints only the text node inside x, so pugixml escapes the text without adding the element's
    // own tags.
    d.document_element().first_child().print(o, "", pugi::format_raw);
    std::string r = o.str();
    std::string q;
    // Double quotes are replaced by hand so that the one result fits both element text and the
    // quoted attribute values of the XML below.
    for (char c : r) q += c == '"' ? std::string("&quot;") : std::string(1, c);
    return q;
  };
  std::string h = esc_text(hostile);
  std::string xml =
      "<tevref class=\"c\"><arguments><argument name=\"" + h + "\" type=\"" + h + "\">" + h +
      "</argument></arguments><messages><message name=\"" + h + "\" args=\"" + h + "\" inlet=\"" +
      h + "\">" + h + "</message></messages><attributes><attribute name=\"" + h + "\" default=\"" +
      h + "\">" + h + "</attribute></attributes><examples><example src=\"" + h + "\">" + h +
      "</example></examples><discussion><heading>" + h + "</heading><p>" + h + "<link class=\"" +
      h + "\"/><link doc=\"" + h + "\">" + h + "</link></p><pre>" + h + "</pre><picture src=\"" +
      h + "\" alt=\"" + h + "\">" + h + "</picture></discussion></tevref>";
  cli::content::Reference ref;
  // The XML must parse, or the checks below would pass on a page that never held the text.
  ASSERT_TRUE(cli::content::read_reference(xml, &ref, nullptr));
  cli::site::ContentLinks links;
  links.cls = [](const std::string&, bool* out) {
    *out = false;
    // The address itself holds a quote and an angle bracket, so link addresses are tested as well
    // as texts.
    return std::string("../help/a\"b<.html");
  };
  links.doc = [&](const std::string&, std::string* title) {
    *title = hostile;
    return std::string("../doc/d.html");
  };
  links.picture = [](const std::string&) { return std::string("data:image/png;base64,AA=="); };
  // The hostile text also goes in as three of the page's own arguments, besides everything read
  // from the file.
  std::string page = cli::site::content_reference_page("Site", hostile, hostile, hostile,
                                                       cli::site::Json::array(), "", ref, links);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("\" onmouseover"), std::string::npos);
  // Escaping double quotes alone would not pass this: the apostrophe before the blank has to be
  // escaped too.
  EXPECT_EQ(page.find("' onmouseover"), std::string::npos);
  // This piece can come only from the address that `links.cls` returns.
  EXPECT_EQ(page.find("a\"b<"), std::string::npos);
}

}  // namespace
