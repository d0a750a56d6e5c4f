// Texts that stand in for files: the reference information and the description titles that
// sessions read come from the text while it stands, from the file again once it is removed, in
// long-lived sessions (following changes) and one-shot ones alike.
#include "host/headless/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/headless/docs.h"
#include "host/headless/file_io.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::refxml;

class Overlay : public testsupport::PageTest,
                public ::testing::WithParamInterface<bool> {  // follow_changes
 protected:
  std::string digest(const std::string& cls) {
    headless::HostOptions o;
    o.follow_changes = GetParam();
    open("page.tevpat", testsupport::patcher_json(400, 300, {}), o);
    auto c = headless::docs_class(host().docs(), cls);
    return c ? c->digest : "<none>";
  }
  // The see-also menu's rows of a built page whose class lists `keys`.
  std::vector<std::string> rows() {
    headless::HostOptions o;
    o.follow_changes = GetParam();
    build("page.tevhelp", testsupport::patcher_json(640, 480, {testsupport::quorvane_box()}), o);
    std::vector<std::string> out;
    for (const auto& r : attr("quorvane_see_menu", "items")) out.push_back(r.get<std::string>());
    return out;
  }
};

TEST_P(Overlay, ReferenceTextsStandForTheirFilesUntilRemoved) {
  fs::path file = write("root/refs/page.tevref.xml", refxml("page", "On disk", "D.", {}));
  const std::string real = headless::real_path(file.string());
  EXPECT_EQ(digest("page"), "On disk");
  headless::overlay_set(real, refxml("page", "Unsaved", "D.", {}));
  EXPECT_EQ(digest("page"), "Unsaved");
  headless::overlay_set(real, refxml("page", "Typed on", "D.", {}));
  EXPECT_EQ(digest("page"), "Typed on");
  // Half-typed XML: the file is unusable while the text stands.
  headless::overlay_set(real, "<tevref class=\"page\"><digest>");
  EXPECT_EQ(digest("page"), "<none>");
  bool named = false;
  for (const auto& p : headless::docs_problems(host().docs())) named |= p.file == file.string();
  EXPECT_TRUE(named);
  headless::overlay_set(real, std::nullopt);
  EXPECT_EQ(digest("page"), "On disk");
  EXPECT_TRUE(headless::overlay_empty());
}

TEST_P(Overlay, DescriptionTextsGiveTheirTitles) {
  write("root/refs/page.tevref.xml", refxml("page", "Page", "D.", {"Chapter01"}));
  fs::path tut = write("root/tutorials/Chapter01.tevtut.xml", "<chapter name=\"Saved\"/>");
  const std::string real = headless::real_path(tut.string());
  auto has = [](const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  };
  EXPECT_TRUE(has(rows(), "Saved"));
  headless::overlay_set(real, "<chapter name=\"Unsaved\"/>");
  auto now = rows();
  EXPECT_TRUE(has(now, "Unsaved"));
  EXPECT_FALSE(has(now, "Saved"));
  headless::overlay_set(real, std::nullopt);
  EXPECT_TRUE(has(rows(), "Saved"));
}

INSTANTIATE_TEST_SUITE_P(Sessions, Overlay, ::testing::Bool());

}  // namespace
