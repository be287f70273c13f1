// The domain store over small MIPs: propagation never removes a feasible
// point of the box it starts from, held activities enclose the exact ones
// through any sequence of changes, and undo restores the committed state
// exactly; the single bound changes, row handlers and consequences on
// hand-made rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "../mip/mipfixture.h"
#include "env/miprows.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "runtime/idxstack.h"

using namespace tvk;

namespace {

// A small instance whose data randommip draws as integers, so plain double sums of its rows are
// exact. Rows are '<' or '='. The hand-made instances fill only the box bounds and leave lb, ub
// and feasible empty, so helpers that enumerate points do not apply to them.
struct SmallMip {
  int m = 0, n = 0;
  std::vector<double> a;  // dense rows
  std::string sense, vtype;
  std::vector<double> rhs, lb, ub;
  std::vector<double> boxlb, boxub;  // the model's bounds: lb, ub or infinite
  // One entry per point, each with n values; randommip puts the complete list for the finite box
  // lb, ub here.
  std::vector<std::vector<int>> feasible;
};

// With infinite set, some general integers have an infinite bound in the
// model; the feasible points are still enumerated over lb, ub.
SmallMip randommip(unsigned seed, bool infinite = false) {
  // The generator depends on the seed alone, so the seed shown in a failure trace reproduces the
  // same instance.
  std::mt19937 g(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  SmallMip s;
  s.n = pick(2, 6);
  s.m = pick(1, 4);
  // A planted point inside the bounds. Each rhs is derived from its activity, so the instance has
  // at least one feasible point.
  std::vector<int> x0(s.n);
  for (int j = 0; j < s.n; j++) {
    bool bin = pick(0, 1) == 0;
    s.vtype.push_back(bin ? 'B' : 'I');
    // A general integer takes at most four values, such as -2 to 1, so six columns give at most
    // 4^6 = 4096 points to enumerate.
    double l = bin ? 0 : pick(-2, 1), u = bin ? 1 : l + pick(0, 3);
    s.lb.push_back(l);
    s.ub.push_back(u);
    // One draw picks at most one side: 1 drops the lower bound, 2 the upper, and 0 or 3 to 5 keep
    // both. Binaries stay at 0 and 1.
    int r = infinite && !bin ? pick(0, 5) : 0;
    s.boxlb.push_back(r == 1 ? -1e30 : l);
    s.boxub.push_back(r == 2 ? 1e30 : u);
    x0[j] = pick(static_cast<int>(l), static_cast<int>(u));
  }
  for (int i = 0; i < s.m; i++) {
    double act = 0;
    for (int j = 0; j < s.n; j++) {
      double v = pick(0, 9) < 7 ? pick(-3, 3) : 0;
      // A zero act stands in for "no entry so far". It can also be zero because entries cancel or
      // x0 is zero there; the extra 1 is harmless then, as the rhs is computed afterwards.
      if (j == s.n - 1 && act == 0 && v == 0) v = 1;  // every row holds an entry
      s.a.push_back(v);
      act += v * x0[j];
    }
    // About one row in four is an equality, which x0 meets exactly; the others leave x0 a slack of
    // 0, 1 or 2.
    bool eq = pick(0, 3) == 0;
    s.sense.push_back(eq ? '=' : '<');
    s.rhs.push_back(eq ? act : act + pick(0, 2));
  }
  std::vector<int> x(s.n);
  // Depth-first enumeration: level j sets x[j], and at level n the complete point is tested
  // against the rows. It is a std::function because the lambda has to call itself.
  std::function<void(int)> walk = [&](int j) {
    if (j == s.n) {
      for (int i = 0; i < s.m; i++) {
        double act = 0;
        for (int k = 0; k < s.n; k++) act += s.a[static_cast<size_t>(i) * s.n + k] * x[k];
        // Exact comparison is right here because coefficients, points and right-hand sides are all
        // small integers.
        if (s.sense[i] == '<' ? act > s.rhs[i] : act != s.rhs[i]) return;
      }
      s.feasible.push_back(x);
      return;
    }
    for (int v = static_cast<int>(s.lb[j]); v <= static_cast<int>(s.ub[j]); v++) {
      x[j] = v;
      walk(j + 1);
    }
  };
  walk(0);
  return s;
}

// A deep copy of the store's bounds, activities, infinity counts, objective range and fixed count,
// so a later state can be compared after the store itself has changed.
struct Snapshot {
  std::vector<double> lb, ub, minact, maxact;
  std::vector<int32_t> mininf, maxinf;
  double objmin, objmax;
  int nfixed;
};

Snapshot snap(const DomainStore *d) {
  // The bound arrays hold the n columns first and then one slack for each of the r rows, while the
  // activity arrays are indexed by row alone.
  size_t M = static_cast<size_t>(d->n + d->r), r = static_cast<size_t>(d->r);
  return {std::vector<double>(d->lb, d->lb + M),
          std::vector<double>(d->ub, d->ub + M),
          std::vector<double>(d->minact, d->minact + r),
          std::vector<double>(d->maxact, d->maxact + r),
          std::vector<int32_t>(d->mininf, d->mininf + r),
          std::vector<int32_t>(d->maxinf, d->maxinf + r),
          d->objmin,
          d->objmax,
          d->nfixed};
}

// Compares bytes instead of values, so even 0.0 against -0.0 counts as a difference. An undo that
// recomputed an activity and landed a last digit away would fail.
bool samebits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

struct DomainTest : MipTest {
  MipWork *w = nullptr;
  // Stores the fixture has to free. A test that frees them itself must also clear this list, or
  // TearDown would free them a second time.
  std::vector<DomainStore *> stores;

  // The stores go before the base class cleans up, because freeing them still takes the
  // environment from w.
  void TearDown() override {
    for (DomainStore *d : stores) freedomainstore(E(w), &d);
    MipTest::TearDown();
  }
  // Loads the model with boxlb and boxub, not lb and ub, so infinite bounds reach it. An empty obj
  // is passed on as it is. The new record replaces w, so the loops release the old one first.
  MipWork *setup(const SmallMip &s, std::vector<double> obj = {}) {
    TVKmodel *h = load(s.m, s.n, s.a, s.sense.c_str(), s.rhs, obj, s.boxlb, s.boxub, s.vtype.c_str());
    w = record(h);
    return w;
  }
  // Takes column bounds only and appends the slack bounds of the model rows: [0, 0] for '=' and
  // [0, 1e30] for '<', with slack meaning rhs minus activity. Cut rows get no entries here even
  // when withcuts is set. The created store is registered for TearDown.
  DomainStore *store(const std::vector<double> &lb, const std::vector<double> &ub, int dive = 1, int mode = 2,
                     int withcuts = 0) {
    std::vector<double> l = lb, u = ub;
    for (int i = 0; i < w->model->pdata->numconstrs; i++) {
      l.push_back(0);
      u.push_back(w->rowsense[i] == '=' ? 0 : 1e30);
    }
    DomainStore *d =
        createdomain(E(w), w, w->model, l.data(), u.data(), dive, mode, withcuts, 1e100, 0, 0, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so callers check the pointer
    // again.
    EXPECT_NE(d, nullptr);
    if (d) stores.push_back(d);
    return d;
  }
  // Makes the given rows (dense, '<' with rhs) the cuts of the relaxation
  // list, filed in the pool list that owns them.
  void setrelaxcuts(const std::vector<std::vector<double>> &rows, const std::vector<double> &rhs) {
    // A test may have made an empty pool already, to create stores before there are cuts; that
    // pool is kept.
    if (!w->cutpool) {
      ASSERT_EQ(newcutpool(w, &w->cutpool), 0);
    }
    CutPool *pool = w->cutpool;
    for (size_t c = 0; c < rows.size(); c++) {
      std::vector<int32_t> ind;
      std::vector<double> val;
      for (size_t j = 0; j < rows[c].size(); j++)
        if (rows[c][j] != 0) {
          ind.push_back(static_cast<int32_t>(j));
          val.push_back(rows[c][j]);
        }
      ASSERT_EQ(createlistcut(w, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 3, 0, 0, rhs[c], 1.0,
                              0, &pool->poollist, nullptr),
                0);
      // The cut just created is the last one in the pool list. Its position in the relaxation list
      // is the count before the append, so relpos and the real index agree.
      CutRec *cut = pool->poollist.cuts[pool->poollist.count - 1];
      cut->relpos = pool->relaxlist.count;
      ASSERT_EQ(appendcut(E(w), &pool->relaxlist, cut), 0);
    }
    // The column view is built once, after the last append, so that it covers all the cuts.
    ASSERT_EQ(buildcutlistcols(w, &pool->relaxlist), 0);
  }
  // One to three random cuts that every feasible point satisfies, some of
  // them tight at the point that gives their rhs.
  void addvalidcuts(const SmallMip &s, std::mt19937 &g) {
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    int count = 1 + static_cast<int>(g() % 3);
    for (int c = 0; c < count; c++) {
      std::vector<double> a(static_cast<size_t>(s.n));
      // The cast to int comes before the subtraction because g() is unsigned and 0 - 4 would wrap
      // around. Coefficients run from -4 to 4.
      for (double &v : a) v = g() % 3 == 0 ? 0.0 : static_cast<double>(static_cast<int>(g() % 9) - 4);
      // One entry is forced to 1, 2 or 3, so no cut is empty.
      a[g() % s.n] = 1.0 + static_cast<double>(g() % 3);
      double best = -1e30;
      for (auto &p : s.feasible) {
        double act = 0;
        for (int j = 0; j < s.n; j++) act += a[j] * p[j];
        best = std::max(best, act);
      }
      rows.push_back(a);
      rhs.push_back(best + static_cast<double>(g() % 2));
    }
    setrelaxcuts(rows, rhs);
  }
  // Implications and cliques that every feasible point satisfies.
  void addvalidfacts(const SmallMip &s) {
    // The bound set comes first, since the rows read below and the global store checked later hang
    // off w->bounds.
    ASSERT_EQ(newboundset(w, nullptr), 0);
    ASSERT_EQ(newcliquetable(&w->cliques, w, s.m, 100000), 0);
    // Row by row without substitutions: the substitution list of the
    // search is not kept yet.
    const MipRows *rw = w->bounds->rows;
    for (int i = 0; i < s.m; i++)
      ASSERT_EQ(extractrowcliques(w->cliques, w, static_cast<int>(rw->end[i] - rw->beg[i]), rw->ind + rw->beg[i],
                                  rw->val + rw->beg[i], 0, nullptr, w->model->pdata->rhs[i]),
                0);
    // For each value v of a binary b, the range of column c over the feasible points with b = v
    // gives the tightest valid implications. If b = 1 leaves c at 0 or 1 while its upper bound is
    // 3, b = 1 implies c <= 1.
    for (int b = 0; b < s.n; b++) {
      if (s.vtype[b] != 'B') continue;
      for (int v = 0; v < 2; v++)
        for (int c = 0; c < s.n; c++) {
          if (s.vtype[c] == 'B') continue;
          // Start values far outside the columns' range; they stay crossed, lo > hi, when no
          // feasible point has b = v.
          int lo = 1 << 20, hi = -(1 << 20);
          for (auto &p : s.feasible)
            if (p[b] == v) {
              lo = std::min(lo, p[c]);
              hi = std::max(hi, p[c]);
            }
          // Without a point for b = v there is no range to derive, so nothing is recorded, not
          // even that b = v is impossible.
          if (lo > hi) continue;
          if (hi < s.ub[c]) {
            ASSERT_EQ(addimplbd(w, b, v, c, '<', hi), 0);
          }
          if (lo > s.lb[c]) {
            ASSERT_EQ(addimplbd(w, b, v, c, '>', lo), 0);
          }
        }
    }
  }
  // Random implications that every feasible point satisfies, on binary
  // and other implied columns alike, some weaker than the tightest.
  void addrandomimpls(const SmallMip &s, std::mt19937 &g) {
    // These are attempts, not a promised count: draws whose b is not binary, whose c equals b or
    // whose bound would not tighten anything are dropped.
    for (int k = 0; k < 3 * s.n; k++) {
      int b = static_cast<int>(g() % s.n), v = static_cast<int>(g() % 2), c = static_cast<int>(g() % s.n);
      if (s.vtype[b] != 'B' || c == b) continue;
      int lo = 1 << 20, hi = -(1 << 20);
      for (auto &p : s.feasible)
        if (p[b] == v) {
          lo = std::min(lo, p[c]);
          hi = std::max(hi, p[c]);
        }
      if (lo > hi) continue;
      // A slack of 1 gives a valid but weaker bound. On a binary c an upper implication survives
      // only with hi = 0 and slack 0, since it must stay below 1.
      int slack = static_cast<int>(g() % 2);
      if (g() % 2) {
        if (hi + slack < s.ub[c]) {
          ASSERT_EQ(addimplbd(w, b, v, c, '<', hi + slack), 0);
        }
      } else if (lo - slack > s.lb[c]) {
        ASSERT_EQ(addimplbd(w, b, v, c, '>', lo - slack), 0);
      }
    }
  }
  // Random bound changes toward a feasible point of s: after each one
  // every feasible point left in the box the changes cut lies within the
  // store's bounds and slack bounds.
  void expectkeepsfeasible(const SmallMip &s, unsigned seed) {
    // The global store is checked before any change, so a fault in the recorded facts shows up
    // apart from one in the propagation below.
    const DomainStore *glob = w->bounds->global;
    EXPECT_FALSE(glob->infeasible);
    for (auto &p : s.feasible)
      for (int j = 0; j < s.n; j++) ASSERT_TRUE(glob->lb[j] <= p[j] && p[j] <= glob->ub[j]) << "global col " << j;
    DomainStore *d = store(s.boxlb, s.boxub);
    ASSERT_NE(d, nullptr);
    std::mt19937 g(seed * 7919u);
    // The target point. Every change keeps it inside the box, so the store may never turn
    // infeasible.
    const std::vector<int> &xs = s.feasible[g() % s.feasible.size()];
    // This box takes only the requested changes, not what propagation derives. Comparing against
    // the store's own bounds would excuse any point that propagation wrongly removed.
    std::vector<double> boxlb = s.boxlb, boxub = s.boxub;
    for (int step = 0; step < 6 && !d->infeasible; step++) {
      int j = static_cast<int>(g() % s.n);
      bool up = g() % 2;
      // A lower bound moves between its present value and the target, an upper bound between the
      // target and its present value. Clamping to s.lb and s.ub keeps the draw finite when the
      // store's bound is infinite.
      double lo = up ? std::max(d->lb[j], s.lb[j]) : xs[j], hi = up ? xs[j] : std::min(d->ub[j], s.ub[j]);
      // The factor stays below 1, so the offset is an integer from 0 to hi - lo: for lo = 0 and hi
      // = 3, at most floor(4 * 0.999) = 3.
      double v = lo + std::floor((hi - lo + 1) * std::uniform_real_distribution<double>(0, 0.999)(g));
      if (up) boxlb[j] = std::max(boxlb[j], v);
      else boxub[j] = std::min(boxub[j], v);
      domainchgboundprop(d, j, up ? '>' : '<', nullptr, v);
      ASSERT_FALSE(d->infeasible) << "a feasible point remains in the box";
      for (auto &p : s.feasible) {
        bool inbox = true;
        for (int k = 0; k < s.n; k++) inbox = inbox && boxlb[k] <= p[k] && p[k] <= boxub[k];
        if (!inbox) continue;
        // Column bounds are compared without a tolerance, as the points are integers; the slack
        // bounds below get 1e-9 for rounding.
        for (int k = 0; k < s.n; k++) ASSERT_TRUE(d->lb[k] <= p[k] && p[k] <= d->ub[k]) << "col " << k;
        for (int i = 0; i < s.m; i++) {
          double act = 0;
          for (int k = 0; k < s.n; k++) act += s.a[static_cast<size_t>(i) * s.n + k] * p[k];
          double slack = s.rhs[i] - act;
          ASSERT_TRUE(d->lb[s.n + i] - 1e-9 <= slack && slack <= d->ub[s.n + i] + 1e-9) << "slack " << i;
        }
      }
    }
  }
};

// Exact activity bounds of row k over the store's current column bounds.
static void exactact(const SmallMip &s, const DomainStore *d, int k, double *mn, double *mx) {
  double lo = -s.rhs[k], hi = -s.rhs[k];
  for (int j = 0; j < s.n; j++) {
    double a = s.a[static_cast<size_t>(k) * s.n + j];
    lo += std::min(a * d->lb[j], a * d->ub[j]);
    hi += std::max(a * d->lb[j], a * d->ub[j]);
  }
  *mn = lo;
  *mx = hi;
}

TEST_F(DomainTest, PropagationKeepsEveryFeasiblePointOfItsBox) {
  for (unsigned seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE(seed);
    // Even seeds allow infinite model bounds and odd seeds keep them finite, so both paths are
    // covered.
    SmallMip s = randommip(seed, seed % 2 == 0);
    ASSERT_FALSE(s.feasible.empty());
    setup(s);
    addvalidfacts(s);
    expectkeepsfeasible(s, seed);
    for (DomainStore *&x : stores) freedomainstore(E(w), &x);
    stores.clear();
    // A copy is passed to be freed and w keeps the old address until the next setup. With stores
    // emptied, TearDown does not use w after the last round.
    MipWork *r = w;
    freemipwork(E(r), &r);
    records.clear();
  }
}

// Implications whose implied column is a binary as well: the store keeps
// the binary's own value lists apart from the lists of the implications
// that bound it, so none is read as a consequence of the wrong literal.
TEST_F(DomainTest, ImplicationsOnBinariesKeepEveryFeasiblePointOfItsBox) {
  for (unsigned seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE(seed);
    SmallMip s = randommip(seed + 9000, seed % 2 == 0);
    ASSERT_FALSE(s.feasible.empty());
    setup(s);
    addvalidfacts(s);
    std::mt19937 g(seed * 104729u);
    addrandomimpls(s, g);
    expectkeepsfeasible(s, seed);
    for (DomainStore *&x : stores) freedomainstore(E(w), &x);
    stores.clear();
    MipWork *r = w;
    freemipwork(E(r), &r);
    records.clear();
  }
}

TEST_F(DomainTest, ActivitiesEncloseExactOnesAndUndoRestoresThemBitForBit) {
  for (unsigned seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE(seed);
    // The boxes are finite here, which is why the infinity counts below must be exactly zero.
    SmallMip s = randommip(seed + 1000);
    std::vector<double> obj(s.n);
    std::mt19937 g(seed);
    for (double &c : obj) c = static_cast<double>(static_cast<int>(g() % 7) - 3);
    setup(s, obj);
    addvalidfacts(s);
    DomainStore *d = store(s.lb, s.ub);
    ASSERT_NE(d, nullptr);
    for (int round = 0; round < 4; round++) {
      Snapshot before = snap(d);
      int changes = 1 + static_cast<int>(g() % 5);
      for (int c = 0; c < changes; c++) {
        int j = static_cast<int>(g() % s.n);
        double l = d->lb[j], u = d->ub[j];
        // Unlike the feasibility tests, this draws from the whole current range without a target
        // point, so a round may well end infeasible.
        double v = l + std::floor((u - l + 1) * std::uniform_real_distribution<double>(0, 0.999)(g));
        // Lower bounds change with propagation and upper bounds without it, so one round mixes
        // both kinds of change before a single undo.
        if (g() % 2) domainchgboundprop(d, j, '>', nullptr, v);
        else domainchgbound(d, j, '<', nullptr, v);
      }
      for (int k = 0; k < s.m; k++) {
        double mn, mx;
        exactact(s, d, k, &mn, &mx);
        ASSERT_EQ(d->mininf[k], 0);
        ASSERT_EQ(d->maxinf[k], 0);
        // An inequality, not equality: the held activity may be looser than the exact one but
        // never tighter.
        ASSERT_LE(d->minact[k], mn) << "row " << k;
        ASSERT_GE(d->maxact[k], mx) << "row " << k;
      }
      double omin = 0, omax = 0;
      for (int j = 0; j < s.n; j++) {
        omin += std::min(obj[j] * d->lb[j], obj[j] * d->ub[j]);
        omax += std::max(obj[j] * d->lb[j], obj[j] * d->ub[j]);
      }
      if (d->obj) {
        ASSERT_LE(d->objmin, omin);
        ASSERT_GE(d->objmax, omax);
      }
      // The third round is committed, so the undo in the fourth must return to the state after
      // that commit and not to the one at creation.
      if (round == 2) {
        domaincommit(d);
        continue;
      }
      domainundo(d, nullptr);
      Snapshot after = snap(d);
      EXPECT_TRUE(samebits(before.lb, after.lb));
      EXPECT_TRUE(samebits(before.ub, after.ub));
      EXPECT_TRUE(samebits(before.minact, after.minact));
      EXPECT_TRUE(samebits(before.maxact, after.maxact));
      EXPECT_EQ(before.mininf, after.mininf);
      EXPECT_EQ(before.maxinf, after.maxinf);
      EXPECT_EQ(std::memcmp(&before.objmin, &after.objmin, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&before.objmax, &after.objmax, sizeof(double)), 0);
      EXPECT_EQ(before.nfixed, after.nfixed);
      // An undo must also clear an infeasibility reached during the round.
      EXPECT_FALSE(d->infeasible);
    }
    for (DomainStore *&x : stores) freedomainstore(E(w), &x);
    stores.clear();
    MipWork *r = w;
    freemipwork(E(r), &r);
    records.clear();
  }
}

TEST_F(DomainTest, ChildrenCopiedFromTheParentMatchItExactly) {
  for (unsigned seed = 1; seed <= 200; seed++) {
    SCOPED_TRACE(seed);
    SmallMip s = randommip(seed + 5000);
    setup(s);
    std::vector<double> l = s.lb, u = s.ub;
    for (int i = 0; i < s.m; i++) {
      l.push_back(0);
      u.push_back(w->rowsense[i] == '=' ? 0 : 1e30);
    }
    // Built directly instead of through store(), because the parent needs a different next-to-last
    // argument from the two children.
    DomainStore *parent = createdomain(E(w), w, w->model, l.data(), u.data(), 1, 2, 0, 1e100, 0, 1, nullptr);
    DomainStore *kids[2] = {createdomain(E(w), w, w->model, l.data(), u.data(), 1, 2, 0, 1e100, 0, 0, nullptr),
                            createdomain(E(w), w, w->model, l.data(), u.data(), 1, 2, 0, 1e100, 0, 0, nullptr)};
    ASSERT_TRUE(parent && kids[0] && kids[1]);
    stores.insert(stores.end(), {parent, kids[0], kids[1]});
    std::mt19937 g(seed);
    auto tighten = [&](DomainStore *d) {
      int j = static_cast<int>(g() % s.n);
      double v = d->lb[j] + std::floor((d->ub[j] - d->lb[j] + 1) * std::uniform_real_distribution<double>(0, 0.999)(g));
      domainchgboundprop(d, j, g() % 2 ? '>' : '<', nullptr, v);
    };
    for (int round = 0; round < 3; round++) {
      // The children are changed on their own first, so they differ from the parent and from each
      // other, and the copy must overwrite those changes as well as bring over the parent's.
      for (int c = 0; c < 2; c++)
        if (!kids[c]->infeasible) tighten(kids[c]);
      if (!parent->infeasible) tighten(parent);
      domaincopytochildren(parent, kids, nullptr);
      for (DomainStore *k : kids) {
        Snapshot a = snap(parent), b = snap(k);
        ASSERT_TRUE(samebits(a.lb, b.lb));
        ASSERT_TRUE(samebits(a.ub, b.ub));
        ASSERT_TRUE(samebits(a.minact, b.minact));
        ASSERT_TRUE(samebits(a.maxact, b.maxact));
        ASSERT_EQ(a.mininf, b.mininf);
        ASSERT_EQ(a.maxinf, b.maxinf);
        ASSERT_EQ(a.nfixed, b.nfixed);
        // The copy is made even when the parent has become infeasible, and the children must take
        // over that state.
        ASSERT_EQ(parent->infeasible, k->infeasible);
      }
    }
    for (DomainStore *&x : stores) freedomainstore(E(w), &x);
    stores.clear();
    MipWork *r = w;
    freemipwork(E(r), &r);
    records.clear();
  }
}

// Exact activity bounds of a cut, as the store holds it, over its current bounds.
static void exactcutact(const DomainStore *d, const CutRec *cut, double *mn, double *mx) {
  double lo = -cut->rhs, hi = -cut->rhs;
  for (int t = 0; t < cut->nnz; t++) {
    double a = cut->coefs[t];
    int j = cut->indices[t];
    lo += std::min(a * d->lb[j], a * d->ub[j]);
    hi += std::max(a * d->lb[j], a * d->ub[j]);
  }
  *mn = lo;
  *mx = hi;
}

TEST_F(DomainTest, CutRowPropagationKeepsEveryFeasiblePointOfItsBox) {
  for (unsigned seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE(seed);
    SmallMip s = randommip(seed + 9000, seed % 2 == 0);
    ASSERT_FALSE(s.feasible.empty());
    setup(s);
    std::mt19937 g(seed * 104729u);
    addvalidcuts(s, g);
    const CutList &cuts = w->cutpool->relaxlist;
    DomainStore *d = store(s.boxlb, s.boxub, 1, 2, 1);
    ASSERT_NE(d, nullptr);
    // One row per cut follows the model rows, in the order of the relaxation list.
    ASSERT_EQ(d->r, s.m + cuts.count);
    ASSERT_FALSE(d->infeasible);
    const std::vector<int> &xs = s.feasible[g() % s.feasible.size()];
    std::vector<double> boxlb = s.boxlb, boxub = s.boxub;
    // Step 0 makes no change and checks the bounds derived at creation; steps 1 to 6 each tighten
    // one column first.
    for (int step = 0; step <= 6 && !d->infeasible; step++) {
      if (step > 0) {
        int j = static_cast<int>(g() % s.n);
        bool up = g() % 2;
        double lo = up ? std::max(d->lb[j], s.lb[j]) : xs[j], hi = up ? xs[j] : std::min(d->ub[j], s.ub[j]);
        double v = lo + std::floor((hi - lo + 1) * std::uniform_real_distribution<double>(0, 0.999)(g));
        if (up) boxlb[j] = std::max(boxlb[j], v);
        else boxub[j] = std::min(boxub[j], v);
        domainchgboundprop(d, j, up ? '>' : '<', nullptr, v);
        ASSERT_FALSE(d->infeasible) << "a feasible point remains in the box";
      }
      for (auto &p : s.feasible) {
        bool inbox = true;
        for (int k = 0; k < s.n; k++) inbox = inbox && boxlb[k] <= p[k] && p[k] <= boxub[k];
        if (!inbox) continue;
        for (int k = 0; k < s.n; k++) ASSERT_TRUE(d->lb[k] <= p[k] && p[k] <= d->ub[k]) << "col " << k;
        for (int c = 0; c < cuts.count; c++) {
          const CutRec *cut = cuts.cuts[c];
          double act = 0;
          for (int t = 0; t < cut->nnz; t++) act += cut->coefs[t] * p[cut->indices[t]];
          double slack = cut->rhs - act;
          // The slack of cut c lies after the columns and the model rows: with n = 3 and m = 2,
          // the first cut is at entry 5.
          int e = s.n + s.m + c;
          ASSERT_TRUE(d->lb[e] - 1e-9 <= slack && slack <= d->ub[e] + 1e-9) << "cut slack " << c;
        }
      }
    }
    for (DomainStore *&x : stores) freedomainstore(E(w), &x);
    stores.clear();
    MipWork *r = w;
    freemipwork(E(r), &r);
    records.clear();
  }
}

TEST_F(DomainTest, CutRowActivitiesEncloseExactOnesAndUndoRestoresThemBitForBit) {
  for (unsigned seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE(seed);
    SmallMip s = randommip(seed + 12000);
    setup(s);
    std::mt19937 g(seed + 77);
    addvalidcuts(s, g);
    const CutList &cuts = w->cutpool->relaxlist;
    DomainStore *d = store(s.lb, s.ub, 1, 2, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->r, s.m + cuts.count);
    for (int round = 0; round < 4; round++) {
      Snapshot before = snap(d);
      int changes = 1 + static_cast<int>(g() % 5);
      for (int c = 0; c < changes; c++) {
        int j = static_cast<int>(g() % s.n);
        double l = d->lb[j], u = d->ub[j];
        double v = l + std::floor((u - l + 1) * std::uniform_real_distribution<double>(0, 0.999)(g));
        if (g() % 2) domainchgboundprop(d, j, '>', nullptr, v);
        else domainchgbound(d, j, '<', nullptr, v);
      }
      for (int c = 0; c < cuts.count; c++) {
        // Activities are indexed by row, so the column count is not added here as it is for the
        // slack bounds.
        int k = s.m + c;
        double mn, mx;
        exactcutact(d, cuts.cuts[c], &mn, &mx);
        ASSERT_EQ(d->mininf[k], 0);
        ASSERT_EQ(d->maxinf[k], 0);
        ASSERT_LE(d->minact[k], mn) << "cut " << c;
        ASSERT_GE(d->maxact[k], mx) << "cut " << c;
        // Outward rounding loosens them by a few units of the last place only.
        ASSERT_NEAR(d->minact[k], mn, 1e-9 * (1 + std::fabs(mn))) << "cut " << c;
        ASSERT_NEAR(d->maxact[k], mx, 1e-9 * (1 + std::fabs(mx))) << "cut " << c;
      }
      if (round == 2) {
        domaincommit(d);
        continue;
      }
      domainundo(d, nullptr);
      Snapshot after = snap(d);
      EXPECT_TRUE(samebits(before.lb, after.lb));
      EXPECT_TRUE(samebits(before.ub, after.ub));
      EXPECT_TRUE(samebits(before.minact, after.minact));
      EXPECT_TRUE(samebits(before.maxact, after.maxact));
      EXPECT_EQ(before.mininf, after.mininf);
      EXPECT_EQ(before.maxinf, after.maxinf);
      EXPECT_FALSE(d->infeasible);
    }
    for (DomainStore *&x : stores) freedomainstore(E(w), &x);
    stores.clear();
    MipWork *r = w;
    freemipwork(E(r), &r);
    records.clear();
  }
}

// A cut 2x + 3y <= 4 over integers x, y in [0, 10] (stored divided by its
// norm) bounds x <= 2 and y <= 1.
TEST_F(DomainTest, CutRowBoundsItsColumns) {
  SmallMip s;
  s.n = 2;
  s.m = 1;
  s.a = {1, 1};
  s.sense = "<";
  s.vtype = "II";
  // x + y never exceeds 20 in this box, so the model row derives nothing and the tighter bounds
  // come from the cut.
  s.rhs = {20};
  s.boxlb = {0, 0};
  s.boxub = {10, 10};
  setup(s);
  setrelaxcuts({{2, 3}}, {4});
  DomainStore *d = store(s.boxlb, s.boxub, 0, 2, 1);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->r, 2);
  // Creation alone propagates: y >= 0 gives x <= 4 / 2 = 2, and x >= 0 gives y <= 4 / 3, rounded
  // down to 1.
  EXPECT_EQ(d->ub[0], 2);
  EXPECT_EQ(d->ub[1], 1);
  // Fixing y to 1 leaves 2x <= 1: x = 0.
  EXPECT_EQ(domainchgboundprop(d, 1, '>', nullptr, 1.0), 0);
  EXPECT_EQ(d->ub[0], 0);
}

// A store follows the relaxation list only when it was made with cuts: a
// store made without them stays at the model rows through a rebuild after
// the list changed, while one made with cuts (and none yet) grows to them.
TEST_F(DomainTest, OnlyStoresMadeWithCutsTakeTheNewCutsAtARebuild) {
  SmallMip s;
  s.n = 3;
  s.m = 1;
  s.a = {1, 1, 1};
  s.sense = "<";
  s.vtype = "III";
  // The three columns sum to at most 30, so the model row cannot tighten anything and any change
  // of a bound shows the cuts at work.
  s.rhs = {30};
  s.boxlb = {0, 0, 0};
  s.boxub = {10, 10, 10};
  setup(s);
  // The pool exists but is empty when the stores are made, so both start with the single model
  // row.
  ASSERT_EQ(newcutpool(w, &w->cutpool), 0);
  DomainStore *without = store(s.boxlb, s.boxub, 0, 2, 0);
  DomainStore *with = store(s.boxlb, s.boxub, 0, 2, 1);
  ASSERT_TRUE(without && with);
  ASSERT_EQ(with->r, 1);
  setrelaxcuts({{1, 2, 0}, {0, 1, -1}}, {8, 2});
  ASSERT_EQ(domainsync(E(w), without, nullptr), 0);
  ASSERT_EQ(domainsync(E(w), with, nullptr), 0);
  EXPECT_EQ(without->r, 1);
  EXPECT_EQ(without->ub[1], 10);  // the cuts did not reach it
  ASSERT_EQ(with->r, 3);
  EXPECT_EQ(with->ub[1], 4);  // x1 + 2 x2 <= 8
  // Both go on with changes; only the store with cuts derives from them.
  EXPECT_EQ(domainchgboundprop(without, 0, '>', nullptr, 6.0), 0);
  EXPECT_EQ(domainchgboundprop(with, 0, '>', nullptr, 6.0), 0);
  EXPECT_EQ(without->ub[1], 10);
  // With the first column at 6 or more, the first cut leaves 2 for twice the second column, hence
  // 1.
  EXPECT_EQ(with->ub[1], 1);
  // The second cut, second column minus third <= 2, asks the third only to be at least -1 once the
  // second is at most 1, so its bounds stay at 0 and 10.
  EXPECT_EQ(with->ub[2], 10);
  EXPECT_EQ(with->lb[2], 0);
  const CutList &cuts = w->cutpool->relaxlist;
  // Rows 1 and 2 were added by the rebuild; their activities must enclose the exact ones after the
  // later bound change too.
  for (int c = 0; c < 2; c++) {
    double mn, mx;
    exactcutact(with, cuts.cuts[c], &mn, &mx);
    EXPECT_LE(with->minact[1 + c], mn);
    EXPECT_GE(with->maxact[1 + c], mx);
  }
}
