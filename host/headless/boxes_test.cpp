/*
 * Drives boxes through the calls an external object would make (object_method, typedmess,
 * object_attr_setvalueof) and compares the stored JSON, the named-box lookup, the stacking order
 * and the emitted events with what is expected. Each test builds its own session from a few box
 * descriptions, so no state passes between tests. The HostBoxes tests share a fixture that traces
 * every attribute, which lets them check both what was stored and what was announced.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/api/tev.h"
#include "tests/support/probe.h"

namespace {

using headless::Json;
using probe::box_json;

t_box* named(headless::Host& h, const char* v) {
  return (t_box*)object_method(h.patcher(), gensym("getnamedbox"), gensym(v));
}

TEST(HostNamedBoxes, TheIndexFollowsVarnames) {
  auto host = probe::session({box_json("comment", "a"), box_json("panel", ""),
                              box_json("umenu", "a")});  // a second "a": the first keeps it
  ASSERT_TRUE(host);
  auto boxes = host->boxes();
  EXPECT_EQ(named(*host, "a"), boxes[0]);
  EXPECT_EQ(named(*host, "nosuch"), nullptr);
  EXPECT_EQ(object_method(host->patcher(), gensym("getnamedbox"), nullptr), nullptr);

  t_atom v;
  atom_setsym(&v, gensym("b"));
  // Storing "varname" takes the box out of the index before it is added under the new name. That
  // is why "b" finds nothing once the same box has become "c".
  EXPECT_EQ(object_attr_setvalueof(boxes[1], gensym("varname"), 1, &v), ERR_NONE);
  EXPECT_EQ(named(*host, "b"), boxes[1]);
  atom_setsym(&v, gensym("c"));
  object_attr_setvalueof(boxes[1], gensym("varname"), 1, &v);
  EXPECT_EQ(named(*host, "b"), nullptr);
  EXPECT_EQ(named(*host, "c"), boxes[1]);

  // Deleting the box that holds "a" hands the name to the other box carrying it, and the lookup
  // gives null only once both are gone. The list was taken before the deletions, so its positions
  // still mean the original boxes.
  host->delete_box(boxes[0]);
  EXPECT_EQ(named(*host, "a"), boxes[2]);
  host->delete_box(boxes[2]);
  EXPECT_EQ(named(*host, "a"), nullptr);
  EXPECT_EQ(host->box("c"), boxes[1]);
}

// A session that keeps no traces hands them to on_event alone, as they happen; other events
// are kept as ever.
TEST(HostEvents, TracesNotKeptAreSeenByOnEventAlone) {
  headless::HostOptions o;
  // "attrs" turns on tracing for every attribute name, so the "text" that "set" stores is traced
  // without being listed.
  o.trace = {"attrs"};
  o.keep_traces = false;
  auto host = probe::session({box_json("comment", "c", "old")}, o);
  ASSERT_TRUE(host);
  std::vector<Json> seen;
  // Set after the session is built, so the two events counted below are the trace of "set" and the
  // plain one emitted by hand.
  host->on_event = [&](const Json& e) { seen.push_back(e); };
  t_atom a;
  atom_setsym(&a, gensym("new"));
  typedmess(host->box("c"), gensym("set"), 1, &a);
  host->emit(Json{{"event", "value"}});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["event"], "attr");
  EXPECT_EQ(seen[0]["value"], "new");
  // The nested pairs make a JSON object here, since each is a two-element list that starts with a
  // string. The "t" member was not in the event passed to emit.
  EXPECT_EQ(seen[1], (Json{{"t", 0}, {"event", "value"}}));
  EXPECT_EQ(host->events(), std::vector<Json>{seen[1]});
}

// on_attr sees each attribute as it is stored, with no trace asked for and no event made: a set
// text, a menu row appended, a position as the rectangle it changes; what is refused is not
// seen.
TEST(HostEvents, OnAttrSeesWhatIsStoredWithoutTracing) {
  auto host = probe::session({box_json("comment", "c", "old"), box_json("umenu", "m")});
  ASSERT_TRUE(host);
  std::vector<Json> seen;
  host->on_attr = [&](t_box* box, const std::string& name, const Json& value) {
    seen.push_back(Json{box == host->box("c") ? "c" : "m", name, value});
  };
  auto sym = [](const char* s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
  };
  t_atom text = sym("new"), row = sym("x");
  typedmess(host->box("c"), gensym("set"), 1, &text);
  typedmess(host->box("m"), gensym("append"), 1, &row);
  t_atom at[2];
  atom_setfloat(at, 5);
  atom_setfloat(at + 1, 6);
  // Only the rectangle is handed to on_attr: the position replaces its first two numbers and the
  // width and height stay, giving 5, 6, 100, 22. A trace would report the position as well.
  object_attr_setvalueof(host->box("c"), gensym("patching_position"), 2, at);
  object_attr_setvalueof(host->box("c"), gensym("textcolor"), 2, at);  // not a colour: refused
  EXPECT_EQ(seen, (std::vector<Json>{{"c", "text", "new"},
                                     {"m", "items", {"x"}},
                                     {"c", "patching_rect", {5.0, 6.0, 100.0, 22.0}}}));
  for (const Json& e : host->events()) EXPECT_NE(e["event"], "attr");
}

// Four boxes of different classes with all attributes traced. The textbutton has no varname, so it
// is reached by its place in the list and its events are labelled "#2", counted from zero.
class HostBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::HostOptions o;
    o.trace = {"attrs"};
    host = probe::session({box_json("comment", "c", "old"), box_json("umenu", "m"),
                           box_json("textbutton", ""), box_json("fpic", "pic")},
                          o);
    // A fatal failure here ends SetUp and keeps the test body from running, so no test
    // dereferences a null host.
    ASSERT_TRUE(host);
    c = host->box("c");
    m = host->box("m");
    button = host->boxes()[2];
  }
  t_atom sym(const char* s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
  }
  // Reduces the kept traces to box, attribute and value in order of emission, leaving out other
  // events and members a test does not compare.
  std::vector<Json> attr_events() {
    std::vector<Json> out;
    for (const auto& e : host->events())
      if (e["event"] == "attr") out.push_back(Json{e["box"], e["attr"], e["value"]});
    return out;
  }
  std::unique_ptr<headless::Host> host;
  t_box *c = nullptr, *m = nullptr, *button = nullptr;
};

TEST_F(HostBoxes, CommentSetMakesTheWholeTextAndIsNoAttribute) {
  t_atom a = sym("line one\nline two ");
  EXPECT_EQ(typedmess(c, gensym("set"), 1, &a), ERR_NONE);
  EXPECT_EQ(host->attr(c, "text"), "line one\nline two ");
  t_atom t = sym("Timing");
  // box_setattr refuses any name that is a message of some box class before it stores anything, so
  // neither "set" nor "text" changes and no event is added to the two expected below.
  EXPECT_NE(object_attr_setvalueof(c, gensym("set"), 1, &t), ERR_NONE);
  EXPECT_EQ(host->attr(c, "set"), Json());
  EXPECT_EQ(host->attr(c, "text"), "line one\nline two ");
  // A textbutton has no "set" message: its label is "text".
  t_atom l = sym("open abc reference");
  EXPECT_EQ(object_attr_setvalueof(button, gensym("text"), 1, &l), ERR_NONE);
  EXPECT_EQ(host->attr(button, "text"), "open abc reference");
  EXPECT_EQ(attr_events(), (std::vector<Json>{{"c", "text", "line one\nline two "},
                                              {"#2", "text", "open abc reference"}}));
}

TEST_F(HostBoxes, MenuRowsOnePerAppend) {
  t_atom row[2] = {sym("(Objects:)"), sym("x")};
  typedmess(m, gensym("clear"), 0, nullptr);
  typedmess(m, gensym("append"), 1, row);
  // Two atoms in one append make a single row joined by a space, "(Objects:) x", not two rows.
  typedmess(m, gensym("append"), 2, row);
  EXPECT_EQ(host->attr(m, "items"), (Json{"(Objects:)", "(Objects:) x"}));
  typedmess(m, gensym("clear"), 0, nullptr);
  EXPECT_EQ(host->attr(m, "items"), Json::array());
  EXPECT_NE(object_attr_setvalueof(m, gensym("append"), 1, row), ERR_NONE);
  EXPECT_EQ(host->attr(m, "items"), Json::array());
  t_atom i;
  atom_setlong(&i, 2);
  EXPECT_EQ(object_attr_setvalueof(m, gensym("activeindex"), 1, &i), ERR_NONE);
  EXPECT_EQ(object_attr_getlong(m, gensym("activeindex")), 2);
}

// A message that a box's class does not take changes nothing, is not kept as an attribute and
// is not saved; nor are the messages of any box class accepted as attribute names.
TEST_F(HostBoxes, MessagesOfOtherBoxClassesChangeNothing) {
  const struct {
    const char* box;  // varname, or "button"
    const char* msg;
    long argc;
  } kCases[] = {{"c", "append", 1},  {"c", "clear", 0},     {"m", "set", 1},
                {"pic", "set", 1},   {"button", "set", 1},  {"button", "append", 2},
                {"pic", "clear", 0}, {"button", "clear", 0}};
  t_atom args[2] = {sym("See Also:"), sym("x")};
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.box) + " " + k.msg);
    t_box* b = std::string(k.box) == "button" ? button : host->box(k.box);
    // The whole session is compared as JSON, so a change to any saved part of it would show, not
    // just one to the box addressed. Events are cleared for each case so that one case cannot hide
    // behind another.
    Json before = host->to_json();
    host->clear_events();
    // box_message first looks for the message under the box's own class, then under all classes; a
    // match only in the second search is an error, and the name never reaches the attribute code.
    EXPECT_NE(typedmess(b, gensym(k.msg), k.argc, args), ERR_NONE);
    EXPECT_NE(object_attr_setvalueof(b, gensym(k.msg), 1, args), ERR_NONE);
    EXPECT_EQ(host->attr(b, k.msg), Json());
    EXPECT_EQ(host->to_json(), before);
    EXPECT_EQ(attr_events(), std::vector<Json>());
  }
  // A name that is no box class's message is an attribute, by message as by attribute.
  EXPECT_EQ(typedmess(button, gensym("fontsize"), 1, args + 1), ERR_NONE);
  // "fontsize" has no form of its own in box_setattr, so the single atom is kept as given, even a
  // symbol.
  EXPECT_EQ(host->attr(button, "fontsize"), "x");
}

TEST_F(HostBoxes, GeometryFlagsAndColours) {
  t_atom pos[2];
  atom_setfloat(pos + 0, 30.5);
  atom_setlong(pos + 1, 40);
  t_symbol* position = common_symbols_gettable()->s_patching_position;
  EXPECT_EQ(object_attr_setvalueof(c, position, 2, pos), ERR_NONE);
  t_rect r;
  ASSERT_EQ(jbox_get_patching_rect(c, &r), ERR_NONE);
  EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}),
            (std::vector<double>{30.5, 40, 100, 22}));
  // The same two numbers now go to the third and fourth places of the rectangle, so 30.5, 40, 100,
  // 22 becomes 30.5, 40, 30.5, 40.
  EXPECT_EQ(object_attr_setvalueof(c, gensym("patching_size"), 2, pos), ERR_NONE);
  EXPECT_EQ(host->attr(c, "patching_rect"), (Json{30.5, 40.0, 30.5, 40.0}));
  // The position is not stored under its own name; box_getattr cuts it out of the rectangle.
  EXPECT_EQ(host->attr(c, "patching_position"), (Json{30.5, 40.0}));
  EXPECT_NE(object_attr_setvalueof(c, gensym("patching_rect"), 2, pos), ERR_NONE);

  jbox_set_hidden(c, 1);
  jbox_set_background(c, 1);
  EXPECT_EQ(host->attr(c, "hidden"), 1);
  EXPECT_EQ(host->attr(c, "background"), 1);
  t_rgba grey = {0.67, 0.7, 0.72, 1.0};
  EXPECT_EQ(object_attr_setcolor(c, gensym("textcolor"), &grey), ERR_NONE);
  EXPECT_EQ(host->attr(c, "textcolor"), (Json{0.67, 0.7, 0.72, 1.0}));
  EXPECT_NE(object_attr_setvalueof(c, gensym("bgcolor"), 2, pos), ERR_NONE);  // not 4 numbers
  EXPECT_EQ(object_attr_setcolor(host->patcher(), gensym("bgcolor"), &grey), ERR_NONE);
  EXPECT_EQ(host->patcher_attr("bgcolor"), (Json{0.67, 0.7, 0.72, 1.0}));
  t_atom pic = sym("/root/object-palettes/abc.svg");
  object_attr_setvalueof(host->box("pic"), gensym("pic"), 1, &pic);
  EXPECT_EQ(object_attr_getsym(host->box("pic"), gensym("pic")),
            gensym("/root/object-palettes/abc.svg"));
  EXPECT_EQ(object_attr_getsym(host->patcher(), gensym("name")), gensym("probe.tevpat"));

  std::vector<Json> ev = attr_events();
  // Later steps add more events, so only a lower bound is checked. One position change emits two:
  // the attribute as named by the caller, then the whole rectangle.
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[0], (Json{"c", "patching_position", {30.5, 40.0}}));
  EXPECT_EQ(ev[1], (Json{"c", "patching_rect", {30.5, 40.0, 100.0, 22.0}}));
}

TEST_F(HostBoxes, StackingOrderMessages) {
  // The direct call answers with the box itself on success, so a non-null result means the message
  // was taken.
  EXPECT_NE(object_method(c, gensym("bringtofront")), nullptr);
  EXPECT_EQ(host->boxes().back(), c);
  object_method(c, gensym("sendtoback"));
  EXPECT_EQ(host->boxes().front(), c);
  // The box sent back last goes to the front of the list and pushes the earlier one to place 1.
  object_method(button, gensym("sendtoback"));
  EXPECT_EQ(host->boxes()[0], button);
  EXPECT_EQ(host->boxes()[1], c);
}

TEST_F(HostBoxes, UnknownAttributesAreKeptAsGiven) {
  t_atom a[3];
  atom_setlong(a + 0, 1);
  atom_setfloat(a + 1, 2.5);
  atom_setsym(a + 2, gensym("z"));
  // Several atoms become one array with each type kept, while a single atom is stored bare, as
  // "one" shows below.
  EXPECT_EQ(object_attr_setvalueof(button, gensym("whatever"), 3, a), ERR_NONE);
  EXPECT_EQ(host->attr(button, "whatever"), (Json{1, 2.5, "z"}));
  EXPECT_EQ(object_attr_setvalueof(button, gensym("one"), 1, a + 2), ERR_NONE);
  EXPECT_EQ(host->attr(button, "one"), "z");
  // A single-value read of the array takes its first element, 1; as that is a number, the symbol
  // read gives null.
  EXPECT_EQ(object_attr_getlong(button, gensym("whatever")), 1);
  EXPECT_EQ(object_attr_getsym(button, gensym("whatever")), nullptr);
  EXPECT_NE(object_attr_setvalueof(button, gensym("tevclass"), 1, a + 2), ERR_NONE);
  EXPECT_EQ(host->box_class(button), "textbutton");
}

}  // namespace
