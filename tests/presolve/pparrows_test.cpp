// Parallel rows of the MIP presolve (linked working model): the merge of a
// parallel pair by the senses of the two rows and their singleton columns,
// the ranged rows of the presolved-model build, the hidden singleton
// columns given back after the call, the piecewise-linear merge of a class
// whose rows carry continuous singleton columns, and whole MIPs with
// parallel rows solved with and without presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "model/model.h"
#include "presolve/prepred.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/prepstruct.h"
#include "presolve/redlog.h"

namespace {

struct Case {
  const char *name;
  int n;                      // columns
  std::vector<double> a;      // dense rows
  std::string sense;
  std::vector<double> rhs;
  std::vector<double> lb, ub, obj;
  std::string vtype;
};

struct ParRows : PrepTest {
  TVKmodel *h = nullptr;
  tvk::PresolveModel *pm = nullptr;
  tvk::WorkCounter counter{};

  tvk::PresolveModel *make(const Case &c) {
    int m = static_cast<int>(c.sense.size());
    h = load(m, c.n, c.a, c.sense.c_str(), c.rhs, c.obj, c.lb, c.ub, c.vtype.empty() ? nullptr : c.vtype.c_str());
    pm = build(h, 1, &counter);
    if (pm) tvk::prepcomputeactivity(pm, E(h), 0, nullptr);
    return pm;
  }
  int run(int mode, int extended) { return tvk::prepparallel(pm, E(h), nullptr, mode, extended, 0); }
  int liverows() const {
    int k = 0;
    for (int r = 0; r < pm->nrows; r++) k += pm->rowcnt[r] >= 0;
    return k;
  }
  // No entry is left hidden and no row marked.
  void expectrestored() const {
    for (int r = 0; r < pm->nrows; r++) {
      EXPECT_TRUE(pm->sense[r] == '<' || pm->sense[r] == '=') << r;
      for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) EXPECT_GE(z->col, -1) << r;
    }
  }
};

// Two rows over x, y (integers in [0, 10]) and, where given, singleton
// columns s1 (row 0) and s2 (row 1).
struct PairCase {
  const char *name;
  std::vector<double> a;  // 2 x 4: x, y, s1, s2
  const char *sense;
  std::vector<double> rhs;
  double s1lo, s1hi, s2lo, s2hi;
  const char *vtype;
  int rc;         // of the call
  int live;       // rows left
  int nsplit;     // ranges counted
  double lb1, ub1, lb2, ub2;  // bounds of s1 and s2 afterwards (NaN: removed or not checked)
};

constexpr double NA = NAN;

