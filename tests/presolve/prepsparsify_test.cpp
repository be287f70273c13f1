// Sparsify on the linked working model: the combinations it makes and
// declines, the slacks it adds and takes out again, the crush of a point of
// the original model into the presolved one (slacks included), the LP
// presolve's answer after postsolve, and whole MIP solves against
// Presolve 0.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "lpcheck.h"
#include "mipdata.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/crush.h"
#include "presolve/prepstubs.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace {

struct Sparsify : PrepTest {
  tvk::PresolveModel *pm = nullptr;
  int run(TVKmodel *h, int setting) {
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "PreSparsify", setting), 0);
    pm = linkedwork(h, 1);
    return tvk::prepsparsify(pm, E(h), nullptr, 0, 0);
  }
  static int live(const tvk::PresolveModel *pm) {
    int z = 0;
    for (int i = 0; i < pm->nrows; i++) z += std::max(pm->rowcnt[i], 0);
    return z;
  }
};

// Two rows: row 0 has base[j] on columns 0..k-1 and, with own0, a column
// of its own; row 1 has f * base[j] on the first `shared` of them and a
// column of its own.
struct PairCase {
  const char *what;
  int k, shared;
  bool own0;
  double f;
  const char *sense;
  int row1;  // entries of row 1 afterwards
  bool combined;
};

TEST_F(Sparsify, CombinesOnlyWhenManyEntriesCancel) {
  const PairCase cases[] = {
      {"rows of 12 sharing 11 columns: 10 entries go", 11, 11, true, -2.0, "==", 2, true},
      {"a row of 10 entries cancelled whole", 10, 10, false, 3.0, "==", 1, true},
      {"a row of 10 entries, 9 of them cancel", 10, 9, false, 3.0, "==", 10, false},
      {"a multiplier of 10000 is never used", 11, 11, true, 10000.0, "==", 12, false},
      // Row 0 gets a slack (13 entries); row 1 keeps its own and the slack.
      {"an inequality pivot row through its slack", 12, 12, false, 0.5, "<=", 2, true},
  };
  for (const PairCase &c : cases) {
    int n = c.k + 2;
    std::vector<double> a(2 * static_cast<size_t>(n), 0.0);
    for (int j = 0; j < c.k; j++) {
      a[j] = 1 + j % 3;
      if (j < c.shared) a[n + j] = c.f * a[j];
    }
    if (c.own0) a[c.k] = 1;
    a[n + c.k + 1] = 1;
    TVKmodel *h = load(2, n, a, c.sense, {5, 7}, {}, {}, std::vector<double>(n, 4.0));
    ASSERT_EQ(run(h, 1), 0) << c.what;
    EXPECT_EQ(pm->rowcnt[1], c.row1) << c.what;
    EXPECT_EQ(static_cast<int>(linkedrow(pm, 1).size()), c.row1) << c.what;
    EXPECT_DOUBLE_EQ(pm->rhs[1], c.combined ? 7 - c.f * 5 : 7) << c.what;
  }
}

TEST_F(Sparsify, UnusedSlacksLeaveAndUsedOnesStay) {
  // Row 0 (an inequality of 12 entries) cancels 12 entries of row 1; row 2,
  // another long inequality, helps nobody.
  int n = 14;
  std::vector<double> a(3 * static_cast<size_t>(n), 0.0);
  for (int j = 0; j < 12; j++) {
    a[j] = 1 + j % 4;
    a[n + j] = -a[j];
    a[2 * n + j] = j % 2 ? 1 : 2 + j;
  }
  a[n + 12] = 1;
  a[2 * n + 13] = 1;
  TVKmodel *h = load(3, n, a, "<=<", {20, 3, 30}, {}, {}, std::vector<double>(n, 2.0));
  ASSERT_EQ(run(h, 1), 0);
  ASSERT_EQ(pm->ncols, n + 2);
  // Row 0's slack went into row 1 as well and stays.
  EXPECT_EQ(pm->colcnt[n], 2);
  EXPECT_EQ(pm->sense[0], '=');
  EXPECT_EQ(pm->maxinf[0], 1);
  // Row 2's slack left again: the row is an inequality once more.
  EXPECT_EQ(pm->colcnt[n + 1], -1);
  EXPECT_EQ(pm->sense[2], '<');
  EXPECT_EQ(pm->maxinf[2], 0);
  EXPECT_EQ(pm->ncolsdel, 1);
  EXPECT_EQ(pm->rowcnt[1], 2);
}

