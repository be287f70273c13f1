// The fix-list heuristics: the order, targets and skip rules of each list,
// points they complete by sub-MIP (checked against the model data), and a
// shared model.
#include "heuristics/fixlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "listedoptimum.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "runtime/vtime.h"

namespace {

constexpr double SEARCHWORK = 1e9;

struct List {
  int count = -2;
  std::vector<int32_t> cols;
  std::vector<char> senses;
  std::vector<double> targets;
};

struct FixList : MipTest {
  TVKmodel *host = nullptr;
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  int n = 0, m = 0;
  std::vector<std::vector<int>> soses;  // SOS1 member lists

  void TearDown() override {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    MipTest::TearDown();
  }
  void build(int rows, int cols, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
             std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, const char *vtype,
             std::vector<std::vector<int>> sos = {}) {
    m = rows;
    n = cols;
    host = load(rows, cols, a, sense, rhs, obj, lb, ub, vtype);
    soses = sos;
    for (const std::vector<int> &s : sos) {
      int type = 1, beg = 0;
      std::vector<double> wt;
      for (size_t k = 0; k < s.size(); k++) wt.push_back(1.0 + static_cast<double>(k));
      ASSERT_EQ(TVKaddsos(host, 1, static_cast<int>(s.size()), &type, &beg, s.data(), wt.data()), 0);
    }
    ASSERT_EQ(TVKupdatemodel(host), 0);
    tvk::workcounterinit(&counter, 0);
    w = record(host);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
    // Work of a search under way, which the budgets of codes 12 and 37
    // are shares of.
    w->totalwork = SEARCHWORK;
  }
  // The node relaxation: values x, reduced costs rc (none when empty), the
  // fractional candidates and, when given, their down and up estimates.
  void relax(const std::vector<double> &x, const std::vector<double> &rc, const std::vector<int> &frac = {},
             const std::vector<double> &down = {}, const std::vector<double> &up = {}) {
    if (root->data->lpresult) tvk::clearnodelpresult(E(w), root);
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n + m) + 1);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    std::copy(x.begin(), x.end(), r->x);
    if (rc.empty()) r->rc = nullptr;
    else std::copy(rc.begin(), rc.end(), r->rc);
    r->nfrac = static_cast<int>(frac.size());
    r->fraclist = tvk::envalloc<int32_t>(E(w), frac.size() + 1);
    ASSERT_NE(r->fraclist, nullptr);
    std::copy(frac.begin(), frac.end(), r->fraclist);
    r->estvalid = 0;
    if (!down.empty()) {
      r->downest = tvk::envalloc<double>(E(w), down.size());
      r->upest = tvk::envalloc<double>(E(w), up.size());
      ASSERT_TRUE(r->downest && r->upest);
      std::copy(down.begin(), down.end(), r->downest);
      std::copy(up.begin(), up.end(), r->upest);
      r->estvalid = 1;
    }
  }
  // The list of a member: codes 8, 9, 12 (form 1: at bound), 14, 37, 55
  // (form: the value).
  List list(int code, int form = 0) {
    List l;
    const size_t cap = 2 * static_cast<size_t>(n) + 1;
    l.cols.assign(cap, -1);
    l.senses.assign(cap, '?');
    l.targets.assign(cap, NAN);
    int rc = -1;
    int32_t *c = l.cols.data();
    double *t = l.targets.data();
    switch (code) {
      case 8: rc = tvk::fixroundedlist(root, c, t, &l.count, &counter); break;
      case 9: rc = tvk::fixcontinuouslist(root, c, t, &l.count, &counter); break;
      case 12:
        rc = form ? tvk::fixatboundlist(root, c, t, &l.count, nullptr, &counter)
                  : tvk::fixintegrallist(root, c, t, &l.count, &counter);
        break;
      case 14: rc = tvk::fixestimatelist(root, c, t, &l.count, &counter); break;
      case 37: rc = tvk::fixrootrangelist(root, c, l.senses.data(), t, &l.count, &counter); break;
      case 55: rc = tvk::fixvaluelist(root, form, c, t, &l.count, &counter); break;
    }
    EXPECT_EQ(rc, 0);
    const size_t len = static_cast<size_t>(std::max(l.count, 0));
    l.cols.resize(len);
    l.senses.resize(code == 37 ? len : 0);
    l.targets.resize(len);
    return l;
  }
  int run(int code, int form, double *obj) {
    switch (code) {
      case 8: return tvk::fixroundedheur(root, nullptr, obj, &counter, 0.9, 1e100);
      case 9: return tvk::fixcontinuousheur(root, nullptr, obj, &counter, 1.0);
      case 12:
        return form ? tvk::fixatboundheur(root, nullptr, obj, &counter)
                    : tvk::fixintegralheur(root, nullptr, obj, &counter, 0.8);
      case 14: return tvk::fixestimateheur(root, nullptr, obj, &counter, 0.9);
      case 37: return tvk::fixrootrangeheur(root, nullptr, obj, &counter);
      case 55: return tvk::fixvalueheur(root, nullptr, form, obj, &counter, 0.9, 1e100);
    }
    return -1;
  }
  // Largest violation of x on the model data: bounds, rows, integrality
  // and the SOS1 constraints.
  double violation(const std::vector<double> &x) const {
    tvktest::Violations v = tvktest::primalviolations(tvktest::readmodeldata(host), x);
    double worst = std::max(v.primal, v.integrality);
    for (const std::vector<int> &s : soses) {
      int nonzero = 0;
      for (int j : s) nonzero += std::fabs(x[static_cast<size_t>(j)]) > 1e-6;
      if (nonzero > 1) worst = std::max(worst, 1.0);
    }
    return worst;
  }
  // Every point in the search's pool, checked on the model; their count.
  int checkpool() {
    int points = 0;
    for (int k = 0; w->solpool && k < w->solpool->count; k++) {
      std::vector<double> x(static_cast<size_t>(n));
      int exists = 0;
      EXPECT_EQ(tvk::getpoolsol(w->solpool, k, x.data(), &exists), 0);
      if (!exists) continue;
      points++;
      EXPECT_LE(violation(x), 1e-6) << "pool entry " << k;
      for (double v : x) EXPECT_LT(std::fabs(v), 1e20);
    }
    return points;
  }
  void submit(const std::vector<double> &x) {
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, x.data(), 0, 5, 1, &out, nullptr), 0);
  }
};

