// Model data queries as a host makes them: a model built through load, add
// calls and the update is read back exactly as it was given, on
// minimisation and maximisation models, with the counts-first protocol and
// the refusals with their texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "torvek_c.h"

namespace {

// Two fixtures build small models through the C interface, and the tests read them back with exact
// comparisons, on doubles too, since nothing is solved and stored data should return unrounded.
// Built holds a linear model to which tests add rows, SOS sets, quadratic terms or
// piecewise-linear costs. GenBuilt holds one general constraint of each type, placed so that index
// and type code agree. Changes are queued, so both SetUp methods and any test that adds data call
// TVKupdatemodel before reading it. Many outputs start at a value the query cannot return, which
// shows whether a call wrote them. The last test skips the fixtures and checks general constraints
// through a written file.
const double INF = 1e100;

// Three variables and four rows, the last added after the load:
//   r0: 2 x0 + 3 x1      >= 4
//   r1:   x0      -  x2  <= 5
//   r2:        4 x1 + x2  = 1
//   r3: 7 x2 + x0        >= 2   (given in that order)
struct Built : ::testing::TestWithParam<int> {
  // Both handles belong to the fixture: SetUp fills them and TearDown frees them. GoogleTest makes
  // a new fixture object for each test, so a row or set added in one test is not seen by the next.
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;

