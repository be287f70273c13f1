// The probing context's activity bookkeeping and GUB-variable bounds, the
// propagation inside a probe, and the probing core, on contexts filled by
// hand from a few rows; what the core derives is checked against every
// feasible point of small integer models found by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "env/env.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/probectx.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using tvk::PROBE_INFUNIT;
using Entries = std::vector<std::pair<int, double>>;

// A linear row over (column, coefficient) pairs. A column index of n + g, with n the number of
// model columns, names the GUB variable of gubs[g]; generate uses index 9 this way on its
// nine-column models. A greater-or-equal row is written with negated coefficients and right-hand
// side.
struct Row {
  Entries e;
  char sense;  // '<' or '='
  double rhs;
};
// A GUB row over literals (column j, or ~j for 1 - x_j) with coefficients.
struct Gub {
  // '<' lets at most one literal be true, '=' asks for exactly one.
  char sense;
  // The coefficient belongs to the column, not to the literal: {~1, 3} adds 3 x1 to the GUB
  // variable, which is 3 while the literal is false and 0 once it is true.
  Entries lits;
};

// Plain description of a model, from which make builds the context and against which Core checks
// the results. Bounds of magnitude 1e30 count as infinite, and an empty obj means zero costs.
struct HandModel {
  std::vector<char> vt;
  std::vector<double> lb, ub, obj;
  std::vector<Row> rows;
  std::vector<Gub> gubs;
  std::vector<std::pair<int, int>> conflicts;  // literal pairs for the clique table
};

