// Implied bounds at MIP set-up: the implications of hand-made rows and SOS
// constraints, the dual implications of singleton columns, and on
// generated MIPs every derived implication checked at every feasible point
// (the integer points enumerated, the continuous columns' ranges by LP),
// and the optimum of a search with the dual arguments against enumeration.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "env/env.h"
#include "mip/root.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/mipsets.h"
#include "runtime/thread.h"

namespace {

using tvk::MipWork;
using namespace tvktest;

struct Impl {
  int bin, value, col;
  char sense;
  double bound;
};

struct ImplBd : MipTest {
  tvk::WorkCounter counter{};
  MipWork *ready(TVKmodel *h, int dual = 1) {
    MipWork *w = record(h);
    if (!w) return nullptr;
    E(w)->DualReductions = dual;
    EXPECT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    return w;
  }
  static std::vector<Impl> impls(MipWork *w) {
    std::vector<Impl> out;
    const tvk::BoundSet *b = w->bounds;
    for (int t = 0; t < b->implcount; t++) {
      const tvk::Implication &im = b->impls[t];
      if (im.bin >= 0) out.push_back({im.bin, im.value, im.col, im.sense, im.bound});
    }
    return out;
  }
  static bool has(const std::vector<Impl> &v, int bin, int value, int col, char sense, double bound) {
    for (const Impl &i : v)
      if (i.bin == bin && i.value == value && i.col == col && i.sense == sense && std::fabs(i.bound - bound) < 1e-9)
        return true;
    return false;
  }
};

TEST_F(ImplBd, ABinaryInARowBoundsTheOtherColumn) {
  // 10y + x <= rhs, y binary, x in [0, u].
  struct Case {
    const char *what;
    double rhs, u;
    char xtype;
    bool found;
    double bound;
  } cases[] = {
      {"the implication", 12, 12, 'C', true, 2},
      {"less than 5% of the range", 12, 2.05, 'C', false, 0},
      {"rounded down for an integer", 12.5, 12, 'I', true, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char types[] = {'B', c.xtype, 0};
    MipWork *w = ready(load(1, 2, {10, 1}, "<", {c.rhs}, {1, -1}, {}, {1, c.u}, types));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::deriveimplbds(w, &counter), 0);
    std::vector<Impl> v = impls(w);
    EXPECT_EQ(has(v, 0, 1, 1, '<', c.bound), c.found);
    EXPECT_EQ(v.size(), c.found ? 1u : 0u);
  }
}

TEST_F(ImplBd, AnEquationBoundsBothWays) {
  // 10y + x = 12: y = 1 gives x <= 2, y = 0 gives x >= 12.
  MipWork *w = ready(load(1, 2, {10, 1}, "=", {12}, {1, -1}, {}, {1, 12}, "BC"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::deriveimplbds(w, &counter), 0);
  std::vector<Impl> v = impls(w);
  EXPECT_TRUE(has(v, 0, 1, 1, '<', 2));
  EXPECT_TRUE(has(v, 0, 0, 1, '>', 12));
}

TEST_F(ImplBd, SosMembersOutsideTheNeighbourhoodOfABinaryAreZero) {
  // SOS {y, x1, x2}, y binary: type 1 zeroes both, type 2 only x2.
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {20}, {1, 1, 1}, {}, {1, 5, 5}, "BCC");
    int beg[] = {0}, ind[] = {0, 1, 2};
    double wt[] = {1, 2, 3};
    ASSERT_EQ(TVKaddsos(h, 1, 3, &type, beg, ind, wt), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    MipWork *w = ready(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::deriveimplbds(w, &counter), 0);
    std::vector<Impl> v = impls(w);
    EXPECT_EQ(has(v, 0, 1, 1, '<', 0), type == 1);
    EXPECT_TRUE(has(v, 0, 1, 2, '<', 0));
    EXPECT_EQ(v.size(), type == 1 ? 2u : 1u);
  }
}

TEST_F(ImplBd, NothingWithoutBinariesOrWithOnlyBinaries) {
  for (const char *types : {"IC", "BB"}) {
    SCOPED_TRACE(types);
    MipWork *w = ready(load(1, 2, {10, 1}, "<", {12}, {1, -1}, {}, {1, types[1] == 'B' ? 1.0 : 12.0}, types));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::deriveimplbds(w, &counter), 0);
    ASSERT_EQ(tvk::dualimplbds(w, &counter), 0);
    EXPECT_TRUE(impls(w).empty());
  }
}