  // A failed ASSERT in here makes GoogleTest skip the test body, so the tests can rely on a
  // finished model.
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    // The matrix is given by columns: column j owns vlen[j] entries from vbeg[j] on. Column 1
    // starts at 2 and has two entries, rows 0 and 2 with values 3 and 4, which are the x1 terms of
    // r0 and r2.
    const int vbeg[] = {0, 2, 4}, vlen[] = {2, 2, 2}, vind[] = {0, 1, 0, 2, 1, 2};
    const double vval[] = {2, 1, 3, 4, -1, 1}, rhs[] = {4, 5, 1}, obj[] = {1, 1, 1};
    const double lb[] = {0, -10, 0}, ub[] = {10, 10, 10};
    // GetParam() is the objective sense, 1 or -1. The expected values in the tests do not depend
    // on it, so a sign flip made inside for maximisation would show up as a wrong coefficient.
    ASSERT_EQ(TVKloadmodel(env, &model, "q", 3, 3, GetParam(), 0, obj, "><=", rhs, vbeg, vlen, vind, vval, lb,
                           ub, nullptr, nullptr, nullptr),
              0);
    // The columns are given in descending order on purpose: the row query test expects them back
    // as 0, 2 with values 1, 7.
    const int cind[] = {2, 0};
    const double cval[] = {7, 1};
    ASSERT_EQ(TVKaddconstr(model, 2, cind, cval, '>', 2, "r3"), 0);
    // Without this update r3 would still be queued, and the tests that count four rows and eight
    // nonzeros would fail.
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  void TearDown() override {
    // The model goes first because it was created in this environment.
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  // Turning the text into a std::string makes EXPECT_EQ compare characters, not pointers. Read it
  // right after the call under test, since a later successful call clears it.
  std::string msg() const { return TVKgetmerrormsg(model); }
};

// Runs every Built test twice, once per objective sense; the lambda turns the parameter into the
// test name's ending, Min for 1 and Max for -1.
INSTANTIATE_TEST_SUITE_P(Sense, Built, ::testing::Values(1, -1),
                         [](const ::testing::TestParamInfo<int> &p) { return p.param > 0 ? "Min" : "Max"; });

TEST_P(Built, CoefficientsReadAsGivenAndEmptyCellsAsZero) {
  // Six stored entries and two empty cells, (0,2) and (3,1). Row 3 is there to cover a row that
  // came from the add call and not from the load.
  struct Cell {
    int row, col;
    double want;
  } cells[] = {{0, 0, 2}, {0, 1, 3}, {0, 2, 0}, {1, 2, -1}, {2, 1, 4}, {3, 0, 1}, {3, 2, 7}, {3, 1, 0}};
  for (const Cell &c : cells) {
    // Reset for each cell to a value no cell holds, so a call that returns 0 without writing, even
    // for an empty cell, fails the comparison.
    double v = -99;
    ASSERT_EQ(TVKgetcoeff(model, c.row, c.col, &v), 0);
    EXPECT_EQ(v, c.want) << c.row << "," << c.col;
  }
}

TEST_P(Built, CoefficientQueriesRefuseBadIndicesRowFirst) {
  double v = 5;
  EXPECT_EQ(TVKgetcoeff(model, -1, 0, &v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Row index -1 out of range in coefficient query");
  // Both indices are bad here, and the text names the row, which fixes the order of the checks.
  // Row 4 is the first index past the end.
  EXPECT_EQ(TVKgetcoeff(model, 4, -1, &v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Row index 4 out of range in coefficient query");
  EXPECT_EQ(TVKgetcoeff(model, 0, 3, &v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Column index 3 out of range in coefficient query");
  // None of the three refused calls may have touched the output.
  EXPECT_EQ(v, 5);
  // The indices are valid, so the missing output pointer is the one reason left for the refusal.
  EXPECT_EQ(TVKgetcoeff(model, 0, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve coefficient");
  // A successful call clears the last error.
  EXPECT_EQ(TVKgetcoeff(model, 0, 0, &v), 0);
  EXPECT_EQ(msg(), "");
}

TEST_P(Built, ColumnsComeCountFirstThenInStoredOrder) {
  int nz = -1;
  // With NULL arrays the query gives just the number of nonzeros, here for the 3 columns from
  // column 0: 3 + 2 + 3 = 8.
  ASSERT_EQ(TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 0, 3), 0);
  EXPECT_EQ(nz, 8);
  // The last two arguments are a start and a length, not a start and an end: columns 1 and 2 hold
  // 2 + 3 = 5 entries. That count sizes the arrays for the second call.
  ASSERT_EQ(TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 1, 2), 0);
  EXPECT_EQ(nz, 5);
  std::vector<int> beg(2), ind(nz);
  std::vector<double> val(nz);
  ASSERT_EQ(TVKgetvars(model, &nz, beg.data(), ind.data(), val.data(), 1, 2), 0);
  // Starts are relative to the returned arrays, not to the whole matrix: column 1 begins at 0
  // although two other columns' worth of numbering may precede it in the model, and column 2
  // follows at 2.
  EXPECT_EQ(beg, (std::vector<int>{0, 2}));
  // Column 1: rows 0 and 2; column 2: rows 1, 2 and the appended row 3.
  EXPECT_EQ(ind, (std::vector<int>{0, 2, 1, 2, 3}));
  EXPECT_EQ(val, (std::vector<double>{3, 4, -1, 1, 7}));

  size_t xnz = 0;
  std::vector<size_t> xbeg(1);
  // The size_t form reuses ind and val, whose five places are enough for the three entries of
  // column 0. Places 3 and 4 still hold the earlier answer, so the check below stops after three.
  ASSERT_EQ(TVKXgetvars(model, &xnz, xbeg.data(), ind.data(), val.data(), 0, 1), 0);
  EXPECT_EQ(xnz, 3u);
  EXPECT_EQ(xbeg[0], 0u);
  EXPECT_EQ(std::vector<double>(val.begin(), val.begin() + 3), (std::vector<double>{2, 1, 1}));
}

TEST_P(Built, VariableRangesAreChecked) {
  // A marker that must survive all the refusals below, since a refused range may not write the
  // count.
  size_t xnz = 77;
  // The size_t form refuses an empty range, unlike the int form at the end of this test.
  EXPECT_EQ(TVKXgetvars(model, &xnz, nullptr, nullptr, nullptr, 0, 0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid index range for variable query: [0, 0]");
  EXPECT_EQ(TVKXgetvars(model, &xnz, nullptr, nullptr, nullptr, 2, 2), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // The second number in the text is start plus length, so it is one past the last index: 2 + 2 =
  // 4, and -1 + 2 = 1 in the next case.
  EXPECT_EQ(msg(), "Invalid index range for variable query: [2, 4]");
  EXPECT_EQ(TVKXgetvars(model, &xnz, nullptr, nullptr, nullptr, -1, 2), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid index range for variable query: [-1, 1]");
  EXPECT_EQ(xnz, 77u);
  EXPECT_EQ(TVKXgetvars(model, nullptr, nullptr, nullptr, nullptr, 0, 1), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve variables");
  // The int form answers an empty range with an empty result.
  int nz = 9;
  // The count starts at 9, so reading 0 proves that the empty range wrote its result and did not
  // merely return success.
  EXPECT_EQ(TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 1, 3), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid index range for variable query: [1, 4]");
}

TEST_P(Built, RowsReadAsGivenInColumnOrder) {
  int nz = -1;
  // The row queries follow the same protocol as the column queries: count with NULL arrays, then
  // fill arrays of that size.
  ASSERT_EQ(TVKgetconstrs(model, &nz, nullptr, nullptr, nullptr, 0, 4), 0);
  ASSERT_EQ(nz, 8);
  std::vector<int> beg(4), ind(nz);
  std::vector<double> val(nz);
  ASSERT_EQ(TVKgetconstrs(model, &nz, beg.data(), ind.data(), val.data(), 0, 4), 0);
  EXPECT_EQ(beg, (std::vector<int>{0, 2, 4, 6}));
  // Two entries per row, with columns rising inside each row. The last pair, 0 and 2, is r3, which
  // was given as 2 and 0; its values must be swapped along with it, hence 1, 7 at the end of the
  // values.
  EXPECT_EQ(ind, (std::vector<int>{0, 1, 0, 2, 1, 2, 0, 2}));
  // The '>' rows come back with the signs they were given.
  EXPECT_EQ(val, (std::vector<double>{2, 3, 1, -1, 4, 1, 1, 7}));

  size_t xnz = 0;
  std::vector<size_t> xbeg(2);
  // Rows 2 and 3 hold four entries, and the starts count from 0 again. The arrays keep their eight
  // places, so only the first four are compared.
  ASSERT_EQ(TVKXgetconstrs(model, &xnz, xbeg.data(), ind.data(), val.data(), 2, 2), 0);
  EXPECT_EQ(xnz, 4u);
  EXPECT_EQ(xbeg, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(std::vector<int>(ind.begin(), ind.begin() + 4), (std::vector<int>{1, 2, 0, 2}));
  EXPECT_EQ(std::vector<double>(val.begin(), val.begin() + 4), (std::vector<double>{4, 1, 1, 7}));

  // Row 2 exists, but three rows from there would end at 5 in a model of four.
  EXPECT_EQ(TVKXgetconstrs(model, &xnz, nullptr, nullptr, nullptr, 2, 3), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid index range for constraint query: [2, 5]");
  // An empty range is accepted by the int form at a nonzero start as well.
  EXPECT_EQ(TVKgetconstrs(model, &nz, nullptr, nullptr, nullptr, 3, 0), 0);
  EXPECT_EQ(nz, 0);
}

TEST_P(Built, QueuedChangesAreNotVisibleUntilTheUpdate) {
  const int cind[] = {1};
  const double cval[] = {5};
  // The new row would get index 4. Until the update, both the coefficient query and the row count
  // must answer as if it had not been added.
  ASSERT_EQ(TVKaddconstr(model, 1, cind, cval, '<', 1, nullptr), 0);
  double v = 0;
  EXPECT_EQ(TVKgetcoeff(model, 4, 1, &v), TVK_ERROR_INDEX_OUT_OF_RANGE);
  int nz = 0;
  // Still the eight nonzeros of the four known rows; the queued entry must not be counted.
  ASSERT_EQ(TVKgetconstrs(model, &nz, nullptr, nullptr, nullptr, 0, 4), 0);
  EXPECT_EQ(nz, 8);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(TVKgetcoeff(model, 4, 1, &v), 0);
  EXPECT_EQ(v, 5);
}

TEST_P(Built, SosSetsReadByRange) {
  // Two sets in one call: type 1 with members 0, 2 and weights 1, 2, then type 2 with members 1,
  // 0, 2 and weights 3, 4, 5. The second starts at beg[1] = 2 in the shared arrays.
  const int types[] = {1, 2}, beg[] = {0, 2}, ind[] = {0, 2, 1, 0, 2};
  const double wt[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(TVKaddsos(model, 2, 5, types, beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  int n = -1;
  // The -7 entries mark places that have not been written.
  int st[2] = {-7, -7}, b[2] = {-7, -7}, mi[5] = {-7, -7, -7, -7, -7};
  double mw[5] = {0};
  // Without members' arrays only the count.
  ASSERT_EQ(TVKgetsos(model, &n, st, b, nullptr, nullptr, 0, 2), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(st[0], -7);
  // Reads the second set alone, so its start becomes 0, not the 2 it was added with. Members stay
  // in the order given, 1, 0, 2, and are not sorted by column.
  ASSERT_EQ(TVKgetsos(model, &n, st, b, mi, mw, 1, 1), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(st[0], 2);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(std::vector<int>(mi, mi + 3), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(std::vector<double>(mw, mw + 3), (std::vector<double>{3, 4, 5}));
  ASSERT_EQ(TVKgetsos(model, &n, st, b, mi, mw, 0, 2), 0);
  EXPECT_EQ(std::vector<int>(st, st + 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(std::vector<int>(b, b + 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(TVKgetsos(model, &n, st, b, mi, mw, 0, 3), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid index range for SOS query: [0, 3]");
  EXPECT_EQ(TVKgetsos(model, nullptr, st, b, mi, mw, 0, 1), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve SOS constraints");
}

// (min(i,j), max(i,j)) -> value of every term read back.
std::map<std::pair<int, int>, double> readq(TVKmodel *model) {
  // Reads the Q terms in two calls, count then arrays, and gathers them under ordered index pairs,
  // so a caller can compare without knowing the order of terms or which index comes first.
  std::map<std::pair<int, int>, double> out;
  int n = -1;
  EXPECT_EQ(TVKgetq(model, &n, nullptr, nullptr, nullptr), 0);
  std::vector<int> r(n), c(n);
  std::vector<double> v(n);
  EXPECT_EQ(TVKgetq(model, &n, r.data(), c.data(), v.data()), 0);
  // Adds up instead of assigning, so a product returned in several parts still compares as one
  // value. A term (2, 1) lands under the key (1, 2).
  for (int t = 0; t < n; t++) out[{std::min(r[t], c[t]), std::max(r[t], c[t])}] += v[t];
  return out;
}

TEST_P(Built, QuadraticObjectiveTermsReadAsAdded) {
  // The last term is given as (2, 1), below the diagonal, and is expected under (1, 2). The
  // off-diagonal value 2 for x0*x1 must come back whole, neither halved nor doubled.
  const int qr[] = {0, 0, 2}, qc[] = {0, 1, 1};
  const double qv[] = {3, 2, -1.5};
  ASSERT_EQ(TVKaddqpterms(model, 3, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  std::map<std::pair<int, int>, double> want = {{{0, 0}, 3}, {{0, 1}, 2}, {{1, 2}, -1.5}};
  // Comparing whole maps also fails on an extra term, not just on a missing or changed one.
  EXPECT_EQ(readq(model), want);
  EXPECT_EQ(TVKgetq(model, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve Q matrix");
}

TEST_P(Built, QuadraticConstraintsReadAsAdded) {
  // The first constraint is 1.5 x2 - 2 x0 + 3 x0*x0 + 0.25 x1*x2 >= 1, with its linear part
  // deliberately out of column order.
  const int li[] = {2, 0}, qr[] = {0, 1}, qc[] = {0, 2};
  const double lv[] = {1.5, -2}, qv[] = {3, 0.25};
  ASSERT_EQ(TVKaddqconstr(model, 2, li, lv, 2, qr, qc, qv, '>', 1, "qc0"), 0);
  // Has no linear part, and its quadratic count of 1 takes just the first entry of the arrays: 3
  // x0*x0 <= 4. Swapping qr and qc makes no difference, as both begin with 0.
  ASSERT_EQ(TVKaddqconstr(model, 0, nullptr, nullptr, 1, qc, qr, qv, '<', 4, "qc1"), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  int nl = -1, nq = -1;
  // Linear and quadratic counts come from one call, before any array is passed.
  ASSERT_EQ(TVKgetqconstr(model, 0, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(nl, 2);
  EXPECT_EQ(nq, 2);
  int gli[2], gqr[2], gqc[2];
  double glv[2], gqv[2];
  ASSERT_EQ(TVKgetqconstr(model, 0, &nl, gli, glv, &nq, gqr, gqc, gqv), 0);
  // The linear part is kept in column order.
  EXPECT_EQ(std::vector<int>(gli, gli + 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(std::vector<double>(glv, glv + 2), (std::vector<double>{-2, 1.5}));
  EXPECT_EQ(std::vector<int>(gqr, gqr + 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::vector<int>(gqc, gqc + 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(std::vector<double>(gqv, gqv + 2), (std::vector<double>{3, 0.25}));
  // Only the quadratic values asked for.
  gqv[0] = 0;
  // gqv[0] was cleared first because the previous read had left the same value 3 in it; otherwise
  // a call that wrote nothing would pass. The counts 0 and 1 show that this is the second
  // constraint.
  ASSERT_EQ(TVKgetqconstr(model, 1, &nl, nullptr, nullptr, &nq, nullptr, nullptr, gqv), 0);
  EXPECT_EQ(nl, 0);
  EXPECT_EQ(nq, 1);
  EXPECT_EQ(gqv[0], 3);
  EXPECT_EQ(TVKgetqconstr(model, 2, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr),
            TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid index (2) for quadratic constraint query");
  // The quadratic count pointer is required even though the linear one is given.
  EXPECT_EQ(TVKgetqconstr(model, 0, &nl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve constraints");
}

TEST_P(Built, PiecewiseLinearObjectivesReadAsSet) {
  // The x value 0 appears twice, with y going from 0 to 1: a jump. Both points must be kept, in
  // order, so the count is 4 and not 3.
  const double x[] = {-1, 0, 0, 3}, y[] = {2, 0, 1, 4};
  ASSERT_EQ(TVKsetpwlobj(model, 1, 4, x, y), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  int n = -1;
  ASSERT_EQ(TVKgetpwlobj(model, 1, &n, nullptr, nullptr), 0);
  EXPECT_EQ(n, 4);
  double gx[4], gy[4];
  ASSERT_EQ(TVKgetpwlobj(model, 1, &n, gx, gy), 0);
  EXPECT_EQ(std::vector<double>(gx, gx + 4), std::vector<double>(x, x + 4));
  EXPECT_EQ(std::vector<double>(gy, gy + 4), std::vector<double>(y, y + 4));
  n = -1;
  // Variable 0 has no piecewise-linear objective. That is no error but a count of 0, and n was set
  // back to -1 so the write can be seen.
  EXPECT_EQ(TVKgetpwlobj(model, 0, &n, gx, gy), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(TVKgetpwlobj(model, 3, &n, gx, gy), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid variable index for getpwobj query");
  EXPECT_EQ(TVKgetpwlobj(model, 0, nullptr, gx, gy), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve piecewise-linear objective");
}

TEST(Queries, ANullModelIsRefused) {
  // These stay uninitialised because only their addresses are passed and the tests look at nothing
  // but the return codes.
  double v;
  int n;
  EXPECT_EQ(TVKgetcoeff(nullptr, 0, 0, &v), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetvars(nullptr, &n, nullptr, nullptr, nullptr, 0, 1), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKgetgenconstrAbs(nullptr, 0, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
}

// ---------------------------------------------------------------------------
// General constraints.

// Every kind, added in type-code order, on a model of eight variables.
struct GenBuilt : ::testing::Test {
  // Filled by SetUp and freed by TearDown, as in the linear fixture.
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  // The arrays are members because they serve twice: SetUp passes them in, and the tests compare
  // the answers with the same arrays.
  const int v12[2] = {1, 2}, v123[3] = {1, 2, 3}, ind[2] = {4, 0};
  const double val[2] = {2.5, -1}, px[4] = {0, 1, 1, 2}, py[4] = {0, 1, 2, 2}, poly[3] = {3, 0, 1};
  // x0 = x1 * sin(x2) + 2
  const int op[6] = {TVK_OPCODE_PLUS,     TVK_OPCODE_MULTIPLY, TVK_OPCODE_VARIABLE,
                     TVK_OPCODE_SIN,      TVK_OPCODE_VARIABLE, TVK_OPCODE_CONSTANT};
  // A variable node carries its column index and a constant node its value; the operator nodes
  // carry 0. So nodes 2 and 4 stand for x1 and x2, and node 5 for the number 2.
  const double data[6] = {0, 0, 1, 0, 2, 2};
  // Each entry is the index of the node's parent, with -1 for the root. Node 4 (x2) hangs under
  // node 3 (the sine), which shares parent 1 (the product) with node 2 (x1); the constant joins
  // the sum at node 0.
  const int parent[6] = {-1, 0, 1, 1, 3, 0};

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    // x6 is the argument of the LOG, LOGA and POW constraints, and its lower bound of 0.5 keeps it
    // in the range where a logarithm exists.
    const double lb[] = {-10, -10, -10, 0, 0, 0, 0.5, 0}, ub[] = {10, 10, 10, 1, 1, 1, 5, 10};
    const char vtype[] = "CCCBBBCC";
    ASSERT_EQ(TVKnewmodel(env, &model, "gc", 8, nullptr, lb, ub, vtype, nullptr), 0);
    // The order of these calls is a contract: the tests use a constraint's position as its type
    // code, from 0 for MAX to 18 for Logistic. Inserting or moving one shifts the indices in all
    // the tests of this fixture.
    ASSERT_EQ(TVKaddgenconstrMax(model, "max", 0, 3, v123, -1e25), 0);
    ASSERT_EQ(TVKaddgenconstrMin(model, "min", 0, 2, v12, 1.5), 0);
    ASSERT_EQ(TVKaddgenconstrAbs(model, "abs", 0, 1), 0);
    ASSERT_EQ(TVKaddgenconstrAnd(model, "and", 3, 2, v12 + 0), 0);
    ASSERT_EQ(TVKaddgenconstrOr(model, "or", 5, 2, v12), 0);
    ASSERT_EQ(TVKaddgenconstrNorm(model, "norm", 0, 2, v12, INF), 0);
    ASSERT_EQ(TVKaddgenconstrNL(model, "nl", 0, 6, op, data, parent), 0);
    // When x5 is 0, 2.5 x4 - x0 >= 4 must hold. The sense is given as a letter here and is read
    // back as a symbol.
    ASSERT_EQ(TVKaddgenconstrIndicator(model, "ind", 5, 0, 2, ind, val, 'G', 4), 0);
    // px repeats 1 while py goes from 1 to 2, so this function has a jump that the read must
    // preserve.
    ASSERT_EQ(TVKaddgenconstrPWL(model, "pwl", 0, 1, 4, px, py), 0);
    ASSERT_EQ(TVKaddgenconstrPoly(model, "poly", 0, 1, 3, poly, "FuncPieces=-1 FuncPieceError=0.01"), 0);
    ASSERT_EQ(TVKaddgenconstrExp(model, "exp", 0, 1, nullptr), 0);
    ASSERT_EQ(TVKaddgenconstrExpA(model, "expa", 0, 1, 3, nullptr), 0);
    ASSERT_EQ(TVKaddgenconstrLog(model, "log", 6, 1, "FuncNonlinear=1"), 0);
    ASSERT_EQ(TVKaddgenconstrLogA(model, "loga", 6, 1, 10, nullptr), 0);
    ASSERT_EQ(TVKaddgenconstrPow(model, "pow", 6, 1, 0.5, nullptr), 0);
    ASSERT_EQ(TVKaddgenconstrSin(model, "sin", 0, 7, nullptr), 0);
    ASSERT_EQ(TVKaddgenconstrCos(model, "cos", 0, 7, nullptr), 0);
    // No name is passed, so that the attribute test can check the default one.
    ASSERT_EQ(TVKaddgenconstrTan(model, nullptr, 1, 7, nullptr), 0);
    // The option name is in lower case on purpose; the attribute test expects it to take effect
    // all the same.
    ASSERT_EQ(TVKaddgenconstrLogistic(model, nullptr, 2, 7, "funcpieces=3"), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  std::string msg() const { return TVKgetmerrormsg(model); }
};

TEST_F(GenBuilt, OperandKindsReadBackCountsFirst) {
  int res = -1, n = -1, vars[3] = {-1, -1, -1};
  double c = 0;
  // MAX: NULL operands first, then the array; the constant below -1e20 reads -1e30.
  ASSERT_EQ(TVKgetgenconstrMax(model, 0, &res, &n, nullptr, &c), 0);
  EXPECT_EQ(res, 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(vars[0], -1);
  ASSERT_EQ(TVKgetgenconstrMax(model, 0, &res, &n, vars, &c), 0);
  EXPECT_EQ(std::vector<int>(vars, vars + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(c, -1e30);
  ASSERT_EQ(TVKgetgenconstrMin(model, 1, &res, &n, vars, &c), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::vector<int>(vars, vars + 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(c, 1.5);
  int arg = -1;
  ASSERT_EQ(TVKgetgenconstrAbs(model, 2, &res, &arg), 0);
  EXPECT_EQ(res, 0);
  EXPECT_EQ(arg, 1);
  ASSERT_EQ(TVKgetgenconstrAnd(model, 3, &res, &n, vars), 0);
  EXPECT_EQ(res, 3);
  EXPECT_EQ(n, 2);
  // The opposite of the counts-first call: leaving out the count and operands must not stop the
  // result variable from being written.
  ASSERT_EQ(TVKgetgenconstrOr(model, 4, &res, nullptr, nullptr), 0);
  EXPECT_EQ(res, 5);
  double which = 0;
  ASSERT_EQ(TVKgetgenconstrNorm(model, 5, &res, &n, vars, &which), 0);
  // The infinite norm is read as the 1e100 it was given as, unlike the constant of MAX, which is
  // replaced by its own infinite value.
  EXPECT_EQ(which, 1e100);
  EXPECT_EQ(std::vector<int>(vars, vars + 2), (std::vector<int>{1, 2}));
  // Every output may be NULL.
  EXPECT_EQ(TVKgetgenconstrMax(model, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(GenBuilt, ExpressionIndicatorAndPointKindsReadBack) {
  int res = -1, nn = -1;
  ASSERT_EQ(TVKgetgenconstrNL(model, 6, &res, &nn, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(res, 0);
  ASSERT_EQ(nn, 6);
  std::vector<int> gop(6), gpar(6);
  std::vector<double> gdata(6);
  // Operators, data and parents are compared node by node, so the tree has to come back in the
  // order it was given, not just as an equivalent expression.
  ASSERT_EQ(TVKgetgenconstrNL(model, 6, &res, &nn, gop.data(), gdata.data(), gpar.data()), 0);
  EXPECT_EQ(gop, std::vector<int>(op, op + 6));
  EXPECT_EQ(gdata, std::vector<double>(data, data + 6));
  EXPECT_EQ(gpar, std::vector<int>(parent, parent + 6));

  int bv = -1, bval = -1, n = -1;
  char s = 0;
  double rhs = 0;
  ASSERT_EQ(TVKgetgenconstrIndicator(model, 7, &bv, &bval, &n, nullptr, nullptr, &s, &rhs), 0);
  EXPECT_EQ(bv, 5);
  EXPECT_EQ(bval, 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(s, '>');  // given as 'G'
  EXPECT_EQ(rhs, 4);
  int gind[2];
  double gval[2];
  // The scalars were checked above and are now NULL, which shows that the member arrays are filled
  // independently of them.
  ASSERT_EQ(TVKgetgenconstrIndicator(model, 7, nullptr, nullptr, &n, gind, gval, nullptr, nullptr), 0);
  EXPECT_EQ(std::vector<int>(gind, gind + 2), (std::vector<int>{4, 0}));
  EXPECT_EQ(std::vector<double>(gval, gval + 2), (std::vector<double>{2.5, -1}));

  int xv = -1, yv = -1, np = -1;
  ASSERT_EQ(TVKgetgenconstrPWL(model, 8, &xv, &yv, &np, nullptr, nullptr), 0);
  EXPECT_EQ(xv, 0);
  EXPECT_EQ(yv, 1);
  ASSERT_EQ(np, 4);
  double gx[4], gy[4];
  ASSERT_EQ(TVKgetgenconstrPWL(model, 8, &xv, &yv, &np, gx, gy), 0);
  EXPECT_EQ(std::vector<double>(gx, gx + 4), std::vector<double>(px, px + 4));
  EXPECT_EQ(std::vector<double>(gy, gy + 4), std::vector<double>(py, py + 4));
}

TEST_F(GenBuilt, FunctionKindsReadTheirVariablesAndParameters) {
  int xv = -1, yv = -1, plen = -1;
  ASSERT_EQ(TVKgetgenconstrPoly(model, 9, &xv, &yv, &plen, nullptr), 0);
  ASSERT_EQ(plen, 3);
  double p[3];
  ASSERT_EQ(TVKgetgenconstrPoly(model, 9, &xv, &yv, &plen, p), 0);
  EXPECT_EQ(std::vector<double>(p, p + 3), std::vector<double>(poly, poly + 3));
  // The getters with one extra parameter share a signature, so a table of function pointers covers
  // them; index is the constraint's position from SetUp.
  struct WithA {
    int index;
    int (*get)(TVKmodel *, int, int *, int *, double *);
    int x, y;
    double a;
  } witha[] = {
      {11, TVKgetgenconstrExpA, 0, 1, 3}, {13, TVKgetgenconstrLogA, 6, 1, 10}, {14, TVKgetgenconstrPow, 6, 1, 0.5}};
  for (const WithA &w : witha) {
    double a = 0;
    ASSERT_EQ(w.get(model, w.index, &xv, &yv, &a), 0) << w.index;
    EXPECT_EQ(xv, w.x) << w.index;
    EXPECT_EQ(yv, w.y) << w.index;
    EXPECT_EQ(a, w.a) << w.index;
  }
  // The same scheme for function constraints whose getter returns only the two variables.
  struct Plain {
    int index;
    int (*get)(TVKmodel *, int, int *, int *);
    int x, y;
  } plain[] = {{10, TVKgetgenconstrExp, 0, 1}, {12, TVKgetgenconstrLog, 6, 1}, {15, TVKgetgenconstrSin, 0, 7},
               {16, TVKgetgenconstrCos, 0, 7}, {17, TVKgetgenconstrTan, 1, 7}, {18, TVKgetgenconstrLogistic, 2, 7}};
  for (const Plain &w : plain) {
    ASSERT_EQ(w.get(model, w.index, &xv, &yv), 0) << w.index;
    EXPECT_EQ(xv, w.x) << w.index;
    EXPECT_EQ(yv, w.y) << w.index;
  }
}

TEST_F(GenBuilt, AReadOfAnotherKindOrIndexIsRefused) {
  int res = 42;
  // Constraint 7 is the indicator, while the MAX getter expects type 0. The text names both codes,
  // and res must keep its 42.
  EXPECT_EQ(TVKgetgenconstrMax(model, 7, &res, nullptr, nullptr, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "General constraint has type 7, but called get method for type 0");
  EXPECT_EQ(res, 42);
  // With all outputs NULL the type is still checked: position 17 holds TAN, and the Logistic
  // getter wants 18.
  EXPECT_EQ(TVKgetgenconstrLogistic(model, 17, nullptr, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "General constraint has type 17, but called get method for type 18");
  // SetUp adds 19 constraints, so 18 is the last valid index and 19 the first bad one.
  EXPECT_EQ(TVKgetgenconstrPoly(model, 19, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid index range for general constraint query: 19");
  EXPECT_EQ(TVKgetgenconstrAbs(model, -1, nullptr, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Invalid index range for general constraint query: -1");
  // A queued constraint is not there before the update.
  ASSERT_EQ(TVKaddgenconstrAbs(model, "late", 1, 2), 0);
  // The same index 19 is refused now and answered after the update, where the new constraint has
  // taken that place.
  EXPECT_EQ(TVKgetgenconstrAbs(model, 19, nullptr, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  int arg = -1;
  EXPECT_EQ(TVKgetgenconstrAbs(model, 19, &res, &arg), 0);
  EXPECT_EQ(res, 1);
  EXPECT_EQ(arg, 2);
}

TEST_F(GenBuilt, TypesNamesOptionsAndIisForceAreAttributes) {
  int types[19];
  ASSERT_EQ(TVKgetintattrarray(model, "GenConstrType", 0, 19, types), 0);
  // Confirms the agreement of position and type code that the other tests of this fixture build
  // on.
  for (int t = 0; t < 19; t++) EXPECT_EQ(types[t], t);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(model, "GenConstrName", 7, &name), 0);
  EXPECT_STREQ(name, "ind");
  ASSERT_EQ(TVKgetstrattrelement(model, "GenConstrName", 17, &name), 0);
  // The default name is GC followed by the constraint's index.
  EXPECT_STREQ(name, "GC17");
  int pieces[2];
  // Reads positions 17 and 18: TAN was added without options and shows 0, Logistic shows the 3
  // from its option string.
  ASSERT_EQ(TVKgetintattrarray(model, "FuncPieces", 17, 2, pieces), 0);
  EXPECT_EQ(pieces[0], 0);
  EXPECT_EQ(pieces[1], 3);
  double err = 0;
  ASSERT_EQ(TVKgetdblattrelement(model, "FuncPieceError", 9, &err), 0);
  EXPECT_EQ(err, 0.01);
  int nonlin = 0;
  ASSERT_EQ(TVKgetintattrelement(model, "FuncNonlinear", 12, &nonlin), 0);
  EXPECT_EQ(nonlin, 1);
  // Position 2 is ABS, which is not a function constraint and so has no such option to read.
  EXPECT_EQ(TVKgetintattrelement(model, "FuncPieces", 2, &nonlin), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Not a general function constraint");
  int force[19];
  ASSERT_EQ(TVKgetintattrarray(model, "IISGenConstrForce", 0, 19, force), 0);
  for (int f : force) EXPECT_EQ(f, -1);
  ASSERT_EQ(TVKsetintattrelement(model, "IISGenConstrForce", 4, 1), 0);
  // Attribute changes are queued like added rows: right after the set, the read must still give
  // the old -1, and the 1 appears after the update. force[0] merely serves as the output place.
  ASSERT_EQ(TVKgetintattrelement(model, "IISGenConstrForce", 4, &force[0]), 0);
  EXPECT_EQ(force[0], -1);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  ASSERT_EQ(TVKgetintattrelement(model, "IISGenConstrForce", 4, &force[0]), 0);
  EXPECT_EQ(force[0], 1);
}

// The GENCONS section of a written MPS file, from the queries of every
// non-indicator constraint; the indicator has its own section.
TEST(GenConstrMps, TheGenconsSectionListsEveryNonIndicatorConstraint) {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  // The names are writable arrays because the interface takes char pointers, to which string
  // literals do not convert in C++.
  char n0[] = "x", n1[] = "y", n2[] = "z", n3[] = "b";
  char *names[] = {n0, n1, n2, n3};
  const double lb[] = {-5, -5, -5, 0}, ub[] = {5, 5, 5, 1};
  ASSERT_EQ(TVKnewmodel(env, &model, "g", 4, nullptr, lb, ub, "CCCB", names), 0);
  const int yz[] = {1, 2}, ind[] = {0};
  const double val[] = {1}, px[] = {0, 1, 2}, py[] = {1, 0, 1}, poly[] = {2, 0, -1};
  ASSERT_EQ(TVKaddgenconstrMax(model, "m_a", 0, 2, yz, 1.5), 0);
  // An infinite constant cannot lower a minimum, and the expected text has no line for it, whereas
  // the 1.5 of the MAX above gets one.
  ASSERT_EQ(TVKaddgenconstrMin(model, "mn", 0, 2, yz, INF), 0);
  ASSERT_EQ(TVKaddgenconstrNorm(model, "nrm", 0, 2, yz, INF), 0);
  // Placed between the others so that leaving it out of the section is tested in the middle of the
  // list, not at its end.
  ASSERT_EQ(TVKaddgenconstrIndicator(model, "ind", 3, 1, 1, ind, val, '<', 2), 0);
  ASSERT_EQ(TVKaddgenconstrPWL(model, "p", 0, 1, 3, px, py), 0);
  ASSERT_EQ(TVKaddgenconstrPoly(model, "q", 0, 2, 3, poly, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrExpA(model, "e", 1, 2, 2.5, "FuncPieces=4"), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  char path[] = "/tmp/tvkgcXXXXXX.mps";
  // The 4 is the length of ".mps": mkstemps replaces the X characters before it and keeps the
  // ending. It also creates the file, so the name is reserved.
  int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  // Only the name is needed, as TVKwrite is given the path and not the descriptor.
  close(fd);
  ASSERT_EQ(TVKwrite(model, path), 0) << TVKgetmerrormsg(model);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The text is already in memory, so the file can go before the comparisons, and a mismatch
  // leaves nothing behind.
  std::remove(path);
  std::string file = text.str();
  // Cutting from GENCONS up to ENDATA makes the exact comparison cover everything between them, so
  // another section written there would fail the test.
  size_t from = file.find("GENCONS\n"), to = file.find("ENDATA\n");
  ASSERT_NE(from, std::string::npos) << file;
  ASSERT_NE(to, std::string::npos);
  // POLY lines are a coefficient and its power: {2, 0, -1} gives "2 2" and "0 -1" in the order
  // power first for the constant, with no line for the zero. PWL lists its breakpoints as x and y
  // pairs, and FuncPieces=4 shows as the first number after Options.
  EXPECT_EQ(file.substr(from, to - from),
            "GENCONS\n"
            " MAX m_a\n    x\n    y\n    z\n    1.5\n"
            " MIN mn\n    x\n    y\n    z\n"
            " NORM INF nrm\n    x\n    y\n    z\n"
            " PWL p\n    x  y\n    0  1\n    1  0\n    2  1\n"
            " POLY q\n    Options  0  0.01  0.001  -1  -1\n    x  z\n    2  2\n    0  -1\n"
            " EXPA e\n    Options  4  0.01  0.001  -1  -1\n    y  z\n    2.5\n");
  // The indicator must be somewhere in the file, and the exact match above already shows that it
  // is not inside GENCONS.
  EXPECT_NE(file.find("INDICATORS\n IF ind"), std::string::npos) << file;
  TVKfreemodel(model);
  TVKfreeenv(env);
}

}  // namespace
