/*
 * Checks how the header boxes are found or created and how the palette picture is accepted or
 * refused. The creation tests build a page while the host records create events, then compare
 * those events, the instance's fields and the boxes on the page. A picture file must exist before
 * the build, because the check for it runs as part of the build. Other tests change objname on an
 * instance already built and call quorvane_check_picture alone, so one page serves several names.
 * The last test loads a saved page again to show that nothing is added.
 */
#include <gtest/gtest.h>

#include "class/header/header.h"
#include "tests/support/boxes.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;
namespace fs = std::filesystem;

// All seven boxes a header can have; the two picture boxes among them are created only when the
// class has a palette picture.
const char* const kHeaderVarnames[] = {
    names::kTopTitle,        names::kTopDigest,  names::kTopDescription, names::kTopRef,
    names::kTopPicturePanel, names::kTopPicture, names::kTopPanel};

// rfind with position 0 can match only at the start, so this is a prefix test. An event without a
// varname falls back to an empty string and does not count as a header box.
bool is_header(const Json& create_event) {
  return create_event.value("varname", "").rfind("quorvane_top_", 0) == 0;
}

class MakeTop : public testsupport::PageTest {
 protected:
  // Passed to the build by the tests that read create events, so that the host records them.
  static headless::HostOptions trace_create() {
    headless::HostOptions o;
    o.trace = {"create"};
    return o;
  }
  // Call this before the build, since quorvane_check_picture looks for the file while the header
  // is made.
  void add_picture(const std::string& classname) {
    write("root/object-palettes/" + classname + ".svg", "<svg/>");
  }
  t_quorvane* x() { return static_cast<t_quorvane*>(instance()); }
  // (tevclass, varname, text) of every header box created, in order.
  std::vector<std::vector<std::string>> created_header() const {
    std::vector<std::vector<std::string>> v;
    for (const Json& e : events("create"))
      if (is_header(e)) v.push_back({e["tevclass"], e["varname"], e["text"]});
    return v;
  }
};

// Each row of the created list is compared as a whole, so the order of creation matters as well as
// the attribute string. That string is the formatted text handed to newobject_sprintf, down to its
// spaces: the one for the picture panel ends in a blank.
struct CreationCase {
  const char* test_name;
  double width;
  bool picture;
  std::vector<std::vector<std::string>> created;
};

