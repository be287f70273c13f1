// Clique blocks, the cover of rows by blocks and the block-aware row
// reductions, checked on small integer models whose points are enumerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepblks.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"

namespace {

using tvk::BlockTable;
using tvk::PresolveModel;

// The rows, sides and bounds of a working model, to test points against.
struct Snapshot {
  std::vector<Line> rows;  // empty for a removed row
  std::vector<bool> live;
  std::vector<double> rhs, lb, ub;
  std::string sense;
};

Snapshot snap(const PresolveModel *pm) {
  Snapshot s;
  for (int r = 0; r < pm->nrows; r++) {
    s.live.push_back(pm->rowcnt[r] >= 0);
    s.rows.push_back(pm->rowcnt[r] >= 0 ? linkedrow(pm, r) : Line{});
    s.rhs.push_back(pm->rhs[r]);
    s.sense.push_back(pm->sense[r]);
  }
  s.lb.assign(pm->lb, pm->lb + pm->ncols);
  s.ub.assign(pm->ub, pm->ub + pm->ncols);
  return s;
}

bool feasible(const Snapshot &s, const std::vector<double> &x, double tol = 1e-9) {
  for (size_t j = 0; j < x.size(); j++)
    if (x[j] < s.lb[j] - tol || x[j] > s.ub[j] + tol) return false;
  for (size_t r = 0; r < s.rows.size(); r++) {
    if (!s.live[r]) continue;
    double act = 0;
    for (auto [j, a] : s.rows[r]) act += a * x[j];
    if (act > s.rhs[r] + tol) return false;
    if (s.sense[r] == '=' && act < s.rhs[r] - tol) return false;
  }
  return true;
}

// Every integer point of the box [lo, hi].
void eachpoint(const std::vector<int> &lo, const std::vector<int> &hi, const std::function<void(std::vector<double> &)> &f) {
  std::vector<double> x(lo.begin(), lo.end());
  for (;;) {
    f(x);
    size_t j = 0;
    while (j < x.size() && x[j] >= hi[j]) x[j] = lo[j], j++;
    if (j == x.size()) return;
    x[j] += 1;
  }
}

struct Blocks : PrepTest {
  // The linked working model of the MIP build with its activities.
  PresolveModel *working(TVKmodel *h) {
    return linkedwork(h, 1);
  }
  TVKmodel *binaries(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
                     std::string vtype = "") {
    if (vtype.empty()) vtype.assign(n, 'B');
    std::vector<double> ub(n, 1.0);
    for (int j = 0; j < n; j++)
      if (vtype[j] == 'I') ub[j] = 2.0;
    return load(m, n, a, sense, rhs, {}, {}, ub, vtype.c_str());
  }
  // The blocks of every row, with the listed rows and their flags.
  struct Found {
    BlockTable t{};
    std::vector<int32_t> listed;
    std::vector<char> flags;
    int longest = 0;
    std::set<std::pair<char, std::set<int>>> blocks() const {
      std::set<std::pair<char, std::set<int>>> out;
      for (int k = 0; k < t.nblocks; k++)
        out.insert({t.sense[k], std::set<int>(t.members + t.blockbeg[k], t.members + t.blockbeg[k + 1])});
      return out;
    }
  };
  int find(PresolveModel *pm, Found &f, int binonly = 0, int withflags = 1) {
    f.listed.assign(pm->nrows + 1, -1);
    f.flags.assign(pm->nrows + 1, 0);
    int nl = 0;
    int rc = tvk::prepfindblocks(pm->model->env, pm, 0, nullptr, binonly, withflags, &nl, &f.longest,
                                 f.listed.data(), f.flags.data(), &f.t);
    f.listed.resize(nl);
    f.flags.resize(nl);
    return rc;
  }
  void release(PresolveModel *pm, Found &f) { tvk::freeblocktable(pm->model->env, &f.t); }
};

// Each row alone over binaries x0..x2 (x3 where used), with the blocks it
// gives and whether it is listed for decomposing.
TEST_F(Blocks, RowsGiveTheBlocksOfTheirSlack) {
  struct Case {
    const char *what;
    std::vector<double> row;
    char sense;
    double rhs;
    std::set<std::pair<char, std::set<int>>> blocks;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"packing row", {1, 1, 1, 0}, '<', 1, {{'<', {0, 1, 2}}}, false},
      {"partition row", {1, 1, 1, 0}, '=', 1, {{'=', {0, 1, 2}}}, false},
      {"two members fill the slack", {2, 2, 1, 0}, '<', 2, {{'<', {0, 1}}}, true},
      {"covering row: at most one at zero", {1, 1, 0, 0}, '>', 1, {{'<', {~0, ~1}}}, false},
      {"mixed signs", {1, -1, 0, 0}, '<', 0, {{'<', {0, ~1}}}, false},
      {"no member fills the slack", {1, 1, 1, 0}, '<', 2, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A second row keeps every column in the model.
    std::vector<double> a = c.row;
    a.insert(a.end(), {1, 1, 1, 1});
    PresolveModel *pm = working(binaries(2, 4, a, std::string{c.sense, '<'}.c_str(), {c.rhs, 4}));
    ASSERT_NE(pm, nullptr);
    Found f;
    ASSERT_EQ(find(pm, f), 0);
    EXPECT_EQ(f.blocks(), c.blocks);
    bool listed = std::find(f.listed.begin(), f.listed.end(), 0) != f.listed.end();
    EXPECT_EQ(listed, c.listed);
    if (listed && !c.blocks.empty()) {
      EXPECT_EQ(f.flags[0], 1);
    }
    // The column index lists every membership with its polarity.
    for (int k = 0; k < f.t.nblocks; k++)
      for (int p = f.t.blockbeg[k]; p < f.t.blockbeg[k + 1]; p++) {
        int code = f.t.members[p], j = code >= 0 ? code : ~code;
        std::vector<int> of(f.t.colblocks + f.t.colbeg[j], f.t.colblocks + f.t.colbeg[j + 1]);
        EXPECT_NE(std::find(of.begin(), of.end(), code >= 0 ? k : ~k), of.end());
      }
    release(pm, f);
  }
}

TEST_F(Blocks, SosOfTypeOneGivesABlockOfItsMembersAtZero) {
  // x0, x1 binaries, x2 continuous in [-1, 1]: the latter has no zero bound.
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {5}, {}, {0, 0, -1}, {1, 1, 1}, "BBC");
  int types[] = {1}, beg[] = {0}, ind[] = {0, 1, 2};
  double w[] = {1, 2, 3};
  ASSERT_EQ(TVKaddsos(h, 1, 3, types, beg, ind, w), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  PresolveModel *pm = working(h);
  ASSERT_NE(pm, nullptr);
  Found f;
  ASSERT_EQ(find(pm, f, 1), 0);
  EXPECT_EQ(f.blocks(), (std::set<std::pair<char, std::set<int>>>{{'<', {0, 1}}}));
  release(pm, f);
  ASSERT_EQ(find(pm, f, 1, 0), 0);  // without flags no SOS blocks
  EXPECT_TRUE(f.blocks().empty());
  release(pm, f);
}

// Random small models: binaries with one general integer in [0, 2], packing,
// knapsack, covering and partition rows.
TVKmodel *randommodel(Blocks &t, std::mt19937 &g, int n, int m, std::vector<int> *hi) {
  std::uniform_int_distribution<int> pick(0, 99), coef(1, 6);
  std::vector<double> a(static_cast<size_t>(m) * n, 0.0), rhs;
  std::string sense, vtype(n, 'B');
  vtype[n - 1] = 'I';
  hi->assign(n, 1);
  (*hi)[n - 1] = 2;
  for (int i = 0; i < m; i++) {
    int kind = pick(g) % 5;
    double sum = 0;
    for (int j = 0; j < n; j++) {
      if (pick(g) < 55) continue;
      double v = kind == 0 || kind == 3 ? 1 : kind == 4 ? (pick(g) < 30 ? -coef(g) : coef(g)) : coef(g);
      a[static_cast<size_t>(i) * n + j] = v;
      sum += std::fabs(v) * (*hi)[j];
    }
    if (kind == 0) sense += '<', rhs.push_back(1);                               // packing
    else if (kind == 1) sense += '<', rhs.push_back(std::floor(sum / 2) + 1);      // knapsack
    else if (kind == 2) sense += '>', rhs.push_back(std::max(1.0, std::floor(sum / 3)));  // covering
    else if (kind == 3) sense += '=', rhs.push_back(1);                          // partition
    else sense += '<', rhs.push_back(pick(g) % 4);                                // mixed signs
  }
  return t.load(m, n, a, sense.c_str(), rhs, {}, {}, std::vector<double>(hi->begin(), hi->end()), vtype.c_str());
}

// At every integer point of the box that satisfies the rows, at most one
// member of a block leaves its base, and exactly one of an '=' block; the
// cover of each listed row holds that row's activity at every such point.
TEST_F(Blocks, BlocksAndRowCoversHoldAtEveryFeasiblePoint) {
  std::mt19937 g(11);
  for (int trial = 0; trial < 40; trial++) {
    SCOPED_TRACE(trial);
    std::vector<int> hi;
    PresolveModel *pm = working(randommodel(*this, g, 7, 6, &hi));
    ASSERT_NE(pm, nullptr);
    Snapshot s = snap(pm);
    Found f;
    ASSERT_EQ(find(pm, f), 0);
    const int n = pm->ncols;
    std::vector<int32_t> counter(f.t.nblocks + 1, 0), touched(f.t.nblocks + 1);
    int len = std::max(f.longest, 1) + 2;
    std::vector<char> sense(len);
    std::vector<int32_t> flags(len), range(len), codes(len);
    std::vector<double> coefs(len), cdev(len), wdev(len);
    struct Cover {
      int r;
      double lo, hi;
    };
    std::vector<Cover> covers;
    for (int r : f.listed) {
      if (pm->rowcnt[r] < 2) continue;
      tvk::BlockDecomp d{};
      d.sense = sense.data(), d.flags = flags.data(), d.range = range.data(), d.codes = codes.data();
      d.coefs = coefs.data(), d.cdev = cdev.data(), d.wdev = wdev.data();
      tvk::prepblockdecomp(pm, E(owned.back()), nullptr, r, &f.t, counter.data(), touched.data(), &d);
      EXPECT_EQ(d.nentries, pm->rowcnt[r]);  // every entry once, covered or not
      std::set<int> cols;
      for (int p = 0; p < d.nentries; p++) cols.insert(codes[p] >= 0 ? codes[p] : ~codes[p]);
      EXPECT_EQ(static_cast<int>(cols.size()), d.nentries);
      for (int u = 0; u < d.nused; u++) EXPECT_GE(range[u + 1] - range[u], 2);
      covers.push_back({r, d.minact, d.maxact});
    }
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(pm->accum[i], 0.0);
    }
    for (int k = 0; k < f.t.nblocks; k++) ASSERT_EQ(counter[k], 0);
    std::vector<int> lo(n, 0);
    eachpoint(lo, hi, [&](std::vector<double> &x) {
      if (!feasible(s, x)) return;
      for (int k = 0; k < f.t.nblocks; k++) {
        int off = 0;
        for (int p = f.t.blockbeg[k]; p < f.t.blockbeg[k + 1]; p++) {
          int c = f.t.members[p], j = c >= 0 ? c : ~c;
          off += c >= 0 ? x[j] > s.lb[j] : x[j] < s.ub[j];
        }
        EXPECT_LE(off, 1) << "block " << k;
        if (f.t.sense[k] == '=') {
          EXPECT_EQ(off, 1) << "block " << k;
        }
      }
      for (const Cover &c : covers) {
        double act = 0;
        for (auto [j, a] : s.rows[c.r]) act += a * x[j];
        EXPECT_GE(act, c.lo - 1e-9);
        EXPECT_LE(act, c.hi + 1e-9);
      }
    });
    release(pm, f);
  }
}

