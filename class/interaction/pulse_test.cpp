// The reference-button pulse on the host's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "class/object/quorvane.h"
#include "tests/support/boxes.h"
#include "tests/support/fixture.h"

namespace {

using names::kItmButton;
using names::kTopRef;
using testsupport::Json;
using testsupport::patcher_json;
using testsupport::quorvane_box;
using testsupport::transport_button;

struct Tick {
  double t;
  std::vector<double> rgba;
};

// The times of the colour ticks of one swing that starts at `t0`.
std::vector<double> swing_times(double t0) {
  std::vector<double> t;
  for (int i = 0; i <= 10; i++) t.push_back(t0 + 100 * i);
  for (int i = 0; i <= 10; i++) t.push_back(t0 + 1200 + 100 * i);
  return t;
}

class PulseTest : public testsupport::PageTest {
 protected:
  void make(const std::string& cls, bool with_button = true) {
    headless::HostOptions options;
    options.trace = {"textcolor"};
    std::vector<Json> boxes = {quorvane_box()};
    if (with_button) boxes.push_back(transport_button());
    build(cls + ".tevhelp", patcher_json(640, 480, boxes), options);
    host().clear_events();
  }

  std::vector<Tick> ticks(const std::string& varname) {
    std::vector<Tick> out;
    for (const auto& e : events("attr"))
      if (e["box"] == varname && e["attr"] == "textcolor")
        out.push_back({e["t"].get<double>(), e["value"].get<std::vector<double>>()});
    return out;
  }

  std::vector<double> times(const std::vector<Tick>& ts) {
    std::vector<double> out;
    for (const auto& t : ts) out.push_back(t.t);
    return out;
  }