TEST_F(ImplBd, TheObjectivePushesASingletonAgainstItsRowOnlyWithDualReductions) {
  // max x with 10y + x <= 12: where y = 0 an optimum has x = 12.
  for (int dual : {1, 0}) {
    SCOPED_TRACE(dual);
    MipWork *w = ready(load(1, 2, {10, 1}, "<", {12}, {1, -1}, {}, {1, 12}, "BC"), dual);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworkanalyses(w, &counter), 0);
    std::vector<Impl> v = impls(w);
    EXPECT_TRUE(has(v, 0, 1, 1, '<', 2));
    EXPECT_EQ(has(v, 0, 0, 1, '>', 12), dual == 1);
  }
  // No such implication when the cost pulls x away from the row.
  MipWork *w = ready(load(1, 2, {10, 1}, "<", {12}, {1, 1}, {}, {1, 12}, "BC"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::dualimplbds(w, &counter), 0);
  EXPECT_TRUE(impls(w).empty());
}

TEST_F(ImplBd, AFailingAllocationGivesOutOfMemory) {
  MipWork *w = ready(load(1, 2, {10, 1}, "<", {12}, {1, -1}, {}, {1, 12}, "BC"));
  ASSERT_NE(w, nullptr);
  tvk::Env *e = E(w);
  tvk::flushmemdelta(e, tvk::getthreaddata(e));
  e->MemLimit = static_cast<double>(e->master->memused.load()) / 1e9;
  int rc = tvk::deriveimplbds(w, &counter);
  e->MemLimit = 1e100;
  EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
}

// Mixed rows over two binaries, two general integers and three continuous
// columns, with right-hand sides from a hidden point so that the model is
// feasible, and a variable upper bound on each binary.
GenMip genmixed(uint64_t seed) {
  GenRand r(seed);
  GenMip g;
  g.name = "mixed" + std::to_string(seed);
  std::vector<double> hidden;
  for (int j = 0; j < 2; j++) {
    g.addcol(r.in(-8, 8), 0, 1, 'B');
    hidden.push_back(r.in(0, 1));
  }
  for (int j = 0; j < 2; j++) {
    g.addcol(r.in(-5, 5), 0, 3, 'I');
    hidden.push_back(r.in(0, 3));
  }
  for (int j = 0; j < 3; j++) {
    double u = r.in(2, 9) + (r.in(0, 1) ? 0.5 : 0.0);
    g.addcol(r.in(-4, 4), 0, u, 'C');
    hidden.push_back(0.5 * u * r.unit());
  }
  for (int i = 0; i < 4; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double act = 0;
    for (int j = 0; j < g.cols(); j++) {
      if (r.in(0, 99) < 35) continue;
      int a = r.in(-6, 9);
      if (a == 0) continue;
      ind.push_back(j);
      val.push_back(a);
      act += a * hidden[j];
    }
    if (ind.empty()) continue;
    int k = r.in(0, 9);
    char sense = k < 6 ? '<' : k < 9 ? '>' : '=';
    double rhs = sense == '<' ? act + r.in(0, 6) : sense == '>' ? act - r.in(0, 6) : act;
    g.addrow(ind, val, sense, rhs);
  }
  for (int b = 0; b < 2; b++) {
    int x = 4 + b;
    g.addrow({x, b}, {1, -std::floor(g.ub[x])}, '<', hidden[x] > 0 ? std::max(0.0, hidden[x] - hidden[b] * std::floor(g.ub[x])) + 1 : 0);
  }
  return g;
}

std::vector<GenMip> validityset() {
  std::vector<GenMip> set;
  for (uint64_t s = 1; s <= 8; s++) {
    set.push_back(genmixed(s));
    set.push_back(genfacility(2, 3, s));
    set.push_back(genlotsizing(4, s));
    GenMip k = genknapsack(6, 1, s);
    // A continuous column that the capacity row shares with the binaries.
    int c = k.addcol(2, 0, 10, 'C');
    k.rows[0].ind.push_back(c);
    k.rows[0].val.push_back(3);
    set.push_back(k);
  }
  for (uint64_t s = 1; s <= 4; s++) set.push_back(gengeneral(3, 3, 3, s));
  return set;
}

// Per integer point of g (integer columns at their values, continuous
// columns free within the rows): feasible, and the range of every column.
struct PointRanges {
  std::vector<double> x;
  std::vector<double> lo, hi;
};