// Above a width of 495 the panel is 495 wide and the description 485; up to and including 495 they
// are the width less 10 and less 20. So 300 gives 290 and 280, 495 gives 485 and 475, and 496
// already gives the fixed 495 and 485. The title starts at 40 beside a picture and at 10 without
// one. The last two cases sit on either side of the limit, so a change from > to >= would show.
const CreationCase kCreation[] = {
    {"Wide_WithPicture",
     600,
     true,
     {{"comment", "quorvane_top_title",
       "@tevclass comment @patching_rect 40.000000 8.000000 100.000000 20.000000 @varname "
       "quorvane_top_title @text ObjectName"},
      {"comment", "quorvane_top_digest",
       "@tevclass comment @patching_rect 10.000000 36.000000 100.000000 20.000000 @varname "
       "quorvane_top_digest"},
      {"comment", "quorvane_top_description",
       "@tevclass comment @patching_rect 10.000000 57.000000 485.000000 20.000000 @varname "
       "quorvane_top_description"},
      {"textbutton", "quorvane_top_ref",
       "@tevclass textbutton @patching_rect 0.000000 0.000000 20.000000 20.000000 @varname "
       "quorvane_top_ref @fontlink 1"},
      {"panel", "quorvane_top_picture_panel",
       "@tevclass panel @patching_rect 10.000000 7.000000 31.000000 31.000000 @varname "
       "quorvane_top_picture_panel "},
      {"fpic", "quorvane_top_picture",
       "@tevclass fpic @patching_rect 14.000000 11.000000 23.000000 23.000000 @varname "
       "quorvane_top_picture @autofit 1"},
      {"panel", "quorvane_top_panel",
       "@tevclass panel @patching_rect 5.000000 5.000000 495.000000 52.000000 @varname "
       "quorvane_top_panel"}}},
    {"Narrow_NoPicture",
     300,
     false,
     {{"comment", "quorvane_top_title",
       "@tevclass comment @patching_rect 10.000000 8.000000 100.000000 20.000000 @varname "
       "quorvane_top_title @text ObjectName"},
      {"comment", "quorvane_top_digest",
       "@tevclass comment @patching_rect 10.000000 36.000000 100.000000 20.000000 @varname "
       "quorvane_top_digest"},
      {"comment", "quorvane_top_description",
       "@tevclass comment @patching_rect 10.000000 57.000000 280.000000 20.000000 @varname "
       "quorvane_top_description"},
      {"textbutton", "quorvane_top_ref",
       "@tevclass textbutton @patching_rect 0.000000 0.000000 20.000000 20.000000 @varname "
       "quorvane_top_ref @fontlink 1"},
      {"panel", "quorvane_top_panel",
       "@tevclass panel @patching_rect 5.000000 5.000000 290.000000 52.000000 @varname "
       "quorvane_top_panel"}}},
    {"At495",
     495,
     false,
     {{"comment", "quorvane_top_title",
       "@tevclass comment @patching_rect 10.000000 8.000000 100.000000 20.000000 @varname "
       "quorvane_top_title @text ObjectName"},
      {"comment", "quorvane_top_digest",
       "@tevclass comment @patching_rect 10.000000 36.000000 100.000000 20.000000 @varname "
       "quorvane_top_digest"},
      {"comment", "quorvane_top_description",
       "@tevclass comment @patching_rect 10.000000 57.000000 475.000000 20.000000 @varname "
       "quorvane_top_description"},
      {"textbutton", "quorvane_top_ref",
       "@tevclass textbutton @patching_rect 0.000000 0.000000 20.000000 20.000000 @varname "
       "quorvane_top_ref @fontlink 1"},
      {"panel", "quorvane_top_panel",
       "@tevclass panel @patching_rect 5.000000 5.000000 485.000000 52.000000 @varname "
       "quorvane_top_panel"}}},
    {"At496",
     496,
     true,
     {{"comment", "quorvane_top_title",
       "@tevclass comment @patching_rect 40.000000 8.000000 100.000000 20.000000 @varname "
       "quorvane_top_title @text ObjectName"},
      {"comment", "quorvane_top_digest",
       "@tevclass comment @patching_rect 10.000000 36.000000 100.000000 20.000000 @varname "
       "quorvane_top_digest"},
      {"comment", "quorvane_top_description",
       "@tevclass comment @patching_rect 10.000000 57.000000 485.000000 20.000000 @varname "
       "quorvane_top_description"},
      {"textbutton", "quorvane_top_ref",
       "@tevclass textbutton @patching_rect 0.000000 0.000000 20.000000 20.000000 @varname "
       "quorvane_top_ref @fontlink 1"},
      {"panel", "quorvane_top_picture_panel",
       "@tevclass panel @patching_rect 10.000000 7.000000 31.000000 31.000000 @varname "
       "quorvane_top_picture_panel "},
      {"fpic", "quorvane_top_picture",
       "@tevclass fpic @patching_rect 14.000000 11.000000 23.000000 23.000000 @varname "
       "quorvane_top_picture @autofit 1"},
      {"panel", "quorvane_top_panel",
       "@tevclass panel @patching_rect 5.000000 5.000000 495.000000 52.000000 @varname "
       "quorvane_top_panel"}}},
};

class Creation : public MakeTop, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(Creation, EmptyPatcherGetsTheHeaderBoxes) {
  const CreationCase& c = GetParam();
  if (c.picture) add_picture("abc");
  build("abc.tevhelp", testsupport::patcher_json(c.width, 400, {testsupport::quorvane_box()}),
        trace_create());
  ASSERT_NE(x(), nullptr);
  EXPECT_EQ(created_header(), c.created);
  EXPECT_EQ(x()->has_picture, c.picture ? 1 : 0);
  // The description was missing from the page, so the flag must say the build made it;
  // PatcherHoldingTheHeaderCreatesNothing checks the opposite value.
  EXPECT_EQ(x()->description_created, 1);

