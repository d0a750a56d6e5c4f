// The preview made again in part: after every change of a sequence, the site it serves equals,
// byte for byte at every address, the site made from nothing out of the same files.
#include "tool/serve/serve.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;

// The example documentation copied to a temporary folder, previewed.
class PreviewParts : public ::testing::Test {
 protected:
  // The tests edit, rename and remove files, so they work on a copy and leave the source tree's
  // examples alone. The same `options_` later builds both the preview and the fresh site, so the
  // two can differ only in how they were made.
  void SetUp() override {
    root_ = dir_.path() / "docs";
    fs::copy(fs::path(QUORVANE_SOURCE_DIR) / "examples/docs", root_, fs::copy_options::recursive);
    options_.docs = root_.string();
    options_.host.root = root_.string();
    options_.host.modules = {QUORVANE_BUILD_DIR};
    // What the project file adds to every page is made again with the pages too.
    options_.base_url = "https://docs.example.org/core/";
    options_.description = "The core classes";
  }

  // Only the root is made canonical, since `fs::canonical` fails on a path that does not exist and
  // some of the named files are gone by then (a removed page, a temporary name after its rename).
  std::string path(const std::string& rel) const {
    return fs::canonical(root_).string() + "/" + rel;
  }
  // Creates the file or empties it first. The stream is a temporary that closes at the end of the
  // statement, so the whole text is on disk before a rebuild reads it.
  void write(const std::string& rel, const std::string& text) const {
    std::ofstream(root_ / rel, std::ios::binary | std::ios::trunc) << text;
  }
  std::string read(const std::string& rel) const { return read_file(root_ / rel); }
  // Changes the first occurrence only. Text that is not found fails the test, as an edit that did
  // nothing would otherwise let a case pass without testing anything.
  void replace(const std::string& rel, const std::string& from, const std::string& to) const {
    std::string text = read(rel);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << rel << ": " << from;
    write(rel, text.replace(at, from.size(), to));
  }

  // Every address the preview serves equals the fresh site's, and no other is served.
  void expect_fresh(const serve::Preview& preview) const {
    // Made from the files as they are at this moment, so call this only after the preview has been
    // rebuilt for the latest change.
    cli::site::Site fresh = cli::site::make_site(options_);
    std::vector<std::string> want;
    for (const auto& [address, page] : fresh.pages) {
      want.push_back(address);
      std::string body;
      uint64_t stamp = 0;
      ASSERT_TRUE(preview.get(address, &body, &stamp)) << address;
      // Compared inside `EXPECT_TRUE` so that a failure prints the address and not two whole
      // pages.
      EXPECT_TRUE(body == page.bytes) << address << " differs from the fresh site's";
    }
    // The loop above finds missing or stale pages; this finds an address still served after its
    // page went, such as help/extra.html once its patcher is removed. The order must match too.
    EXPECT_EQ(preview.addresses(), want);
  }

  testsupport::TempDir dir_;
  fs::path root_;
  cli::site::Options options_;
};

