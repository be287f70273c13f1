// MIP forms of NORM and INDICATOR constraints on the working model: which
// side of y = norm(x) is written for each lock and bound situation, the
// exact forms with their columns and SOS sets, the records left for
// postsolve, and the indicator's partner column (the term itself or a
// slack whose bounds never exclude a row that cannot be violated).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "env/env.h"
#include "gcformfixture.h"
#include "model/genconstr.h"
#include "model/gctranslate.h"

namespace {

using namespace tvk;
using Row = std::map<int, double>;

// Bounds given as 1e30 count as infinite. The indicator slack over such a column is expected at
// 1e100, not at 1e30 minus the right-hand side.
constexpr double INF = 1e30;

// Both helpers build a GenConstr that holds raw pointers into vars and vals. Keeping the arrays in
// the fixture leaves those pointers valid until the next norm or indicator call replaces the
// contents.
struct GcNorm : GcForm {
  std::vector<int> vars;
  std::vector<double> vals;
  // The order of the norm is passed as a number: 0, 1 or 2, with 1e100 standing for the infinity
  // norm.
  int norm(int y, std::vector<int> ops, double which) {
    vars = ops;
    GenConstr g{};
    g.type = GC_NORM;
    g.resvar = y;
    g.nvars = static_cast<int>(vars.size());
    g.vars = vars.data();
    g.which = which;
    return gctranslatenorm(t, &g);
  }
  // States (z = v) -> ind * val sense rhs. ind and val run in parallel, and a column may be
  // repeated in ind.
  int indicator(int z, int v, std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    vars = ind;
    vals = val;
    GenConstr g{};
    g.type = GC_INDICATOR;
    g.binvar = z;
    g.binval = v;
    g.nvars = static_cast<int>(vars.size());
    g.ind = vars.data();
    g.val = vals.data();
    g.sense = sense;
    g.rhs = rhs;
    return gctranslateindicator(t, &g);
  }
  // Rebuilds the model so that one test can loop over cases. The translation is closed first, and
  // the presolve model is freed next because that needs model()->env, which is gone after
  // TVKfreemodel.
  void fresh(int n, std::vector<double> lb, std::vector<double> ub) {
    if (opened) gcclose(t), opened = false;
    if (model()) freepresolvemodel(model()->env, &pm);
    TVKfreemodel(hm);
    hm = nullptr;
    make(n, lb, ub);
  }
};

TEST_F(GcNorm, OneNormExactWhenYIsHeldUp) {
  // y = |x1| + |x2|, x1 in [0, 2], x2 in [-1, 3], y down-locked.
  make(3, {0, -1, 0}, {2, 3, INF});
  open();
  // A down lock means something relies on y staying large, so y <= norm has to be written. That
  // side of a 1-norm is not convex, hence the SOS sets.
  t.locks[2] = GC_DOWNLOCK;
  ASSERT_EQ(norm(2, {0, 1}, 1), 0);
  ASSERT_EQ(newcols(), 6);  // A1 A2 B1 B2 T1 T2
  ASSERT_EQ(nsos(), 2);
  EXPECT_EQ(sos(0), (std::vector<int>{3, 5}));
  EXPECT_EQ(sos(1), (std::vector<int>{4, 6}));
  ASSERT_EQ(nrows(), 5);
  // The pair of rows gives A1 = T1 - x1 and B1 = T1 + x1, and the set {A1, B1} lets only one be
  // nonzero. With x1 = 2, A1 = 0 gives T1 = 2 and B1 = 4, while B1 = 0 would need A1 = -4. So T1 =
  // |x1| as long as both slacks are nonnegative.
  EXPECT_EQ(row(0), (Row{{0, 1}, {3, 1}, {7, -1}}));
  EXPECT_EQ(row(1), (Row{{0, -1}, {5, 1}, {7, -1}}));
  EXPECT_EQ(row(4), (Row{{7, 1}, {8, 1}, {2, -1}}));
  for (int i = 0; i < 5; i++) EXPECT_EQ(sense(i), '=');
  EXPECT_TRUE(defrecords().empty());
}

TEST_F(GcNorm, PreCrushHoldsYBothWays) {
  make(3, {0, -1, 0}, {2, 3, INF});
  setint("PreCrush", 1);
  // No lock is set, and without PreCrush a free y would leave just a record, as the "1-norm, y
  // free" case below shows. PreCrush asks for the full form instead, so nothing is left to
  // recompute.
  open(0);
  ASSERT_EQ(norm(2, {0, 1}, 1), 0);
  EXPECT_EQ(newcols(), 6);
  EXPECT_EQ(nsos(), 2);
  EXPECT_TRUE(defrecords().empty());
}

TEST_F(GcNorm, OneNormUpperSideOnlyWhenYIsHeldDown) {
  make(3, {0, -1, 0}, {2, 3, INF});
  open();
  t.locks[2] = GC_UPLOCK;
  ASSERT_EQ(norm(2, {0, 1}, 1), 0);
  // x1 >= 0 enters as itself; x2 of both signs through t2 >= |x2|.
  ASSERT_EQ(newcols(), 1);
  ASSERT_EQ(nrows(), 3);
  // Column 3 is t2, bounded below by x2 and by -x2. With x1 = 2 and x2 = -1, t2 >= 1 and the last
  // row gives y >= 3. Nothing stops t2 or y from lying higher, which is why a record must
  // accompany these rows.
  EXPECT_EQ(row(0), (Row{{1, 1}, {3, -1}}));
  EXPECT_EQ(row(1), (Row{{1, -1}, {3, -1}}));
  EXPECT_EQ(row(2), (Row{{0, 1}, {3, 1}, {2, -1}}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(sense(i), '<');
  auto recs = defrecords();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]->kind, 3 + 8 * 0);
}

TEST_F(GcNorm, DroppedNormsLeaveARecord) {
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<int> ops;
    double which;
    // Function code plus 8 times a flag. The codes are 2 for the 0-norm, 3 for the 1-norm, 4 for
    // the 2-norm and 5 for the infinity norm. Flag 0 goes with a written y >= norm side, flag 2
    // with nothing written.
    int kind;
    // One weight per distinct operand. A repeated operand is merged, so the 2-norm of x1 twice is
    // the root of 2 * x1^2 and has the single weight 2.
    std::vector<double> weights;
  } cases[] = {
      {"2-norm of x1 twice, y free", {0, 0}, {3, INF}, {0, 0}, 2, 4 + 8 * 2, {2}},
      {"0-norm of operands fixed at 0", {0, 0, 0, 0}, {0, 0, 0, 10}, {0, 1, 2}, 0, 2 + 8 * 2, {1, 1, 1}},
      {"1-norm, y free", {-1, -1, 0}, {1, 1, INF}, {0, 1}, 1, 3 + 8 * 2, {1, 1}},
      {"infinity norm, y free", {-1, -1, 0}, {1, 1, INF}, {1, 0}, 1e100, 5 + 8 * 2, {1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // y is the last column of each case, so four bounds make y column 3.
    int y = static_cast<int>(c.lb.size()) - 1;
    fresh(y + 1, c.lb, c.ub);
    open(0);
    ASSERT_EQ(norm(y, c.ops, c.which), 0);
    EXPECT_EQ(nrows(), 0);
    EXPECT_EQ(newcols(), 0);
    // A 2-norm would go to the quadratic constraints, so counting linear rows alone would not show
    // that it was dropped.
    EXPECT_EQ(t.qcs->count, 0);
    auto recs = defrecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]->col, y);
    EXPECT_EQ(recs[0]->kind, c.kind);
    ASSERT_EQ(recs[0]->nentries, static_cast<int>(c.weights.size()));
    for (int k = 0; k < recs[0]->nentries; k++) EXPECT_EQ(recs[0]->coefs[k], c.weights[k]);
  }
}