TEST_F(Sparsify, NothingInTheAutomaticSettingOnSmallModels) {
  TVKmodel *h = load(2, 13, std::vector<double>(26, 1.0), "==", {5, 5}, {}, {}, std::vector<double>(13, 1.0));
  int before = 0;
  ASSERT_EQ(run(h, -1), 0);
  before = live(pm);
  EXPECT_EQ(before, 26);
  EXPECT_EQ(pm->ncols, 13);
}

// Random models over a dense core whose rows are multiples of each other
// plus a few own entries, so that sparsify combines.
struct Mip {
  int m, n;
  std::vector<double> a, rhs, obj, ub, x0;
  std::string sense, vtype;
};

// kind 0: integer, 1: mixed, 2: continuous.
Mip randommip(std::mt19937 &g, int kind) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  Mip p;
  p.m = pick(3, 5);
  int core = pick(10, 12);
  p.n = core + p.m;
  std::vector<double> base(core);
  for (double &v : base) v = pick(1, 4) * (pick(0, 3) ? 1 : -1);
  for (int j = 0; j < p.n; j++) {
    p.ub.push_back(pick(1, 2));
    p.vtype.push_back(kind == 0 || (kind == 1 && j % 2) ? 'I' : 'C');
    p.obj.push_back(pick(-5, 5));
    p.x0.push_back(pick(0, static_cast<int>(p.ub.back())));
  }
  for (int i = 0; i < p.m; i++) {
    double f = pick(1, 3) * (pick(0, 1) ? 1 : -1) * (i == 0 ? 1 : 1);
    double act = 0;
    for (int j = 0; j < p.n; j++) {
      double v = j < core ? f * base[j] : j - core == i || pick(0, 3) == 0 ? pick(-3, 3) : 0;
      p.a.push_back(v);
      act += v * p.x0[j];
    }
    int s = pick(0, 2);
    p.sense.push_back(s == 0 ? '<' : s == 1 ? '>' : '=');
    p.rhs.push_back(s == 0 ? act + pick(0, 2) : s == 1 ? act - pick(0, 2) : act);
  }
  return p;
}