  t_quorvane* q() { return (t_quorvane*)instance(); }
};

void expect_colour(const Tick& tick, double r, double g, double b) {
  SCOPED_TRACE("t=" + std::to_string(tick.t));
  ASSERT_EQ(tick.rgba.size(), 4u);
  EXPECT_NEAR(tick.rgba[0], r, 1e-9);
  EXPECT_NEAR(tick.rgba[1], g, 1e-9);
  EXPECT_NEAR(tick.rgba[2], b, 1e-9);
  EXPECT_EQ(tick.rgba[3], 1.0);
}

// One whole swing per category row: eleven steps out, a 200 ms hold, eleven steps back, the
// pause, and the first step of the next swing.
TEST_F(PulseTest, FirstSwingFollowsTheTimeline) {
  const struct {
    const char* cls;
    double start[3], step[3];
  } cases[] = {
      {"abc", {0.27, 0.35, 0.47}, {0.013, 0.015, 0.018}},
      {"abc~", {0.27, 0.35, 0.47}, {0.013, 0.015, 0.018}},
      {"kelo.abc", {0.93, 0.93, 0.97}, {-0.036, -0.031, -0.032}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    make(c.cls);
    host().wait(3300);
    for (const char* varname : {kTopRef, kItmButton}) {
      SCOPED_TRACE(varname);
      std::vector<Tick> got = ticks(varname);
      std::vector<double> want = swing_times(0);
      want.push_back(3300);
      ASSERT_EQ(times(got), want);
      for (int i = 0; i < 11; i++) {
        double k = i + 1;  // steps away from the start colour
        expect_colour(got[i], c.start[0] + k * c.step[0], c.start[1] + k * c.step[1],
                      c.start[2] + k * c.step[2]);
        double back = 10 - i;
        expect_colour(got[11 + i], c.start[0] + back * c.step[0], c.start[1] + back * c.step[1],
                      c.start[2] + back * c.step[2]);
      }
      expect_colour(got[22], c.start[0] + c.step[0], c.start[1] + c.step[1],
                    c.start[2] + c.step[2]);
    }
  }
}

TEST_F(PulseTest, FarColoursAreExact) {
  make("abc");
  host().wait(1000);
  expect_colour(ticks(kTopRef).back(), 0.413, 0.515, 0.668);
  make("kelo.abc");
  host().wait(1000);
  expect_colour(ticks(kTopRef).back(), 0.534, 0.589, 0.618);
}

// A category outside the four families pulses in the first family's colours rather than read
// outside the tables.
TEST_F(PulseTest, StrayCategoryPulsesAsTheFirstFamily) {
  make("abc");
  q()->category = 7;
  host().wait(1000);
  expect_colour(ticks(kTopRef).back(), 0.413, 0.515, 0.668);
}

TEST_F(PulseTest, PageWithoutTimingButtonPulsesTheReferenceAlone) {
  make("abc", false);
  host().wait(3300);
  std::vector<double> want = swing_times(0);
  want.push_back(3300);
  EXPECT_EQ(times(ticks(kTopRef)), want);
  EXPECT_TRUE(ticks(kItmButton).empty());
}

// A rebuild during the pause (direction 1, count 0) starts a swing exactly like the first.
TEST_F(PulseTest, RebuildDuringThePauseStartsAFreshSwing) {
  make("abc");
  host().wait(2700);
  ASSERT_TRUE(host().dblclick());
  host().clear_events();
  host().wait(3300);
  std::vector<Tick> got = ticks(kTopRef);
  // The restart replaces the old schedule's tick at 3300.
  std::vector<double> want = swing_times(2700);
  want.push_back(6000);
  ASSERT_EQ(times(got), want);
  expect_colour(got[0], 0.283, 0.365, 0.488);
  expect_colour(got[10], 0.413, 0.515, 0.668);
  expect_colour(got[21], 0.27, 0.35, 0.47);
}

// A rebuild right after the swing has turned back (direction 0, count 0) swings away from the
// hover colour first, pauses as after any backward half, and comes back; from then on the swing
// runs between the start colour and eleven steps below it.
TEST_F(PulseTest, RebuildRightAfterATurnShiftsTheSwing) {
  make("abc");
  host().wait(1100);
  ASSERT_EQ(q()->pulse_direction, 0);
  ASSERT_EQ(q()->pulse_count, 0);
  ASSERT_TRUE(host().dblclick());
  host().clear_events();
  host().wait(3300);
  // Eleven ticks down from the rebuild, the turn at 2200 and its pause, eleven ticks up from
  // 3200, the turn at 4300, and the first tick of the next downward half.
  std::vector<double> want;
  for (int i = 0; i <= 10; i++) want.push_back(1100 + 100 * i);
  for (int i = 0; i <= 10; i++) want.push_back(3200 + 100 * i);
  want.push_back(4400);
  std::vector<Tick> got = ticks(kTopRef);
  ASSERT_EQ(times(got), want);
  const double s[3] = {0.27, 0.35, 0.47}, d[3] = {0.013, 0.015, 0.018};
  for (int i = 0; i < 11; i++) {
    double down = i + 1, up = 10 - i;
    expect_colour(got[i], s[0] - down * d[0], s[1] - down * d[1], s[2] - down * d[2]);
    expect_colour(got[11 + i], s[0] - up * d[0], s[1] - up * d[1], s[2] - up * d[2]);
  }
  expect_colour(got[22], s[0] - d[0], s[1] - d[1], s[2] - d[2]);
  EXPECT_EQ(times(ticks(kItmButton)), want);
}

// A rebuild puts the colour back to the start but lets direction and count run on, so a rebuild
// with m colour ticks of the current half to come shifts every later swing: between S + m x d and
// S - (11 - m) x d in a forward half, between S - m x d and S + (11 - m) x d in a backward one.
// Each case rebuilds at a time of the first swing and follows the next two whole swings; every
// colour lies on the line from the start colour in whole steps.
TEST_F(PulseTest, RebuildAtAnyPhaseShiftsTheSwing) {
  const struct {
    double at;      // time of the rebuild (after the ticks due by then have run)
    double first;   // time of the first colour tick after it
    int low, high;  // the range of the swings that follow, in steps from the start colour
  } cases[] = {
      {0, 0, -1, 10},        // forward, ten ticks to come
      {500, 500, -6, 5},     // forward, five to come
      {1000, 1100, -11, 0},  // forward, only the turn to come, then 100 ms to the next tick
      {1100, 1100, -11, 0},  // just turned back: eleven backward ticks to come
      {1500, 1500, -7, 4},   // backward, seven to come
      {2200, 3200, 0, 11},   // backward, only the turn to come, then the pause
      {2300, 2300, 0, 11},   // in the pause: an ordinary swing
  };
  const struct {
    const char* cls;
    double start[3], step[3];
  } rows[] = {
      {"abc", {0.27, 0.35, 0.47}, {0.013, 0.015, 0.018}},
      {"kelo.abc", {0.93, 0.93, 0.97}, {-0.036, -0.031, -0.032}},
  };
  for (const auto& row : rows) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(row.cls) + " rebuilt at " + std::to_string(c.at));
      make(row.cls);
      host().wait(c.at);
      ASSERT_TRUE(host().dblclick());
      host().clear_events();
      host().wait(2 * 3300 - 1);
      std::vector<Tick> got = ticks(kTopRef);
      ASSERT_EQ(got.size(), 44u);  // two swings of 2 x 11 colour ticks
      EXPECT_EQ(got[0].t, c.first);
      int low = 100, high = -100;
      for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE("tick " + std::to_string(i));
        ASSERT_EQ(got[i].rgba.size(), 4u);
        EXPECT_EQ(got[i].rgba[3], 1.0);
        const double steps = (got[i].rgba[0] - row.start[0]) / row.step[0];
        const int n = (int)std::lround(steps);
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(got[i].rgba[k], row.start[k] + n * row.step[k], 1e-9);
        // Every colour tick moves one step, across a turn too: none is lost or doubled.
        if (i > 0) {
          const int before = (int)std::lround((got[i - 1].rgba[0] - row.start[0]) / row.step[0]);
          EXPECT_EQ(std::abs(n - before), 1) << n << " after " << before;
        }
        low = std::min(low, n);
        high = std::max(high, n);
      }
      EXPECT_EQ(low, c.low);
      EXPECT_EQ(high, c.high);
      EXPECT_EQ(ticks(kItmButton).size(), got.size());
    }
  }
}

// The build's colouring sets the resting colour, and the pulse's first change comes only when
// the clock runs.
TEST_F(PulseTest, NothingChangesBeforeTheClockRuns) {
  make("abc");
  EXPECT_EQ(attr(kTopRef, "textcolor"), Json({0.27, 0.35, 0.47, 1.0}));
  host().wait(0);
  std::vector<Tick> got = ticks(kTopRef);
  ASSERT_EQ(got.size(), 1u);
  expect_colour(got[0], 0.283, 0.365, 0.488);
}

}  // namespace