// Integers x0, x1 in [0, 10], binaries x2, x3, x4 fixed at 2, continuous
// x5, x6, x7 in [0, 5] with SOS1 {x5, x6} and {x5, x7}, integer x8 in
// [0, 10] in one row only:
//   r0: x0 + ... + x7 <= 30,  r1: x2 + x3 + x8 >= 1,  min sum x.
struct FixListMixed : FixList {
  void SetUp() override {
    FixList::SetUp();
    std::vector<double> a = {1, 1, 1, 1, 1, 1, 1, 1, 0,  //
                             0, 0, 1, 1, 0, 0, 0, 0, 1};
    build(2, 9, a, "<>", {30, 1}, std::vector<double>(9, 1.0), {0, 0, 0, 0, 2, 0, 0, 0, 0},
          {10, 10, 1, 1, 2, 5, 5, 5, 10}, "IIBBICCCI", {{5, 6}, {5, 7}});
  }
  // A new record for the next case, with nothing found yet.
  void fresh() {
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    SetUp();
  }
  // x0 2.4 and x1 3.9 fractional; x7 off zero; the others integral.
  void relaxmixed(bool estimates) {
    std::vector<double> x = {2.4, 3.9, 1, 0, 2, 0, 0, 2, 0};
    std::vector<double> rc = {5, 0, 0.5, -3, 0, 0.2, 0, 0, 1};
    if (estimates) relax(x, rc, {0, 1}, {1, 6}, {4, 2});
    else relax(x, rc, {0, 1});
  }
};