  for (const char* v : kHeaderVarnames) {
    SCOPED_TRACE(v);
    // The prefix covers both the picture and its panel, the two boxes that must be absent when the
    // class has no picture.
    bool picture_box = std::string(v).rfind("quorvane_top_picture", 0) == 0;
    if (picture_box && !c.picture) {
      EXPECT_EQ(box(v), nullptr);
    } else {
      EXPECT_NE(box(v), nullptr);
    }
  }
  EXPECT_EQ(x()->top_title, box("quorvane_top_title"));
  EXPECT_EQ(x()->top_digest, box("quorvane_top_digest"));
  EXPECT_EQ(x()->top_description, box("quorvane_top_description"));
  EXPECT_EQ(x()->top_ref, box("quorvane_top_ref"));
  EXPECT_EQ(x()->top_panel, box("quorvane_top_panel"));
  // Without a picture both sides are null here: the lookup finds no box and nothing is created, so
  // the field holds null and not a pointer to some other box.
  EXPECT_EQ(x()->top_picture_panel, box("quorvane_top_picture_panel"));
  EXPECT_EQ(x()->top_picture, box("quorvane_top_picture"));
}

INSTANTIATE_TEST_SUITE_P(Header, Creation, ::testing::ValuesIn(kCreation),
                         [](const auto& param_info) {
                           return std::string(param_info.param.test_name);
                         });

// The author's own header: every box is reused, the description keeps its size.
TEST_F(MakeTop, PatcherHoldingTheHeaderCreatesNothing) {
  // With a picture present the picture boxes go through the branch that would create them if they
  // were missing, so their reuse is tested too. Without one they would merely be hidden.
  add_picture("abc");
  build("abc.tevhelp",
        testsupport::patcher_json(
            600, 400,
            {testsupport::quorvane_box(),
             testsupport::box_of("comment", "quorvane_top_title", {200, 200, 50, 20}),
             testsupport::box_of("comment", "quorvane_top_digest", {200, 220, 50, 20}),
             testsupport::box_of("comment", "quorvane_top_description", {200, 240, 150, 60}),
             testsupport::box_of("textbutton", "quorvane_top_ref", {200, 300, 120, 20}),
             testsupport::box_of("panel", "quorvane_top_picture_panel", {200, 320, 31, 31}),
             testsupport::box_of("fpic", "quorvane_top_picture", {200, 360, 23, 23}),
             testsupport::box_of("panel", "quorvane_top_panel", {0, 0, 600, 60})}),
        trace_create());
  ASSERT_NE(x(), nullptr);
  EXPECT_TRUE(created_header().empty());
  EXPECT_EQ(x()->description_created, 0);
  EXPECT_EQ(x()->top_title, box("quorvane_top_title"));
  EXPECT_EQ(x()->top_digest, box("quorvane_top_digest"));
  EXPECT_EQ(x()->top_description, box("quorvane_top_description"));
  EXPECT_EQ(x()->top_ref, box("quorvane_top_ref"));
  EXPECT_EQ(x()->top_picture_panel, box("quorvane_top_picture_panel"));
  EXPECT_EQ(x()->top_picture, box("quorvane_top_picture"));
  EXPECT_EQ(x()->top_panel, box("quorvane_top_panel"));
  // The layout moves the author's box from 200, 240 to the header's place at 10, 57 but leaves its
  // size of 150 by 60, because description_created is 0.
  EXPECT_EQ(rect("quorvane_top_description"), (std::vector<double>{10, 57, 150, 60}));
}