TEST_F(GcNorm, InfinityNormExactWhenTheLowerBoundHoldsYUp) {
  // y = |x| with x in [-4, -1] and lb_y = 0.5 above the norm's low end 0.
  make(2, {-4, 0.5}, {-1, INF});
  // There are no locks here; the lower bound on y alone makes the y <= norm side necessary.
  open(0);
  ASSERT_EQ(norm(1, {0}, 1e100), 0);
  ASSERT_EQ(newcols(), 6);  // P, N, B+, B-, u, w
  EXPECT_EQ(type(2), 'C');
  EXPECT_EQ(type(3), 'C');
  for (int j = 4; j < 8; j++) EXPECT_EQ(type(j), 'B');
  ASSERT_EQ(nrows(), 5);
  // P = y - x and N = y + x. For x = -4 and y = 4, P = 8 and N = 0, so B- may be 1 while B+ must
  // be 0. For y = 5 both P and N are nonzero, both binaries are forced to 0, and u + w = 1 cannot
  // hold.
  EXPECT_EQ(row(0), (Row{{1, 1}, {0, -1}, {2, -1}}));
  EXPECT_EQ(row(1), (Row{{1, 1}, {0, 1}, {3, -1}}));
  EXPECT_EQ(row(2), (Row{{4, 1}, {6, -1}}));
  EXPECT_EQ(row(3), (Row{{5, 1}, {7, -1}}));
  EXPECT_EQ(row(4), (Row{{6, 1}, {7, 1}}));
  EXPECT_EQ(rhs(4), 1.0);
  ASSERT_EQ(nsos(), 2);
  EXPECT_EQ(sos(0), (std::vector<int>{2, 4}));
  EXPECT_EQ(sos(1), (std::vector<int>{3, 5}));
}