TEST_F(ParRows, APairIsMergedByTheSensesAndSingletonsOfItsRows) {
  const PairCase cases[] = {
      {"equal inequalities", {1, 1, 0, 0, 2, 2, 0, 0}, "<<", {4, 8}, 0, 0, 0, 0, "IICC", 0, 1, 0, NA, NA, NA, NA},
      // x - y and x + y share pattern and normalised key, not direction.
      {"same keys, not parallel", {1, -1, 0, 0, 1, 1, 0, 0}, "<<", {1, 5}, 0, 0, 0, 0, "IICC", 0, 2, 0, NA, NA, NA, NA},
      {"opposite rows meet", {1, 1, 0, 0, -2, -2, 0, 0}, "<<", {4, -8}, 0, 0, 0, 0, "IICC", 0, 1, 0, NA, NA, NA, NA},
      {"opposite rows cross", {1, 1, 0, 0, -2, -2, 0, 0}, "<<", {4, -9}, 0, 0, 0, 0, "IICC", 3, 2, 0, NA, NA, NA, NA},
      {"a true range", {1, 1, 0, 0, 1, 1, 0, 0}, "<>", {4, 2}, 0, 0, 0, 0, "IICC", 0, 2, 1, NA, NA, NA, NA},
      {"equalities apart", {1, 1, 0, 0, 2, 2, 0, 0}, "==", {4, 9}, 0, 0, 0, 0, "IICC", 3, 2, 0, NA, NA, NA, NA},
      {"equality under an inequality", {1, 1, 0, 0, 2, 2, 0, 0}, "=<", {2, 8}, 0, 0, 0, 0, "IICC", 0, 1, 0, NA, NA, NA,
       NA},
      // x + y + s1 = 5 and x + y <= 3: s1 >= 2, the inequality goes.
      {"slack equation bounds its slack", {1, 1, 1, 0, 1, 1, 0, 0}, "=<", {5, 3}, 0, 10, 0, 0, "IICC", 0, 1, 0, 2, 10,
       NA, NA},
      // The same with x + y = 3: s1 is fixed at 2.
      {"slack equation fixes its slack", {1, 1, 1, 0, 1, 1, 0, 0}, "==", {5, 3}, 0, 10, 0, 0, "IICC", 0, 1, 0, 2, 2, NA,
       NA},
      {"fixed slack out of its bounds", {1, 1, 1, 0, 1, 1, 0, 0}, "==", {5, 3}, 0, 1, 0, 0, "IICC", 3, 2, 0, NA, NA, NA,
       NA},
      // x + y + 2 s1 = 8 and x + y <= 3: integer s1 >= 2.5 rounds to 3.
      {"integer slack rounds inward", {1, 1, 2, 0, 1, 1, 0, 0}, "=<", {8, 3}, 0, 10, 0, 0, "IIIC", 0, 1, 0, 3, 10, NA,
       NA},
      // x + y = 1 and x + y + s2 <= 5: s2 <= 4, the inequality goes.
      {"equation bounds the other slack", {1, 1, 0, 0, 1, 1, 0, 1}, "=<", {1, 5}, 0, 0, -10, 10, "IICC", 0, 1, 0, NA, NA,
       -10, 4},
      // With a factor 1e-7 between the rows nothing changes, s2's bounds
      // included.
      {"tiny factor leaves the pair", {1, 1, 0, 0, 1e7, 1e7, 0, 1}, "=<", {1, 5e6}, 0, 0, -1e7, 1e7, "IICC", 0, 2, 0, NA,
       NA, -1e7, 1e7},
      // Two equations with continuous slacks: s1 = 0.5 s2 - 1 and row 0 goes.
      {"two slack equations", {1, 1, 1, 0, 2, 2, 0, 1}, "==", {5, 12}, -10, 10, 0, 10, "IICC", 0, 1, 0, NA, NA, 0, 10},
      // The same inequality twice with equal slacks: one slack stands for both.
      {"twin slack inequalities", {1, 1, 1, 0, 1, 1, 0, 1}, "<<", {5, 5}, 0, 3, 0, 3, "IICC", 0, 1, 0, 0, 3, NA, NA},
      // Different sides: left alone.
      {"slack inequalities apart", {1, 1, 1, 0, 1, 1, 0, 1}, "<<", {5, 4}, 0, 3, 0, 3, "IICC", 0, 2, 0, 0, 3, 0, 3},
  };
  for (const PairCase &pc : cases) {
    SCOPED_TRACE(pc.name);
    Case c{pc.name, 4, pc.a, pc.sense, pc.rhs, {0, 0, pc.s1lo, pc.s2lo}, {10, 10, pc.s1hi, pc.s2hi}, {-1, -1, 1, 2},
           pc.vtype};
    // Columns without entries stay out of the model.
    ASSERT_NE(make(c), nullptr);
    ASSERT_EQ(run(0, 0), pc.rc);
    EXPECT_EQ(liverows(), pc.live);
    EXPECT_EQ(pm->nsplit, pc.nsplit);
    expectrestored();
    if (!std::isnan(pc.lb1)) {
      EXPECT_EQ(pm->lb[2], pc.lb1);
      EXPECT_EQ(pm->ub[2], pc.ub1);
    }
    if (!std::isnan(pc.lb2)) {
      EXPECT_EQ(pm->lb[3], pc.lb2);
      EXPECT_EQ(pm->ub[3], pc.ub2);
    }
    if (pc.rc == 3) {
      EXPECT_GE(pm->verdict[0], 0);
      EXPECT_GE(pm->verdict[2], 0);
    }
  }
}