// Without a palette picture the author's picture boxes are hidden and keep their place, and no
// picture is given to them.
TEST_F(MakeTop, NoPictureHidesThePictureBoxes) {
  build("abc.tevhelp",
        testsupport::patcher_json(
            600, 400,
            {testsupport::quorvane_box(),
             testsupport::box_of("panel", "quorvane_top_picture_panel", {200, 320, 31, 31}),
             testsupport::box_of("fpic", "quorvane_top_picture", {200, 360, 23, 23})}),
        trace_create());
  ASSERT_NE(x(), nullptr);
  EXPECT_EQ(x()->has_picture, 0);
  // The fields point at the boxes even though these are hidden, so a set pointer does not mean
  // there is a picture; has_picture tells that.
  EXPECT_EQ(x()->top_picture_panel, box("quorvane_top_picture_panel"));
  EXPECT_EQ(x()->top_picture, box("quorvane_top_picture"));
  for (const char* v : {"quorvane_top_picture_panel", "quorvane_top_picture"}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(attr(v, "hidden"), 1);
    EXPECT_TRUE(attr(v, "pic").is_null());
  }
  // Hidden boxes are passed over by the layout, so both keep the rectangles they had in the page.
  EXPECT_EQ(rect("quorvane_top_picture_panel"), (std::vector<double>{200, 320, 31, 31}));
  EXPECT_EQ(rect("quorvane_top_picture"), (std::vector<double>{200, 360, 23, 23}));
  // The five are title, digest, description, reference button and top panel; the picture boxes
  // were already there and are not made again.
  EXPECT_EQ(created_header().size(), 5u);
}

TEST_F(MakeTop, PicturePathIsTheFullPathAndIsForgottenWhenMissing) {
  add_picture("abc");
  build("abc.tevhelp", testsupport::patcher_json(600, 400, {testsupport::quorvane_box()}));
  ASSERT_NE(x(), nullptr);
  ASSERT_EQ(x()->has_picture, 1);
  ASSERT_NE(x()->picture_path, nullptr);
  const fs::path expected = root() / "object-palettes" / "abc.svg";
  // The expected path is made canonical because the temporary folder may itself be reached through
  // a link, in which case the plain path would differ from the resolved one.
  EXPECT_EQ(fs::path(x()->picture_path->s_name), fs::weakly_canonical(expected));
  EXPECT_EQ(attr("quorvane_top_picture", "pic"), x()->picture_path->s_name);

  // The check is made afresh: a class without a picture file gets none, whatever came before.
  x()->objname = gensym("nopicture");
  // A failed check clears has_picture but leaves picture_path at its former value, so code that
  // uses the path must look at the flag first.
  quorvane_check_picture(x());
  EXPECT_EQ(x()->has_picture, 0);
  // The flag is raised by hand, so the 0 expected below can only come from the call.
  x()->has_picture = 1;
  x()->objname = gensym(std::string(3000, 'a').c_str());
  quorvane_check_picture(x());
  EXPECT_EQ(x()->has_picture, 0);
}

// A class name longer than the path buffer is refused as "no picture", and the rest of the
// header is still made.
TEST_F(MakeTop, ClassNameTooLongForThePathBuffer) {
  // The pattern adds 25 characters to the name, 21 in front and 4 behind. A name of 2022 therefore
  // makes a path of 2047 characters and one of 2023 makes 2048, the two sides of the limit for a
  // buffer of 2048 with its closing null. No picture exists for any of these names, so the flag is
  // 0 whether the name fits or not.
  for (size_t len : {2022u, 2023u, 2100u, 5000u}) {
    SCOPED_TRACE(len);
    const std::string name(len, 'k');
    // A fresh host is used for each length and the page is handed over as text, with its path only
    // a string. Common file systems allow no file name this long, so such a page could not be
    // written to disk first.
    headless::Host h(trace_create());
    std::string err;
    ASSERT_TRUE(h.load_text(testsupport::patcher_json(600, 400, {testsupport::quorvane_box()}),
                            (pages() / (name + ".tevhelp")).string(), &err))
        << err;
    h.loadbang();
    t_quorvane* q = nullptr;
    // Picks the instance by its box class; the header's own boxes are comments, buttons, panels
    // and pictures and do not match. The cast through void* is unchecked, so the page must hold no
    // newobj box of another kind.
    for (t_box* b : h.boxes())
      if (h.box_class(b) == "newobj") q = static_cast<t_quorvane*>((void*)h.box_object(b));
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->objname, nullptr);
    // The class name itself is kept at full length; only the picture is given up.
    EXPECT_EQ(std::string(q->objname->s_name), name);
    EXPECT_EQ(q->has_picture, 0);
    EXPECT_NE(h.box("quorvane_top_title"), nullptr);
    EXPECT_NE(h.box("quorvane_top_panel"), nullptr);
    EXPECT_EQ(h.box("quorvane_top_picture"), nullptr);
  }
}