// Fixture that owns the environment, the working model and one context. pm holds raw pointers into
// the vectors below, so a vector that may have reallocated has to be hooked up again before pm is
// read.
struct Probe : ::testing::Test {
  TVKenv *henv = nullptr;
  tvk::Env *env = nullptr;
  tvk::PresolveModel pm{};
  std::vector<int32_t> colcnt;
  std::vector<double> obj, multlo, multhi;
  std::vector<int32_t> sostype, sosbeg, sosend, sosind;
  // make overwrites this pointer without releasing what it held, so a test that calls make a
  // second time frees the context first.
  tvk::ProbeContext *ctx = nullptr;
  tvk::WorkCounter counter{};
  // Copy of the model as it was before probing; points and verify read it because the core changes
  // bounds and senses in the context.
  HandModel model;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    // The public handle and the internal environment are one object, so TearDown releases it once,
    // through henv.
    env = reinterpret_cast<tvk::Env *>(henv);
  }
  // The context and the clique table were allocated from the environment and have to go before it.
  void TearDown() override {
    tvk::freeprobecontext(env, &ctx);
    tvk::freeprepcliquetable(env, &pm.cliquetable);
    TVKfreeenv(henv);
  }

  // Fills the working model's fields the probing reads and a context with
  // every row kept, entries ordered as the builder orders them.
  void make(const HandModel &s) {
    // The order of the steps below matters: sizes, bounds, rows, GUB variable bounds, activities
    // and then the column copy, each reading what the earlier ones wrote. A cutoff, a work limit
    // or a priority has to be set after this call, which resets or replaces them.
    model = s;
    int n = static_cast<int>(s.vt.size());
    colcnt.assign(n, 1);
    obj = s.obj.empty() ? std::vector<double>(n, 0.0) : s.obj;
    multlo.assign(n, 1.0);
    multhi.assign(n, 1.0);
    pm.ncols = n;
    pm.colcnt = colcnt.data();
    pm.obj = obj.data();
    pm.multlo = multlo.data();
    pm.multhi = multhi.data();
    // Stands for no cutoff: feasible applies an objective limit only below 1e99.
    pm.cutoff = 1e100;
    pm.workscale = 1;
    pm.intfeastol = 1e-6;
    // A test with SOS constraints fills these arrays before calling make, since the context is
    // sized from them.
    if (!sostype.empty()) {
      pm.nsos = static_cast<int>(sostype.size());
      pm.sostype = sostype.data();
      pm.sosbeg = sosbeg.data();
      pm.sosend = sosend.data();
      pm.sosind = sosind.data();
    }
    if (!s.conflicts.empty()) fillcliques(n, s.conflicts);
    int m = static_cast<int>(s.rows.size()), ng = static_cast<int>(s.gubs.size());
    tvk::ProbeSizes sz{};
    sz.nrows = m;
    sz.ngub = ng;
    for (const Row &r : s.rows) sz.nentries += static_cast<int64_t>(r.e.size());
    // A GUB row holds one entry more than it has literals, for its own variable: three literals
    // take four entries.
    for (const Gub &g : s.gubs) sz.ngubentries += static_cast<int64_t>(g.lits.size()) + 1;
    // The GUB entries live in the same row arrays as the linear ones, so the total has to include
    // them.
    sz.nentries += sz.ngubentries;
    for (int j = 0; j < n; j++)
      for (int k = 0; k < pm.nsos; k++)
        for (int p = sosbeg[k]; p < sosend[k]; p++) sz.nsosmembers += sosind[p] == j;
    ASSERT_EQ(tvk::newprobecontext(env, nullptr, &pm, &sz, &ctx), 0);
    // GUB variables follow the n model columns. They start free and get their true bounds from
    // their literals further down, once their rows exist.
    for (int j = 0; j < ctx->ncolsall; j++) {
      ctx->vtype[j] = j < n ? s.vt[j] : 'C';
      ctx->lb[j] = j < n ? s.lb[j] : -1e30;
      ctx->ub[j] = j < n ? s.ub[j] : 1e30;
    }
    int p = 0;
    for (int i = 0; i < m; i++) {
      Entries e = s.rows[i].e;
      auto isbin = [&](int j) { return ctx->vtype[j] == 'B'; };
      // Non-binary columns come first, by falling coefficient times bound width, then the binaries
      // by falling coefficient. With x1 integer in [0, 5], 2 x0 + x1 is stored as x1, x0. The
      // stable sort keeps ties in input order.
      std::stable_sort(e.begin(), e.end(), [&](auto x, auto y) {
        if (isbin(x.first) != isbin(y.first)) return !isbin(x.first);
        if (!isbin(x.first))
          return std::fabs(x.second) * (ctx->ub[x.first] - ctx->lb[x.first]) >
                 std::fabs(y.second) * (ctx->ub[y.first] - ctx->lb[y.first]);
        return std::fabs(x.second) > std::fabs(y.second);
      });
      ctx->rowbeg[i] = p;
      ctx->rowbin[i] = p;
      for (auto [j, a] : e) {
        // Moves past each non-binary, so that rowbin ends on the first binary of the row, or on
        // the row's end if it has none. This relies on the sort above.
        if (!isbin(j)) ctx->rowbin[i] = p + 1;
        ctx->rowcol[p] = j;
        ctx->rowval[p++] = a;
      }
      ctx->rhs[i] = s.rows[i].rhs;
      ctx->rowsense[i] = s.rows[i].sense;
    }
    // Each GUB row is stored after the linear rows as -y + sum of c x = 0, with its variable y =
    // column n + g in front and the literals' columns behind it.
    for (int g = 0; g < ng; g++) {
      int r = m + g;
      ctx->rowbeg[r] = p;
      ctx->rowbin[r] = p + 1;
      // gubflag starts at the first GUB entry, so the shift lets it be indexed by the same
      // position p as rowcol. It needs rowbeg[m], which the first pass has just written.
      char *flag = ctx->gubflag - ctx->rowbeg[m];
      ctx->rowcol[p] = n + g;
      ctx->rowval[p] = -1;
      // The flag of the leading entry carries the GUB's own sense, because rowsense is '=' for the
      // defining row in either case. The flags behind it tell whether a literal is complemented.
      flag[p++] = s.gubs[g].sense;
      Entries lits = s.gubs[g].lits;
      // Change in the GUB variable when the literal becomes true: c for x_j, but -c for ~x_j,
      // whose column then drops from 1 to 0. Sorting by it puts the literals giving the smallest
      // and the largest value at the two ends.
      auto sc = [](std::pair<int, double> l) { return l.first < 0 ? -l.second : l.second; };
      std::stable_sort(lits.begin(), lits.end(), [&](auto x, auto y) { return sc(x) < sc(y); });
      ctx->gubconst[g] = 0;
      for (auto [lit, c] : lits) {
        ctx->rowcol[p] = lit >= 0 ? lit : ~lit;
        ctx->rowval[p] = c;
        flag[p++] = lit < 0;
        // Value of the GUB variable with every literal false: complemented columns then stand at 1
        // and contribute their coefficients. For 2 x0, 3 ~x1, 5 x2 it is 3.
        if (lit < 0) ctx->gubconst[g] += c;
      }
      ctx->rhs[r] = 0;
      ctx->rowsense[r] = '=';
    }
    ctx->rowbeg[m + ng] = p;
    for (int g = 0; g < ng; g++) {
      double lo, hi;
      int f, l;
      // Also fills the pair of end literals in gubends, which openstate copies into each state.
      tvk::probegubbounds(ctx, m + g, ctx->lb, ctx->ub, ctx->gubends, &lo, &hi, &f, &l, nullptr);
      ctx->lb[n + g] = lo;
      ctx->ub[n + g] = hi;
    }
    // The starting bounds are saved only now, so that they include those just found for the GUB
    // variables.
    for (int j = 0; j < ctx->ncolsall; j++) ctx->lb0[j] = ctx->lb[j], ctx->ub0[j] = ctx->ub[j];
    // Linear rows may contain GUB variables, so their activities have to wait for those bounds.
    for (int i = 0; i < m; i++) recompute(i);
    // column copy
    std::vector<int> cnt(ctx->ncolsall + 1, 0);
    // Counting sort by column: the counts are shifted by one, so that after the running sum cnt[j]
    // is the start of column j.
    for (int q = 0; q < p; q++) cnt[ctx->rowcol[q] + 1]++;
    for (int j = 0; j < ctx->ncolsall; j++) cnt[j + 1] += cnt[j];
    for (int j = 0; j <= ctx->ncolsall; j++) ctx->colbeg[j] = cnt[j];
    for (int r = 0; r < ctx->nrowsall; r++)
      for (int q = ctx->rowbeg[r]; q < ctx->rowbeg[r + 1]; q++) {
        int j = ctx->rowcol[q];
        ctx->colrow[cnt[j]] = r;
        // cnt[j] now serves as the write position of column j, which is why colbeg was copied
        // beforehand. Rows end up in increasing order within a column.
        ctx->colval[cnt[j]++] = ctx->rowval[q];
      }
    if (pm.nsos > 0) {
      int q = 0;
      for (int j = 0; j < n; j++) {
        ctx->sosbeg[j] = q;
        for (int k = 0; k < pm.nsos; k++)
          for (int t = sosbeg[k]; t < sosend[k]; t++)
            if (sosind[t] == j) ctx->soslist[q++] = k;
      }
      ctx->sosbeg[n] = q;
    }
    // Large enough that these small models do not run out of work; the test of the spent budget
    // lowers it.
    ctx->worklimit = 1e9;
  }

  // Activities and largest range of linear row i from the context bounds.
  void recompute(int i) {
    // Activities are kept relative to the right-hand side, so a '<' row can be satisfied only if
    // its minimum is at most 0, and -maxact is the slack it has at any point.
    double mn = -ctx->rhs[i], mx = -ctx->rhs[i], range = 0;
    int kmin = 0, kmax = 0;
    for (int q = ctx->rowbeg[i]; q < ctx->rowbeg[i + 1]; q++) {
      int j = ctx->rowcol[q];
      double a = ctx->rowval[q], l = ctx->lb[j], u = ctx->ub[j];
      // A positive coefficient takes its minimum at the lower bound, a negative one at the upper
      // bound.
      double lo = a > 0 ? l : u, hi = a > 0 ? u : l;
      // Infinite contributions are counted instead of added, since adding 1e30 would swallow the
      // finite part.
      if (std::fabs(lo) >= 1e30) kmin++;
      else mn += a * lo;
      if (std::fabs(hi) >= 1e30) kmax++;
      else mx += a * hi;
      range = std::max(range, (std::fabs(l) >= 1e30 || std::fabs(u) >= 1e30) ? tvk::PROBE_INFRANGE
                                                                               : std::fabs(a) * (u - l));
    }
    // With k infinite contributions the minimum is encoded as -(k + 1) units, so one gives -2
    // units and two give -3. The finite sum is dropped, and a value above -1 unit is a real
    // minimum.
    ctx->minact[i] = kmin ? -(kmin + 1) * PROBE_INFUNIT : mn;
    ctx->maxact[i] = kmax ? (kmax + 1) * PROBE_INFUNIT : mx;
    ctx->maxrange[i] = range;
  }

  // Builds the table as one compressed list per literal. It allocates a new table each time, so a
  // caller that fills it again has to free the old one.
  void fillcliques(int n, const std::vector<std::pair<int, int>> &pairs) {
    ASSERT_EQ(tvk::createprepcliquetable(env, &pm.cliquetable), 0);
    tvk::PresolveCliqueTable *t = pm.cliquetable;
    std::vector<std::vector<int>> lists(2 * n);
    // Maps a literal to its list: column j to 2j, its complement ~j to 2j + 1, so ~3 goes to list
    // 7.
    auto at = [](int lit) { return lit >= 0 ? 2 * lit : 2 * ~lit + 1; };
    // A conflict is entered from both sides: {2, ~3} puts ~3 into list 4 and 2 into list 7.
    for (auto [a, b] : pairs) lists[at(a)].push_back(b), lists[at(b)].push_back(a);
    t->ncolsbuilt = n;
    t->litstart = tvk::envzalloc<int64_t>(env, 2 * n + 1);
    size_t total = 0;
    for (auto &l : lists) total += l.size();
    // The extra entry keeps the allocation from having length zero.
    t->litadj = tvk::envzalloc<int32_t>(env, total + 1);
    int64_t q = 0;
    for (int k = 0; k < 2 * n; k++) {
      t->litstart[k] = q;
      for (int v : lists[k]) t->litadj[q++] = v;
    }
    // End mark, so that the length of the last list can be read like the others.
    t->litstart[2 * n] = q;
  }

  // A probe state over private copies of the context's bounds and rows.
  struct State {
    std::vector<double> lb, ub, mn, mx;
    std::vector<char> cm, rm;
    std::vector<int> cl, rl, ge;
    // Points into the vectors above, so those must not be resized while the state is in use, and a
    // copied State would still refer to the first one's storage.
    tvk::ProbeState st{};
  };
  // Needs a context filled by make. It also creates the context's work queues, so opening a second
  // state on the same context requires freeing those of the first.
  void openstate(State &s, int collect_lits = 0) {
    int nc = ctx->ncolsall, na = ctx->nrows + ctx->nqc, ng = ctx->nrowsall - ctx->nrows;
    s.lb.assign(ctx->lb, ctx->lb + nc);
    s.ub.assign(ctx->ub, ctx->ub + nc);
    // At least one entry is copied, so that data() has storage behind it even in a model without
    // rows. Quadratic constraints follow the linear rows in these arrays.
    s.mn.assign(ctx->minact, ctx->minact + std::max(na, 1));
    s.mx.assign(ctx->maxact, ctx->maxact + std::max(na, 1));
    s.cm.assign(nc, 0);
    s.cl.assign(nc, 0);
    s.rm.assign(na + ng + 1, 0);
    s.rl.assign(na + ng + 1, 0);
    s.ge.assign(ctx->gubends, ctx->gubends + 2 * ng);
    s.ge.push_back(0);
    // Positional initialisation: the order has to match the fields of ProbeState, and the two
    // zeros start the column and row lists empty.
    s.st = tvk::ProbeState{s.lb.data(), s.ub.data(), s.cm.data(), s.cl.data(), 0, s.rm.data(), s.rl.data(), 0,
                           s.mn.data(),  s.mx.data(),  s.ge.data(), &counter};
    int hi = ctx->nrowsall + ctx->nsos + ctx->nqc;
    ASSERT_EQ(tvk::stacknew(env, -ctx->nrowsall, hi, &ctx->tightq, nullptr), 0);
    ASSERT_EQ(tvk::stacknew(env, -ctx->nrowsall, hi, &ctx->rowq, nullptr), 0);
    if (collect_lits) {
      // Literals run from ~(ncols - 1) = -ncols upwards, hence the negative lower limit.
      ASSERT_EQ(tvk::stacknew(env, -ctx->ncols, ctx->ncols, &ctx->litq, nullptr), 0);
    }
  }
  // Fixes binary j to v in the state and propagates fully.
  int fix(State &s, int j, int v, int depth = 0) {
    // Returns nonzero if the fixing is infeasible. The bound is written to the state first, then
    // probefixprop gets the side (-1 lower, 1 upper), the old and the new bound. The old ones are
    // passed as the constants 0 and 1, so j has to be free beforehand.
    int rc;
    if (v) {
      s.lb[j] = 1;
      rc = tvk::probefixprop(ctx, &s.st, depth, 1, j, -1, 0, 1);
    } else {
      s.ub[j] = 0;
      rc = tvk::probefixprop(ctx, &s.st, depth, 1, j, 1, 1, 0);
    }
    // Rows are propagated only if the direct consequences of the fixing did not already refute it.
    return rc ? rc : tvk::probepropagate(ctx, &s.st, 0);
  }
};

