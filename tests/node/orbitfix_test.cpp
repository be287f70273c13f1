// Root strengthening with symmetry on small models whose symmetry is known
// by construction: every row gives the members of an orbit one common
// coefficient, so any permutation within the orbits maps feasible points
// to feasible points. The orbit record is made by hand. The strengthened
// bounds must keep an image of every feasible point found by enumeration;
// the objective orbit fixing must keep an improving point when one exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "../mip/mipfixture.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "node/node.h"
#include "node/orbitfix.h"
#include "../symmetry/orbitrecord.h"

using namespace tvk;

namespace {

struct Gen {
  int n = 0, m = 0;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense, vtype;
  std::vector<int32_t> orbit;  // orbit id per column
};

// Points of the integer box [lb, ub] that satisfy the rows.
std::vector<std::vector<double>> feasible(const Gen &g, const std::vector<double> &lb, const std::vector<double> &ub) {
  std::vector<std::vector<double>> out;
  std::vector<double> x(lb.begin(), lb.end());
  if (std::any_of(x.begin(), x.end(), [](double v) { return v < -1e9; })) return out;
  for (int j = 0; j < g.n; j++)
    if (lb[j] > ub[j]) return out;
  for (;;) {
    bool ok = true;
    for (int i = 0; i < g.m && ok; i++) {
      double s = 0;
      for (int j = 0; j < g.n; j++) s += g.a[static_cast<size_t>(i) * g.n + j] * x[j];
      ok = g.sense[i] == '=' ? std::fabs(s - g.rhs[i]) < 1e-9 : s <= g.rhs[i] + 1e-9;
    }
    if (ok) out.push_back(x);
    int j = 0;
    while (j < g.n && x[j] >= ub[j]) x[j] = lb[j], j++;
    if (j == g.n) break;
    x[j] += 1;
  }
  return out;
}

bool within(const std::vector<double> &x, const std::vector<double> &lb, const std::vector<double> &ub) {
  for (size_t j = 0; j < x.size(); j++)
    if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) return false;
  return true;
}

// True when some permutation of x within the orbits lies in the bounds.
bool imagewithin(const Gen &g, std::vector<double> x, const std::vector<double> &lb, const std::vector<double> &ub) {
  std::vector<std::vector<int>> orbits;
  std::vector<int> ids;
  for (int j = 0; j < g.n; j++) {
    auto at = std::find(ids.begin(), ids.end(), g.orbit[j]);
    if (at == ids.end()) {
      ids.push_back(g.orbit[j]);
      orbits.push_back({j});
    } else {
      orbits[static_cast<size_t>(at - ids.begin())].push_back(j);
    }
  }
  std::function<bool(size_t)> go = [&](size_t o) {
    if (o == orbits.size()) return within(x, lb, ub);
    const std::vector<int> &cols = orbits[o];
    std::vector<double> vals;
    for (int j : cols) vals.push_back(x[j]);
    std::sort(vals.begin(), vals.end());
    do {
      for (size_t k = 0; k < cols.size(); k++) x[cols[k]] = vals[k];
      if (go(o + 1)) return true;
    } while (std::next_permutation(vals.begin(), vals.end()));
    return false;
  };
  return go(0);
}

// A random model over orbits of the given sizes: per row and orbit one
// coefficient in -2..2, right-hand sides from a random point of the box so
// that the model has feasible points, '<' or '=' rows.
Gen generate(unsigned seed, const std::vector<int> &sizes, int m, int top) {
  Gen g;
  std::srand(seed);
  for (size_t o = 0; o < sizes.size(); o++)
    for (int k = 0; k < sizes[o]; k++) g.orbit.push_back(static_cast<int32_t>(o));
  g.n = static_cast<int>(g.orbit.size());
  g.m = m;
  g.lb.assign(g.n, 0.0);
  g.ub.assign(g.n, top);
  g.obj.assign(g.n, 0.0);
  g.vtype.assign(g.n, top == 1 ? 'B' : 'I');
  std::vector<double> point(g.n);
  for (double &v : point) v = std::rand() % (top + 1);
  for (int i = 0; i < m; i++) {
    std::vector<double> coef(sizes.size());
    for (double &c : coef) c = std::rand() % 5 - 2;
    double act = 0;
    for (int j = 0; j < g.n; j++) {
      g.a.push_back(coef[g.orbit[j]]);
      act += coef[g.orbit[j]] * point[j];
    }
    bool eq = std::rand() % 4 == 0;
    g.sense.push_back(eq ? '=' : '<');
    g.rhs.push_back(eq ? act : act + std::rand() % 2);
  }
  return g;
}