TEST_F(ParRows, ALargeClassKeepsOneEquation) {
  // Seven multiples of x + 2y: three equations x + 2y = 4 and four
  // inequalities that allow it; the sweeps leave one equation.
  const double f[] = {1, -2, 0.5, 3, 2, -1, 4};
  const char *sense = "<=<=<=<";
  const double side[] = {5, 4, 6, 4, 4.5, 4, 7};
  Case c{"", 2, {}, "", {}, {0, 0}, {10, 10}, {-1, -1}, "II"};
  for (int k = 0; k < 7; k++) {
    c.a.push_back(f[k]);
    c.a.push_back(2 * f[k]);
    c.sense += sense[k];
    c.rhs.push_back(f[k] * side[k]);
  }
  // Negative multiples of a '<' row read as '>' rows.
  for (int k = 0; k < 7; k++)
    if (f[k] < 0 && sense[k] == '<') c.sense[k] = '>';
  ASSERT_NE(make(c), nullptr);
  ASSERT_EQ(run(0, 0), 0);
  ASSERT_EQ(liverows(), 1);
  for (int r = 0; r < 7; r++)
    if (pm->rowcnt[r] >= 0) {
      EXPECT_EQ(pm->sense[r], '=');
      Line row = linkedrow(pm, r);
      ASSERT_EQ(row.size(), 2u);
      EXPECT_DOUBLE_EQ(pm->rhs[r] / row[0].second, 4.0);
    }
}

TEST_F(ParRows, AnEliminatedSlackCarriesItsCostOver) {
  // x + y + s1 = 5, 2x + 2y + s2 = 12: s1 = 0.5 s2 - 1, so the cost 1 of s1
  // becomes 0.5 on s2 (2 + 0.5) and -1 in the constant.
  Case c{"", 4, {1, 1, 1, 0, 2, 2, 0, 1}, "==", {5, 12}, {0, 0, -10, 0}, {10, 10, 10, 10}, {-1, -1, 1, 2}, "IICC"};
  ASSERT_NE(make(c), nullptr);
  double constant = pm->objconst;
  ASSERT_EQ(run(0, 0), 0);
  EXPECT_LT(pm->rowcnt[0], 0);
  EXPECT_EQ(pm->colcnt[2], -3);
  EXPECT_DOUBLE_EQ(pm->obj[2], 0.0);
  EXPECT_DOUBLE_EQ(pm->obj[3], 2.5);
  EXPECT_DOUBLE_EQ(pm->objconst, constant - 1.0);
  // s2 within the image of s1's bounds: 2 (s1 + 1) in [-18, 22].
  EXPECT_EQ(pm->lb[3], 0.0);
  EXPECT_EQ(pm->ub[3], 10.0);
  EXPECT_EQ(pm->rowcnt[1], 3);
  ASSERT_NE(pm->loghead, nullptr);
  EXPECT_EQ(pm->loghead->type, tvk::RED_SUBST);
}

TEST_F(ParRows, RowsThatDifferOnlyInTheirSlacksGetThemBack) {
  // Three rows with one singleton slack each, left alone by the pair merge
  // (different sides): each carries its slack and its sense again.
  Case c{"", 5, {1, 2, 1, 0, 0, 2, 4, 0, 1, 0, 1, 2, 0, 0, 1}, "<=<", {4, 9, 5}, {0, 0, 0, 0, 0},
         {10, 10, 1, 1, 1}, {-1, -1, 1, -1, 1}, "IICCC"};
  ASSERT_NE(make(c), nullptr);
  ASSERT_EQ(run(0, 0), 0);
  expectrestored();
  for (int r = 0; r < 3; r++) {
    if (pm->rowcnt[r] < 0) continue;
    EXPECT_EQ(pm->rowcnt[r], 3) << r;
    EXPECT_EQ(linkedrow(pm, r).back().first, 2 + r) << r;
  }
  EXPECT_EQ(pm->sense[1], '=');
}