TEST_F(FixListMixed, ListsFollowTheirOrderAndTargets) {
  struct Case {
    const char *what;
    int code;
    std::vector<int32_t> cols;
    std::vector<double> targets;
  } cases[] = {
      // Fractional columns first whatever their reduced costs (x1 nearer an
      // integer), then integral ones by |rc| (x3, x8, x2), then the SOS
      // members at 0 in most SOS first.
      {"code 8", 8, {1, 0, 3, 8, 2, 5, 6}, {4, 2, 0, 0, 1, 0, 0}},
      // Integral integers of more than one nonzero and the SOS members at
      // 0 by |rc| clamped (x6's 0 counts 1e-6), then the fractional
      // candidates nearest an integer first.
      {"code 12", 12, {3, 2, 5, 6, 1, 0}, {0, 1, 0, 0, 4, 2}},
      // The candidates whose estimates differ most first, x1 (down 6, up
      // 2) rounded up and x0 (down 1, up 4) down; integral integers by
      // |rc|; every unfixed continuous SOS member at 0, x7 (off zero) with
      // key 0 last.
      {"code 14", 14, {1, 0, 3, 8, 2, 5, 6, 7}, {4, 2, 0, 0, 1, 0, 0, 0}},
  };
  relaxmixed(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    List l = list(c.code);
    EXPECT_EQ(l.cols, c.cols);
    EXPECT_EQ(l.targets, c.targets);
  }
  // Without estimates code 14 does not run; without reduced costs code 8
  // does not, while code 12 ranks its first block by nothing.
  relaxmixed(false);
  EXPECT_EQ(list(14).count, -1);
  relax({2.4, 3.9, 1, 0, 2, 0, 0, 2, 0}, {}, {0, 1});
  EXPECT_EQ(list(8).count, -1);
  List l = list(12);
  ASSERT_EQ(l.count, 6);
  EXPECT_EQ(std::vector<int32_t>(l.cols.end() - 2, l.cols.end()), (std::vector<int32_t>{1, 0}));
}

TEST_F(FixListMixed, MembersCompleteFeasiblePoints) {
  for (int code : {8, 12, 14}) {
    SCOPED_TRACE(code);
    fresh();
    relaxmixed(true);
    double obj = 0;
    ASSERT_EQ(run(code, 0, &obj), 0);
    // Every list keeps the model feasible: each member submits a point.
    EXPECT_LT(obj, 1e100);
    EXPECT_GE(checkpool(), 1);
  }
}

// Continuous y0..y4 in [0, 10] (y4 in one row), integers z0, z1 in [0, 5]
// and z2 in [0, 5] in one row:
//   r0: y0 + y1 - y2 + y4 + z0 <= 10
//   r1: y0 - y1 + y3 + z0 + z1 >= 1
//   r2: y2 + y3 + z1 + z2 = 4
// y1 only ever pushes its rows one way (up in r0, and, read as <=, in r1).
TEST_F(FixList, ContinuousColumnsByReducedCostThenTheIntegers) {
  std::vector<double> a = {1, 1, -1, 0, 1, 1, 0, 0,  //
                           1, -1, 0, 1, 0, 1, 1, 0,  //
                           0, 0, 1, 1, 0, 0, 1, 1};
  build(3, 8, a, "<>=", {10, 1, 4}, {1, 1, 1, 1, 1, 1, 1, 1}, {}, {10, 10, 10, 10, 10, 5, 5, 5}, "CCCCCIII");
  relax({1.5, 0, 2.25, 0.75, 0, 2.6, 0.2, 1}, {0.5, 4, 2, -1, 9, 3, -0.1, 7});
  List l = list(9);
  // y1 (one-sided), y4 and z2 (one nonzero each) are left out.
  EXPECT_EQ(l.cols, (std::vector<int32_t>{2, 3, 0, 5, 6}));
  EXPECT_EQ(l.targets, (std::vector<double>{2.25, 0.75, 1.5, 3, 0}));
  double obj = 0;
  ASSERT_EQ(run(9, 0, &obj), 0);
  EXPECT_LT(obj, 1e100);
  EXPECT_GE(checkpool(), 1);
}

// Integers x0..x3 in [0, 3] and x4 fixed at 1: sum x <= 10, min -sum x.
struct FixListInteger : FixList {
  void SetUp() override {
    FixList::SetUp();
    build(1, 5, {1, 1, 1, 1, 1}, "<", {10}, {-1, -1, -1, -1, -1}, {0, 0, 0, 0, 1}, {3, 3, 3, 3, 1}, "IIIII");
  }
};