// ---- Activity bookkeeping ---------------------------------------------------------

TEST_F(Probe, ActivityUpdatesMatchARecomputedRow) {
  // row: 2 x0 + 3 x1 - x2 <= 4 with x1 in [0, 4]
  struct Case {
    // With a step of 1e20 the incremental route would fail: -1e20 - 12 rounds to -1e20, and adding
    // 1e20 - 3 gives -3, while the true minimum is -8 - 3 - 4 = -15.
    const char *what;
    double lb0, ub2;  // lower bound of x0, upper bound of x2
    int col;
    int lower;  // 1: the lower bound moves
    double nb;
  };
  const Case cases[] = {
      {"last infinite contribution removed", -1e30, 1e20, 0, 1, -1.5},
      {"last infinite contribution removed, negative coefficient", -4, 1e30, 2, 0, 7},
      {"finite step", -4, 1e20, 1, 1, 0.25},
      {"step of 1e10 or more recomputes", -4, 1e20, 2, 0, 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tvk::freeprobecontext(env, &ctx);
    make({{'C', 'C', 'C'}, {c.lb0, 0, 0}, {5, 4, c.ub2}, {}, {{{{0, 2}, {1, 3}, {2, -1}}, '<', 4}}, {}, {}});
    const double a[] = {2, 3, -1};
    double *b = c.lower ? ctx->lb : ctx->ub;
    double old = b[c.col];
    // The array has to hold the new bound before the update is called, since the update may sum
    // the row again from the arrays; the old bound is passed separately.
    b[c.col] = c.nb;
    double av = a[c.col];
    // A moved bound changes the minimum when a lower bound meets a positive coefficient or an
    // upper bound a negative one, and the maximum otherwise.
    bool minside = (av > 0) == (c.lower != 0);
    if (minside) tvk::probeupdminact(ctx, ctx->lb, ctx->ub, 0, &ctx->minact[0], &counter, av, old, c.nb);
    else tvk::probeupdmaxact(ctx, ctx->lb, ctx->ub, 0, &ctx->maxact[0], &counter, av, old, c.nb);
    double got = minside ? ctx->minact[0] : ctx->maxact[0];
    // Overwrites the context's activities, so the updated value was saved above.
    recompute(0);
    double want = minside ? ctx->minact[0] : ctx->maxact[0];
    // The tolerance is relative because the first and third cases have minima near -1e20.
    EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)));
    // outward: never above the exact minimum, never below the exact maximum
    if (minside) EXPECT_LE(got, want);
    else EXPECT_GE(got, want);
  }
}

TEST_F(Probe, InfiniteCountsStayEncodedUntilTheLastOneGoes) {
  make({{'C', 'C', 'C'}, {-1e30, -1e30, 0}, {1, 1, 1}, {}, {{{{0, 1}, {1, 1}, {2, 1}}, '<', 0}}, {}, {}});
  // Two infinite lower bounds plus one: the encoding starts at -3 units.
  EXPECT_EQ(ctx->minact[0], -3 * PROBE_INFUNIT);
  ctx->lb[0] = -2;
  tvk::probeupdminact(ctx, ctx->lb, ctx->ub, 0, &ctx->minact[0], &counter, 1, -1e30, -2);
  EXPECT_EQ(ctx->minact[0], -2 * PROBE_INFUNIT);  // one left: the finite part is not kept
  ctx->lb[2] = 0.5;
  // A finite step while the minimum is encoded leaves no trace in it. The new bound 0.5 must still
  // show up in the sum once the last infinite one goes, so the row is then summed from the bounds.
  tvk::probeupdminact(ctx, ctx->lb, ctx->ub, 0, &ctx->minact[0], &counter, 1, 0, 0.5);
  EXPECT_EQ(ctx->minact[0], -2 * PROBE_INFUNIT);
  ctx->lb[1] = -3;
  tvk::probeupdminact(ctx, ctx->lb, ctx->ub, 0, &ctx->minact[0], &counter, 1, -1e30, -3);
  EXPECT_DOUBLE_EQ(ctx->minact[0], -2 - 3 + 0.5);
}

// ---- GUB-variable bounds ---------------------------------------------------------------

