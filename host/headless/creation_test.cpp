#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/api/tev.h"
#include "host/headless/creation.h"
#include "tests/support/probe.h"

namespace {

using headless::Json;

class HostCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::HostOptions o;
    o.trace = {"create"};
    host = probe::session({probe::box_json("comment", "first")}, o);
    ASSERT_TRUE(host);
  }
  Json members(t_box* b) {
    Json all = host->to_json()["patcher"]["boxes"];
    auto list = host->boxes();
    for (size_t i = 0; i < list.size(); i++)
      if (list[i] == b) return all[i]["box"];
    return Json();
  }
  std::unique_ptr<headless::Host> host;
};

// The see-also title and panel texts, with their runs of tabs and a quoted font name.
TEST_F(HostCreation, TabsQuotesFloatsAndArrays) {
  const char* title =
      "@tevclass comment @patching_rect %.6f %.6f %.6f %.6f @varname %s "
      "\t\t\t\t\t\t\t\t\t\t @fontname \"Arial Bold\" @fontsize 10.";
  t_box* t =
      newobject_sprintf(host->patcher(), title, 25.0, 124.0, 100.0, 20.0, "quorvane_see_title");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(members(t), (Json{{"tevclass", "comment"},
                              {"patching_rect", {25.0, 124.0, 100.0, 20.0}},
                              {"varname", "quorvane_see_title"},
                              {"fontname", "Arial Bold"},
                              {"fontsize", 10.0}}));
  EXPECT_TRUE(members(t)["fontsize"].is_number_float());

  const char* panel =
      "@tevclass panel @patching_rect %.6f %.6f %.6f %.6f @varname %s "
      "\t\t\t\t\t\t\t\t\t\t @bordercolor 0.5 0.5 0.5 0.75 @bgcolor 0.85 0.85 0.85 0.75 @border 2";
  t_box* p =
      newobject_sprintf(host->patcher(), panel, 20.0, 120.0, 140.0, 50.0, "quorvane_see_panel");
  ASSERT_NE(p, nullptr);
  Json m = members(p);
  EXPECT_EQ(m["bordercolor"], (Json{0.5, 0.5, 0.5, 0.75}));
  EXPECT_EQ(m["bgcolor"], (Json{0.85, 0.85, 0.85, 0.75}));
  EXPECT_EQ(m["border"], 2);
  EXPECT_TRUE(m["border"].is_number_integer());

  // New boxes go on top, are found by varname, and each creation is traced with its text.
  auto boxes = host->boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1], t);
  EXPECT_EQ(boxes[2], p);
  EXPECT_EQ(host->box("quorvane_see_panel"), p);
  ASSERT_EQ(host->events().size(), 2u);
  EXPECT_EQ(host->events()[0]["event"], "create");
  EXPECT_EQ(host->events()[0]["tevclass"], "comment");
  EXPECT_EQ(host->events()[0]["varname"], "quorvane_see_title");
  EXPECT_EQ(host->events()[0]["text"],
            "@tevclass comment @patching_rect 25.000000 124.000000 100.000000 20.000000 "
            "@varname quorvane_see_title \t\t\t\t\t\t\t\t\t\t @fontname \"Arial Bold\" "
            "@fontsize 10.");
}