// The reduction keeps the integer points exactly: a point of the box is
// feasible after it just when it was before (removed rows were implied,
// tightened bounds and coefficients cut off no feasible point and admit no
// new one); an infeasible verdict comes only for a model without points.
TEST_F(Blocks, ReductionKeepsTheFeasibleIntegerPoints) {
  std::mt19937 g(5);
  int changedmodels = 0;
  for (int trial = 0; trial < 80; trial++) {
    SCOPED_TRACE(trial);
    std::vector<int> hi;
    PresolveModel *pm = working(randommodel(*this, g, 8, 7, &hi));
    ASSERT_NE(pm, nullptr);
    Snapshot before = snap(pm);
    int ndel = pm->nrowsdel, nb = pm->nbndtight, nc = pm->ncoefmod;
    int rc = tvk::prepblocks(pm, E(owned.back()), nullptr);
    ASSERT_TRUE(rc == 0 || rc == 3) << rc;
    Snapshot after = snap(pm);
    int npoints = 0;
    std::vector<int> lo(pm->ncols, 0);
    eachpoint(lo, hi, [&](std::vector<double> &x) {
      bool was = feasible(before, x);
      npoints += was;
      if (rc == 0) {
        EXPECT_EQ(feasible(after, x), was);
      }
    });
    if (rc == 3) {
      EXPECT_EQ(npoints, 0);
    }
    changedmodels += pm->nrowsdel != ndel || pm->nbndtight != nb || pm->ncoefmod != nc;
    // The activities were brought up to date.
    for (int r = 0; rc == 0 && r < pm->nrows; r++) {
      if (pm->rowcnt[r] < 0) continue;
      int mi, ma;
      double mn, mx;
      tvk::preprowactivity(pm, r, &mi, &mn, &ma, &mx, nullptr, 1e30);
      EXPECT_EQ(mi, pm->mininf[r]);
      EXPECT_NEAR(mn - pm->rhs[r], pm->minrel[r], 1e-9);
      EXPECT_NEAR(mx - pm->rhs[r], pm->maxrel[r], 1e-9);
    }
  }
  EXPECT_GT(changedmodels, 10);  // the generated models exercise the reduction
}