std::vector<PointRanges> feasiblepoints(TVKenv *env, const GenMip &g) {
  std::vector<int> ints, conts;
  for (int j = 0; j < g.cols(); j++) (g.vtype[j] == 'C' ? conts : ints).push_back(j);
  GenMip relax = g;
  relax.vtype.assign(g.cols(), 'C');
  relax.sense = 1;
  TVKmodel *lp = loadgen(env, relax);
  std::vector<PointRanges> out;
  if (!lp) return out;
  TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
  TVKsetintparam(TVKgetenv(lp), "DualReductions", 0);  // infeasible and unbounded told apart
  std::vector<double> x(g.cols(), 0.0), zero(g.cols(), 0.0);
  for (int j : ints) x[j] = g.lb[j];
  for (;;) {
    for (int j : ints) {
      TVKsetdblattrelement(lp, "LB", j, x[j]);
      TVKsetdblattrelement(lp, "UB", j, x[j]);
    }
    PointRanges p{x, x, x};
    bool feasible = true;
    for (int j : conts) {
      for (double dir : {1.0, -1.0}) {
        TVKsetdblattrarray(lp, "Obj", 0, g.cols(), zero.data());
        TVKsetdblattrelement(lp, "Obj", j, dir);
        int status = 0;
        double v = 0;
        if (TVKoptimize(lp) || TVKgetintattr(lp, "Status", &status)) status = 0;
        if (status == 3) feasible = false;
        if (!feasible) break;
        if (status == 2) TVKgetdblattr(lp, "ObjVal", &v);
        else v = -1e30;  // unbounded that way
        (dir > 0 ? p.lo : p.hi)[j] = dir * v;
      }
      if (!feasible) break;
    }
    if (conts.empty()) {
      TVKsetdblattrarray(lp, "Obj", 0, g.cols(), zero.data());
      int status = 0;
      if (TVKoptimize(lp) || TVKgetintattr(lp, "Status", &status) || status != 2) feasible = false;
    }
    if (feasible) out.push_back(p);
    size_t k = 0;
    for (; k < ints.size(); k++) {
      int j = ints[k];
      if (x[j] < g.ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = g.lb[j];
    }
    if (k == ints.size()) break;
  }
  TVKfreemodel(lp);
  return out;
}

TEST_F(ImplBd, EveryDerivedImplicationHoldsAtEveryFeasiblePoint) {
  int derived = 0;
  for (const GenMip &g : validityset()) {
    SCOPED_TRACE(g.name);
    std::vector<PointRanges> points = feasiblepoints(env, g);
    TVKmodel *h = loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    MipWork *w = ready(h, 0);
    ASSERT_NE(w, nullptr);
    // Implied integers of the equations (valid at every feasible point) as
    // the set-up finds them, then the implications.
    ASSERT_EQ(tvk::detectimplint(w, &counter), 0);
    ASSERT_EQ(tvk::deriveimplbds(w, &counter), 0);
    for (const Impl &im : impls(w)) {
      derived++;
      for (const PointRanges &p : points) {
        if (p.x[im.bin] != im.value) continue;
        if (im.sense == '<')
          EXPECT_LE(p.hi[im.col], im.bound + 1e-6) << "x" << im.bin << " = " << im.value << " => x" << im.col << " <= " << im.bound;
        else
          EXPECT_GE(p.lo[im.col], im.bound - 1e-6) << "x" << im.bin << " = " << im.value << " => x" << im.col << " >= " << im.bound;
      }
    }
  }
  // The families have variable upper bounds: the check saw implications.
  EXPECT_GT(derived, 0);
}

// The search with the dual arguments (implied integers from the objective,
// dual implications) keeps the optimum that enumeration finds, with and
// without presolve, as it does without them.
TEST_F(ImplBd, TheSearchKeepsTheOptimumOfTheGeneratedModels) {
  std::vector<GenMip> set = validityset();
  for (uint64_t s = 1; s <= 4; s++) set.push_back(genequality(5, 2, 4, s));
  for (const GenMip &g : set) {
    SCOPED_TRACE(g.name);
    Oracle want = bruteforce(env, g);
    ASSERT_EQ(want.status, 2);
    for (int presolve : {-1, 0}) {
      for (int dual : {1, 0}) {
        SCOPED_TRACE("presolve " + std::to_string(presolve) + " dual reductions " + std::to_string(dual));
        TVKmodel *m = loadgen(env, g);
        ASSERT_NE(m, nullptr);
        TVKenv *me = TVKgetenv(m);
        TVKsetintparam(me, "Presolve", presolve);
        TVKsetintparam(me, "DualReductions", dual);
        TVKsetdblparam(me, "MIPGap", 0);
        ASSERT_EQ(TVKoptimize(m), 0);
        int status = 0;
        double obj = 0;
        ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
        EXPECT_EQ(status, 2);
        if (status == 2) {
          ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
          EXPECT_NEAR(obj, want.obj, 1e-6 * std::max(1.0, std::fabs(want.obj)));
          std::vector<double> x(g.cols());
          ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, g.cols(), x.data()), 0);
          Violation v = violation(g, x);
          EXPECT_LE(v.row, 1e-6);
          EXPECT_LE(v.integrality, 1e-5);
        }
        TVKfreemodel(m);
      }
    }
  }
}

}  // namespace
