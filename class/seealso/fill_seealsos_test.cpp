// The see-also menu: sections, their order, and the entry list kept row for row.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "class/seealso/seealso.h"
#include "tests/support/fixture.h"

namespace {

using testsupport::Json;

// Defined above kMenus on purpose: both are built at start-up in order of definition, and the
// cases copy this path. The base name of a file is the see-also key, so key viga needs
// viga.tevvig.xml here.
const std::string kCore = "root/docs/vignettes/core/";

// The title goes into the attribute unescaped, so a case must not use quotes or markup characters
// in it.
std::string tut(const std::string& title) { return "<chapter name=\"" + title + "\"></chapter>"; }
std::string vig(const std::string& title) { return "<vignette name=\"" + title + "\"/>"; }

// Page abc with the given see-also keys and description files (relative path, content).
class MenuTest : public testsupport::PageTest {
 protected:
  // Every file must be on disk before build(), because building the page already fills the menu
  // and reads the titles. The reference file describes class abc, the class of the abc.tevhelp
  // page.
  void build_page(const std::vector<std::string>& keys,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    write("docs/abc.tevref.xml", testsupport::refxml("abc", "Does abc", "About abc.", keys));
    for (const auto& [rel, text] : files) write(rel, text);
    build("abc.tevhelp", testsupport::patcher_json(640, 480, {testsupport::quorvane_box()}));
  }
  t_quorvane* q() { return static_cast<t_quorvane*>(instance()); }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    Json items = attr("quorvane_see_menu", "items");
    // Anything but an array gives no rows, so an empty result does not tell a cleared menu from
    // one without the attribute.
    if (items.is_array())
      for (const auto& i : items) out.push_back(i.get<std::string>());
    return out;
  }
  // menu_items as "TYPE NAME", "0" for a row that opens nothing.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    // The entry's name is what opens, not what the menu shows: for a document it is the key, for a
    // class the lower-cased row text. The row "Tutorial 2: Beta" therefore pairs with "2
    // achapter", while the row "bar" pairs with "1 bar".
    for (t_atom_long i = 0; i < linklist_getsize(q()->menu_items); i++) {
      auto* e = static_cast<t_menu_item*>(linklist_getindex(q()->menu_items, i));
      out.push_back(std::to_string(e->type) + (e->name[0] ? std::string(" ") + e->name : ""));
    }
    return out;
  }
};

// The strings in rows and entries are parallel: element i of one describes element i of the other,
// so both lists of a case must have the same length.
struct MenuCase {
  const char* test_name;
  // In the order of the reference file. This matters for equal titles, which are expected to keep
  // it.
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> rows;
  std::vector<std::string> entries;
};

