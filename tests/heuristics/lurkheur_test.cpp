// The lurking-bound heuristic on small models whose feasible points are
// enumerated: the lurking bounds recorded are the exact ones (every point
// below the threshold takes the bound), so any bound the heuristic proves
// must stay at or below the enumerated optimum, and any point it finds must
// be feasible and credited to it.
#include "heuristics/lurkheur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "env/env.h"
#include "heuristics/heurstats.h"
#include "heuristics/schedule.h"
#include "mipsets/mipsets.h"
#include "roundfixture.h"

namespace {

// A pure binary model with its optimum found by enumeration (minimising
// form) and whether that optimum is the only optimal point.
struct Enumerated {
  double best = 1e100;
  std::vector<double> x;
  bool unique = false;
};

struct LurkBound : RoundTest {
  tvktest::GenMip g;
  Enumerated opt;

  double minobj(const std::vector<double> &x) const {
    double z = 0;
    for (int j = 0; j < g.cols(); j++) z += g.sense * g.obj[j] * x[j];
    return z;
  }
  void open(const tvktest::GenMip &model) {
    g = model;
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    setup(h);
    opt = Enumerated{};
    int ties = 0;
    tvktest::eachfeasible(g, [&](const std::vector<double> &x) {
      double z = minobj(x);
      if (z < opt.best - 1e-9) {
        opt.best = z, opt.x = x, ties = 1;
      } else if (z < opt.best + 1e-9) {
        ties++;
      }
    });
    opt.unique = ties == 1;
  }
  // For every binary j and value v the exact lurking bound x_j = v: its
  // threshold is the best objective of the points with x_j != v (the record
  // keeps the larger of the two).
  void recordexactlurkingbounds() {
    const int nn = g.cols();
    std::vector<double> other(2 * static_cast<size_t>(nn), 1e100);
    tvktest::eachfeasible(g, [&](const std::vector<double> &x) {
      double z = minobj(x);
      for (int j = 0; j < nn; j++) {
        double &f = other[2 * static_cast<size_t>(j) + (x[j] > 0.5 ? 0 : 1)];
        f = std::min(f, z);
      }
    });
    for (int j = 0; j < nn; j++)
      for (int v = 0; v < 2; v++) {
        double f = other[2 * static_cast<size_t>(j) + static_cast<size_t>(v)];
        if (f < 1e100) {
          ASSERT_EQ(tvk::setcutoffbd(w, j, v ? '>' : '<', nullptr, f, v), 0);
        }
      }
  }
  // The proven lower bound that the open-node set holds, before any cap by
  // the incumbent.
  double nodesetbound() {
    tvk::NodeSetView v{};
    EXPECT_EQ(tvk::viewnodeset(E(w), w->top->nodeset, &v), 0);
    return v.openbound;
  }
  double lurk() {
    double obj = 0;
    EXPECT_EQ(tvk::lurkbdheur(root, &obj, &counter), 0);
    return obj;
  }
};

std::vector<tvktest::GenMip> uniqueoptimummodels() {
  return {tvktest::genknapsack(10, 1, 3), tvktest::genknapsack(12, 2, 7), tvktest::gensetcover(6, 10, false, 5),
          tvktest::gensetcover(7, 9, true, 11)};
}

// With no incumbent the lurking bounds shrink the domain around the
// optimum and the sub-MIP over what is left finds it: the point is
// feasible, tagged with the heuristic's code, and the bound it proves is
// the optimum itself. The thresholds of the bounds applied lie above the
// optimum, and the bound must not follow them past the point just found.
TEST_F(LurkBound, FindsTheOptimumAndBoundsNoHigher) {
  for (const tvktest::GenMip &model : uniqueoptimummodels()) {
    SCOPED_TRACE(model.name);
    fresh();
    open(model);
    ASSERT_TRUE(opt.unique);
    recordexactlurkingbounds();
    double obj = lurk();
    std::vector<double> x = submitted(obj);
    ASSERT_EQ(x.size(), static_cast<size_t>(n));
    EXPECT_NEAR(obj, opt.best, 1e-6);
    EXPECT_EQ(tvk::heurbasecode(tvk::getincumbentsrc(w)), tvk::HEUR_LURKBD);
    EXPECT_NEAR(nodesetbound(), opt.best, 1e-6);
  }
}

// The optimum already is the incumbent: the store propagates against its
// cutoff, and what the walk or the sub-MIP proves holds only below it. The
// search's bound may reach the incumbent but never pass it.
TEST_F(LurkBound, NeverRaisesTheBoundPastTheIncumbent) {
  for (const tvktest::GenMip &model : uniqueoptimummodels()) {
    SCOPED_TRACE(model.name);
    fresh();
    open(model);
    recordexactlurkingbounds();
    double in = 0;
    ASSERT_EQ(tvk::addheursol(root, nullptr, opt.x.data(), tvk::HEUR_ROUNDREPAIR, &in, &counter, opt.best), 0);
    ASSERT_NEAR(tvk::getincumbentobj(w), opt.best, 1e-9);
    EXPECT_EQ(lurk(), 1e100);
    EXPECT_LE(nodesetbound(), opt.best + 1e-6);
    EXPECT_EQ(tvk::heurbasecode(tvk::getincumbentsrc(w)), tvk::HEUR_ROUNDREPAIR);
  }
}

// x0 <= x1, x0 <= x2, x1 + x2 = 1, min 120 x1 + 120 x2: no point costs
// less than 120, so "x0 >= 1 below 120" holds; applied, it forces x1 and x2
// to 1 and empties the domain at threshold 120: the bound becomes 120, the
// optimum, without a sub-MIP.
TEST_F(LurkBound, ABoundThatEmptiesTheDomainProvesItsThreshold) {
  tvktest::GenMip m;
  m.name = "contradict";
  for (double c : {0.0, 120.0, 120.0}) m.addcol(c, 0, 1, 'B');
  m.addrow({0, 1}, {1, -1}, '<', 0);
  m.addrow({0, 2}, {1, -1}, '<', 0);
  m.addrow({1, 2}, {1, 1}, '=', 1);
  open(m);
  ASSERT_NEAR(opt.best, 120, 1e-9);
  ASSERT_EQ(tvk::setcutoffbd(w, 0, '>', nullptr, 120, 1), 0);
  EXPECT_EQ(lurk(), 1e100);
  EXPECT_FALSE(tvk::hasincumbent(w));
  EXPECT_NEAR(nodesetbound(), 120, 1e-9);
}

// Without lurking bounds, or with only ones below the search's bound, the
// heuristic does nothing and reports no error.
TEST_F(LurkBound, WithoutLurkingBoundsNothingHappens) {
  for (bool below : {false, true}) {
    SCOPED_TRACE(below);
    fresh();
    open(tvktest::genknapsack(10, 1, 3));
    double before = nodesetbound();
    for (int j = 0; below && j < n; j++) ASSERT_EQ(tvk::setcutoffbd(w, j, '<', nullptr, before - 1, 0), 0);
    EXPECT_EQ(lurk(), 1e100);
    EXPECT_FALSE(tvk::hasincumbent(w));
    EXPECT_EQ(nodesetbound(), before);
  }
}

// The heuristic codes the scheduler asked for, in order.
std::mutex askedlock;
std::vector<int> asked;
int recordcode(int code) {
  std::lock_guard<std::mutex> g(askedlock);
  asked.push_back(code);
  return 0;
}

// The scheduler's final root call, by the mode switch and the nesting of
// the search: 0 never runs the heuristic, 1 always, -1 only in a search the
// host started, not in a sub-MIP.
TEST_F(LurkBound, SchedulerGateFollowsTheModeAndTheSubMipLevel) {
  struct Case {
    int level, mode, runs;
  } cases[] = {{0, -1, 1}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, -1, 0}, {1, 0, 0}, {2, 1, 1}, {2, -1, 0}};
  const tvktest::GenMip model = tvktest::genknapsack(12, 2, 7);
  const std::vector<double> xr = tvktest::relaxpoint(env, model, model.obj);
  ASSERT_FALSE(xr.empty());
  // Per level, what the scheduler asked for before the heuristic's place in
  // a run that took it: a run that leaves it out must have got that far.
  std::vector<int> before[3];
  bool seen[3] = {false, false, false};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " mode " << c.mode);
    fresh();
    open(model);
    if (HasFatalFailure()) return;
    std::vector<int> frac;
    for (int j = 0; j < n; j++)
      if (std::fabs(xr[j] - std::round(xr[j])) > 1e-5) frac.push_back(j);
    ASSERT_FALSE(frac.empty());
    relax(std::vector<double>(xr.begin(), xr.begin() + n), frac);
    if (HasFatalFailure()) return;
    root->data->status = tvk::NODE_BRANCH;
    tvk::Env *e = E(w);
    e->submiplevel = c.level;
    e->TORV_PAR_LURKBDHEUR = c.mode;
    asked.clear();
    tvk::setheurinject(recordcode);
    int32_t adjust = 0, bruns = 0, allow[4] = {1, 1, 1, 1};
    double logsum = 0;
    const int rc = tvk::runheuristics(root, nullptr, nullptr, 1, &adjust, allow, &bruns, &logsum, 0, 0, w->meters,
                                      w->heurmeters, w->stats, &counter);
    tvk::setheurinject(nullptr);
    e->submiplevel = 0;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(w->stats[tvk::heurrunstat(tvk::HEUR_LURKBD)], c.runs);
    int asks = 0;
    for (int code : asked) asks += code == tvk::HEUR_LURKBD;
    EXPECT_EQ(asks, c.runs);
    std::vector<int> &b = before[c.level];
    if (c.runs) {
      b.assign(asked.begin(), std::find(asked.begin(), asked.end(), static_cast<int>(tvk::HEUR_LURKBD)));
      seen[c.level] = true;
    } else {
      ASSERT_TRUE(seen[c.level]) << "a case that runs the heuristic comes first at each level";
      ASSERT_GE(asked.size(), b.size());
      EXPECT_TRUE(std::equal(b.begin(), b.end(), asked.begin()));
    }
  }
}

}  // namespace