TEST_F(ParRows, OppositeRowsBecomeARangedRowOnlyWhenLongAndContinuous) {
  // x.1 <= 10 and x.1 >= 2 over k columns in [0, 1]: in a MIP build a
  // range needs 100 entries, all continuous; a class of three is left.
  struct Range {
    int k;
    char type;
    int rows;  // parallel copies
    int nsplit;
  } cases[] = {{40, 'C', 2, 0}, {100, 'C', 2, 1}, {100, 'I', 2, 0}, {100, 'C', 3, 0}};
  for (const Range &g : cases) {
    SCOPED_TRACE(testing::Message() << g.k << g.type << g.rows);
    Case c;
    c.n = g.k;
    std::string sense = g.rows == 3 ? "<><" : "<>";
    for (int r = 0; r < g.rows; r++)
      for (int j = 0; j < g.k; j++) c.a.push_back(r == 1 ? 2.0 : 1.0);
    c.sense = sense;
    c.rhs = g.rows == 3 ? std::vector<double>{10, 4, 12} : std::vector<double>{10, 4};
    c.lb.assign(g.k, 0.0);
    c.ub.assign(g.k, 1.0);
    c.obj.assign(g.k, -1.0);
    c.vtype.assign(g.k, g.type);
    ASSERT_NE(make(c), nullptr);
    ASSERT_EQ(run(2, 0), 0);
    EXPECT_EQ(pm->nsplit, g.nsplit);
    EXPECT_EQ(liverows(), g.rows - g.nsplit);
    if (g.nsplit) {
      EXPECT_EQ(pm->splitrow[0], 0);
      EXPECT_DOUBLE_EQ(pm->splitlow[0], 2.0);
      EXPECT_EQ(pm->sense[0], '=');
    }
  }
}

// The piecewise-linear merge: rows x + y + s1 <= 10 and x + y + s2 <= 8,
// s1, s2 in [0, 5] with costs c1, c2.
struct PwlCase {
  const char *name;
  double c1, c2;
  double scale2;  // row 1 multiplied by it
  char t2;        // type of s2
  bool merged;
};

TEST_F(ParRows, AClassWithSlackColumnsBecomesOneRowWithCostPieces) {
  const PwlCase cases[] = {
      {"costly slacks", 1, 3, 1, 'C', true},
      {"paying slacks", -1, -3, 2, 'C', true},
      {"an integer slack", -1, -3, 1, 'I', false},
      {"scales too far apart", -1, -3, 1e-5, 'C', false},
  };
  for (const PwlCase &pc : cases) {
    SCOPED_TRACE(pc.name);
    double f = pc.scale2;
    std::string vt = std::string("II") + 'C' + pc.t2;
    Case c{"", 4, {1, 1, 1, 0, f, f, 0, f}, "<<", {10, 8 * f}, {0, 0, 0, 0}, {10, 10, 5, 5},
           {-1, -2, pc.c1, pc.c2}, vt};
    ASSERT_NE(make(c), nullptr);
    int rows0 = pm->nrows;
    ASSERT_EQ(run(0, 1), 0);
    expectrestored();
    if (!pc.merged) {
      EXPECT_EQ(pm->nrows, rows0);
      EXPECT_EQ(liverows(), 2);
      continue;
    }
    EXPECT_EQ(pm->nrows, rows0 + 1);
    EXPECT_LT(pm->rowcnt[0], 0);
    EXPECT_LT(pm->rowcnt[1], 0);
    int rn = rows0;
    Line row = linkedrow(pm, rn);
    ASSERT_GE(row.size(), 2u);
    EXPECT_EQ(row[0].first, 0);
    EXPECT_EQ(row[1].first, 1);
    EXPECT_EQ(row[0].second, row[1].second);
    int records = 0;
    for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next) records += r->type == tvk::RED_ROWFILL;
    EXPECT_EQ(records, 2);
  }
}