struct OrbitFix : MipTest {
  MipWork *w = nullptr;
  NodeHandle *root = nullptr;
  WorkCounter counter{};

  void TearDown() override {
    if (root && root->refs == 0) releasenode(E(w), root, nullptr, 0);
    MipTest::TearDown();
  }
  // The record over g with its sets, a root and the orbit record of g.
  void setup(const Gen &g, int orientation = 0) {
    workcounterinit(&counter, 0);
    TVKmodel *h = load(g.m, g.n, g.a, g.sense.c_str(), g.rhs, g.obj, g.lb, g.ub, g.vtype.c_str());
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(computeobjgranularity(w), 0);
    ASSERT_EQ(createnode(nullptr, w, &root), 0);
    w->root = root;
    w->symmetry = orbitrecord(E(w), g.orbit, orientation);
    ASSERT_NE(w->symmetry, nullptr);
  }
  std::vector<double> glb() { return {getgloballb(w), getgloballb(w) + w->model->pdata->numvars}; }
  std::vector<double> gub() { return {getglobalub(w), getglobalub(w) + w->model->pdata->numvars}; }
};

TEST_F(OrbitFix, ThreeBinariesOfWhichTwoMustBeOneRaiseTheFirstMember) {
  // -x0 - x1 - x2 <= -2, x0 + x1 + x2 <= 3, x3 <= 1 with {x0, x1, x2} one
  // orbit: at least two of them are 1, so some solution has x0 = 1.
  Gen g;
  g.n = 4;
  g.m = 3;
  g.a = {-1, -1, -1, 0, 1, 1, 1, 0, 0, 0, 0, 1};
  g.rhs = {-2, 3, 1};
  g.sense = "<<<";
  g.lb.assign(4, 0.0);
  g.ub.assign(4, 1.0);
  g.obj.assign(4, 0.0);
  g.vtype = "BBBB";
  g.orbit = {0, 0, 0, 3};
  setup(g);
  ASSERT_EQ(rootorbitstrengthen(root, 0, &counter), 0);
  EXPECT_NE(root->data->status, NODE_INFEASIBLE);
  EXPECT_EQ(glb()[0], 1.0);
  EXPECT_GT(w->symmchanges, 0);
  EXPECT_EQ(w->levels[LVL_SYMMETRY], -2);
  for (const auto &x : feasible(g, g.lb, g.ub)) EXPECT_TRUE(imagewithin(g, x, glb(), gub()));
}

TEST_F(OrbitFix, FixedMemberIsNeverTheOneRaised) {
  // At least two of x0..x3 are 1 with x0 fixed at 0: the share falls on
  // the free members, and the model stays feasible, at (0, 1, 1, 0, 0).
  Gen g;
  g.n = 5;
  g.m = 3;
  g.a = {-1, -1, -1, -1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1};
  g.rhs = {-2, 4, 1};
  g.sense = "<<<";
  g.lb.assign(5, 0.0);
  g.ub = {0, 1, 1, 1, 1};
  g.obj.assign(5, 0.0);
  g.vtype = "BBBBB";
  g.orbit = {0, 0, 0, 0, 4};
  setup(g);
  ASSERT_EQ(rootorbitstrengthen(root, 0, &counter), 0);
  EXPECT_NE(root->data->status, NODE_INFEASIBLE);
  EXPECT_FALSE(isdomaininfeas(w->bounds->global));
  EXPECT_EQ(glb()[1], 1.0);
  std::vector<double> x = {0, 1, 1, 0, 0};
  EXPECT_TRUE(within(x, glb(), gub()));
}

