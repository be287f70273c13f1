// Form codes of small quadratic constraints: the normalised forms, the
// moves by switches, and the perspective rewrite of switched squares,
// checked to keep the feasible set over a grid.
#include <cmath>
#include <tuple>
#include <vector>

#include "presolve/miqcpforms.h"
#include "qformfixture.h"

namespace {

using tvktest::Col;

// One quadratic constraint in column indices: the sum of lval[e] * x[lind[e]] plus the sum of
// qval[e] * x[qrow[e]] * x[qcol[e]], compared with rhs by sense. The tests fill it by position, so
// {{1}, {-6}, {0}, {0}, {3}, '<', 0} reads 3 x0^2 - 6 x1 <= 0.
struct Qc {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<int> qrow, qcol;
  std::vector<double> qval;
  char sense;
  double rhs;
};

// The tests build columns and rows, add constraints, call update(), and then read or classify.
// Classification may rewrite a constraint in place, so a test that needs the terms as entered
// calls stored() before classify().
struct FormTest : tvktest::QFormModel {
  // An ASSERT in a void helper ends the helper, not the test that called it.
  void addqc(const Qc &q) {
    ASSERT_EQ(TVKaddqconstr(mh, static_cast<int>(q.lind.size()), q.lind.data(), q.lval.data(),
                            static_cast<int>(q.qval.size()), q.qrow.data(), q.qcol.data(), q.qval.data(), q.sense,
                            q.rhs, nullptr),
              0);
  }
  // Constraint k as the problem data hold it.
  Qc stored(int k) const {
    const tvk::ProblemData *p = pd();
    Qc q{{}, {}, {}, {}, {}, p->qcsense[k], p->qcrhs[k]};
    // The begin arrays hold one entry more than there are constraints, so entry k + 1 ends
    // constraint k, the last one too.
    for (int e = p->qclbeg[k]; e < p->qclbeg[k + 1]; e++) {
      q.lind.push_back(p->qclind[e]);
      q.lval.push_back(p->qclval[e]);
    }
    for (int e = p->qcqbeg[k]; e < p->qcqbeg[k + 1]; e++) {
      q.qrow.push_back(p->qcqrow[e]);
      q.qcol.push_back(p->qcqcol[e]);
      q.qval.push_back(p->qcqval[e]);
    }
    return q;
  }
  // Any sense but '=' is read as <=, so callers pass '<' rows. The tolerance of 1e-9 keeps points
  // on the boundary feasible under rounding.
  static bool holds(const Qc &q, const std::vector<double> &x) {
    double v = 0.0;
    for (size_t e = 0; e < q.lind.size(); e++) v += q.lval[e] * x[q.lind[e]];
    for (size_t e = 0; e < q.qval.size(); e++) v += q.qval[e] * x[q.qrow[e]] * x[q.qcol[e]];
    return q.sense == '=' ? std::fabs(v - q.rhs) <= 1e-9 : v <= q.rhs + 1e-9;
  }
  // Codes start at -1, which no test expects, so an entry the call leaves unset shows up. With sw
  // null the switches come from the model's rows; otherwise sw holds, per column, the index of its
  // switching binary or -1.
  int classify(std::vector<int32_t> &codes, tvk::MiqcpFormStats &st, const int *sw = nullptr) {
    codes.assign(pd()->numqconstrs, -1);
    return tvk::classifymiqcpforms(model, codes.data(), &st, sw, nullptr);
  }
};

// Compares exactly and in order, so a reordered term counts as a difference. The expected
// coefficients, such as 0.5 and -1, are exact in binary. The sense is not compared.
bool sameterms(const Qc &a, const Qc &b) {
  return a.lind == b.lind && a.lval == b.lval && a.qrow == b.qrow && a.qcol == b.qcol && a.qval == b.qval &&
         a.rhs == b.rhs;
}

struct ShapeCase {
  const char *what;
  std::vector<Col> cols;
  Qc qc;
  int code;
  Qc normal;  // the constraint afterwards
  int counter;  // the counter index that is 1, -1 none
};

// Scaling and coding are separate results. -2xy <= -4 is divided by 2 to -xy <= -2 even when both
// columns are continuous and the code stays 0, and 3x^2 - 6y <= 0 is divided by 6 to 0.5x^2 - y <=
// 0. Other rows with code 0 keep their coefficients as entered.
TEST_F(FormTest, ShapesAndNormalForms) {
  const Col I{0, 10, 'I'}, C{0, 10, 'C'}, B{0, 1, 'B'}, Y{0, 100, 'C'};
  const ShapeCase cases[] = {
      {"x*y >= -2 is no bound", {I, C}, {{}, {}, {0}, {1}, {2}, '<', -4}, 0, {{}, {}, {0}, {1}, {2}, '<', -4}, -1},
      {"x*y >= 2, x integer", {I, C}, {{}, {}, {0}, {1}, {-2}, '<', -4}, 4, {{}, {}, {0}, {1}, {-1}, '<', -2}, 4},
      {"x*y >= 2, both continuous", {C, C}, {{}, {}, {0}, {1}, {-2}, '<', -4}, 0,
       {{}, {}, {0}, {1}, {-1}, '<', -2}, -1},
      {"x*y >= 2, x may be negative", {{-1, 10, 'I'}, C}, {{}, {}, {0}, {1}, {-2}, '<', -4}, 0,
       {{}, {}, {0}, {1}, {-2}, '<', -4}, -1},
      {"3x^2 <= 6y, x integer", {I, Y}, {{1}, {-6}, {0}, {0}, {3}, '<', 0}, 5, {{1}, {-1}, {0}, {0}, {0.5}, '<', 0},
       5},
      {"3x^2 <= 6y, x continuous", {C, Y}, {{1}, {-6}, {0}, {0}, {3}, '<', 0}, 0,
       {{1}, {-1}, {0}, {0}, {0.5}, '<', 0}, -1},
      {"3x^2 <= 6y, x integer may be negative", {{-2, 10, 'I'}, Y}, {{1}, {-6}, {0}, {0}, {3}, '<', 0}, 0,
       {{1}, {-1}, {0}, {0}, {0.5}, '<', 0}, -1},
      {"3x^2 <= 6y + 1", {I, Y}, {{1}, {-6}, {0}, {0}, {3}, '<', 1}, 0, {{1}, {-6}, {0}, {0}, {3}, '<', 1}, -1},
      {"three squares", {I, I, I}, {{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, '<', 0}, 0,
       {{}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, -1}, '<', 0}, -1},
      {"2xy >= 4z^2, z binary", {{1, 10, 'C'}, C, B}, {{}, {}, {0, 2}, {1, 2}, {-2, 4}, '<', 0}, 8,
       {{}, {}, {0, 2}, {1, 2}, {-1, 2}, '<', 0}, 8},
      {"2xy >= 4z^2, z binary, x and y from 0", {C, C, B}, {{}, {}, {0, 2}, {1, 2}, {-2, 4}, '<', 0}, 0,
       {{}, {}, {0, 2}, {1, 2}, {-2, 4}, '<', 0}, -1},
      {"2xy >= 4z^2, z continuous, x binary", {B, C, {0, 1, 'C'}}, {{}, {}, {0, 2}, {1, 2}, {-2, 4}, '<', 0}, 0,
       {{}, {}, {0, 2}, {1, 2}, {-2, 4}, '<', 0}, 7},
      {"2xy >= 4z^2, z continuous, y rewarded", {B, {0, 10, 'C', -1}, {0, 1, 'C'}},
       {{}, {}, {0, 2}, {1, 2}, {-2, 4}, '<', 0}, 0, {{}, {}, {0, 2}, {1, 2}, {-2, 4}, '<', 0}, -1},
  };
  for (const ShapeCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once before the body, so each pass first releases that
    // model and then starts an empty one. The last model is left to the framework's own TearDown.
    TearDown();
    SetUp();
    build(c.cols);
    addqc(c.qc);
    update();
    std::vector<int32_t> codes;
    tvk::MiqcpFormStats st;
    ASSERT_EQ(classify(codes, st), 0);
    EXPECT_EQ(codes[0], c.code);
    EXPECT_TRUE(sameterms(stored(0), c.normal));
    // Checks all nine counters, so a constraint counted under a second index fails too. The index
    // can differ from the code: the case with z continuous and x binary has code 0 but raises
    // counter 7.
    for (int i = 0; i < 9; i++) EXPECT_EQ(st.count[i], i == c.counter ? 1 : 0) << i;
  }
}

// x + d*z - d*x*z <= 0 is kept as it stands: x*(1 + |d*z|) <= |d*z| is a
// cone when x >= 0 and d*z <= 0; every near miss keeps code 0.
TEST_F(FormTest, HyperbolicShapes) {
  struct Case {
    const char *what;
    Col x, z;
    Qc qc;
    int code;
  };
  const Col X{0, 10, 'C'}, ZNEG{-5, 0, 'C'}, ZPOS{0, 5, 'C'};
  // x is column 0 and z column 1. For x + 2z - 2xz <= 0 at z = -5, |d*z| is 10, so 11x <= 10. The
  // product coefficient must be minus that of z, which is why -1 beside 2z is a near miss.
  const Case cases[] = {
      {"x + 2z - 2xz <= 0, z <= 0", X, ZNEG, {{0, 1}, {1, 2}, {0}, {1}, {-2}, '<', 0}, 1},
      {"x - 3z + 3xz <= 0, z >= 0", X, ZPOS, {{0, 1}, {1, -3}, {0}, {1}, {3}, '<', 0}, 1},
      {"linear terms z first", X, ZNEG, {{1, 0}, {2, 1}, {0}, {1}, {-2}, '<', 0}, 1},
      {"x + 2z - 2xz <= 0, z >= 0", X, ZPOS, {{0, 1}, {1, 2}, {0}, {1}, {-2}, '<', 0}, 0},
      {"x may be negative", {-1, 10, 'C'}, ZNEG, {{0, 1}, {1, 2}, {0}, {1}, {-2}, '<', 0}, 0},
      {"right-hand side 1", X, ZNEG, {{0, 1}, {1, 2}, {0}, {1}, {-2}, '<', 1}, 0},
      {"product coefficient off", X, ZNEG, {{0, 1}, {1, 2}, {0}, {1}, {-1}, '<', 0}, 0},
      {"no unit coefficient", X, ZNEG, {{0, 1}, {2, 2}, {0}, {1}, {-2}, '<', 0}, 0},
      // x(1 - 2z) >= -2z is not convex.
      {"'>' row", X, ZNEG, {{0, 1}, {1, 2}, {0}, {1}, {-2}, '>', 0}, 0},
      {"equality", X, ZNEG, {{0, 1}, {1, 2}, {0}, {1}, {-2}, '=', 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build({c.x, c.z});
    addqc(c.qc);
    update();
    const Qc before = stored(0);
    std::vector<int32_t> codes;
    tvk::MiqcpFormStats st;
    ASSERT_EQ(classify(codes, st), 0);
    EXPECT_EQ(codes[0], c.code);
    EXPECT_TRUE(sameterms(stored(0), before));
    // Code 0 is not counted, so count[0] must stay 0 as well.
    for (int i = 0; i < 9; i++) EXPECT_EQ(st.count[i], i == c.code && c.code != 0 ? 1 : 0) << i;
  }
}

// A hyperbolic constraint whose first linear column x is switched by b
// (x <= 10b) gets code 2.
TEST_F(FormTest, SwitchedHyperbolic) {
  for (bool switched : {false, true}) {
    SCOPED_TRACE(switched);
    TearDown();
    SetUp();
    build({{0, 10, 'C'}, {-5, 0, 'C'}, {0, 1, 'B'}});
    // With b = 0 the row x - 10b <= 0 and the bound x >= 0 leave x = 0, which is what makes b a
    // switch of x.
    if (switched) row({0, 2}, {1, -10}, '<', 0);
    addqc({{0, 1}, {1, 2}, {0}, {1}, {-2}, '<', 0});
    update();
    std::vector<int32_t> codes;
    tvk::MiqcpFormStats st;
    ASSERT_EQ(classify(codes, st), 0);
    const int code = switched ? tvk::QCFORM_SWITCHEDHYPER : tvk::QCFORM_HYPERBOLIC;
    EXPECT_EQ(codes[0], code);
    for (int i = 0; i < 9; i++) EXPECT_EQ(st.count[i], i == code ? 1 : 0) << i;
    // A given switch array decides alone.
    const int sw[3] = {switched ? -1 : 2, -1, -1};
    // The array contradicts the rows on purpose: it denies the switch where the row exists and
    // names column 2 where there is none. The expected codes are therefore the reverse of those
    // from the first call.
    ASSERT_EQ(classify(codes, st, sw), 0);
    EXPECT_EQ(codes[0], switched ? tvk::QCFORM_HYPERBOLIC : tvk::QCFORM_SWITCHEDHYPER);
  }
}

// Upper bounds only: -2xy >= -4 is x*y <= 2, no bound from below, and
// 3x^2 - 6y >= 0 is no square bound.
TEST_F(FormTest, OnlyUpperBoundRowsAreCoded) {
  const Col I{0, 10, 'I'}, Y{0, 100, 'C'};
  const Qc rows[] = {{{}, {}, {0}, {1}, {-2}, '>', -4}, {{}, {}, {0}, {1}, {-2}, '=', -4},
                     {{1}, {-6}, {0}, {0}, {3}, '>', 0}, {{1}, {-6}, {0}, {0}, {3}, '=', 0}};
  for (const Qc &q : rows) {
    SCOPED_TRACE(q.sense);
    TearDown();
    SetUp();
    build({I, Y});
    addqc(q);
    update();
    const Qc before = stored(0);
    std::vector<int32_t> codes;
    tvk::MiqcpFormStats st;
    ASSERT_EQ(classify(codes, st), 0);
    EXPECT_EQ(codes[0], 0);
    EXPECT_TRUE(sameterms(stored(0), before));
    for (int i = 0; i < 9; i++) EXPECT_EQ(st.count[i], 0) << i;
  }
}

// 3x^2 - 6y <= 0 with the row x <= 10b.
struct SwitchedSquare : FormTest {
  // Builds the whole model, so a test that loops over settings gets an unrewritten constraint
  // again from TearDown and SetUp. Column 0 is b, 1 is x and 2 is y.
  void SetUp() override {
    FormTest::SetUp();
    build({{0, 1, 'B'}, {0, 10, 'C'}, {0, 1000, 'C'}});
    row({1, 0}, {1, -10}, '<', 0);
    addqc({{2}, {-6}, {1}, {1}, {3}, '<', 0});
    update();
  }
  // The points of a grid that satisfy the row and the bounds.
  std::vector<std::vector<double>> grid() const {
    // The steps 1.25 and 2.5 are exact in binary, so the loops reach 10 and 60. y goes past 50,
    // the value that x = 10 needs, so the grid has points on both sides of the constraint. The row
    // leaves just x = 0 for b = 0.
    std::vector<std::vector<double>> out;
    for (double b : {0.0, 1.0})
      for (double x = 0; x <= 10; x += 1.25)
        for (double y = 0; y <= 60; y += 2.5) {
          std::vector<double> p = {b, x, y};
          if (rowsfeasible(p)) out.push_back(p);
        }
    return out;
  }
};

// The rewrite turns 0.5x^2 - y <= 0 into 0.5x^2 - b*y <= 0. With b = 1 the two are the same; with
// b = 0 the row forces x = 0, and both hold for every y >= 0.
TEST_F(SwitchedSquare, PerspectiveRewriteKeepsFeasibleSet) {
  for (int method : {-1, 0}) {
    SCOPED_TRACE(method);
    TearDown();
    SetUp();
    setparam("MIQCPMethod", method);
    const Qc orig = stored(0);
    // The two forms agree only where the row holds: at b = 0, x = 5, y = 20 the original accepts
    // 12.5 <= 20 while the rewritten one rejects 12.5 <= 0. Points that break the row must
    // therefore stay out.
    const auto points = grid();
    std::vector<int32_t> codes;
    tvk::MiqcpFormStats st;
    ASSERT_EQ(classify(codes, st), 0);
    EXPECT_EQ(codes[0], tvk::QCFORM_PERSPECTIVE);
    // The constraint is counted once, under its final form, and not also under the square forms 5
    // and 6.
    EXPECT_EQ(st.count[7], 1);
    EXPECT_EQ(st.count[6], 0);
    EXPECT_EQ(st.count[5], 0);
    const Qc now = stored(0);
    EXPECT_TRUE(sameterms(now, Qc{{}, {}, {0, 1}, {2, 1}, {-1, 0.5}, '<', 0}));
    int cut = 0;
    for (const auto &p : points) {
      EXPECT_EQ(holds(now, p), holds(orig, p)) << p[0] << " " << p[1] << " " << p[2];
      cut += !holds(orig, p);
    }
    // Without a point that the original excludes, such as b = 1, x = 10, y = 0, the comparison
    // would also pass for a constraint that excludes nothing.
    EXPECT_GT(cut, 0);
    // The cached matrix follows the rewritten terms: b is now in the
    // quadratic constraint.
    ASSERT_NE(pd()->rowmatrix, nullptr);
    const tvk::RowMatrix *rm = pd()->rowmatrix;
    // Index 0 is b, which stood in no quadratic constraint before, so a matrix kept from before
    // the rewrite would give 0 here.
    EXPECT_EQ(rm->qstart[1] - rm->qstart[0], 1);
  }
}

TEST_F(SwitchedSquare, NoRewriteWithOuterApproximationOrGivenSwitches) {
  const Qc code5{{2}, {-1}, {1}, {1}, {0.5}, '<', 0};
  setparam("MIQCPMethod", 1);
  std::vector<int32_t> codes;
  tvk::MiqcpFormStats st;
  ASSERT_EQ(classify(codes, st), 0);
  EXPECT_EQ(codes[0], tvk::QCFORM_SWITCHEDSQUARE);
  EXPECT_EQ(st.count[6], 1);
  EXPECT_TRUE(sameterms(stored(0), code5));

  // Method 0 allows the rewrite, as the test above shows, so here it is the given array that holds
  // it back.
  setparam("MIQCPMethod", 0);
  const int sw[3] = {-1, 0, -1};
  ASSERT_EQ(classify(codes, st, sw), 0);
  EXPECT_EQ(codes[0], tvk::QCFORM_SWITCHEDSQUARE);
  // st is reused without a reset. A count of 1 rather than 2 shows that each call starts its
  // counters afresh.
  EXPECT_EQ(st.count[6], 1);
  EXPECT_EQ(st.count[7], 0);
  EXPECT_TRUE(sameterms(stored(0), code5));

  // A given switch array without x switched sends the continuous x back.
  const int none[3] = {-1, -1, -1};
  // x is continuous, so without a switch it does not qualify for code 5 either, which needs an
  // integer column.
  ASSERT_EQ(classify(codes, st, none), 0);
  EXPECT_EQ(codes[0], tvk::QCFORM_NONE);
  for (int i = 0; i < 9; i++) EXPECT_EQ(st.count[i], 0);
}

// Only the switched squares are rewritten; the terms of the others stay
// in order.
TEST_F(FormTest, RewriteLeavesOtherConstraints) {
  // Columns 3 and 4 are continuous and have no switch, so the first and last constraints get code
  // 0. The last already has coefficient -1 on its linear column, so scaling leaves it as it is.
  build({{0, 1, 'B'}, {0, 10, 'C'}, {0, 1000, 'C'}, {0, 10, 'C'}, {0, 10, 'C'}});
  row({1, 0}, {1, -10}, '<', 0);
  const Qc first{{3, 4}, {1, 2}, {3, 3, 4}, {3, 4, 4}, {1, 1, 1}, '<', 7};
  const Qc last{{4}, {-1}, {3}, {3}, {1}, '<', 0};
  addqc(first);
  addqc({{2}, {-6}, {1}, {1}, {3}, '<', 0});
  addqc(last);
  update();
  setparam("MIQCPMethod", 0);
  std::vector<int32_t> codes;
  tvk::MiqcpFormStats st;
  ASSERT_EQ(classify(codes, st), 0);
  EXPECT_EQ(codes, (std::vector<int32_t>{0, 7, 0}));
  EXPECT_TRUE(sameterms(stored(0), first));
  EXPECT_TRUE(sameterms(stored(1), Qc{{}, {}, {0, 1}, {2, 1}, {-1, 0.5}, '<', 0}));
  EXPECT_TRUE(sameterms(stored(2), Qc{{4}, {-1}, {3}, {3}, {1}, '<', 0}));
  // The middle constraint gives up its linear term and gains a product, which moves the start of
  // the last one. Linear terms are now 2 + 0 + 1 = 3, down from 4, and quadratic terms 3 + 2 + 1 =
  // 6, up from 5.
  EXPECT_EQ(pd()->qclbeg[3], 3);
  EXPECT_EQ(pd()->qcqbeg[3], 6);
}

}  // namespace