// The changes build on each other and run in table order against one preview. The rename case, for
// example, looks for "steadily", which the case before it wrote, so moving or dropping a case can
// break later ones.
TEST_F(PreviewParts, EveryChangeGivesTheSiteMadeFromNothing) {
  // Both originals are read before any change. They mend the broken files later and serve as the
  // contents of the added ones; writing `chapter` back also undoes the changed title.
  const std::string tally = read("help/core/tally.tevhelp");
  const std::string chapter = read("tutorials/tevchapter12.tevtut.xml");
  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> files;   // relative to the tree, as the watch names them
    // True where a source of pages appears or goes, or a class gets another name. notes.txt is new
    // as well but expects false, as it is no kind of file the site is made from.
    bool whole;                       // every page made anew
    // A lower bound: further addresses may change, and `expect_fresh` judges their bytes. An
    // address that went counts as changed, so a removed page is listed too.
    std::vector<std::string> remade;  // addresses that must be among those that changed
  } changes[] = {
      {"a digest",
       [&] {
         replace("refpages/core/cadence.tevref.xml", "Send bangs at a steady rate",
                 "Send bangs, steadily");
       },
       {"refpages/core/cadence.tevref.xml"},
       false,
       {"index.html", "ref/cadence.html", "help/cadence.html"}},
      {"a digest saved by a rename",
       [&] {
         // Saves as many editors do: write a temporary file, then rename it over the real one.
         // Both names are reported, and the temporary one, already gone, must not cause a whole
         // rebuild.
         std::string text = read("refpages/core/cadence.tevref.xml");
         write("refpages/core/.cadence.tmp", text.replace(text.find("steadily"), 8, "evenly"));
         fs::rename(root_ / "refpages/core/.cadence.tmp",
                    root_ / "refpages/core/cadence.tevref.xml");
       },
       {"refpages/core/.cadence.tmp", "refpages/core/cadence.tevref.xml"},
       false,
       {"index.html", "ref/cadence.html", "help/cadence.html"}},
      {"a see-also key",
       [&] { replace("refpages/core/cadence.tevref.xml", "  <seealso name=\"warble~\"/>\n", ""); },
       {"refpages/core/cadence.tevref.xml"},
       false,
       {"ref/cadence.html", "help/cadence.html"}},
      {"a description",
       [&] { replace("refpages/core/sift.tevref.xml", "<description>", "<description>Now: "); },
       {"refpages/core/sift.tevref.xml"},
       false,
       {"search.js", "ref/sift.html"}},
      {"a tutorial's title",
       [&] {
         replace("tutorials/tevchapter12.tevtut.xml", "Tutorial 12: Keeping Time",
                 "Tutorial 12: Keeping Good Time");
       },
       {"tutorials/tevchapter12.tevtut.xml"},
       false,
       {"index.html", "doc/tevchapter12.html", "help/cadence.html"}},
      {"a box moved",
       [&] {
         replace("help/core/cadence.tevhelp", "[40.0, 135.0, 30.0, 22.0]",
                 "[44.0, 139.0, 30.0, 22.0]");
       },
       {"help/core/cadence.tevhelp"},
       false,
       {"help/cadence.html"}},
      {"a page made failing",
       [&] { write("help/core/tally.tevhelp", "{\"patcher\": "); },
       {"help/core/tally.tevhelp"},
       false,
       {"index.html", "help/tally.html"}},
      {"the page mended",
       [&] { write("help/core/tally.tevhelp", tally); },
       {"help/core/tally.tevhelp"},
       false,
       {"index.html", "help/tally.html"}},
      {"the patcher that pages open",
       [&] {
         replace("patchers/GlobalTransport.tevpat", "[10.0, 45.0, 60.0, 20.0]",
                 "[12.0, 48.0, 60.0, 20.0]");
       },
       {"patchers/GlobalTransport.tevpat"},
       false,
       {"patcher/GlobalTransport.html"}},
      {"the only timing button gone",
       [&] {
         // Only the help patcher is edited, yet the address of the patcher its button opens must
         // change as well, without a whole rebuild.
         replace("help/core/cadence.tevhelp", "\"quorvane_global_transport\"", "\"a_button\"");
       },
       {"help/core/cadence.tevhelp"},
       false,
       {"help/cadence.html", "patcher/GlobalTransport.html"}},
      {"the timing button back",
       [&] {
         // Undoes the case before, which put "a_button" there.
         replace("help/core/cadence.tevhelp", "\"a_button\"", "\"quorvane_global_transport\"");
       },
       {"help/core/cadence.tevhelp"},
       false,
       {"help/cadence.html", "patcher/GlobalTransport.html"}},
      {"a palette picture",
       [&] { replace("object-palettes/cadence.svg", "fill=\"#b0452f\"", "fill=\"#30a52f\""); },
       {"object-palettes/cadence.svg"},
       false,
       {"help/cadence.html"}},
      {"a tutorial made unreadable",
       [&] { write("tutorials/tevchapter12.tevtut.xml", "<chapter name="); },
       {"tutorials/tevchapter12.tevtut.xml"},
       false,
       {"index.html", "doc/tevchapter12.html"}},
      {"the tutorial mended",
       [&] { write("tutorials/tevchapter12.tevtut.xml", chapter); },
       {"tutorials/tevchapter12.tevtut.xml"},
       false,
       {"index.html", "doc/tevchapter12.html"}},
      {"a file that no page reads",
       [&] { write("notes.txt", "nothing of the site"); },
       {"notes.txt"},
       false,
       {}},
      {"a help patcher added",
       [&] { write("help/core/extra.tevhelp", tally); },
       {"help/core/extra.tevhelp"},
       true,
       {"help/extra.html"}},
      {"a help patcher removed",
       [&] { fs::remove(root_ / "help/core/extra.tevhelp"); },
       {"help/core/extra.tevhelp"},
       true,
       {"help/extra.html"}},
      {"a tutorial added",
       [&] { write("tutorials/tevchapter13.tevtut.xml", chapter); },
       {"tutorials/tevchapter13.tevtut.xml"},
       true,
       {"doc/tevchapter13.html"}},
      {"a reference file removed",
       [&] { fs::remove(root_ / "refpages/operators/modulo.tevref.xml"); },
       {"refpages/operators/modulo.tevref.xml"},
       true,
       {"ref/modulo.html"}},
      {"a class renamed",
       [&] { replace("refpages/core/spool.tevref.xml", "class=\"spool\"", "class=\"spool2\""); },
       {"refpages/core/spool.tevref.xml"},
       true,
       {"ref/spool2.html"}},
  };

  serve::Preview preview(options_);
  // The first making, checked before any edit, so that a later difference comes from a change and
  // not from the start.
  preview.rebuild();
  expect_fresh(preview);
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // The edit comes first, then the rebuild that is told of it, then the comparison.
    c.make();
    std::set<std::string> files;
    for (const auto& f : c.files) files.insert(path(f));
    serve::Rebuild r = preview.rebuild(files);
    EXPECT_EQ(r.whole, c.whole);
    for (const auto& a : c.remade)
      EXPECT_NE(std::find(r.changed.begin(), r.changed.end(), a), r.changed.end()) << a;
    expect_fresh(preview);
  }
}

}  // namespace