TEST_F(OrbitFix, NothingHappensWithoutPassesFewRowsOrTheOtherOrientation) {
  Gen g = generate(7, {3, 2}, 3, 1);
  g.a = {-1, -1, -1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1};
  g.rhs = {-2, 3, 2};
  g.sense = "<<<";
  for (int c = 0; c < 3; c++) {
    SCOPED_TRACE(c);
    Gen h = g;
    if (c == 1) {
      h.m = 2;
      h.a.resize(10);
      h.rhs.resize(2);
      h.sense.resize(2);
    }
    setup(h, c == 2 ? 1 : 0);
    if (c == 0) E(w)->TORV_PAR_SYMMFIXPASSES = 0;
    ASSERT_EQ(rootorbitstrengthen(root, 0, &counter), 0);
    EXPECT_EQ(glb(), h.lb);
    EXPECT_EQ(w->symmchanges, 0);
    EXPECT_NE(w->symmetry, nullptr);
    releasenode(E(w), root, nullptr, 0);
    root = nullptr;
  }
}

TEST_F(OrbitFix, StrengthenedBoundsKeepAnImageOfEveryFeasiblePoint) {
  const std::vector<std::vector<int>> shapes = {{3, 2, 1}, {4, 2}, {2, 2, 2}, {3, 3}};
  int strengthened = 0, infeasible = 0;
  for (unsigned seed = 1; seed <= 60; seed++) {
    const std::vector<int> &sizes = shapes[seed % shapes.size()];
    int top = seed % 3 == 0 ? 2 : 1;
    Gen g = generate(seed, sizes, 3 + static_cast<int>(seed % 3), top);
    SCOPED_TRACE(seed);
    setup(g);
    ASSERT_EQ(rootorbitstrengthen(root, 0, &counter), 0);
    std::vector<std::vector<double>> all = feasible(g, g.lb, g.ub);
    if (root->data->status == NODE_INFEASIBLE) {
      infeasible++;
      EXPECT_TRUE(all.empty());
    } else {
      strengthened += glb() != g.lb;
      for (const auto &x : all) ASSERT_TRUE(imagewithin(g, x, glb(), gub()));
    }
    releasenode(E(w), root, nullptr, 0);
    root = nullptr;
  }
  // The table must exercise the rule, not only pass over it.
  EXPECT_GT(strengthened, 5);
  (void)infeasible;
}

// Objective orbit fixing: minimise sign * (x0 + ... + x3) over one orbit of
// four binaries and a fifth binary of its own.
struct ObjOrbit : OrbitFix {
  Gen g;
  void build(double sign, const std::vector<double> &row, char sense, double rhs) {
    g.n = 5;
    g.m = 3;
    g.a = row;
    g.a.insert(g.a.end(), {1, 1, 1, 1, 0, 0, 0, 0, 0, 1});
    g.rhs = {rhs, 4, 1};
    g.sense = std::string(1, sense) + "<<";
    g.lb.assign(5, 0.0);
    g.ub.assign(5, 1.0);
    g.obj = {sign, sign, sign, sign, 0};
    g.vtype = "BBBBB";
    g.orbit = {0, 0, 0, 0, 4};
    setup(g);
  }
  // Incumbent x with the proven bound raised to bound.
  void state(const std::vector<double> &x, double bound) {
    int out = 0;
    ASSERT_EQ(addmipsol(w, nullptr, x.data(), 1, 5, 0, &out, nullptr), 0);
    raisenodesetbound(w, bound);
    ASSERT_DOUBLE_EQ(getbestbound(w, 0), bound);
  }
  double best(const std::vector<double> &lb, const std::vector<double> &ub) {
    double z = 1e100;
    for (const auto &x : feasible(g, lb, ub)) {
      double v = 0;
      for (int j = 0; j < g.n; j++) v += g.obj[j] * x[j];
      z = std::min(z, v);
    }
    return z;
  }
};

TEST_F(ObjOrbit, OneStepBelowAllOnesFixesTheOrbitAndKeepsTheImprovingPoint) {
  // sum x >= 3 over the orbit: the all-one incumbent 4, bound 3.
  build(1, {-1, -1, -1, -1, 0}, '<', -3);
  state({1, 1, 1, 1, 0}, 3);
  E(w)->Cuts = -1;
  ASSERT_EQ(objorbitfix(root, &counter), 0);
  EXPECT_EQ(w->symmetry, nullptr);
  EXPECT_EQ(gub()[0], 0.0);
  for (int j = 1; j < 4; j++) EXPECT_EQ(glb()[j], 1.0);
  EXPECT_EQ(w->symmchanges, 4);
  EXPECT_EQ(best(glb(), gub()), best(g.lb, g.ub));
  EXPECT_EQ(best(glb(), gub()), 3.0);
  EXPECT_EQ(E(w)->Cuts, 1);
}