TEST_F(Sparsify, ACrushedFeasiblePointStaysFeasible) {
  std::mt19937 g(3172);
  int combined = 0, slacked = 0;
  for (int round = 0; round < 40; round++) {
    Mip p = randommip(g, 0);
    std::string at = "round " + std::to_string(round);
    TVKmodel *h = load(p.m, p.n, p.a, p.sense.c_str(), p.rhs, p.obj, {}, p.ub, p.vtype.c_str());
    int before = 0;
    ASSERT_EQ(run(h, 1), 0) << at;
    before = static_cast<int>(p.a.size());
    combined += live(pm) < before;
    tvk::Env *e = E(h);
    // Kept slacks are columns of the presolved model.
    std::vector<int32_t> slack;
    for (int j = p.n; j < pm->ncols; j++)
      if (pm->colcnt[j] >= 0) slack.push_back(j);
    slacked += !slack.empty();
    // The working model as it goes into the presolved one.
    int nr = pm->nrows, nc = pm->ncols;
    std::vector<Line> rows;
    for (int i = 0; i < nr; i++) rows.push_back(pm->rowcnt[i] < 0 ? Line{} : linkedrow(pm, i));
    std::vector<double> rhs(pm->rhs, pm->rhs + nr), lb(pm->lb, pm->lb + nc), ub(pm->ub, pm->ub + nc);
    std::vector<char> sense(pm->sense, pm->sense + nr);
    std::vector<int32_t> colcnt(pm->colcnt, pm->colcnt + nc), rowcnt(pm->rowcnt, pm->rowcnt + nr);
    ASSERT_EQ(tvk::buildpresolvedmodel(M(h), pm, nullptr), 0) << at;
    tvk::PresolveRec *rec = M(h)->presolverec;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(tvk::buildpresolvearrays(e, rec), 0);
    std::vector<double> y(static_cast<size_t>(rec->totalcols) + 1, -7.0);
    int incomplete = -1;
    ASSERT_EQ(tvk::crushsol(e, rec, nullptr, nullptr, p.x0.data(), y.data(), &incomplete, 0, nullptr), 0) << at;
    EXPECT_EQ(incomplete, 0) << at;
    // The crushed point meets every row and bound of the working model
    // that became the presolved one.
    auto value = [&](int j) { return y[static_cast<size_t>(rec->colmap[j])]; };
    for (int j = 0; j < nc; j++) {
      if (colcnt[j] < 0) continue;
      ASSERT_GE(rec->colmap[j], 0) << at << " column " << j;
      EXPECT_GE(value(j), lb[j] - 1e-9) << at << " column " << j;
      EXPECT_LE(value(j), ub[j] + 1e-9) << at << " column " << j;
    }
    for (int i = 0; i < nr; i++) {
      if (rowcnt[i] < 0) continue;
      double act = 0;
      for (const auto &[j, v] : rows[i]) act += v * value(j);
      EXPECT_LE(act, rhs[i] + 1e-9) << at << " row " << i;
      if (sense[i] == '=') {
        EXPECT_GE(act, rhs[i] - 1e-9) << at << " row " << i;
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(combined, 0);
  EXPECT_GT(slacked, 0);
}

// Whole solves with sparsify on (PreSparsify 1 for MIPs, 2 for LPs, which
// only the LP presolve then reduces) against Presolve 0.
TEST_F(Sparsify, OptimaMatchPresolveOff) {
  std::mt19937 g(9001);
  for (int round = 0; round < 45; round++) {
    int kind = round % 3;
    Mip p = randommip(g, kind);
    double ref = 0;
    int refstatus = -1;
    for (int setting : {0, 1}) {
      std::string at = "round " + std::to_string(round) + " setting " + std::to_string(setting);
      TVKmodel *h = load(p.m, p.n, p.a, p.sense.c_str(), p.rhs, p.obj, {}, p.ub, p.vtype.c_str());
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", 1), 0);
      if (setting == 0) ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
      else ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "PreSparsify", kind == 2 ? 2 : 1), 0);
      ASSERT_EQ(TVKoptimize(h), 0) << at;
      int status = -1;
      double best = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
      ASSERT_EQ(status, TVK_OPTIMAL) << at;  // x0 is feasible
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &best), 0);
      std::vector<double> x(static_cast<size_t>(p.n));
      ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, p.n, x.data()), 0);
      tvktest::ModelData d = tvktest::modeldata(h);
      EXPECT_LE(tvktest::violation(d, x), 1e-6) << at;
      if (setting == 0) {
        ref = best;
        refstatus = status;
        continue;
      }
      EXPECT_EQ(status, refstatus) << at;
      EXPECT_NEAR(best, ref, 1e-6) << at;
    }
  }
}

// A binary model the automatic setting takes on: five groups of rows, each
// row a multiple of its group's base row (50 of 60 columns) with up to two
// entries of its own off the base, so that rows and columns are long, column lengths
// vary, and the group's first row cancels most of the others.
Mip grouped(std::mt19937 &g) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  Mip p;
  p.n = 60;
  for (int j = 0; j < p.n; j++) {
    p.ub.push_back(1);
    p.vtype.push_back('B');
    p.obj.push_back(-pick(1, 9));
    p.x0.push_back(0);
  }
  for (int grp = 0; grp < 5; grp++) {
    std::vector<double> base(p.n, 0.0);
    for (int j = 0; j < p.n; j++)
      if (pick(0, 5)) base[j] = pick(1, 5);
    for (int r = 0; r < 10 + grp; r++) {
      double f = pick(1, 3);
      std::vector<double> row(p.n);
      for (int j = 0; j < p.n; j++) row[j] = f * base[j];
      for (int t = 0; t < 2; t++) {
        int j = pick(0, p.n - 1);
        if (base[j] == 0) row[j] += pick(1, 4);
      }
      double at = 0;
      for (double v : row) at += v;
      p.a.insert(p.a.end(), row.begin(), row.end());
      p.sense.push_back('<');
      p.rhs.push_back(std::floor(at * 0.3));
    }
  }
  p.m = static_cast<int>(p.sense.size());
  return p;
}