// A MIP with parallel rows: k rows that are multiples of one common row
// over integer columns, some with a continuous singleton column (one or
// two), random senses and sides, solved with and without presolve.
struct Generated {
  int n = 0, m = 0;
  std::vector<double> a, rhs, lb, ub, obj;
  std::string sense, vtype;
};

Generated parallelmip(unsigned seed) {
  std::mt19937 g(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  Generated p;
  const int common = 3, k = pick(2, 5);
  std::vector<double> v(common);
  for (double &x : v) x = pick(1, 4) * (pick(0, 3) ? 1 : -1);
  std::vector<std::vector<int>> singles(k);
  int n = common;
  for (int r = 0; r < k; r++) {
    int s = pick(0, 2);
    for (int t = 0; t < s; t++) singles[r].push_back(n++);
  }
  p.n = n;
  p.m = k + 1;
  p.a.assign(static_cast<size_t>(p.m) * n, 0.0);
  for (int r = 0; r < k; r++) {
    double f = pick(1, 3) * (pick(0, 2) ? 1.0 : -1.0);
    for (int j = 0; j < common; j++) p.a[static_cast<size_t>(r) * n + j] = f * v[j];
    for (int j : singles[r]) p.a[static_cast<size_t>(r) * n + j] = pick(1, 3) * (pick(0, 1) ? 1.0 : -1.0);
    const char senses[] = "<=>";
    p.sense += senses[pick(0, 2)];
    p.rhs.push_back(f * pick(2, 8));
  }
  // A knapsack row that keeps the common columns from being trivial.
  for (int j = 0; j < common; j++) p.a[static_cast<size_t>(k) * n + j] = pick(1, 3);
  p.sense += '<';
  p.rhs.push_back(pick(6, 12));
  for (int j = 0; j < n; j++) {
    bool integer = j < common;
    p.lb.push_back(integer ? 0.0 : -pick(0, 3));
    p.ub.push_back(integer ? pick(2, 5) : pick(1, 6));
    p.obj.push_back(pick(-4, 4));
    p.vtype += integer ? 'I' : 'C';
  }
  return p;
}

TVKmodel *loadgen(TVKenv *env, const Generated &p) {
  std::vector<int> beg, len, ind;
  std::vector<double> val;
  for (int j = 0; j < p.n; j++) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int i = 0; i < p.m; i++)
      if (p.a[static_cast<size_t>(i) * p.n + j] != 0) {
        ind.push_back(i);
        val.push_back(p.a[static_cast<size_t>(i) * p.n + j]);
      }
    len.push_back(static_cast<int>(ind.size()) - beg.back());
  }
  TVKmodel *h = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &h, "par", p.n, p.m, 1, 0.0, p.obj.data(), p.sense.c_str(), p.rhs.data(), beg.data(),
                         len.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(), p.vtype.c_str(), nullptr,
                         nullptr),
            0);
  EXPECT_EQ(TVKupdatemodel(h), 0);
  TVKsetintparam(TVKgetenv(h), "OutputFlag", 0);
  return h;
}

// The cost of point x, checked against the model's rows and bounds.
double checkedcost(const Generated &p, const std::vector<double> &x) {
  double obj = 0;
  for (int j = 0; j < p.n; j++) {
    obj += p.obj[j] * x[j];
    EXPECT_GE(x[j], p.lb[j] - 1e-6) << j;
    EXPECT_LE(x[j], p.ub[j] + 1e-6) << j;
  }
  for (int i = 0; i < p.m; i++) {
    double act = 0;
    for (int j = 0; j < p.n; j++) act += p.a[static_cast<size_t>(i) * p.n + j] * x[j];
    if (p.sense[i] != '>') {
      EXPECT_LE(act, p.rhs[i] + 1e-6) << "row " << i;
    }
    if (p.sense[i] != '<') {
      EXPECT_GE(act, p.rhs[i] - 1e-6) << "row " << i;
    }
  }
  return obj;
}