TEST_F(Blocks, RowWithinTwoBlocksIsRemoved) {
  // Blocks {x0, x1} and {x2, x3} from packing rows; x0 + x1 + x2 + x3 <= 3
  // reaches at most 2 and goes.
  PresolveModel *pm = working(binaries(3, 4, {1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, "<<<", {1, 1, 3}));
  ASSERT_NE(pm, nullptr);
  int before = pm->nrowsdel;
  ASSERT_EQ(tvk::prepblocks(pm, E(owned.back()), nullptr), 0);
  EXPECT_LT(pm->rowcnt[2], 0);
  EXPECT_GE(pm->rowcnt[0], 0);
  EXPECT_GE(pm->rowcnt[1], 0);
  EXPECT_EQ(pm->nrowsdel, before + 1);
}

TEST_F(Blocks, RowAboveItsSideUnderTheBlocksIsInfeasible) {
  // With x0 + x1 <= 1 and x2 + x3 <= 1, 2 (x0 + x1 + x2 + x3) + x4 >= 6
  // cannot hold, though every entry alone leaves room.
  PresolveModel *pm =
      working(binaries(3, 5, {1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 2, 2, 2, 2, 1}, "<<>", {1, 1, 6}));
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(tvk::prepblocks(pm, E(owned.back()), nullptr), 3);
  EXPECT_EQ(pm->verdict[0], 2);
}

// End to end with the user's settings: the optimum with presolve equals the
// one without and the one found by enumeration.
TEST_F(Blocks, SolveWithPresolveMatchesEnumeration) {
  std::mt19937 g(23);
  for (int trial = 0; trial < 12; trial++) {
    SCOPED_TRACE(trial);
    std::vector<int> hi;
    TVKmodel *h = randommodel(*this, g, 8, 7, &hi);
    std::uniform_int_distribution<int> c(-9, 9);
    std::vector<double> obj(8);
    for (double &v : obj) v = c(g);
    ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 0, 8, obj.data()), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    PresolveModel *pm = working(h);
    ASSERT_NE(pm, nullptr);
    Snapshot s = snap(pm);
    double best = 1e100;
    eachpoint(std::vector<int>(8, 0), hi, [&](std::vector<double> &x) {
      if (!feasible(s, x)) return;
      double v = 0;
      for (int j = 0; j < 8; j++) v += obj[j] * x[j];
      best = std::min(best, v);
    });
    for (int presolve : {-1, 0}) {
      TVKmodel *copy = TVKcopymodel(h);
      ASSERT_NE(copy, nullptr);
      owned.push_back(copy);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(copy), "Presolve", presolve), 0);
      ASSERT_EQ(TVKoptimize(copy), 0);
      int status = 0;
      ASSERT_EQ(TVKgetintattr(copy, "Status", &status), 0);
      if (best >= 1e100) {
        EXPECT_NE(status, TVK_OPTIMAL);
        continue;
      }
      ASSERT_EQ(status, TVK_OPTIMAL);
      double v;
      ASSERT_EQ(TVKgetdblattr(copy, "ObjVal", &v), 0);
      EXPECT_NEAR(v, best, 1e-6) << "Presolve " << presolve;
    }
  }
}

}  // namespace