TEST_F(ObjOrbit, AllZeroIncumbentFixesOneMemberToOne) {
  // Maximise the count under sum x <= 1: incumbent 0, bound -1.
  build(-1, {1, 1, 1, 1, 0}, '<', 1);
  state({0, 0, 0, 0, 0}, -1);
  E(w)->Cuts = 2;
  ASSERT_EQ(objorbitfix(root, &counter), 0);
  EXPECT_EQ(glb()[0], 1.0);
  for (int j = 1; j < 4; j++) EXPECT_EQ(gub()[j], 0.0);
  EXPECT_EQ(best(glb(), gub()), -1.0);
  // Cuts at 2 stays, and no restart is asked for.
  EXPECT_EQ(E(w)->Cuts, 2);
  EXPECT_EQ(w->restartlevel, 0);
}

TEST_F(ObjOrbit, GeneratedModelsKeepAnImprovingPointWhenOneExists) {
  // Rows with one coefficient for the orbit x0..x3 and free ones for x4,
  // x5, built around the incumbent (all orbit members at one, or all at
  // zero when the objective counts them negatively); the bound one step
  // below the incumbent is given only where it is a true bound.
  int kept = 0, fixedruns = 0;
  for (unsigned seed = 1; seed <= 80; seed++) {
    SCOPED_TRACE(seed);
    std::srand(seed);
    bool ones = seed % 2 == 1;
    Gen h;
    h.n = 6;
    h.m = 3;
    h.lb.assign(6, 0.0);
    h.ub.assign(6, 1.0);
    double sign = ones ? 1 : -1;
    h.obj = {sign, sign, sign, sign, 0, 0};
    h.vtype = "BBBBBB";
    h.orbit = {0, 0, 0, 0, 4, 5};
    std::vector<double> inc = {ones ? 1.0 : 0.0, ones ? 1.0 : 0.0, ones ? 1.0 : 0.0, ones ? 1.0 : 0.0,
                               static_cast<double>(std::rand() % 2), static_cast<double>(std::rand() % 2)};
    for (int i = 0; i < h.m; i++) {
      double c = std::rand() % 5 - 2, d4 = std::rand() % 5 - 2, d5 = std::rand() % 5 - 2;
      std::vector<double> row = {c, c, c, c, d4, d5};
      double act = 0;
      for (int j = 0; j < 6; j++) act += row[j] * inc[j];
      h.a.insert(h.a.end(), row.begin(), row.end());
      h.rhs.push_back(act + std::rand() % 2);
      h.sense.push_back('<');
    }
    g = h;
    double z = ones ? 4 : 0, opt = best(g.lb, g.ub);
    if (opt < z - 1) continue;
    setup(g);
    state(inc, z - 1);
    ASSERT_EQ(objorbitfix(root, &counter), 0);
    fixedruns += w->symmchanges > 0;
    bool empty = isdomaininfeas(w->bounds->global) || root->data->status == NODE_INFEASIBLE ||
                 best(glb(), gub()) == 1e100;
    if (opt == z - 1) {
      kept++;
      EXPECT_FALSE(empty);
      EXPECT_EQ(best(glb(), gub()), z - 1);
    } else {
      EXPECT_TRUE(empty || best(glb(), gub()) == z);
    }
    releasenode(E(w), root, nullptr, 0);
    root = nullptr;
  }
  EXPECT_GT(kept, 5);
  EXPECT_GT(fixedruns, 5);
}

TEST_F(ObjOrbit, BoundOneAndAHalfStepsBelowFixesNothing) {
  build(1, {-1, -1, -1, -1, 0}, '<', -2);
  state({1, 1, 1, 1, 0}, 2.5);
  ASSERT_EQ(objorbitfix(root, &counter), 0);
  EXPECT_NE(w->symmetry, nullptr);
  EXPECT_EQ(glb(), g.lb);
  EXPECT_EQ(gub(), g.ub);
}

}  // namespace