TEST_F(Sparsify, TheAutomaticSettingRunsWhenTheTrialGainsMuch) {
  std::mt19937 g(4242);
  Mip p = grouped(g);
  TVKmodel *h = load(p.m, p.n, p.a, p.sense.c_str(), p.rhs, p.obj, {}, p.ub, p.vtype.c_str());
  ASSERT_EQ(run(h, -1), 0);
  EXPECT_LT(live(pm), static_cast<int>(p.a.size()) / 4);
  // Defaults against Presolve 0: the same optimum, a feasible solution.
  double best[2] = {0, 0};
  for (int presolve : {0, -1}) {
    TVKmodel *q = load(p.m, p.n, p.a, p.sense.c_str(), p.rhs, p.obj, {}, p.ub, p.vtype.c_str());
    ASSERT_EQ(TVKsetintparam(TVKgetenv(q), "Threads", 1), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(q), "Presolve", presolve), 0);
    ASSERT_EQ(TVKoptimize(q), 0);
    int status = -1;
    ASSERT_EQ(TVKgetintattr(q, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL) << "presolve " << presolve;
    ASSERT_EQ(TVKgetdblattr(q, "ObjVal", &best[presolve == 0 ? 0 : 1]), 0);
    std::vector<double> x(static_cast<size_t>(p.n));
    ASSERT_EQ(TVKgetdblattrarray(q, "X", 0, p.n, x.data()), 0);
    EXPECT_LE(tvktest::violation(tvktest::modeldata(q), x), 1e-6);
  }
  EXPECT_NEAR(best[0], best[1], 1e-6);
}

// The LP presolve with PreSparsify 2: postsolve's answer meets the LP's
// optimality conditions and the optimum of the plain solve; every
// combination wrote its row-combination record.
TEST_F(Sparsify, LpAnswersAfterPostsolveAreOptimal) {
  std::mt19937 g(515);
  int combined = 0;
  for (int round = 0; round < 30; round++) {
    Mip p = randommip(g, 2);
    tvktest::DenseLp lp;
    lp.m = p.m;
    lp.n = p.n;
    lp.a = p.a;
    lp.sense = p.sense;
    lp.rhs = p.rhs;
    lp.obj = p.obj;
    lp.lb.assign(p.n, 0.0);
    lp.ub = p.ub;
    SCOPED_TRACE(testing::Message() << "round " << round);
    TVKmodel *h = tvktest::loadlp(env, lp);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "PreSparsify", 2), 0);
    int records = 0;
    int rc = tvktest::reducealone(h, [&](tvk::PresolveModel *w, tvk::Env *e) {
      int r = tvk::prepsparsify(w, e, nullptr, 0, 0);
      for (const tvk::ReductionRec *q = w->loghead; q; q = q->next) records += q->type == tvk::RED_ROWCOMBINE;
      return r;
    });
    ASSERT_EQ(rc, 0);
    combined += records > 0;
    tvktest::Postsolved post = tvktest::solvepresolved(h);
    tvktest::Plain plain = tvktest::solveplain(h);
    ASSERT_EQ(plain.status, 2);
    ASSERT_EQ(post.status, 2);
    tvktest::expectoptimal(lp, post);
    EXPECT_NEAR(tvktest::objective(lp, post), plain.obj, 1e-8 * std::max(1.0, std::fabs(plain.obj)));
    if (HasFailure()) return;
  }
  EXPECT_GT(combined, 0);
}

}  // namespace