TEST_F(GcNorm, InfinityNormUpperSideSkipsSignsThatCannotOccur) {
  // x1 in [0, 2] only positive, x2 in [-3, 0] only negative.
  make(3, {0, -3, 0}, {2, 0, INF});
  open();
  t.locks[2] = GC_UPLOCK;
  ASSERT_EQ(norm(2, {0, 1}, 1e100), 0);
  ASSERT_EQ(nrows(), 2);
  // The rows -x1 <= y and x2 <= y are left out because both left sides are at most 0 and y starts
  // at 0.
  EXPECT_EQ(row(0), (Row{{0, 1}, {2, -1}}));
  EXPECT_EQ(row(1), (Row{{1, -1}, {2, -1}}));
}

TEST_F(GcNorm, TwoNormQuadraticConstraintBySide) {
  struct Case {
    const char *what;
    int lock;
    char sense;
    // Coefficient of y^2; the squared operands carry the opposite sign. -1 reads x0^2 + 2 x1^2 -
    // y^2 <= 0, and +1 turns the inequality round.
    double ycoef;
    int records;
  } cases[] = {
      {"both locks: equality", GC_BOTHLOCKS, '=', -1, 0},
      {"held down only: y >= norm", GC_UPLOCK, '<', -1, 1},
      {"held up only: y <= norm", GC_DOWNLOCK, '<', 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh(3, {-1, -1, 0}, {1, 1, INF});
    open();
    t.locks[2] = static_cast<uint8_t>(c.lock);
    // Operand 1 appears twice, so its square must count with weight 2.
    ASSERT_EQ(norm(2, {1, 0, 1}, 2), 0);
    ASSERT_EQ(t.qcs->count, 1);
    EXPECT_EQ(t.qcs->sense[0], c.sense);
    EXPECT_EQ(t.qcs->rhs[0], 0.0);
    EXPECT_EQ(t.qcs->lbeg[1] - t.qcs->lbeg[0], 0);
    // Entries are summed per column, so the check holds whether the repeated operand is stored as
    // one entry or two. All entries must lie on the diagonal.
    std::map<int, double> diag;
    for (int e = t.qcs->qbeg[0]; e < t.qcs->qbeg[1]; e++) {
      EXPECT_EQ(t.qcs->qrow[e], t.qcs->qcol[e]);
      diag[t.qcs->qrow[e]] += t.qcs->qval[e];
    }
    EXPECT_EQ(diag, (std::map<int, double>{{0, -c.ycoef}, {1, -2 * c.ycoef}, {2, c.ycoef}}));
    EXPECT_EQ(static_cast<int>(defrecords().size()), c.records);
  }
}

TEST_F(GcNorm, ZeroNormCountsNonzerosBothWaysWhenHeldUp) {
  // y = nnz(x1, x2), x1 in [-2, 3], x2 in [0, 4]; y down-locked.
  make(3, {-2, 0, 0}, {3, 4, INF});
  open();
  t.locks[2] = GC_DOWNLOCK;
  ASSERT_EQ(norm(2, {0, 1}, 0), 0);
  // The flag is raised where the eps rows are used, since a value closer to zero than eps cannot
  // count as nonzero there.
  EXPECT_EQ(t.norm0warn, 1);
  // b1 b2, then p1 p2 n1 n2.
  ASSERT_EQ(newcols(), 6);
  EXPECT_EQ(type(3), 'B');
  EXPECT_EQ(type(4), 'B');
  EXPECT_EQ(ub(5), 3.0);
  EXPECT_EQ(ub(6), 4.0);
  EXPECT_EQ(ub(7), 2.0);
  EXPECT_EQ(ub(8), 0.0);
  // b_j = 1 forces x_j to 0 through its set, so the b's count zeros and y = 2 - b1 - b2. With x1 =
  // 3 and x2 = 0, b1 = 0 and b2 = 1 give y = 1.
  EXPECT_EQ(row(0), (Row{{3, 1}, {4, 1}, {2, 1}}));
  EXPECT_EQ(rhs(0), 2.0);
  EXPECT_EQ(row(1), (Row{{0, 1}, {5, -1}, {7, 1}}));
  double eps = 100 * model()->env->IntFeasTol;
  // Reads p1 + n1 >= eps * (1 - b1): leaving b1 at 0 requires x1 to be visibly nonzero. Without
  // it, y could count an operand that is 0.
  EXPECT_EQ(row(2), (Row{{3, -eps}, {5, -1}, {7, -1}}));
  EXPECT_EQ(rhs(2), -eps);
  EXPECT_EQ(row(3), (Row{{1, 1}, {6, -1}}));  // x2's negative part cannot be nonzero
  EXPECT_EQ(row(4), (Row{{4, -eps}, {6, -1}}));
  // SOS1 {b_j, x_j} for each operand, {p1, n1} for the two-signed one.
  ASSERT_EQ(nsos(), 3);
  EXPECT_EQ(sos(0), (std::vector<int>{3, 0}));
  EXPECT_EQ(sos(1), (std::vector<int>{4, 1}));
  // Without this set, p1 = n1 = eps / 2 would satisfy the eps row while x1 = p1 - n1 stays 0. x2
  // needs no such set because n2 is fixed at 0.
  EXPECT_EQ(sos(2), (std::vector<int>{5, 7}));
}

TEST_F(GcNorm, ZeroNormLowerSideOnlyWhenHeldDown) {
  make(3, {-2, 0, 0}, {3, 4, INF});
  open();
  t.locks[2] = GC_UPLOCK;
  ASSERT_EQ(norm(2, {0, 1}, 0), 0);
  // Only y >= count is needed, so a b_j left at 0 for a zero operand merely makes y larger. No eps
  // rows are needed, and no warning.
  EXPECT_EQ(t.norm0warn, 0);
  EXPECT_EQ(newcols(), 2);
  EXPECT_EQ(nrows(), 1);
  EXPECT_EQ(nsos(), 2);
  ASSERT_EQ(defrecords().size(), 1u);
  EXPECT_EQ(defrecords()[0]->kind, 2 + 8 * 0);
}

TEST_F(GcNorm, ResultantAmongItsOperandsFixesTheOthers) {
  struct Case {
    const char *what;
    std::vector<int> ops;
    double which;
    // With y once, y cancels from both sides and keeps its bound of 5. With y twice in the 1-norm,
    // y = 2y + |x0| + |x1| leaves only y = 0.
    double yub;
  } cases[] = {
      {"1-norm, y once", {0, 1, 2}, 1, 5},
      {"1-norm, y twice", {2, 0, 2, 1}, 1, 0},
      {"2-norm, y once", {2, 1, 0}, 2, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh(3, {-1, -1, 0}, {1, 1, 5});
    open(GC_BOTHLOCKS);
    ASSERT_EQ(norm(2, c.ops, c.which), 0);
    EXPECT_EQ(t.infeasible, 0);
    for (int j = 0; j < 2; j++) {
      EXPECT_EQ(lb(j), 0.0);
      EXPECT_EQ(ub(j), 0.0);
    }
    EXPECT_EQ(ub(2), c.yub);
    EXPECT_EQ(nrows(), 0);
    EXPECT_EQ(t.qcs->count, 0);
  }
}

TEST_F(GcNorm, NormOfNoOperandsIsZero) {
  // The infinity norm's exact form would demand one attaining operand.
  for (double which : {0.0, 1.0, 2.0, 1e100}) {
    SCOPED_TRACE(which);
    fresh(1, {0}, {5});
    open(GC_BOTHLOCKS);
    ASSERT_EQ(norm(0, {}, which), 0);
    EXPECT_EQ(t.infeasible, 0);
    EXPECT_EQ(ub(0), 0.0);
    EXPECT_EQ(nrows(), 0);
  }
}

TEST_F(GcNorm, IndicatorOnOneTermUsesTheTermItself) {
  make(2, {0, 0}, {10, 1});
  open();
  ASSERT_EQ(indicator(1, 1, {0}, {1}, '<', 0), 0);
  // make left z continuous in [0, 1]; the translation itself has to turn it into a binary.
  EXPECT_EQ(type(1), 'B');
  EXPECT_EQ(newcols(), 0);
  EXPECT_EQ(nrows(), 0);
  ASSERT_EQ(nsos(), 1);
  // x <= 0 together with x >= 0 means x = 0, which is what the set enforces once z is 1. No row or
  // slack is needed.
  EXPECT_EQ(sos(0), (std::vector<int>{1, 0}));
}

TEST_F(GcNorm, IndicatorOnZeroWithGreaterRow) {
  // (z = 0) -> 2x + 3y >= 4, x, y in [0, 1].
  make(3, {0, 0, 0}, {1, 1, 1});
  open();
  ASSERT_EQ(indicator(2, 0, {0, 1}, {2, 3}, '>', 4), 0);
  ASSERT_EQ(newcols(), 2);
  int s = 3, zc = 4;
  EXPECT_EQ(type(s), 'C');
  EXPECT_EQ(lb(s), 0.0);
  EXPECT_EQ(ub(s), 4.0);
  EXPECT_EQ(type(zc), 'B');
  ASSERT_EQ(nrows(), 2);
  // The row is negated to '<', so s measures the shortfall 4 - 2x - 3y. It is largest at x = y =
  // 0, which gives the bound 4.
  EXPECT_EQ(row(0), (Row{{0, -2}, {1, -3}, {s, -1}}));
  EXPECT_EQ(sense(0), '<');
  EXPECT_EQ(rhs(0), -4.0);
  EXPECT_EQ(row(1), (Row{{2, 1}, {zc, 1}}));
  EXPECT_EQ(sense(1), '=');
  EXPECT_EQ(rhs(1), 1.0);
  ASSERT_EQ(nsos(), 1);
  // A set reacts to a nonzero member, but this condition triggers at z = 0. The complement zc = 1
  // - z therefore takes the place of z and drives s to 0.
  EXPECT_EQ(sos(0), (std::vector<int>{zc, s}));
}

TEST_F(GcNorm, IndicatorSlackBounds) {
  struct Case {
    const char *what;
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
    // For '<' and '>' the slack runs from 0 to the worst violation, cut off at 0: two terms of at
    // most 1 against 5 give -3, hence 0. For '=' it is the signed difference: 2 * x3 - 1 with x3
    // in [0, 2] gives [-1, 3]. The range [-5, -4] excludes 0, so z cannot be 1.
    double slb, sub;
    char type;
    Row row;
    char rowsense;
  } cases[] = {
      {"'<' with an unbounded term", {0, 1}, {1, 1}, '<', 5, 0, 1e100, 'C', {{0, 1}, {1, 1}, {5, -1}}, '<'},
      {"'<' that cannot be violated", {2, 0}, {1, 1}, '<', 5, 0, 0, 'C', {{0, 1}, {2, 1}, {5, -1}}, '<'},
      {"'>' that cannot be violated", {0}, {1}, '>', -3, 0, 0, 'C', {{0, -1}, {5, -1}}, '<'},
      {"'>' with a bounded term", {0, 2}, {1, 1}, '>', 1.5, 0, 1.5, 'C', {{0, -1}, {2, -1}, {5, -1}}, '<'},
      {"'=' over integers, terms merged", {3, 3}, {1, 1}, '=', 1, -1, 3, 'I', {{3, 2}, {5, -1}}, '='},
      {"'=' out of reach keeps lb <= ub", {0}, {1}, '=', 5, -5, -4, 'C', {{0, 1}, {5, -1}}, '='},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // x0 in [0, 1], x1 in [0, inf), x2 in [0, 1], x3 integer in [0, 2], z.
    fresh(5, {0, 0, 0, 0, 0}, {1, INF, 1, 2, 1});
    settype(3, 'I');
    open();
    ASSERT_EQ(indicator(4, 1, c.ind, c.val, c.sense, c.rhs), 0);
    ASSERT_EQ(newcols(), 1);
    EXPECT_EQ(lb(5), c.slb);
    EXPECT_EQ(ub(5), c.sub);
    EXPECT_EQ(type(5), c.type);
    ASSERT_EQ(nsos(), 1);
    EXPECT_EQ(sos(0), (std::vector<int>{4, 5}));
    ASSERT_EQ(nrows(), 1);
    // The row helper returns a map, which cannot show a column stored twice, so the raw entry
    // count is checked too. The merged case must hold 2 entries, not 3.
    EXPECT_EQ(t.cons->beg[1], static_cast<int64_t>(c.row.size()));  // equal columns summed
    EXPECT_EQ(row(0), c.row);
    EXPECT_EQ(sense(0), c.rowsense);
  }
}

TEST_F(GcNorm, IndicatorOnItsOwnColumnFixesIt) {
  make(1, {0}, {1});
  open();
  ASSERT_EQ(indicator(0, 1, {0}, {1}, '<', 0), 0);
  // z = 1 would demand z <= 0, so z can only be 0. Fixing the bound replaces a set that would list
  // the same column twice.
  EXPECT_EQ(ub(0), 0.0);
  EXPECT_EQ(nsos(), 0);
}

}  // namespace
