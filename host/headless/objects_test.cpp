/*
 * Checks the host through the calls object classes use: symbols, atoms, object records,
 * attributes, messages and the events a session records. The `HostObjects` tests open a session
 * first, act through those calls, then read the outcome from the probe's log or from
 * `host->events()`, where console lines and open requests land in order. That session ends with
 * its fixture, and the last test relies on this, since it starts by expecting no current session.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/api/tev.h"
#include "tests/support/probe.h"

namespace {

using headless::Json;

TEST(HostSymbols, EqualTextsGiveOneSymbol) {
  // The text lives in a buffer of its own, so a match with the literal below must come from the
  // characters, not from a shared address.
  std::string a = "quorvane_top_ref";
  t_symbol* s = gensym(a.c_str());
  EXPECT_EQ(s, gensym("quorvane_top_ref"));
  EXPECT_STREQ(s->s_name, "quorvane_top_ref");
  EXPECT_NE(s, gensym("quorvane_top_ref "));
  EXPECT_EQ(gensym(""), gensym(""));
  EXPECT_EQ(gensym(nullptr), gensym(""));
}

// Interns "u0_unique" to "u49_unique" first, so a generator that ignored texts already in use
// could be caught handing one of them out.
TEST(HostSymbols, UniqueSymbolsNeverMeetAnother) {
  std::set<std::string> before;
  for (int i = 0; i < 50; i++) {
    std::string t = "u" + std::to_string(i) + "_unique";  // texts a counter might reach
    gensym(t.c_str());
    before.insert(t);
  }
  std::set<t_symbol*> seen;
  for (int i = 0; i < 200; i++) {
    t_symbol* u = symbol_unique();
    EXPECT_FALSE(before.count(u->s_name)) << u->s_name;
    EXPECT_TRUE(seen.insert(u).second);
    EXPECT_EQ(u->s_thing, nullptr);
    // A unique symbol is still found by its text, so it shares the one table with ordinary
    // symbols.
    EXPECT_EQ(gensym(u->s_name), u);
  }
}

// Floats are cut toward zero: -2.9 gives -2, where rounding down would give -3. An atom of the
// wrong type reads as 0 or as the empty symbol, not as an error.
TEST(HostAtoms, ConversionsFollowTheContract) {
  t_atom a;
  atom_setfloat(&a, 2.9);
  EXPECT_EQ(atom_getlong(&a), 2);
  atom_setfloat(&a, -2.9);
  EXPECT_EQ(atom_getlong(&a), -2);
  // A plain C++ cast of such a value to an integer is undefined, so the conversion has to clamp
  // first.
  atom_setfloat(&a, 1e300);  // out of range stays defined
  EXPECT_EQ(atom_getlong(&a), INT32_MAX);
  atom_setsym(&a, gensym("@helpfontname"));
  EXPECT_EQ(atom_getlong(&a), 0);
  EXPECT_EQ(atom_getfloat(&a), 0.0);
  EXPECT_EQ(atom_getsym(&a), gensym("@helpfontname"));
  atom_setlong(&a, 7);
  EXPECT_EQ(atom_getfloat(&a), 7.0);
  EXPECT_EQ(atom_getsym(&a), gensym(""));
}

TEST(HostCommonSymbols, TableNamesEveryRole) {
  t_common_symbols* c = common_symbols_gettable();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, common_symbols_gettable());
  EXPECT_STREQ(c->s_free->s_name, "free");
  EXPECT_STREQ(c->s_patching_position->s_name, "patching_position");
  EXPECT_STREQ(c->s_hovercolors->s_name, "hovercolors");
  // These two must stay apart: the first symbol's `s_thing` holds the object, the second is the
  // message sent to it.
  EXPECT_NE(c->s_patcheropener, c->s_openpatcher);
}

class HostObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests compare the whole log or its last entry, so entries left by an earlier test would
    // break them.
    probe::log().clear();
    host = probe::session({});
    ASSERT_TRUE(host);
  }
  std::unique_ptr<headless::Host> host;
};

TEST_F(HostObjects, AllocGivesAZeroedRecordWithItsHeader) {
  auto* x = (probe::t_probe*)object_alloc(probe::probe_class());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->ob.o_class, probe::probe_class());
  EXPECT_NE(x->ob.o_host, nullptr);
  // The check starts past the header, whose class and bookkeeping pointers are already filled in.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(x) + sizeof(t_object);
  for (size_t i = 0; i < sizeof(probe::t_probe) - sizeof(t_object); i++)
    ASSERT_EQ(p[i], 0) << "byte " << i;
  freeobject(&x->ob);
  // Comparing the whole log shows that the free method ran exactly once and that allocation logged
  // nothing.
  EXPECT_EQ(probe::log(), (std::vector<std::string>{"free 0"}));
}

TEST_F(HostObjects, AttributeArgumentsSetEveryType) {
  // Atoms before the first "@name" belong to the constructor; unknown names are ignored.
  t_atom argv[12];
  atom_setlong(argv + 0, 5);
  atom_setsym(argv + 1, gensym("@sym"));
  atom_setsym(argv + 2, gensym("Arial Bold"));
  atom_setsym(argv + 3, gensym("@num"));
  atom_setfloat(argv + 4, 3.7);
  atom_setsym(argv + 5, gensym("@f32"));
  atom_setfloat(argv + 6, 11.595187);
  atom_setsym(argv + 7, gensym("@nosuch"));
  atom_setlong(argv + 8, 1);
  atom_setsym(argv + 9, gensym("@f64"));
  atom_setlong(argv + 10, 14);
  atom_setsym(argv + 11, gensym("@outside"));
  auto* x = (probe::t_probe*)probe::probe_new(gensym("probe"), 11, argv);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->id, 5);
  EXPECT_EQ(x->sym_attr, gensym("Arial Bold"));
  EXPECT_EQ(x->long_attr, 3);
  // The field holds the nearest float, so the expected value needs the `f` suffix; the double
  // 11.595187 would not compare equal.
  EXPECT_EQ(x->f32_attr, 11.595187f);
  EXPECT_EQ(x->f64_attr, 14.0);
  EXPECT_EQ(object_attr_getsym(x, gensym("sym")), gensym("Arial Bold"));
  // Reads a float64 field as an integer; line by line above, the value also went in as an integer
  // atom.
  EXPECT_EQ(object_attr_getlong(x, gensym("f64")), 14);

  // Attribute messages reach the same fields; one beyond the record is refused.
  t_atom v;
  atom_setfloat(&v, 1.5);
  EXPECT_EQ(typedmess(x, gensym("f64"), 1, &v), ERR_NONE);
  EXPECT_EQ(x->f64_attr, 1.5);
  EXPECT_NE(object_attr_setvalueof(x, gensym("outside"), 1, &v), ERR_NONE);
  EXPECT_NE(object_attr_setvalueof(x, gensym("nosuch"), 1, &v), ERR_NONE);
  freeobject(&x->ob);
}

TEST_F(HostObjects, MessagesReachDirectMethodsOnly) {
  auto* x = (probe::t_probe*)probe::probe_new(gensym("probe"), 0, nullptr);
  EXPECT_EQ(object_method(x, gensym("nosuch")), nullptr);
  object_method(x, gensym("loadbang"));
  EXPECT_EQ(method_true(x), reinterpret_cast<void*>(1));
  EXPECT_EQ(object_method(nullptr, gensym("loadbang")), nullptr);
  // The call on null just before must not reach a method, so the last entry is still the one from
  // `x`.
  EXPECT_EQ(probe::log().back(), "loadbang 0");
  freeobject(&x->ob);
  freeobject(nullptr);
}

TEST_F(HostObjects, ApplicationObjectsEmitOpenEvents) {
  t_object* app = gensym("tev")->s_thing;
  ASSERT_NE(app, nullptr);
  t_atom a;
  atom_setsym(&a, gensym("/docs/x.tevtut.xml"));
  EXPECT_EQ(typedmess(app, gensym("showdoc"), 1, &a), ERR_NONE);
  t_common_symbols* c = common_symbols_gettable();
  ASSERT_NE(c->s_patcheropener->s_thing, nullptr);
  // The object is reached through its symbol, as a class would do it. The first argument, a fresh
  // symbol, does not appear in the event; only the name does.
  object_method(c->s_patcheropener->s_thing, c->s_openpatcher, symbol_unique(),
                gensym("GlobalTransport.tevpat"));
  ASSERT_EQ(host->events().size(), 2u);
  EXPECT_EQ(host->events()[0],
            (Json{{"t", 0}, {"event", "open"}, {"what", "doc"}, {"path", "/docs/x.tevtut.xml"}}));
  EXPECT_EQ(
      host->events()[1],
      (Json{{"t", 0}, {"event", "open"}, {"what", "patcher"}, {"name", "GlobalTransport.tevpat"}}));
}

TEST_F(HostObjects, ConsoleLinesNameTheirSource) {
  auto* x = (probe::t_probe*)probe::probe_new(gensym("probe"), 0, nullptr);
  object_post(&x->ob, "a %s of %d", "line", 3);
  object_error(&x->ob, "%s", "bad");
  post("plain");
  error("no source %s", std::string(5000, 'x').c_str());  // longer than any fixed buffer
  const auto& e = host->events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0], (Json{{"t", 0},
                        {"event", "console"},
                        {"kind", "post"},
                        {"source", "probe"},
                        {"text", "a line of 3"}}));
  EXPECT_EQ(e[1]["kind"], "error");
  EXPECT_EQ(e[1]["source"], "probe");
  EXPECT_TRUE(e[2]["source"].is_null());
  // "no source " is 10 characters, so the full line is 5010 long and any cut would show.
  EXPECT_EQ(e[3]["text"].get<std::string>().size(), 5000u + 10u);
  freeobject(&x->ob);
}

// Lines are formatted without stdio for the common conversions; every digit must still be what
// the system's formatter writes, and other conversions go to it.
TEST_F(HostObjects, FormattedLinesMatchTheSystemFormatter) {
  // Each case's format is a literal of its own, passed on through the lambda.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  auto same = [&](const char* format, auto... args) {
    // The longest case, 1e300 with `%f`, takes 308 characters; a smaller buffer could cut the
    // expected text and fail a correct line.
    char want[1024];
    std::snprintf(want, sizeof want, format, args...);
    post(format, args...);
    EXPECT_EQ(host->events().back()["text"], want) << format;
  };
#pragma GCC diagnostic pop
  // Negative zero keeps its sign: "-0.000000".
  same("%.6f %.6f %.6f %.6f", 10.0, 8.0, 0.1, -0.0);
  // The double nearest 1.005 lies just below it, so two digits give "1.00". The exact halves go to
  // the even neighbour: 0.5, 1.5 and 2.5 print as 0, 2 and 2.
  same("%.2f|%.0f|%.0f|%.0f|%f", 1.005, 0.5, 1.5, 2.5, 1e300);
  same("%.6f %.3f", 5e-7, -123456789.0005);
  same("%f %f %f", INFINITY, -INFINITY, NAN);
  same("%lf%.12lf", 3.25, 1.0 / 3);
  // Whole numbers of the last digit's units, written from their integer.
  same("%.6f %.2f %.2f %.0f %.0f %.9f", 105.0, 0.05, -0.5, 0.0, -0.0, 1e-9);
  same("%.6f %.6f %.1f %.3f %f", 999999999.0, -12.25, 1e14, 0.001, 123456789.125);
  same("%.0f %.6f %.2f %.10f", 9.999e14, 1e9 + 0.5, 1e13 - 0.01, 0.25);
  // The smallest signed values have no positive counterpart, so negating them before writing the
  // digits would overflow.
  same("%d %i %ld %lld", INT_MIN, -7, LONG_MIN, LLONG_MAX);
  same("%u %lu %llu", UINT_MAX, ULONG_MAX, 0ULL);
  same("%s=%c%%done", "key", 'x');
  same("%5d|%-4s|%x|%.3s|%e|%g", 42, "ab", 255u, "abcdef", 1.5, 0.25);  // the system's own
  // Passes no arguments at all, the case the silenced security warning is about.
  same("no conversion at all");
}

TEST_F(HostObjects, TextsThatAreNotUtf8StayPrintable) {
  post("bad \xff\xfe bytes");
  // `dump` throws on invalid UTF-8 by default, so the bad bytes must already be replaced when the
  // event is stored, each by one U+FFFD (EF BF BD).
  std::string dumped = host->events().back().dump();
  EXPECT_NE(dumped.find("bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"), std::string::npos);
}

TEST(HostSessions, TheLatestLiveSessionIsCurrent) {
  EXPECT_EQ(headless::Host::current(), nullptr);
  {
    headless::Host a({});
    EXPECT_EQ(headless::Host::current(), &a);
    {
      headless::Host b({});
      EXPECT_EQ(headless::Host::current(), &b);
    }
    // Ending the inner session must hand the role back to `a`, not leave it empty.
    EXPECT_EQ(headless::Host::current(), &a);
  }
  EXPECT_EQ(headless::Host::current(), nullptr);
}

}  // namespace