TEST_F(Probe, GubBoundsOverLiteralStates) {
  // GUB row over x0 (2), ~x1 (3), x2 (5): signed contributions -3, 2, 5, gubconst 3
  struct Case {
    const char *what;
    char sense;
    std::vector<double> lb, ub;  // of x0, x1, x2
    // End literals in the order of signed contribution, here ~x1, x0, x2. With all of them free
    // the ends are columns 1 and 2, which give 3 - 3 = 0 and 3 + 5 = 8. If only x0 and x2 are free
    // and none need be true, the low end is the all-false value 3.
    int first, last;             // -1 none, -2 all false, else the literal column
    double lo, hi;
  };
  const Case cases[] = {
      {"all free", '<', {0, 0, 0}, {1, 1, 1}, 1, 2, 0, 8},
      {"all false, at most one", '<', {0, 1, 0}, {0, 1, 0}, -2, -2, 3, 3},
      {"all false, exactly one", '=', {0, 1, 0}, {0, 1, 0}, -1, -1, 3, 3},
      {"one literal true", '=', {1, 1, 0}, {1, 1, 1}, 0, 0, 5, 5},
      {"only positive ones free, at most one", '<', {0, 1, 0}, {1, 1, 1}, -2, 2, 3, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tvk::freeprobecontext(env, &ctx);
    HandModel s{{'B', 'B', 'B'}, c.lb, c.ub, {}, {}, {{c.sense, {{0, 2}, {~1, 3}, {2, 5}}}}, {}};
    make(s);
    double lo, hi;
    int f, l;
    std::vector<double> lb(ctx->lb, ctx->lb + 4), ub(ctx->ub, ctx->ub + 4);
    // Column 3 is the GUB variable. Its own bounds are opened wide, so the result comes from the
    // literals alone.
    lb[3] = -1e30, ub[3] = 1e30;
    tvk::probegubbounds(ctx, 0, lb.data(), ub.data(), ctx->gubends, &lo, &hi, &f, &l, &counter);
    EXPECT_EQ(ctx->gubends[0], c.first);
    EXPECT_EQ(ctx->gubends[1], c.last);
    // An exactly-one row whose literals are all false has no feasible choice, so there are no
    // bounds to compare.
    if (c.first != -1) {
      EXPECT_DOUBLE_EQ(lo, c.lo);
      EXPECT_DOUBLE_EQ(hi, c.hi);
    }
  }
}

TEST_F(Probe, ObjectiveBoundWithoutCostsIsNotUsable) {
  make({{'B', 'B'}, {0, 0}, {1, 1}, {}, {}, {}, {}});
  pm.objconst = 2.5;
  pm.cutoff = 10;
  // Neither 0 nor 1, so that both outcomes have to be written by the call.
  int usable = 7;
  EXPECT_EQ(tvk::probeobjbound(&pm, 1, ctx->lb, ctx->ub, pm.obj, &usable), 2.5);
  EXPECT_EQ(usable, 0);
  obj = {1, -2};
  // Assigning the vector may have moved its storage, so the model's pointer is refreshed.
  pm.obj = obj.data();
  // The cheapest point has x0 = 0 and x1 = 1: 2.5 + 0 - 2 = 0.5.
  EXPECT_EQ(tvk::probeobjbound(&pm, 1, ctx->lb, ctx->ub, pm.obj, &usable), 0.5);
  EXPECT_EQ(usable, 1);
}

// ---- Propagation inside a probe ---------------------------------------------------------

TEST_F(Probe, CliqueConflictWithAColumnAtOneIsInfeasible) {
  // x0 and x1 conflict; x2 conflicts with ~x3 (x2 = 1 forces x3 = 1)
  make({{'B', 'B', 'B', 'B'}, {0, 1, 0, 0}, {1, 1, 1, 1}, {}, {}, {}, {{0, 1}, {2, ~3}}});
  State s;
  openstate(s);
  // x0 = 1 would need x1 = 0, but x1 already has lower bound 1.
  EXPECT_EQ(fix(s, 0, 1), 1);
  State t;
  // openstate allocates new queues, and the refuted propagation may have left entries in the old
  // ones.
  tvk::stackfree(env, &ctx->tightq);
  tvk::stackfree(env, &ctx->rowq);
  openstate(t);
  EXPECT_EQ(fix(t, 2, 1), 0);
  EXPECT_EQ(t.lb[3], 1);
}

TEST_F(Probe, CollectModeReportsAnOppositeLiteralWithoutChangingBounds) {
  // x0 + x1 <= 1 forces x1 = 0 when x0 = 1, while litq already says x1 = 1
  make({{'B', 'B'}, {0, 0}, {1, 1}, {}, {{{{0, 1}, {1, 1}}, '<', 1}}, {}, {}});
  State s;
  openstate(s, 1);
  // In this queue ~1 stands for x1 = 1 and 1 for x1 = 0, the reverse of the literals in a
  // HandModel. The lifting entries use the same code.
  tvk::stackpush(ctx->litq, ~1);
  s.lb[0] = 1;
  ASSERT_EQ(tvk::probefixprop(ctx, &s.st, -1, 1, 0, -1, 0, 1), 0);
  // The last argument selects collect mode: the derived x1 = 0 is compared with the queue, and the
  // clash is returned as 1 while the state's bounds stay as they were.
  EXPECT_EQ(tvk::probepropagate(ctx, &s.st, 1), 1);
  EXPECT_EQ(s.ub[1], 1);
  EXPECT_EQ(s.lb[1], 0);
}

TEST_F(Probe, RowPropagationBoundsTable) {
  struct Case {
    const char *what;
    HandModel s;
    // Each case fixes one binary and then looks at one other column, whose expected bounds are
    // compared exactly.
    int fixcol, fixval;  // the binary fixed first
    int col;             // the column whose bounds are checked
    double lb, ub;
  };
  const Case cases[] = {
      // x2 free below: x0 + x1 + x2 >= 2, i.e. -x0 - x1 - x2 <= -2; fixing x0 = 0 gives x2 >= 2 - 1 = 1
      {"single infinite contribution gives a finite bound",
       {{'B', 'B', 'C'}, {0, 0, -1e30}, {1, 1, 10}, {}, {{{{0, -1}, {1, -1}, {2, -1}}, '<', -2}}, {}, {}},
       0, 0, 2, 1, 10},
      // 1e9 x0 + x1 <= 2e9: x0 = 1 would give x1 <= 1e9 on a column unbounded above
      {"a bound of 1e8 or more on an infinite one is not applied",
       {{'B', 'C'}, {0, 0}, {1, 1e30}, {}, {{{{0, 1e9}, {1, 1}}, '<', 2e9}}, {}, {}},
       0, 1, 1, 0, 1e30},
      // 4 x0 + x1 <= 5 - 5e-5 with x1 in [1, 3]: x0 = 1 leaves no room above lb(x1)
      {"an upper bound just below the lower bound snaps to it",
       {{'B', 'C'}, {0, 1}, {1, 3}, {}, {{{{0, 4}, {1, 1}}, '<', 5 - 5e-5}}, {}, {}},
       0, 1, 1, 1, 1},
      // 2 x0 + x1 <= 4, x1 integer in [0, 5]: x0 = 1 gives x1 <= 2
      {"an integer bound rounds down",
       {{'B', 'I'}, {0, 0}, {1, 5}, {}, {{{{0, 2}, {1, 1}}, '<', 4}}, {}, {}},
       0, 1, 1, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tvk::freeprobecontext(env, &ctx);
    make(c.s);
    State s;
    openstate(s);
    // Has to be 0 in the snapping case too: there x1 <= 5 - 5e-5 - 4 = 0.99995, slightly less than
    // the lower bound 1, which counts as x1 = 1 and not as infeasible.
    EXPECT_EQ(fix(s, c.fixcol, c.fixval), 0);
    EXPECT_EQ(s.lb[c.col], c.lb);
    EXPECT_EQ(s.ub[c.col], c.ub);
  }
}

// An SOS2 allows at most two nonzero members, and they must be neighbours. Members 2 and 4 are too
// far apart; member 2 alone can pair with 1 or 3, so 0, 4 and 5 become zero.
TEST_F(Probe, SosWindowTable) {
  // one SOS2 over columns 0..5 in member order; members are continuous in [0, 1]
  struct Case {
    const char *what;
    std::vector<int> nonzero;
    int infeasible;
    std::vector<int> free;  // members left free
  };
  const Case cases[] = {
      {"members 2 and 4 nonzero", {2, 4}, 1, {}},
      {"member 2 alone", {2}, 0, {1, 2, 3}},
      {"adjacent members 2 and 3", {2, 3}, 0, {2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tvk::freeprobecontext(env, &ctx);
    // Has to be set before make, which counts the memberships and builds the per-column lists from
    // these arrays.
    sostype = {2};
    sosbeg = {0};
    sosend = {6};
    sosind = {0, 1, 2, 3, 4, 5};
    make({std::vector<char>(6, 'C'), std::vector<double>(6, 0), std::vector<double>(6, 1), {}, {}, {}, {}});
    State s;
    openstate(s);
    int rc = 0;
    for (int j : c.nonzero) {
      // A positive lower bound is what makes the member nonzero. The first infeasible result is
      // kept and stops further propagation.
      s.lb[j] = 0.5;
      rc = rc ? rc : tvk::probefixprop(ctx, &s.st, -2, 1, j, -1, 0, 0.5);
    }
    rc = rc ? rc : tvk::probepropagate(ctx, &s.st, 0);
    EXPECT_EQ(rc, c.infeasible);
    // After a refuted propagation the bounds have no defined end state to compare.
    if (rc) continue;
    for (int j = 0; j < 6; j++) {
      bool free = std::count(c.free.begin(), c.free.end(), j) > 0;
      EXPECT_EQ(s.ub[j], free ? 1 : 0) << "member " << j;
    }
  }
}

TEST_F(Probe, GubRowForcesTheOtherLiteralsFalse) {
  // exactly one of x0, x1, x2: fixing the end literal x0 = 1 makes x1 and x2
  // false; with both end literals at 0 the middle one must be true
  make({{'B', 'B', 'B'}, {0, 0, 0}, {1, 1, 1}, {}, {}, {{'=', {{0, 1}, {1, 1}, {2, 1}}}}, {}});
  State s;
  openstate(s);
  EXPECT_EQ(fix(s, 0, 1), 0);
  EXPECT_EQ(s.ub[1], 0);
  EXPECT_EQ(s.ub[2], 0);
  State t;
  tvk::stackfree(env, &ctx->tightq);
  tvk::stackfree(env, &ctx->rowq);
  openstate(t);
  // Recorded without propagating, so that x0 = 0 and x2 = 0 are both in place when fix runs the
  // propagation, and x1 is the one literal left.
  t.ub[0] = 0;
  ASSERT_EQ(tvk::probefixprop(ctx, &t.st, -2, 1, 0, 1, 1, 0), 0);
  EXPECT_EQ(fix(t, 2, 0), 0);
  EXPECT_EQ(t.lb[1], 1);
}

// ---- The probing core ------------------------------------------------------------------

struct Core : Probe {
  // Entries below ncolsall are binary columns, ncolsall + i stands for row i. The core may reorder
  // the list, and verify reads it in the order the core left.
  std::vector<int> cands;

  // Every binary a candidate, then the rows that qualify as row candidates.
  void candidates(bool rows) {
    cands.clear();
    for (int j = 0; j < ctx->ncols; j++)
      if (ctx->vtype[j] == 'B') cands.push_back(j);
    if (!rows) return;
    for (int i = 0; i < ctx->nrows; i++) {
      int b = ctx->rowbeg[i], e = ctx->rowbeg[i + 1];
      bool ok = ctx->rowsense[i] == '<' && e - b >= 2 && ctx->minact[i] > -PROBE_INFUNIT;
      // A row qualifies if one unit step of any column away from the minimising point already
      // reaches the right-hand side. Then every other feasible point is tight, and refuting the
      // minimising point makes the row an equality. x0 + x1 + x2 <= 1 has minimum -1 and passes
      // with 1 - 1 = 0; x0 + x1 <= 2 fails with 1 - 2 = -1.
      for (int p = b; p < e && ok; p++)
        ok = ctx->vtype[ctx->rowcol[p]] != 'C' && std::fabs(ctx->rowval[p]) + ctx->minact[i] >= -1e-10;
      if (ok) cands.push_back(ctx->ncolsall + i);
    }
  }
  // Switches implication and lifting storage on or off for this run; keeporder = 1 asks the core
  // not to sort the candidates by structure. Results are left in the context.
  int run(int implon, int lifton, int keeporder = 0) {
    ctx->implon = implon;
    ctx->lifton = lifton;
    ctx->keeporder = keeporder;
    return tvk::gubprobecore(&pm, ctx, cands.data(), static_cast<int>(cands.size()), &counter);
  }

  // The feasible points of the model (all columns integral with finite
  // bounds), with objective at most the cutoff when one is set.
  std::vector<std::vector<int>> points() {
    int n = static_cast<int>(model.vt.size());
    std::vector<std::vector<int>> out;
    std::vector<int> x(n);
    // Counts through the box like an odometer: the loop below resets each column at its upper
    // bound and carries to the next, and the walk ends when the carry leaves the last column. A
    // generated model has 2^8 * 4 = 1024 points. A continuous column is walked at integer values,
    // which gives a subset of its feasible points, still valid for verify.
    for (int j = 0; j < n; j++) x[j] = static_cast<int>(model.lb[j]);
    for (;;) {
      if (feasible(x)) out.push_back(x);
      int j = 0;
      while (j < n && x[j] == static_cast<int>(model.ub[j])) x[j] = static_cast<int>(model.lb[j]), j++;
      if (j == n) break;
      x[j]++;
    }
    return out;
  }
  static bool littrue(const std::vector<int> &x, int lit) { return lit >= 0 ? x[lit] == 1 : x[~lit] == 0; }
  // Column j at x; a GUB variable is the sum of its row's coefficients
  // times its literal columns.
  double value(const std::vector<int> &x, int j) {
    int n = static_cast<int>(model.vt.size());
    if (j < n) return x[j];
    double y = 0;
    for (auto [lit, c] : model.gubs[j - n].lits) y += c * x[lit >= 0 ? lit : ~lit];
    return y;
  }
  double activity(const Entries &e, const std::vector<int> &x) {
    double v = 0;
    for (auto [j, a] : e) v += a * value(x, j);
    return v;
  }
  // Checks the model as given, not the context, so it can be called before or after a run with the
  // same answer.
  bool feasible(const std::vector<int> &x) {
    for (const Row &r : model.rows) {
      double v = activity(r.e, x);
      if (r.sense == '<' ? v > r.rhs + 1e-9 : std::fabs(v - r.rhs) > 1e-9) return false;
    }
    for (const Gub &g : model.gubs) {
      int k = 0;
      for (auto [lit, c] : g.lits) k += littrue(x, lit);
      // Both senses forbid two true literals; only '=' also forbids none.
      if (k > 1 || (g.sense == '=' && k == 0)) return false;
    }
    if (pm.cutoff < 1e99 && activity(objentries(), x) > pm.cutoff + 1e-9) return false;
    return true;
  }
  // Uses the fixture's costs instead of model.obj, because a test may change them after make.
  Entries objentries() {
    Entries e;
    for (int j = 0; j < pm.ncols; j++) e.push_back({j, obj[j]});
    return e;
  }

  // Every result of the core holds at every feasible point; returns the
  // number of facts checked.
  int verify(const std::vector<std::vector<int>> &pts) {
    int n = pm.ncols, facts = 0;
    bool empty = false;
    // The core reports infeasibility by crossed bounds. The other results then mean nothing, so
    // the enumeration only has to confirm that there is no feasible point, which counts as one
    // fact.
    for (int j = 0; j < n; j++) empty = empty || ctx->lb[j] > ctx->ub[j];
    if (empty) {
      EXPECT_TRUE(pts.empty()) << "an empty interval on a feasible model";
      return 1;
    }
    for (int j = 0; j < n; j++) facts += (ctx->lb[j] > model.lb[j]) + (ctx->ub[j] < model.ub[j]);
    for (const auto &x : pts) {
      for (int j = 0; j < n; j++) {
        EXPECT_GE(x[j], ctx->lb[j] - 1e-9) << "column " << j;
        EXPECT_LE(x[j], ctx->ub[j] + 1e-9) << "column " << j;
        // A negative target means the column is not aggregated. Otherwise x_j = scale * x_target +
        // shift has to hold at the point.
        if (ctx->aggto[j] >= 0) {
          EXPECT_NEAR(x[j], ctx->aggscale[j] * x[ctx->aggto[j]] + ctx->aggshift[j], 1e-9) << "aggregated " << j;
        }
      }
      for (int j = n; j < ctx->ncolsall; j++) {
        EXPECT_GE(value(x, j), ctx->lb[j] - 1e-9) << "GUB variable " << j;
        EXPECT_LE(value(x, j), ctx->ub[j] + 1e-9) << "GUB variable " << j;
      }
      // Covers rows that were equalities from the start as well as those the core turned into one;
      // the coefficients come from the untouched model.
      for (int i = 0; i < ctx->nrows; i++)
        if (ctx->rowsense[i] == '=') {
          EXPECT_NEAR(activity(model.rows[i].e, x), model.rows[i].rhs, 1e-9) << "row " << i;
        }
      for (int k = 0; k < ctx->nimplgroups; k++) {
        // Group k belongs to the k-th candidate in its final order. Range 2k lists the literals
        // that cannot be true with x_t = 0, range 2k + 1 those for x_t = 1.
        int t = cands[k];
        for (int h = 0; h < 2; h++)
          for (int q = ctx->implbeg[2 * k + h]; q < ctx->implbeg[2 * k + h + 1]; q++)
            EXPECT_FALSE(x[t] == h && littrue(x, ctx->impllit[q]))
                << "conflict of " << t << " with literal " << ctx->impllit[q];
      }
      // The lists are absent when the run had lifting switched off.
      if (ctx->lifthead)
        for (int i = 0; i < ctx->nrows; i++)
          for (int e = ctx->lifthead[i]; e >= 0; e = ctx->liftnext[e]) {
            // Code t means the branch x_t = 0 and ~t the branch x_t = 1. In that branch the row
            // keeps a slack of at least liftval: x0 <= 5 with x0 = 0 has slack 5.
            int code = ctx->liftlit[e], t = code >= 0 ? code : ~code;
            if (x[t] == (code >= 0 ? 0 : 1)) {
              EXPECT_GE(model.rows[i].rhs - activity(model.rows[i].e, x), ctx->liftval[e] - 1e-9) << "row " << i;
            }
          }
    }
    facts += ctx->nagg + ctx->nroweq + ctx->nimpl + ctx->nlift;
    return facts;
  }
};

// Small random models of a few shapes over eight binaries and one general
// integer column (index 8, range [0, 3]).
HandModel generate(int kind, unsigned seed) {
  // Fixed seeds let a failing combination be run again from its trace message.
  std::srand(seed);
  auto rnd = [](int lo, int hi) { return lo + std::rand() % (hi - lo + 1); };
  const int n = 9;
  HandModel s;
  s.vt.assign(n, 'B');
  s.vt[8] = 'I';
  s.lb.assign(n, 0);
  s.ub.assign(n, 1);
  s.ub[8] = 3;
  auto subset = [&](int k) {
    std::vector<int> c;
    // Draws distinct binaries by rejecting repeats. k must not exceed 8, or the loop would not
    // end.
    while (static_cast<int>(c.size()) < k) {
      int j = rnd(0, 7);
      if (std::find(c.begin(), c.end(), j) == c.end()) c.push_back(j);
    }
    return c;
  };
  // The right-hand side is half the sum of the positive weights, rounded down: weights 3, 5, -2, 4
  // give 6. It is never negative, so the row admits the all-zero point. With negative set, about
  // one weight in four is negative.
  auto knapsack = [&](int k, bool negative) {
    Row r{{}, '<', 0};
    double sum = 0;
    for (int j : subset(k)) {
      double w = rnd(1, 9) * (negative && rnd(0, 3) == 0 ? -1 : 1);
      r.e.push_back({j, w});
      sum += std::max(w, 0.0);
    }
    r.rhs = std::floor(sum / 2);
    s.rows.push_back(r);
  };
  // At least one of k binaries, written as -sum <= -1.
  auto cover = [&](int k) {
    Row r{{}, '<', -1};
    for (int j : subset(k)) r.e.push_back({j, -1});
    s.rows.push_back(r);
  };
  switch (kind) {
    case 0:  // knapsacks
      knapsack(6, false), knapsack(5, true), knapsack(4, false);
      break;
    case 1:  // set cover with a packing row
      cover(3), cover(3), cover(2);
      {
        Row r{{}, '<', 1};
        for (int j : subset(3)) r.e.push_back({j, 1});
        s.rows.push_back(r);
      }
      break;
    case 2:  // an assignment equality and a knapsack
      {
        Row r{{}, '=', 1};
        for (int j : subset(4)) r.e.push_back({j, 1});
        s.rows.push_back(r);
      }
      knapsack(5, true), cover(3);
      break;
    case 3:  // a general integer linked to binaries: y <= 3 x_t, y + sum >= 2
      {
        // The picks are independent, so t may also occur in the other rows. t = 0 forces y = 0,
        // and the second row then needs both of its binaries at 1.
        int t = rnd(0, 7);
        s.rows.push_back({{{8, 1}, {t, -3}}, '<', 0});
        Row r{{{8, -1}}, '<', -2};
        for (int j : subset(2)) r.e.push_back({j, -1});
        s.rows.push_back(r);
        Row q{{{8, 1}}, '<', 3};
        for (int j : subset(3)) q.e.push_back({j, 1});
        s.rows.push_back(q);
      }
      knapsack(4, false);
      break;
    case 4:  // GUB rows with complemented literals and knapsacks
      {
        // The two GUB rows share c[0] and c[1] in opposite forms, so a literal made true in one is
        // false in the other and the consequences run between them.
        std::vector<int> c = subset(4);
        s.gubs.push_back({'<', {{c[0], 2}, {~c[1], 1}, {c[2], 3}}});
        s.gubs.push_back({'=', {{c[3], 1}, {c[1], 1}, {~c[0], 1}}});
      }
      knapsack(5, true), cover(3);
      break;
    case 5:  // knapsacks whose clique of three binaries stands as its GUB variable
      {
        std::vector<int> c = subset(6);
        // Column 9 in the rows below is the variable of this GUB, as the model has nine columns.
        // The double() casts are needed because an int that is not a constant may not be narrowed
        // inside braces.
        double w = rnd(2, 5);
        s.gubs.push_back({'<', {{c[0], 1}, {c[1], 1}, {~c[2], 1}}});
        s.rows.push_back({{{9, w}, {c[2], w}, {c[3], double(rnd(1, 4))}, {c[4], double(rnd(1, 4))}}, '<',
                          w + rnd(1, 4)});
        s.rows.push_back({{{9, -1}, {c[5], -1}}, '<', double(rnd(0, 1) - 1)});
      }
      knapsack(4, true);
      break;
  }
  return s;
}

// Literal pairs that no feasible point has both true: a valid clique table.
std::vector<std::pair<int, int>> validconflicts(Core &c, unsigned seed) {
  // Reads the fixture's model and cutoff, so make must have run on the model without conflicts
  // first.
  std::vector<std::vector<int>> pts = c.points();
  std::vector<std::pair<int, int>> out;
  std::srand(seed);
  // -8 is ~7, so the range covers both literals of the eight binaries, each pair once.
  for (int a = -8; a < 8; a++)
    for (int b = a + 1; b < 8; b++) {
      int ca = a >= 0 ? a : ~a, cb = b >= 0 ? b : ~b;
      if (ca == cb) continue;
      bool ok = true;
      for (const auto &x : pts) ok = ok && !(Core::littrue(x, a) && Core::littrue(x, b));
      // About half of the valid pairs are kept, which leaves the core conflicts to find by itself.
      // On an infeasible model every pair is valid.
      if (ok && std::rand() % 2) out.push_back({a, b});
    }
  return out;
}

// Runs 6 shapes with 12 seeds in 3 modes: plain, with a clique table, and with a cutoff. The
// expected answers come from enumeration, not from stored results.
TEST_F(Core, EveryDerivedFactHoldsAtEveryFeasiblePoint) {
  int total = 0;
  for (int kind = 0; kind < 6; kind++)
    for (unsigned seed = 1; seed <= 12; seed++)
      for (int mode = 0; mode < 3; mode++) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " seed " << seed << " mode " << mode);
        HandModel s = generate(kind, seed);
        tvk::freeprobecontext(env, &ctx);
        // The working model survives from one round to the next, so conflicts of an earlier model
        // have to be removed before a new one is built.
        tvk::freeprepcliquetable(env, &pm.cliquetable);
        pm.cutoff = 1e100;
        make(s);
        if (mode == 1) {
          // the clique table holds some valid conflicts
          std::vector<std::pair<int, int>> conf = validconflicts(*this, seed);
          tvk::freeprobecontext(env, &ctx);
          s.conflicts = conf;
          make(s);
        }
        if (mode == 2) {
          // a cutoff at the optimum of a random objective
          std::srand(seed * 7 + kind);
          // The vector keeps its size, so the pointer in pm stays valid.
          for (int j = 0; j < pm.ncols; j++) obj[j] = std::rand() % 7 - 3;
          std::vector<std::vector<int>> pts = points();
          double best = 1e100;
          for (const auto &x : pts) best = std::min(best, activity(objentries(), x));
          // Leaves just the optimal points feasible, the tightest cutoff the model allows. An
          // infeasible model keeps best at 1e100 and gets no cutoff.
          if (best < 1e99) pm.cutoff = best;
        }
        candidates(true);
        // Enumerated again after the mode's setup, so that the cutoff counts in the feasible set.
        std::vector<std::vector<int>> pts = points();
        ASSERT_EQ(run(1, 1), 0);
        total += verify(pts);
      }
  // Guards against a core that derives nothing, which would pass each check above.
  EXPECT_GT(total, 0);
}


TEST_F(Core, BranchOutcomesTable) {
  struct Case {
    const char *what;
    HandModel s;
    std::vector<int> cands;
    // A plain function pointer, so the lambdas cannot capture anything and judge the context
    // alone.
    void (*check)(const tvk::ProbeContext *);
  };
  const Case cases[] = {
      // x0 = 0 forces x1 = x2 = 1 against x1 + x2 <= 1; x0 + x3 <= 1
      {"an infeasible branch x = 0 fixes to 1 with its consequences",
       {{'B', 'B', 'B', 'B'}, {0, 0, 0, 0}, {1, 1, 1, 1}, {},
        {{{{0, -1}, {1, -1}}, '<', -1}, {{{0, -1}, {2, -1}}, '<', -1}, {{{1, 1}, {2, 1}}, '<', 1},
         {{{0, 1}, {3, 1}}, '<', 1}}, {}, {}},
       {0},
       [](const tvk::ProbeContext *c) {
         EXPECT_EQ(c->lb[0], 1);
         EXPECT_EQ(c->ub[3], 0);
         // x0 = 1 and, through x0 + x3 <= 1, x3 = 0.
         EXPECT_EQ(c->nbinfix, 2);
       }},
      // x0 = 0 forces x1 = 1 against x1 + x2 <= 0; x0 + x3 <= 0
      {"both branches infeasible leave an empty interval and stop",
       {{'B', 'B', 'B', 'B'}, {0, 0, 0, 0}, {1, 1, 1, 1}, {},
        {{{{0, -1}, {1, -1}}, '<', -1}, {{{1, 1}, {2, 1}}, '<', 0}, {{{0, 1}, {3, 1}}, '<', 0}}, {}, {}},
       {0, 2},
       [](const tvk::ProbeContext *c) {
         // Refuting x0 = 0 raises the lower bound to 1 and refuting x0 = 1 lowers the upper bound
         // to 0. The crossed bounds are the message; the return code is still 0.
         EXPECT_EQ(c->lb[0], 1);
         EXPECT_EQ(c->ub[0], 0);
         EXPECT_EQ(c->ub[2], 1);  // x2 = 1 is infeasible too, but was not probed
       }},
      // y >= 2 - 2 x0 and y >= 3 x0 on a continuous y in [0, 10]
      {"two feasible branches keep the weaker of their bounds",
       {{'B', 'C'}, {0, 0}, {1, 10}, {}, {{{{0, -2}, {1, -1}}, '<', -2}, {{{0, 3}, {1, -1}}, '<', 0}}, {}, {}},
       {0},
       [](const tvk::ProbeContext *c) {
         // The branches give y >= 2 and y >= 3. Only the smaller one holds in both, so one bound
         // changes.
         EXPECT_EQ(c->lb[1], 2);
         EXPECT_EQ(c->ub[1], 10);
         EXPECT_EQ(c->nbdchg, 1);
       }},
      // y = 3 x0 through y <= 3 x0 and y >= 3 x0, y integer in [0, 3]
      {"a column at opposite bounds in the two branches is aggregated",
       {{'B', 'I'}, {0, 0}, {1, 3}, {}, {{{{1, 1}, {0, -3}}, '<', 0}, {{{1, -1}, {0, 3}}, '<', 0}}, {}, {}},
       {0},
       [](const tvk::ProbeContext *c) {
         EXPECT_EQ(c->nagg, 1);
         EXPECT_EQ(c->aggto[1], 0);
         // y is 0 in the branch x0 = 0 and 3 in the branch x0 = 1, so the scale is 3 - 0 and the
         // shift 0.
         EXPECT_EQ(c->aggscale[1], 3);
         EXPECT_EQ(c->aggshift[1], 0);
       }},
      // x0 + x1 + x2 <= 1 with x0 + x1 + x2 >= 1: the packing row is an equality
      {"a row whose minimising point is infeasible becomes an equality",
       {{'B', 'B', 'B'}, {0, 0, 0}, {1, 1, 1}, {},
        {{{{0, 1}, {1, 1}, {2, 1}}, '<', 1}, {{{0, -1}, {1, -1}, {2, -1}}, '<', -1}}, {}, {}},
       {3 + 0},
       [](const tvk::ProbeContext *c) {
         // All zeros is the minimising point of row 0 and violates row 1, so the sum has to reach
         // 1. Row 1 was not a candidate and keeps its sense.
         EXPECT_EQ(c->rowsense[0], '=');
         EXPECT_EQ(c->nroweq, 1);
         EXPECT_EQ(c->rowsense[1], '<');
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tvk::freeprobecontext(env, &ctx);
    make(c.s);
    cands = c.cands;
    ASSERT_EQ(run(0, 0, 1), 0);
    c.check(ctx);
    std::vector<std::vector<int>> pts = points();
    verify(pts);
  }
}

TEST_F(Core, CandidateOrder) {
  // x3 and x4 sit in an equality row (the highest structural score), x0..x2
  // in a packing row
  HandModel s{std::vector<char>(5, 'B'), std::vector<double>(5, 0), std::vector<double>(5, 1), {},
         {{{{0, 1}, {1, 1}, {2, 1}}, '<', 1}, {{{3, 1}, {4, 1}}, '=', 1}}, {}, {}};
  make(s);
  cands = {0, 1, 2, 3, 4};
  ASSERT_EQ(run(0, 0, 1), 0);
  EXPECT_EQ(cands, (std::vector<int>{0, 1, 2, 3, 4}));
  tvk::freeprobecontext(env, &ctx);
  make(s);
  cands = {0, 1, 2, 3, 4};
  ASSERT_EQ(run(0, 0, 0), 0);
  // The two columns are alike, so either order of them is accepted.
  EXPECT_TRUE((cands[0] == 3 || cands[0] == 4) && (cands[1] == 3 || cands[1] == 4));
  // a probing priority decides over the structure
  tvk::freeprobecontext(env, &ctx);
  make(s);
  std::vector<double> prio = {0, 5, 1, 2, 3};
  // Set after make, which creates the context. The priorities 0, 5, 1, 2, 3 sort falling to
  // columns 1, 4, 3, 2, 0, even with keeporder on.
  ctx->probeprio = prio.data();
  cands = {0, 1, 2, 3, 4};
  ASSERT_EQ(run(0, 0, 1), 0);
  EXPECT_EQ(cands, (std::vector<int>{1, 4, 3, 2, 0}));
}

TEST_F(Core, SpentBudgetEndsTheProbing) {
  // without budget the first candidate is fixed both ways but not
  // propagated, and the second is not probed
  make({{'B', 'B'}, {0, 0}, {1, 1}, {}, {{{{0, 1}, {1, 1}}, '<', 1}}, {}, {}});
  cands = {0, 1};
  ctx->worklimit = 0;
  ASSERT_EQ(run(0, 0, 1), 0);
  EXPECT_EQ(ctx->stopped, 1);
  // Propagating x0 = 1 would also fix x1 = 0 through the row; a count of 1 shows that just the
  // candidate itself was changed.
  EXPECT_EQ(ctx->nchg0[0], 1);
  EXPECT_EQ(ctx->nchg1[0], 1);
  EXPECT_EQ(ctx->nchg0[1] + ctx->nchg1[1], 0);
}

// The task takes its context, candidates and work counter by pointer, so they have to live until
// it is done. It reports through done and result, apart from its own return value.
TEST_F(Core, ParallelTaskCopyProbesItsOwnBounds) {
  make({{'B', 'C'}, {0, 0}, {1, 10}, {}, {{{{0, -2}, {1, -1}}, '<', -2}, {{{0, 3}, {1, -1}}, '<', 0}}, {}, {}});
  tvk::ProbeContext *copy = nullptr;
  ASSERT_EQ(tvk::copyprobecontext(env, ctx, 1, 3, &copy), 0);
  tvk::ProbeTask task{};
  task.pm = &pm;
  task.context = copy;
  int slice[] = {0};
  task.cands = slice;
  task.ncands = 1;
  task.work = &task.counter;
  EXPECT_EQ(tvk::gubprobetask(&task), 1);
  EXPECT_EQ(task.done.load(), 1);
  EXPECT_EQ(task.result, 0);
  // The weaker of y >= 2 and y >= 3, found in the copy's bounds.
  EXPECT_EQ(copy->lb[1], 2);
  EXPECT_EQ(ctx->lb[1], 0);  // the main context is untouched
  EXPECT_GT(task.counter.work, 0);
  // TearDown frees ctx alone, so the copy is released here while the environment still exists.
  tvk::freeprobecontext(env, &copy);
}


TEST_F(Core, LiftingEntriesStopAtAMillion) {
  // 1,000,001 rows x0 <= 5: the branch x0 = 0 leaves each a slack of 5
  const int m = 1000001;
  // One row more than the limit. The branch x0 = 1 leaves slack 5 - 1 = 4, which each row has at
  // any point anyway, so one entry per row is what can be stored.
  HandModel s{{'B'}, {0}, {1}, {}, std::vector<Row>(m, Row{{{0, 1}}, '<', 5}), {}, {}};
  make(s);
  cands = {0};
  ASSERT_EQ(run(0, 1, 1), 0);
  EXPECT_EQ(ctx->nlift, 1000000);
  int listed = 0;
  // Walks the lists themselves, to show that the counter and the linked entries agree at the
  // limit.
  for (int i = 0; i < m; i++)
    for (int e = ctx->lifthead[i]; e >= 0; e = ctx->liftnext[e]) {
      listed++;
      EXPECT_EQ(ctx->liftlit[e], 0);
      EXPECT_EQ(ctx->liftval[e], 5);
    }
  EXPECT_EQ(listed, 1000000);
}

TEST_F(Probe, QuadraticConstraintTightensWhenItsMinimumRises) {
  // x1 + 2 x0 x2 <= 2 with x0 binary, x1 in [0, 3], x2 in [1, 3]: x0 = 1
  // leaves x1 = 0 and x2 = 1
  std::vector<int32_t> lbeg{0}, lend{1}, lind{1}, qbeg{0}, qend{1}, qrow{0}, qcol{2};
  std::vector<double> lval{1}, qval{2}, qrhs{2};
  char qsense[] = "<";
  // make handles linear, GUB and SOS data, so this test fills the model and the context by hand.
  pm.nqc = 1;
  pm.qclinbeg = lbeg.data(), pm.qclinend = lend.data(), pm.qclinind = lind.data(), pm.qclinval = lval.data();
  pm.qcqbeg = qbeg.data(), pm.qcqend = qend.data(), pm.qcqrow = qrow.data(), pm.qcqcol = qcol.data();
  pm.qcqval = qval.data(), pm.qcrhs = qrhs.data(), pm.qcsense = qsense;
  int n = 3;
  colcnt.assign(n, 1);
  obj.assign(n, 0);
  multlo.assign(n, 1);
  multhi.assign(n, 1);
  pm.ncols = n, pm.colcnt = colcnt.data(), pm.obj = obj.data(), pm.multlo = multlo.data();
  pm.multhi = multhi.data(), pm.cutoff = 1e100, pm.workscale = 1, pm.intfeastol = 1e-6;
  tvk::ProbeSizes sz{};
  sz.nqc = 1;
  // One term per column occurrence: the product counts for x0 and for x2, the linear term for x1.
  sz.nqcterms = 3;
  ASSERT_EQ(tvk::newprobecontext(env, nullptr, &pm, &sz, &ctx), 0);
  const char vt[] = {'B', 'C', 'C'};
  const double lb[] = {0, 0, 1}, ub[] = {1, 3, 3};
  for (int j = 0; j < n; j++) ctx->vtype[j] = vt[j], ctx->lb[j] = ctx->lb0[j] = lb[j], ctx->ub[j] = ctx->ub0[j] = ub[j];
  // There are no linear rows, so each column's list is empty.
  for (int j = 0; j <= n; j++) ctx->colbeg[j] = 0;
  // Occurrences by column: x0 with partner x2, x1 linear with partner -1, x2 with partner x0. The
  // product's coefficient 2 is stored at both of its columns.
  const int beg[] = {0, 1, 2, 3}, con[] = {0, 0, 0}, partner[] = {2, -1, 0};
  const double coef[] = {2, 1, 2};
  for (int j = 0; j <= n; j++) ctx->qcbeg[j] = beg[j];
  for (int p = 0; p < 3; p++) ctx->qccon[p] = con[p], ctx->qcpartner[p] = partner[p], ctx->qccoef[p] = coef[p];
  ctx->qcshared[0] = 1;
  // With no linear rows the constraint has activity index 0. Relative to the right-hand side 2,
  // the linear part ranges over [0, 3] and the product over [0, 2 * 1 * 3 = 6], the wider of the
  // two and so the largest range.
  ctx->minact[0] = 0 + 0 - 2;
  ctx->maxact[0] = 3 + 6 - 2;
  ctx->maxrange[0] = 6;
  ctx->worklimit = 1e9;
  State s;
  openstate(s);
  EXPECT_EQ(fix(s, 0, 1), 0);
  EXPECT_DOUBLE_EQ(s.mn[0], 0);  // the product's minimum rose from 0 to 2
  // With x0 = 1 the product is at least 2 * 1 * 1 = 2 and uses up the right-hand side, so x1 <= 0
  // and 2 x2 <= 2.
  EXPECT_NEAR(s.ub[1], 0, 1e-9);
  EXPECT_NEAR(s.ub[2], 1, 1e-9);
}

}  // namespace