TEST_F(FixListInteger, AtBoundFormRunsFromHalfOfTheUnfixedColumns) {
  struct Case {
    const char *what;
    std::vector<double> x;
    std::vector<int32_t> cols;  // none: the member does not run
  } cases[] = {
      {"two of four at a bound", {0, 3 - 1e-7, 1.5, 2, 1}, {0, 1}},
      {"one of four", {0, 2.5, 1.5, 2, 1}, {}},
      {"all four", {3, 0, 3, 0, 1}, {0, 1, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    relax(c.x, std::vector<double>(5, 0.0));
    List l = list(12, 1);
    if (c.cols.empty()) {
      EXPECT_EQ(l.count, -1);
      continue;
    }
    EXPECT_EQ(l.cols, c.cols);
    for (size_t k = 0; k < l.cols.size(); k++) EXPECT_EQ(l.targets[k], std::round(c.x[l.cols[k]]));
  }
  // Every at-bound entry is forced: with x0 = x1 = 3 and fraction 1 the
  // sub-MIP completes the point on the remaining columns.
  relax({3, 3, 1.5, 2, 1}, std::vector<double>(5, 0.0));
  double obj = 0;
  ASSERT_EQ(run(12, 1, &obj), 0);
  EXPECT_NEAR(obj, -10, 1e-9);
  ASSERT_GE(checkpool(), 1);
  const double *x = tvk::getincumbentx(w);
  EXPECT_EQ(x[0], 3);
  EXPECT_EQ(x[1], 3);
}

TEST_F(FixListInteger, ContinuousMemberSkipsAPureIntegerModel) {
  relax({0, 1, 2, 3, 1}, std::vector<double>(5, 1.0));
  const double work = counter.work;
  EXPECT_EQ(list(9).count, -1);
  double obj = 0;
  EXPECT_EQ(run(9, 0, &obj), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(counter.work, work);
  EXPECT_EQ(checkpool(), 0);
}

// Root ranges over integers c0, c1, c5, c6 in [0, 10], a binary c2 and
// continuous c3, c4 in [0, 10]: sum x <= 40, min sum x.
struct FixListRanges : FixList {
  void SetUp() override {
    FixList::SetUp();
    build(1, 7, std::vector<double>(7, 1.0), "<", {40}, std::vector<double>(7, 1.0), {},
          {10, 10, 1, 10, 10, 10, 10}, "IIBCCII");
  }
  void range(int j, double lo, double hi) {
    w->valmin[j] = lo;
    w->valmax[j] = hi;
  }
  void ranges() {
    range(0, 2.3, 2.7);  // no integer inside: [2, 3]
    range(1, 1.5, 4.2);  // rounded inward: [2, 4]
    range(2, 0.2, 0.8);  // outward [0, 1]: the whole box, nothing listed
    range(3, 1, 3);
    range(4, 0, 10);  // the whole box
    range(6, 5, 5);
    // c5 never took a root value.
  }
};

TEST_F(FixListRanges, BoundsFromRootRangesNarrowestFirst) {
  ranges();
  relax(std::vector<double>(7, 0.0), {});
  List l = list(37);
  // Widths 0 (c6), 0.4 (c0), 2 (c3), 2.7 (c1); each column raises its
  // lower and lowers its upper bound.
  ASSERT_EQ(l.count, 8);
  EXPECT_EQ(l.cols, (std::vector<int32_t>{6, 6, 0, 0, 3, 3, 1, 1}));
  auto target = [&](int j, char s) -> double {
    for (size_t k = 0; k < l.cols.size(); k++)
      if (l.cols[k] == j && l.senses[k] == s) return l.targets[k];
    return NAN;
  };
  const double want[][3] = {{6, 5, 5}, {0, 2, 3}, {3, 1, 3}, {1, 2, 4}};
  for (const auto &e : want) {
    EXPECT_EQ(target(static_cast<int>(e[0]), '>'), e[1]) << e[0];
    EXPECT_EQ(target(static_cast<int>(e[0]), '<'), e[2]) << e[0];
  }
  // The incumbent widens the ranges: c5 gets its value, c0 reaches 5.
  submit({5, 2, 0, 1, 0, 7, 5});
  l = list(37);
  ASSERT_EQ(l.count, 11);
  EXPECT_EQ(target(2, '<'), 0);  // c2 now spans [0, 0.8]
  EXPECT_EQ(target(5, '>'), 7);
  EXPECT_EQ(target(5, '<'), 7);
  EXPECT_EQ(target(0, '>'), 3);
  EXPECT_EQ(target(0, '<'), 5);
}

TEST_F(FixListRanges, RunsOnlyWithMoreThanATenthOfTheColumnsPlusFiveEntries) {
  relax(std::vector<double>(7, 0.0), {});
  // Six entries (> 0.7 + 5) run, four do not.
  range(0, 2.3, 2.7);
  range(1, 1.5, 4.2);
  range(6, 5, 5);
  List l = list(37);
  EXPECT_EQ(l.count, 6);
  range(6, 1e30, -1e30);
  EXPECT_EQ(list(37).count, -1);
  const double work = counter.work;
  double obj = 0;
  EXPECT_EQ(run(37, 0, &obj), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(checkpool(), 0);
  // Four columns with a root range of one value (and more than half of
  // the columns fixed): the bounds complete to a feasible point.
  range(0, 2, 2);
  range(1, 3, 3);
  range(5, 1, 1);
  range(6, 5, 5);
  range(3, 1, 3);
  ASSERT_EQ(list(37).count, 10);
  ASSERT_EQ(run(37, 0, &obj), 0);
  EXPECT_GT(counter.work, work);
  EXPECT_LT(obj, 1e100);
  EXPECT_GE(checkpool(), 1);
}

// Binaries b0, b1, b2, b4 (fixed at 1), a 0/1 integer b3, continuous y0 in
// [0, 10], an integer k0 in [0, 5] and continuous s0, s1 in [0, 4] with
// SOS1 {s0, s1}:
//   r0: b0 + b1 + b2 <= 2            r1: y0 - 10 b3 <= 0 (switched)
//   r2: y0 - 10 b1 <= 0 (switched)   r3: k0 + b2 + b0 + b4 >= 1
// columns b0 b1 y0 k0 b2 b3 s0 s1 b4.
TEST_F(FixList, BinariesToOneValueSwitchedRowsFirst) {
  std::vector<double> a = {1, 1, 0, 0, 1, 0,   0, 0, 0,  //
                           0, 0, 1, 0, 0, -10, 0, 0, 0,  //
                           0, -10, 1, 0, 0, 0, 0, 0, 0,  //
                           1, 0, 0, 1, 1, 0,   0, 0, 1};
  build(4, 9, a, "<<<>", {2, 0, 0, 1}, std::vector<double>(9, 1.0), {0, 0, 0, 0, 0, 0, 0, 0, 1},
        {1, 1, 10, 5, 1, 1, 4, 4, 1}, "BBCIBICCB", {{6, 7}});
  ASSERT_EQ(tvk::classifymiprows(w, &counter), 0);
  ASSERT_TRUE(w->rowclass[1] & (3 << 19));
  ASSERT_TRUE(w->rowclass[2] & (3 << 19));
  relax({0.5, 0.5, 2, 2.6, 0.5, 0.5, 0, 3, 1}, {});
  // Six discrete columns: the list stops below 0.98 x 6 entries, at five:
  // the SOS member at 0, the switches of r1 and r2, then b0 and k0 in
  // column order (k0 rounded); b2 stays free, b4 is fixed.
  for (int v : {0, 1}) {
    SCOPED_TRACE(v);
    List l = list(55, v);
    EXPECT_EQ(l.cols, (std::vector<int32_t>{6, 5, 1, 0, 3}));
    EXPECT_EQ(l.targets, (std::vector<double>{0, 1.0 * v, 1.0 * v, 1.0 * v, 3}));
    double obj = 0;
    ASSERT_EQ(run(55, v, &obj), 0);
    EXPECT_LT(obj, 1e100);
    EXPECT_GE(checkpool(), 1);
  }
}

TEST_F(FixList, ValueZeroListsBinariesInOrderUpTo98PercentOfTheIntegers) {
  const int nb = 100;
  build(1, nb, std::vector<double>(nb, 1.0), ">", {1}, std::vector<double>(nb, 1.0), {},
        std::vector<double>(nb, 1.0), std::string(nb, 'B').c_str());
  relax(std::vector<double>(nb, 0.01), {});
  List l = list(55, 0);
  ASSERT_EQ(l.count, 98);
  for (int k = 0; k < l.count; k++) {
    EXPECT_EQ(l.cols[k], k);
    EXPECT_EQ(l.targets[k], 0);
  }
  // b98 and b99 stay free for the sub-MIP, which meets the row with one.
  double obj = 0;
  ASSERT_EQ(run(55, 0, &obj), 0);
  EXPECT_NEAR(obj, 1, 1e-9);
  EXPECT_GE(checkpool(), 1);
}

TEST_F(FixListMixed, NoRelaxationNoList) {
  for (int code : {8, 9, 12, 14, 55}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(list(code).count, -1);
    double obj = 0;
    EXPECT_EQ(run(code, 0, &obj), 0);
    EXPECT_EQ(obj, 1e100);
  }
  EXPECT_EQ(list(12, 1).count, -1);
  EXPECT_EQ(checkpool(), 0);
}

// The same model in an environment whose allocations can be made to fail:
// a failed list array ends the member with 10001 and nothing left behind.
struct FixListMemory : FixListMixed {
  void SetUp() override {
    ASSERT_EQ(failingalloc::newenv(&env), 0);
    std::vector<double> a = {1, 1, 1, 1, 1, 1, 1, 1, 0,  //
                             0, 0, 1, 1, 0, 0, 0, 0, 1};
    build(2, 9, a, "<>", {30, 1}, std::vector<double>(9, 1.0), {0, 0, 0, 0, 2, 0, 0, 0, 0},
          {10, 10, 1, 1, 2, 5, 5, 5, 10}, "IIBBICCCI", {{5, 6}, {5, 7}});
  }
};

TEST_F(FixListMemory, RunningOutOfMemoryIsReported) {
  relaxmixed(true);
  // The first five allocations of each call come before any sub-solve
  // (the member's lists, then those of fix-and-propagate).
  for (int code : {8, 12, 14, 55}) {
    SCOPED_TRACE(code);
    for (long k = 0; k < 5; k++) {
      const long before = failingalloc::live.load();
      double obj = 0;
      failingalloc::countdown = k;
      int rc = run(code, 0, &obj);
      EXPECT_TRUE(failingalloc::disarm()) << k;
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << k;
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(failingalloc::live.load(), before) << k;
    }
  }
}

// A shared model with its LP relaxation as the root's relaxation and no
// incumbent: the members that run submit feasible points only, none better
// than the listed optimum.
struct FixListShared : FixList {};

TEST_F(FixListShared, MembersSubmitFeasiblePointsOnASharedModel) {
  const std::string name = "fcnf_grid_5x5_fixedheavy";
  std::string f = shareddatafile("mip", name + ".mps.gz");
  if (f.empty()) GTEST_SKIP() << "shared data missing";
  ASSERT_EQ(TVKreadmodel(env, f.c_str(), &host), 0);
  owned.push_back(host);
  int sense = 1;
  ASSERT_EQ(TVKgetintattr(host, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(host, "NumConstrs", &m), 0);
  ASSERT_EQ(TVKgetintattr(host, "ModelSense", &sense), 0);
  TVKmodel *rel = nullptr;
  ASSERT_EQ(TVKrelaxmodel(host, &rel), 0);
  owned.push_back(rel);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(rel), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(rel), 0);
  std::vector<double> xr(static_cast<size_t>(n)), rc(static_cast<size_t>(n));
  ASSERT_EQ(TVKgetdblattrarray(rel, "X", 0, n, xr.data()), 0);
  ASSERT_EQ(TVKgetdblattrarray(rel, "RC", 0, n, rc.data()), 0);
  tvk::workcounterinit(&counter, 0);
  w = record(host);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
  ASSERT_EQ(tvk::classifymiprows(w, &counter), 0);
  ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
  w->root = root;
  w->totalwork = SEARCHWORK;
  std::vector<int> frac;
  char vt = 0;
  for (int j = 0; j < n; j++) {
    ASSERT_EQ(TVKgetcharattrelement(host, "VType", j, &vt), 0);
    if (vt != 'C' && std::fabs(xr[j] - std::round(xr[j])) > 1e-5) frac.push_back(j);
  }
  ASSERT_FALSE(frac.empty());
  relax(xr, rc, frac);
  const double best = listedoptimum(name);
  ASSERT_FALSE(std::isnan(best));
  int found = 0;
  for (int code : {8, 9, 12, 55}) {
    SCOPED_TRACE(code);
    double obj = 0;
    ASSERT_EQ(run(code, 0, &obj), 0);
    if (obj < 1e100) {
      found++;
      EXPECT_GE(obj, sense * best - 1e-6 * (1 + std::fabs(best)));
    }
  }
  EXPECT_GE(found, 1);
  EXPECT_GE(checkpool(), found > 0 ? 1 : 0);
}

}  // namespace