TEST_F(HostCreation, WordsAndNumbersByTheirForm) {
  struct Case {
    const char* text;  // the value after "@v"
    Json value;
  } cases[] = {
      {"2", 2},
      {"-3", -3},
      {"10.", 10.0},
      {"0.5", 0.5},
      {"1e3", 1000.0},
      {"abc", "abc"},
      {"\"2\"", "2"},  // quoted: a text
      {"-", "-"},
      {"inf", "inf"},
      {"1 2.5 x", Json{1, 2.5, "x"}},
      {"\"a \\\"b\\\"\"", "a \"b\""},
      {"\"open quote", "open quote"},
      {"\"@x\"", "@x"},
      {"+7", 7},
      {"+.5", 0.5},
      {"-.5", -0.5},
      {"+-5", "+-5"},  // one sign only
      {"1e", "1e"},    // read whole, or a text
      {"1.5E+3", 1500.0},
      {"1e-400", 0.0},                 // too small to hold: the nearest double
      {"1e400", "1e400"},              // too large: a text
      {"99999999999999999999", 1e20},  // past a 64-bit integer: a float
      {"-9223372036854775808", INT64_MIN},
      // Short decimals, read from their digits, and longer ones, by the general reader: both
      // the nearest double.
      {"105.000000", 105.0},
      {"0.1", 0.1},
      {"-0.3", -0.3},
      {"1234567890.12345", 1234567890.12345},
      {"0.123456789012345678", 0.123456789012345678},
      {"9007199254740993.0", 9007199254740993.0},
      {"1.2.3", "1.2.3"},
      {"a\\b", "a\\b"},  // outside quotes a backslash is kept
      {"\"a\\\\b\"", "a\\b"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {"x\xFFy", "x\xEF\xBF\xBDy"},  // not UTF-8: the byte is replaced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t_box* b = newobject_sprintf(host->patcher(), "@tevclass comment @v %s", c.text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host->attr(b, "v"), c.value);
    EXPECT_EQ(host->attr(b, "v").is_number_float(), c.value.is_number_float());
  }
}

// A "newobj" box's text comes from a file and may hold a zero byte: a word with one is a text,
// not the number before it.
TEST(HostWords, AZeroByteMakesAWordAText) {
  for (const char* after : {"", "5", "e"}) {
    headless::Token t{"1" + std::string(1, '\0') + after};
    EXPECT_TRUE(headless::token_value(t).is_string()) << after;
  }
}

TEST_F(HostCreation, TextJoinsItsWordsAndRepeatedNamesKeepTheLastValue) {
  t_box* b =
      newobject_sprintf(host->patcher(), "@tevclass comment @text open  abc\treference @x 1 @x 2");
  EXPECT_EQ(host->attr(b, "text"), "open abc reference");
  EXPECT_EQ(host->attr(b, "x"), 2);
}

TEST_F(HostCreation, NoClassNoBox) {
  size_t n = host->boxes().size();
  EXPECT_EQ(newobject_sprintf(host->patcher(), "@patching_rect 1 2 3 4"), nullptr);
  EXPECT_EQ(newobject_sprintf(host->patcher(), "@tevclass"), nullptr);
  EXPECT_EQ(newobject_sprintf(host->patcher(), "tevclass comment"), nullptr);
  EXPECT_EQ(newobject_sprintf(host->box("first"), "@tevclass comment"), nullptr);
  EXPECT_EQ(newobject_sprintf(nullptr, "@tevclass comment"), nullptr);
  EXPECT_EQ(host->boxes().size(), n);
  EXPECT_TRUE(host->events().empty());
}

TEST_F(HostCreation, ALongTextIsFormattedWhole) {
  std::string name(5000, 'n');
  t_box* b = newobject_sprintf(host->patcher(), "@tevclass comment @varname %s @text %s",
                               name.c_str(), name.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(host->attr(b, "varname"), name);
  EXPECT_EQ(host->box(name), b);
  EXPECT_EQ(host->events().back()["text"].get<std::string>().size(),
            std::string("@tevclass comment @varname  @text ").size() + 10000);
}

TEST_F(HostCreation, NewobjBoxesMakeTheirInstanceFromTheText) {
  probe::log().clear();
  t_box* b =
      newobject_sprintf(host->patcher(), "@tevclass newobj @text \"probe 7 @sym \\\"x y\\\"\"");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(host->attr(b, "text"), "probe 7 @sym \"x y\"");
  auto* x = reinterpret_cast<probe::t_probe*>(host->box_object(b));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->id, 7);
  EXPECT_EQ(x->sym_attr, gensym("x y"));
  t_object* p = nullptr;
  EXPECT_EQ(object_obex_lookup(x, gensym("#B"), &p), ERR_NONE);
  EXPECT_EQ(p, b);
  EXPECT_EQ(object_obex_lookup(x, gensym("#P"), &p), ERR_NONE);
  EXPECT_EQ(p, host->patcher());
  EXPECT_NE(object_obex_lookup(x, gensym("#Q"), &p), ERR_NONE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(HostCreation, AnObjectOutsideABoxHasNoPatcher) {
  void* x = probe::probe_new(gensym("probe"), 0, nullptr);
  t_object* p = reinterpret_cast<t_object*>(1);
  EXPECT_NE(object_obex_lookup(x, gensym("#P"), &p), ERR_NONE);
  EXPECT_EQ(p, nullptr);
  freeobject(static_cast<t_object*>(x));
}

}  // namespace

namespace {

// The host's own console lines say what they are about, so that no caller reads their wording;
// the lines of a class say nothing of the kind.
TEST(HostNotices, TheHostsOwnLinesCarryWhatTheyAreAbout) {
  auto host = probe::session(
      {probe::box_json("newobj", "", "nosuchclass 1 2"), probe::box_json("comment", "c")});
  ASSERT_TRUE(host);
  object_post((t_object*)host->patcher(), "a line of its own");
  const auto& ev = host->events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(host->notice(0).kind, headless::Notice::class_missing);
  EXPECT_EQ(host->notice(0).subject, "nosuchclass");
  EXPECT_EQ(host->notice(1).kind, headless::Notice::none);
  EXPECT_EQ(host->notice(2).kind, headless::Notice::none);  // past the last event
  host->clear_events();
  EXPECT_EQ(host->notice(0).kind, headless::Notice::none);
}

}  // namespace