// In ClassesAndVignettes, Zed is lower-cased before the sort, so alpha comes first; as a capital,
// Z would sort ahead of a. Vignettes sort by title, so vigb (Art tour) precedes viga (Zoo tour).
// The separator belongs to the class section and is absent without classes. The dash is sorted and
// stored as "-"; just its row is escaped.
const MenuCase kMenus[] = {
    {"ClassesOnly",
     {"Foo", "bar"},
     {},
     {"(Objects:)", "bar", "foo", "<separator>"},
     {"0", "1 bar", "1 foo", "0"}},
    {"TutorialsOnly",
     {"bchapter", "achapter"},
     {{"docs/achapter.tevtut.xml", tut("Tutorial 2: Beta")},
      {"docs/tutorials/bchapter.tevtut.xml", tut("Tutorial 1: Alpha")}},
     {"(Tutorials:)", "Tutorial 1: Alpha", "Tutorial 2: Beta"},
     {"0", "2 bchapter", "2 achapter"}},
    {"ClassesAndVignettes",
     {"vigb", "Zed", "viga", "alpha"},
     {{kCore + "viga.tevvig.xml", vig("Zoo tour")}, {kCore + "vigb.tevvig.xml", vig("Art tour")}},
     {"(Objects:)", "alpha", "zed", "<separator>", "(Vignettes:)", "Art tour", "Zoo tour"},
     {"0", "1 alpha", "1 zed", "0", "0", "3 vigb", "3 viga"}},
    {"TutorialsAndVignettesWithoutSeparator",
     {"vigone", "onechapter"},
     {{kCore + "vigone.tevvig.xml", vig("Vig")}, {"docs/onechapter.tevtut.xml", tut("One")}},
     {"(Tutorials:)", "One", "(Vignettes:)", "Vig"},
     {"0", "2 onechapter", "0", "3 vigone"}},
    {"AllThree",
     {"vigone", "Counter", "onechapter", "+"},
     {{kCore + "vigone.tevvig.xml", vig("Vig")}, {"docs/onechapter.tevtut.xml", tut("One")}},
     {"(Objects:)", "+", "counter", "<separator>", "(Tutorials:)", "One", "(Vignettes:)", "Vig"},
     {"0", "1 +", "1 counter", "0", "0", "2 onechapter", "0", "3 vigone"}},
    {"DashKeyShowsEscaped",
     {"-", "+"},
     {},
     {"(Objects:)", "+", "\\-", "<separator>"},
     {"0", "1 +", "1 -", "0"}},
    // Missing file, empty title, no marker, a vignette without a title: all listed as classes.
    {"DocumentsWithoutTitlesAreClasses",
     {"GoneChapter", "EmptyChapter", "lesson", "vignada"},
     {{"docs/EmptyChapter.tevtut.xml", tut("")},
      {"docs/lesson.tevtut.xml", tut("Lesson 1: Not a candidate")},
      {kCore + "vignada.tevvig.xml", "<vignette/>"}},
     {"(Objects:)", "emptychapter", "gonechapter", "lesson", "vignada", "<separator>"},
     {"0", "1 emptychapter", "1 gonechapter", "1 lesson", "1 vignada", "0"}},
    {"TutorialCandidateWithoutTutorialFileCanBeAVignette",
     {"UlkIntroTour"},
     {{kCore + "UlkIntroTour.tevvig.xml", vig("Intro tour")}},
     {"(Vignettes:)", "Intro tour"},
     {"0", "3 UlkIntroTour"}},
    {"LessonNumbersCompareAsNumbers",
     {"l12chapter", "l5chapter"},
     {{"docs/l12chapter.tevtut.xml", tut("Lesson 12: Later")},
      {"docs/l5chapter.tevtut.xml", tut("Lesson 5: Sooner")}},
     {"(Tutorials:)", "Lesson 5: Sooner", "Lesson 12: Later"},
     {"0", "2 l5chapter", "2 l12chapter"}},
    {"WithoutColonCapitalsComeFirst",
     {"achapter", "bchapter"},
     {{"docs/achapter.tevtut.xml", tut("apple")},
      {"docs/bchapter.tevtut.xml", tut("Zebra: stripes")}},
     {"(Tutorials:)", "Zebra: stripes", "apple"},
     {"0", "2 bchapter", "2 achapter"}},
    {"EqualTitlesKeepTheirOrder",
     {"twochapter", "onechapter", "samechapter", "againchapter"},
     {{"docs/twochapter.tevtut.xml", tut("Lesson 3: Two")},
      {"docs/onechapter.tevtut.xml", tut("Lesson 3: One")},
      {"docs/samechapter.tevtut.xml", tut("Same")},
      {"docs/againchapter.tevtut.xml", tut("Same")}},
     {"(Tutorials:)", "Lesson 3: Two", "Lesson 3: One", "Same", "Same"},
     {"0", "2 twochapter", "2 onechapter", "2 samechapter", "2 againchapter"}},
    {"ClassesEqualButForCase",
     {"Foo", "foo", "FOO"},
     {},
     {"(Objects:)", "foo", "foo", "foo", "<separator>"},
     {"0", "1 foo", "1 foo", "1 foo", "0"}},
    // A key longer than an entry field is left out (cut, it would open another page); a title
    // longer than a field is cut to 511 bytes.
    {"LongKeysAreLeftOutLongTitlesCut",
     {std::string(512, 'k'), std::string(511, 'K'), "longchapter"},
     {{"docs/longchapter.tevtut.xml", tut(std::string(600, 'T'))}},
     {"(Objects:)", std::string(511, 'k'), "<separator>", "(Tutorials:)", std::string(511, 'T')},
     {"0", "1 " + std::string(511, 'k'), "0", "0", "2 longchapter"}},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// MenuCase. It makes a failure print the case name rather than the raw bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.test_name; }

// Adds the parameter to the page fixture; MenuTest itself stays free of parameters so that the
// TEST_F cases below can use it.
class Menu : public MenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(Menu, RowsAndEntriesGoTogether) {
  const MenuCase& c = GetParam();
  build_page(c.keys, c.files);
  // entries() dereferences the instance, so a page without one has to stop the test here.
  ASSERT_NE(q(), nullptr);
  EXPECT_EQ(rows(), c.rows);
  EXPECT_EQ(entries(), c.entries);
  // Holds for the cases with missing files and empty titles too: falling back to a class row is
  // silent.
  EXPECT_TRUE(events("console").empty());
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(SeeAlso, Menu, ::testing::ValuesIn(kMenus), [](const auto& param_info) {
  return std::string(param_info.param.test_name);
});

// A rebuild clears the menu and the list together: the same rows, one entry per row; a key
// added to the reference file in between shows up in its section.
TEST_F(MenuTest, RebuildGivesTheSameRowsAndOneEntryPerRow) {
  build_page(
      {"vigone", "Counter", "onechapter", "+"},
      {{kCore + "vigone.tevvig.xml", vig("Vig")}, {"docs/onechapter.tevtut.xml", tut("One")}});
  std::vector<std::string> first = rows();
  std::vector<std::string> first_entries = entries();
  // Three headers, one separator, two classes, one tutorial and one vignette. Asserting the size
  // keeps the later comparisons from passing on two empty lists.
  ASSERT_EQ(first.size(), 8u);
  for (int i = 0; i < 2; i++) {
    // The double click rebuilds the section. If the fill did not clear first, this menu would hold
    // 16 rows after the first pass.
    ASSERT_TRUE(host().dblclick());
    EXPECT_EQ(rows(), first);
    EXPECT_EQ(entries(), first_entries);
  }
  write("docs/abc.tevref.xml",
        testsupport::refxml("abc", "D", "T", {"vigone", "Counter", "onechapter", "+", "Abs"}));
  // Abs is lower-cased and lands between "+" and "counter", which gives nine rows and, by the last
  // check, nine entries.
  ASSERT_TRUE(host().dblclick());
  EXPECT_EQ(rows(), (std::vector<std::string>{"(Objects:)", "+", "abs", "counter", "<separator>",
                                              "(Tutorials:)", "One", "(Vignettes:)", "Vig"}));
  EXPECT_EQ(entries().size(), rows().size());
}

// A "seealsos" entry that is not a dictionary of keys empties the menu and the list.
TEST_F(MenuTest, SeeAlsosThatAreNoDictionaryLeaveAnEmptyMenu) {
  const char* const kinds[] = {"a symbol", "an empty dictionary"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    build_page({"Foo", "bar"}, {});
    // Header, bar, foo and separator: the menu must be full first, or finding it empty later would
    // prove nothing.
    ASSERT_EQ(rows().size(), 4u);
    t_dictionary* info = object_refpage_get_class_info_fromclassname(gensym("abc"));
    ASSERT_NE(info, nullptr);
    // Comparing pointers is enough, as kind is copied from this very array. Both variants get past
    // the check that the entry exists, so the menu is cleared; the symbol then ends the fill,
    // while the empty dictionary yields no section and thus no header.
    if (kind == kinds[0])
      dictionary_appendsym(info, gensym("seealsos"), gensym("Foo"));
    else
      dictionary_appenddictionary(info, gensym("seealsos"), dictionary_new());
    ASSERT_TRUE(host().dblclick());
    EXPECT_EQ(rows(), std::vector<std::string>{});
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }
}

// Without reference information or without a see-also list the menu keeps what it holds.
TEST_F(MenuTest, NothingToListLeavesTheMenuAsItWas) {
  // Both cases must leave the fill before it clears anything.
  const struct {
    const char* what;
    const char* ref;  // the reference file of abc, null for none
  } cases[] = {
      {"no reference file", nullptr},
      {"no see-also list", "<tevref class=\"abc\"><digest>D</digest></tevref>"},
  };
  // Saved under the menu's varname, so the build adopts this box with its row instead of creating
  // an empty one.
  Json saved_menu = {{"tevclass", "umenu"},
                     {"varname", "quorvane_see_menu"},
                     {"items", {"kept"}},
                     {"patching_rect", {25.0, 144.0, 130.0, 20.0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The error_code overload does not throw, and the result is ignored because the file may not
    // exist yet. Removing it first keeps the cases independent of their order.
    std::error_code ec;
    std::filesystem::remove(docs() / "abc.tevref.xml", ec);
    if (c.ref) write("docs/abc.tevref.xml", c.ref);
    build("abc.tevhelp",
          testsupport::patcher_json(640, 480, {testsupport::quorvane_box(), saved_menu}));
    EXPECT_EQ(rows(), std::vector<std::string>{"kept"});
    // The row comes from the saved box, whereas entries are added by a fill, so here alone the two
    // lists differ in length.
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }
}

class Comparisons : public ::testing::Test {
 protected:
  // No page is built in these tests, so the shared symbols must be set up by hand;
  // generate_sym_from_string reads ps_dash and ps_minus.
  void SetUp() override { quorvane_shared_syms_init(); }
  static t_menu_item item(const std::string& name) {
    t_menu_item e{};
    e.type = 2;
    // The comparisons read the name field alone. Longer text would be cut to the field, so test
    // names have to fit it.
    std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
    return e;
  }
};

struct Pair {
  std::string a, b;
  // The result is 1 when the first item goes before the second and 0 otherwise, unlike the
  // three-way result of strcmp. Equal items give 0 both ways.
  long a_first, b_first;  // cmp(a, b) and cmp(b, a)
};

// "Lesson 3" against "Lessons 4" takes two paths. Forwards, the six bytes "Lesson" match and 3 < 4
// decides. Backwards, "Lessons" meets "Lesson " and differs, so bytes decide, and 's' sorts after
// the space. In "Lesson 2x" reading stops at x, so 2 < 10. The 20-digit number precedes the
// 21-digit one by length, without any conversion that could overflow.
TEST_F(Comparisons, TutorialOrder) {
  const std::string wide(300, 'w');  // a part before the colon longer than 255 characters
  const Pair cases[] = {
      {"Lesson 5: x", "Lesson 12: y", 1, 0},
      {"Lesson 3: x", "Lessons 4: y", 1, 0},  // words of b may go on before its last space
      {"Zebra", "apple", 1, 0},               // no colon: bytes, capitals first
      {"Lesson 12: a", "Lesson 5", 1, 0},
      {"Intro: a", "Lesson 1: b", 1, 0},  // no space before the colon: bytes
      {"Lesson 3: b", "Lesson 3: a", 0, 0},
      {"Lesson 007: a", "Lesson 7: b", 0, 0},
      {"Lesson 2x: a", "Lesson 10: b", 1, 0},
      {"Lesson 2: b", "Lesson : a", 1, 0},  // no number after the last space: bytes
      {"Lesson -3: a", "Lesson 2: b", 1, 0},
      {"Lesson -3: a", "Lesson -12: b", 0, 1},
      {"Lesson +4: a", "Lesson 5: b", 1, 0},
      {"Lesson 99999999999999999999: a", "Lesson 100000000000000000000: b", 1, 0},
      {"Unit 1 part 9: a", "Unit 2 part 1: b", 1, 0},  // words before the last space differ: bytes
      {wide + " 2: a", wide + " 10: b", 1, 0},
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.a.substr(0, 40) + " | " + c.b.substr(0, 40));
    t_menu_item a = item(c.a), b = item(c.b);
    EXPECT_EQ(quorvane_tutorial_sort(&a, &b), c.a_first);
    EXPECT_EQ(quorvane_tutorial_sort(&b, &a), c.b_first);
  }
}

// The lesson pair gives the opposite of the tutorial order, since '5' is greater than '1'. Byte
// 0xC3 counts as 195 and follows 'z' at 122; read as signed it would come first.
TEST_F(Comparisons, ByteOrder) {
  const Pair cases[] = {
      {"a", "b", 1, 0},
      {"ab", "a", 0, 1},  // a prefix comes first
      {"same", "same", 0, 0},
      {"Foo", "foo", 1, 0},
      {"zoo", "\xC3\xA9t\xC3\xA9", 1, 0},  // bytes compare as unsigned
      {"Lesson 5: x", "Lesson 12: y", 0, 1},
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    t_menu_item a = item(c.a), b = item(c.b);
    EXPECT_EQ(quorvane_object_sort(&a, &b), c.a_first);
    EXPECT_EQ(quorvane_object_sort(&b, &a), c.b_first);
  }
}

// The replacement applies when the whole text is a single dash, so "--" and "- " pass unchanged.
// An already escaped dash stays as it is and gives the same symbol as "-".
TEST_F(Comparisons, RowSymbols) {
  const struct {
    const char* text;
    const char* row;
  } cases[] = {{"-", "\\-"}, {"", ""}, {"--", "--"}, {"\\-", "\\-"}, {"- ", "- "}, {"abs", "abs"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares symbol pointers, which works because gensym returns the same symbol for the same
    // text.
    EXPECT_EQ(generate_sym_from_string(c.text), gensym(c.row));
  }
}

}  // namespace