struct PictureCase {
  const char* what;
  const char* objname;
  bool found;
};

// The palette picture is looked for in the root's object-palettes folder and nowhere else: not
// through a link that leaves the root, not through a name that holds a "/".
TEST_F(MakeTop, PalettePictureStaysInsideTheRoot) {
  // The files behind the refused names really exist, so a refusal cannot be put down to a missing
  // file. For example "../secret" would lead from object-palettes to root/secret.svg, written
  // here.
  write("outside/leak.svg", "<svg/>");
  write("root/secret.svg", "<svg/>");
  write("root/object-palettes/sub/deep.svg", "<svg/>");
  write("root/elsewhere/linked.svg", "<svg/>");
  write("docs/onpath.svg", "<svg/>");
  // A folder whose name ends in .svg, to show that a matching name is not enough and that it must
  // belong to a file.
  fs::create_directories(root() / "object-palettes" / "folder.svg");
  // The two links differ only in where they lead: the first to a file beside the root, the second
  // to one elsewhere within it.
  fs::create_symlink(root().parent_path() / "outside" / "leak.svg",
                     root() / "object-palettes" / "leak.svg");
  fs::create_symlink(root() / "elsewhere" / "linked.svg",
                     root() / "object-palettes" / "linked.svg");
  // The names with a "/" are turned away by quorvane_check_picture before any lookup. The others
  // are left to the host's search, which follows a link only as long as its target stays within
  // the root.
  const PictureCase cases[] = {
      {"a link inside the root", "linked", true},
      {"a link that leaves the root", "leak", false},
      {"climbing out of the folder", "../secret", false},
      {"climbing out of the root", "../../outside/leak", false},
      {"a name with a folder", "sub/deep", false},
      {"a folder with the picture's name", "folder", false},
      {"a picture on the search path only", "onpath", false},
  };
  build("abc.tevhelp", testsupport::patcher_json(600, 400, {testsupport::quorvane_box()}));
  ASSERT_NE(x(), nullptr);
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the opposite of the expected answer, so a call that left the flag alone would
    // fail: "linked" begins at 0 and must reach 1, "leak" begins at 1 and must drop to 0.
    x()->has_picture = 1 - c.found;
    x()->objname = gensym(c.objname);
    quorvane_check_picture(x());
    EXPECT_EQ(x()->has_picture, c.found ? 1 : 0);
  }
}

// A saved page, loaded again, is found whole: no box is added.
TEST_F(MakeTop, RebuildOfASavedPageCreatesNoBox) {
  add_picture("abc");
  write("docs/abc.tevref.xml", testsupport::refxml("abc", "Digest", "Description", {}));
  build("abc.tevhelp", testsupport::patcher_json(600, 400, {testsupport::quorvane_box()}));
  // Saved after the first build, so the text already holds the header boxes under their varnames,
  // by which the next build finds them.
  const std::string saved = host().to_json().dump(2);
  const size_t boxes = host().boxes().size();

  // Tracing is on from here, so the list of create events covers the second build alone, and the
  // double click below adds a further rebuild on the same host.
  build("abc.tevhelp", saved, trace_create());
  EXPECT_TRUE(events("create").empty());
  EXPECT_EQ(host().boxes().size(), boxes);
  // The double click rebuilds the page in place, which tests reuse on a live patcher as well as on
  // one just loaded.
  ASSERT_TRUE(host().dblclick());
  EXPECT_TRUE(events("create").empty());
  EXPECT_EQ(host().boxes().size(), boxes);
  EXPECT_EQ(attr("quorvane_top_title", "text"), "abc");
  // Each build attached the instance to the button again; a click still opens one page.
  host().clear_events();
  ASSERT_TRUE(host().click(box("quorvane_top_ref")));
  ASSERT_EQ(events("open").size(), 1u);
  EXPECT_EQ(events("open")[0]["name"], "abc");
}

}  // namespace