// The optimum of a model (status out), with presolve as given.
double solve(TVKenv *env, const Generated &p, int presolve, int *status) {
  TVKmodel *h = loadgen(env, p);
  TVKsetintparam(TVKgetenv(h), "Presolve", presolve);
  EXPECT_EQ(TVKoptimize(h), 0);
  TVKgetintattr(h, "Status", status);
  double obj = NAN;
  if (*status == TVK_OPTIMAL) {
    std::vector<double> x(static_cast<size_t>(p.n));
    TVKgetdblattrarray(h, "X", 0, p.n, x.data());
    obj = checkedcost(p, x);
  }
  TVKfreemodel(h);
  return obj;
}

// The optimum through the parallel rows alone: the working model reduced
// by the row merges (with the piecewise-linear variant), its presolved
// model solved and the point mapped back. *status 3 when the reduction
// proved the model infeasible; *reduced when it removed a row.
double solvereduced(TVKenv *env, const Generated &p, int *status, bool *reduced) {
  TVKmodel *h = loadgen(env, p);
  tvk::Model *M = reinterpret_cast<tvk::Model *>(h);
  tvk::PresolveModel *pm = nullptr;
  double obj = NAN;
  EXPECT_EQ(tvk::buildpresolvemodel(M, nullptr, 1, nullptr, &pm), 0);
  if (!pm) {
    TVKfreemodel(h);
    return obj;
  }
  tvk::prepcomputeactivity(pm, M->env, 0, nullptr);
  int rc = tvk::prepparallel(pm, M->env, nullptr, 0, 1, 0);
  *reduced = pm->nrowsdel > 0;
  *status = rc == 3 ? TVK_INFEASIBLE : 0;
  EXPECT_TRUE(rc == 0 || rc == 3) << rc;
  if (rc == 0) {
    EXPECT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
  }
  tvk::freepresolvemodel(M->env, &pm);
  if (rc == 0 && M->presolved) {
    TVKmodel *ph = reinterpret_cast<TVKmodel *>(M->presolved);
    TVKsetintparam(TVKgetenv(ph), "Presolve", 0);
    TVKsetintparam(TVKgetenv(ph), "OutputFlag", 0);
    EXPECT_EQ(TVKoptimize(ph), 0);
    TVKgetintattr(ph, "Status", status);
    if (*status == TVK_OPTIMAL) {
      std::vector<double> px(static_cast<size_t>(M->presolved->pdata->numvars)), x(static_cast<size_t>(p.n));
      TVKgetdblattrarray(ph, "X", 0, static_cast<int>(px.size()), px.data());
      EXPECT_EQ(tvk::uncrushsol(M, px.data(), x.data(), p.n), 0);
      obj = checkedcost(p, x);
    }
  }
  TVKfreemodel(h);
  return obj;
}

TEST_F(ParRows, MipsWithParallelRowsKeepTheirOptimumUnderPresolve) {
  int solved = 0, reducedcount = 0;
  for (unsigned seed = 1; seed <= 150; seed++) {
    SCOPED_TRACE(seed);
    Generated p = parallelmip(seed);
    int s0 = 0, s1 = 0, s2 = 0;
    bool reduced = false;
    double off = solve(env, p, 0, &s0), on = solve(env, p, -1, &s1), merged = solvereduced(env, p, &s2, &reduced);
    bool optimal0 = s0 == TVK_OPTIMAL;
    ASSERT_EQ(optimal0, s1 == TVK_OPTIMAL) << s0 << " " << s1;
    ASSERT_EQ(optimal0, s2 == TVK_OPTIMAL) << s0 << " " << s2;
    if (s2 == TVK_INFEASIBLE) {
      EXPECT_EQ(s0, TVK_INFEASIBLE);
    }
    if (!optimal0) continue;
    solved++;
    reducedcount += reduced;
    double tol = 1e-6 * std::max(1.0, std::fabs(off));
    EXPECT_NEAR(on, off, tol);
    EXPECT_NEAR(merged, off, tol);
  }
  // A set in which few models are feasible, or the rows never merge,
  // would test little.
  EXPECT_GT(solved, 30);
  EXPECT_GT(reducedcount, 10);
}

}  // namespace
