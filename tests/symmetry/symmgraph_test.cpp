// The detection graph of a MIP record: which model it is taken from, how
// SOS and quadratic parts are encoded in the "symm" copy, the initial
// colours of columns and rows, the edge classes and the early ends.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "../mip/mipfixture.h"
#include "env/rowmatrix.h"
#include "model/qconstr.h"
#include "runtime/vtime.h"
#include "symmetry/symmgraph.h"
#include "symmetry/symmrec.h"

namespace {

using tvk::MipWork;
using tvk::SymmGraph;
using tvk::SymmPart;

struct SymmGraphTest : MipTest {
  SymmGraph g{};
  SymmPart cols{}, rows{};
  tvk::SymmScratch s{};
  tvk::WorkCounter counter{};
  MipWork *w = nullptr;

  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    tvk::freesymmgraph(&g, &cols, &rows);
    if (w) tvk::freesymmscratch(E(w), &s);
    MipTest::TearDown();
  }
  // Builds the graph of h's record with the given setting.
  int build(TVKmodel *h, int setting, int *status, const double *lb = nullptr, const double *ub = nullptr,
            const tvk::SymmetryRec *rec = nullptr) {
    if (!w) w = record(h);
    EXPECT_NE(w, nullptr);
    return tvk::buildsymmgraph(w, lb, ub, rec, setting, 0, nullptr, &g, &cols, &rows, status, &counter);
  }
  // The first refinement on the built graph.
  int firstrefine() {
    EXPECT_EQ(tvk::newsymmscratch(E(w), std::max(g.n, g.m) + 1, &s), 0);
    int nosymm = -1;
    EXPECT_EQ(tvk::symmfirstrefine(&g, &cols, &rows, &s, nullptr, &nosymm, &counter), 0);
    return nosymm;
  }
  // Groups of columns that share a cell, each sorted, in sorted order.
  static std::set<std::vector<int>> cells(const SymmPart &p) {
    std::map<int, std::vector<int>> by;
    for (int e = 0; e < p.n; e++) by[p.cell[e]].push_back(e);
    std::set<std::vector<int>> out;
    for (auto &[c, v] : by) out.insert(v);
    return out;
  }
  // Per column, its coefficients in the rows from `from` on, sorted.
  std::vector<std::vector<double>> addedcoefs(int from) {
    const tvk::ProblemData *pd = g.work->pdata;
    std::vector<std::vector<double>> out(pd->numvars);
    for (int j = 0; j < pd->numvars; j++) {
      for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++)
        if (pd->vind[t] >= from) out[j].push_back(pd->vval[t]);
      std::sort(out[j].begin(), out[j].end());
    }
    return out;
  }
  // The right-hand sides of the rows from `from` on that hold column j.
  std::set<double> addedrhs(int from, int j) {
    const tvk::ProblemData *pd = g.work->pdata;
    std::set<double> out;
    for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++)
      if (pd->vind[t] >= from) out.insert(pd->rhs[pd->vind[t]]);
    return out;
  }

  // Bin packing with k identical bins of capacity 10 and items of sizes 2,
  // 3, 5, 7: columns y_b (bin used, cost 1), then x_ib (item i in bin b) at
  // k + i*k + b; one assignment row per item, one capacity row per bin.
  TVKmodel *binpacking(int k) {
    const std::vector<double> size = {2, 3, 5, 7};
    const int ni = static_cast<int>(size.size()), n = k + ni * k, m = ni + k;
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0), rhs(m, 0.0), obj(n, 0.0);
    std::string sense;
    for (int i = 0; i < ni; i++) {
      for (int b = 0; b < k; b++) a[static_cast<size_t>(i) * n + k + i * k + b] = 1;
      sense += '=';
      rhs[i] = 1;
    }
    for (int b = 0; b < k; b++) {
      const size_t r = static_cast<size_t>(ni + b) * n;
      a[r + b] = -10;
      for (int i = 0; i < ni; i++) a[r + k + i * k + b] = size[i];
      sense += '<';
      obj[b] = 1;
    }
    return load(m, n, a, sense.c_str(), rhs, obj, {}, std::vector<double>(n, 1.0), std::string(n, 'B').c_str());
  }
  // The orbits of binpacking(k): the bin columns, and per item its k columns.
  static std::set<std::vector<int>> binorbits(int k) {
    std::set<std::vector<int>> out;
    for (int t = 0; t <= 4; t++) {
      std::vector<int> v;
      for (int b = 0; b < k; b++) v.push_back(t == 0 ? b : k + (t - 1) * k + b);
      out.insert(v);
    }
    return out;
  }
};

TEST_F(SymmGraphTest, PureBinaryModelIsItsOwnWorkingModel) {
  TVKmodel *h = binpacking(3);
  int status = -1;
  ASSERT_EQ(build(h, -1, &status), 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(g.work, w->model);
  EXPECT_FALSE(g.owned);
  EXPECT_EQ(g.n, 15);
  EXPECT_EQ(g.m, 7);
  EXPECT_EQ(g.firstqrow, 7);
  EXPECT_TRUE(g.allbinary);
}

TEST_F(SymmGraphTest, BinPackingCopiesOfAnItemShareOneCell) {
  const int k = 3;
  int status = -1;
  ASSERT_EQ(build(binpacking(k), -1, &status), 0);
  ASSERT_EQ(status, 0);
  // Initial colours: bin columns (one row each) apart from item columns.
  std::vector<int> bins = {0, 1, 2}, items;
  for (int j = k; j < g.n; j++) items.push_back(j);
  EXPECT_EQ(cells(cols), std::set<std::vector<int>>({bins, items}));
  // Assignment rows ('=', length k) apart from capacity rows.
  EXPECT_EQ(cells(rows), std::set<std::vector<int>>({{0, 1, 2, 3}, {4, 5, 6}}));
  ASSERT_EQ(firstrefine(), 0);
  EXPECT_EQ(cells(cols), binorbits(k));
  EXPECT_EQ(cols.flags[0], 0) << "no column is alone";
}

TEST_F(SymmGraphTest, EdgeClassesFollowTheValuesLargestFirst) {
  // Two equal rows over six columns; 3 and 3 + 5e-10 are one class.
  const double c = 3 + 5e-10;
  TVKmodel *h = load(2, 6, {3, c, 2, 2, -1, -1, 3, c, 2, 2, -1, -1}, "<<", {4, 4}, {}, {}, {}, "CCCCCC");
  int status = -1;
  ASSERT_EQ(build(h, 2, &status), 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(g.nclasses, 3);
  const std::vector<int> expect = {1, 1, 2, 2, 3, 3};
  for (int j = 0; j < 6; j++)
    for (int t = 0; t < g.collen[j]; t++) EXPECT_EQ(g.colcls[g.colbeg[j] + t], expect[j]) << "column " << j;
  for (int i = 0; i < 2; i++)
    for (int t = 0; t < g.rowlen[i]; t++)
      EXPECT_EQ(g.rowcls[g.rowbeg[i] + t], expect[g.rowcol[g.rowbeg[i] + t]]) << "row " << i;
  // Coefficients do not enter the initial colours.
  EXPECT_EQ(cols.cell[0], cols.cell[1]);
}

TEST_F(SymmGraphTest, Sos2MembersMatchOnlyInOrderOrReversed) {
  // Six continuous columns in one row; SOS2 (0, 1, 2) and a second SOS2
  // over 3, 4, 5 listed in the order given.
  struct Case {
    std::vector<int> second;
    int middle;  // the middle member of the second SOS
  };
  for (const Case &c : {Case{{3, 4, 5}, 4}, Case{{5, 4, 3}, 4}, Case{{3, 5, 4}, 5}}) {
    SCOPED_TRACE(c.middle);
    TVKmodel *h = load(1, 6, {1, 1, 1, 1, 1, 1}, "<", {2}, {}, {}, std::vector<double>(6, 1.0), "CCCCCC");
    const int types[2] = {2, 2}, beg[2] = {0, 3};
    std::vector<int> ind = {0, 1, 2};
    ind.insert(ind.end(), c.second.begin(), c.second.end());
    const double wt[6] = {1, 2, 3, 1, 2, 3};
    ASSERT_EQ(TVKaddsos(h, 2, 6, types, beg, ind.data(), wt), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    int status = -1;
    ASSERT_EQ(build(h, -1, &status), 0);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(g.owned);
    ASSERT_EQ(g.m, 5);
    EXPECT_EQ(g.firstqrow, 5) << "SOS rows count as ordinary rows";
    // Two rows per SOS2, right-hand side 3M with M = 2.
    for (int i = 1; i < 5; i++) EXPECT_EQ(g.work->pdata->rhs[i], 6.0);
    const auto coefs = addedcoefs(1);
    for (int j = 0; j < 6; j++) {
      const bool middle = j == 1 || j == c.middle;
      EXPECT_EQ(coefs[j], middle ? std::vector<double>({2, 2}) : std::vector<double>({1, 3})) << j;
      EXPECT_EQ(g.work->pdata->vtype[j], 'S');
    }
    ASSERT_EQ(firstrefine(), 0);
    std::vector<int> ends;
    for (int j = 0; j < 6; j++)
      if (j != 1 && j != c.middle) ends.push_back(j);
    EXPECT_EQ(cells(cols), std::set<std::vector<int>>({ends, {1, c.middle}}));
    tvk::freesymmgraph(&g, &cols, &rows);
    tvk::freesymmscratch(E(w), &s);
    w = nullptr;
  }
}

TEST_F(SymmGraphTest, IdenticalQuadraticConstraintsGetRightHandSidesOfTheirOwn) {
  // x0 + x1 + x0^2 + x1^2 <= 1 and the same over x2, x3, and one linear
  // row over all four.
  TVKmodel *h = load(1, 4, {1, 1, 1, 1}, "<", {3}, {}, {}, std::vector<double>(4, 1.0), "CCCC");
  for (int first : {0, 2}) {
    const int lind[2] = {first, first + 1}, qi[2] = {first, first + 1};
    const double lval[2] = {1, 1}, qval[2] = {1, 1};
    ASSERT_EQ(TVKaddqconstr(h, 2, lind, lval, 2, qi, qi, qval, '<', 1.0, nullptr), 0);
  }
  ASSERT_EQ(TVKupdatemodel(h), 0);
  int status = -1;
  ASSERT_EQ(build(h, -1, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(g.work, nullptr);
  ASSERT_TRUE(g.owned);
  EXPECT_EQ(g.m, 5);
  EXPECT_EQ(g.firstqrow, 1);
  // Per constraint a linear row and a row of squares, with M = 3: after
  // the objective's two multiples, eM and (e+1)M with e = 4, then e = 7.
  EXPECT_EQ(addedrhs(1, 0), std::set<double>({12.0, 15.0}));
  EXPECT_EQ(addedrhs(1, 1), std::set<double>({12.0, 15.0}));
  EXPECT_EQ(addedrhs(1, 2), std::set<double>({21.0, 24.0}));
  EXPECT_EQ(addedrhs(1, 3), std::set<double>({21.0, 24.0}));
  ASSERT_EQ(firstrefine(), 0);
  EXPECT_EQ(cells(cols), std::set<std::vector<int>>({{0, 1}, {2, 3}}));
}

TEST_F(SymmGraphTest, QuadraticObjectiveFoldsBinarySquaresAndEncodesProducts) {
  // Binaries b0, b1 and continuous c0, c1, a row over each pair and one
  // over all; objective b0 + b1 + 3 b0^2 + 3 b1^2 + 2 c0 c1 + c0^2 + c1^2.
  TVKmodel *h = load(3, 4, {1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, "<<<", {1, 4, 5}, {1, 1, 0, 0}, {}, {1, 1, 4, 4},
                     "BBCC");
  const int qr[5] = {0, 1, 2, 2, 3}, qc[5] = {0, 1, 3, 2, 3};
  const double qv[5] = {3, 3, 2, 1, 1};
  ASSERT_EQ(TVKaddqpterms(h, 5, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  int status = -1;
  ASSERT_EQ(build(h, -1, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(g.work, nullptr);
  ASSERT_TRUE(g.owned);
  const tvk::ProblemData *pd = g.work->pdata;
  EXPECT_DOUBLE_EQ(pd->obj[0], 1 + 3);
  EXPECT_DOUBLE_EQ(pd->obj[1], 1 + 3);
  EXPECT_DOUBLE_EQ(pd->obj[2], 0);
  // The product row (rhs 2M, M = 5) and the row of squares (3M); the
  // binary squares add no row.
  ASSERT_EQ(g.m, 5);
  EXPECT_EQ(g.firstqrow, 3);
  EXPECT_EQ(addedrhs(3, 0), std::set<double>());
  EXPECT_EQ(addedrhs(3, 2), std::set<double>({10.0, 15.0}));
  EXPECT_EQ(addedrhs(3, 3), std::set<double>({10.0, 15.0}));
  const auto coefs = addedcoefs(3);
  EXPECT_EQ(coefs[2], coefs[3]);
  ASSERT_EQ(firstrefine(), 0);
  EXPECT_EQ(cells(cols), std::set<std::vector<int>>({{0, 1}, {2, 3}}));
}

TEST_F(SymmGraphTest, BilinearConstraintsEncodeTheirLinearPartAndProduct) {
  // x0 + x1 + 2 x0 x1 <= 3, the same over x2, x3, and x4^2 <= 1, beside one
  // linear row over all five continuous columns.
  TVKmodel *h = load(1, 5, {1, 1, 1, 1, 1}, "<", {2}, {}, {}, std::vector<double>(5, 1.0), "CCCCC");
  const int l01[2] = {0, 1}, l23[2] = {2, 3};
  const double ones[2] = {1, 1};
  tvk::Model *mh = M(h);
  ASSERT_EQ(tvk::addconstrinternal(mh->env, mh, 2, l01, ones, 0, 1, '<', 2.0, 3.0, nullptr, 0), 0);
  ASSERT_EQ(tvk::addconstrinternal(mh->env, mh, 2, l23, ones, 2, 3, '<', 2.0, 3.0, nullptr, 0), 0);
  ASSERT_EQ(tvk::addconstrinternal(mh->env, mh, 0, nullptr, nullptr, 4, 4, '<', 1.0, 1.0, nullptr, 0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(mh->pdata->numbilinear, 3);
  int status = -1;
  ASSERT_EQ(build(h, -1, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(g.work, nullptr);
  ASSERT_TRUE(g.owned);
  EXPECT_EQ(g.firstqrow, 1);
  // M = 2; e is 4 after the objective's multiples, then rises by 2 per
  // constraint: eM for the linear part, (e+1)M for the product.
  EXPECT_EQ(addedrhs(1, 0), std::set<double>({8.0, 10.0}));
  EXPECT_EQ(addedrhs(1, 1), std::set<double>({8.0, 10.0}));
  EXPECT_EQ(addedrhs(1, 2), std::set<double>({12.0, 14.0}));
  EXPECT_EQ(addedrhs(1, 4), std::set<double>({18.0}));
  const auto coefs = addedcoefs(1);
  EXPECT_EQ(coefs[0], std::vector<double>({1, 2}));
  EXPECT_EQ(coefs[4], std::vector<double>({1})) << "a square is one entry";
  for (int j = 0; j < 5; j++) EXPECT_EQ(g.work->pdata->vtype[j], 'S');
  ASSERT_EQ(firstrefine(), 0);
  EXPECT_EQ(cells(cols), std::set<std::vector<int>>({{0, 1}, {2, 3}, {4}}));
}

TEST_F(SymmGraphTest, EarlyEnds) {
  struct Case {
    const char *what;
    int rows, cols;
    int setting;
    int status;
    bool built;
  };
  // Rows over all columns: a 5 x 2 block has 10 nonzeros; a 9-nonzero
  // model is cut short.
  const std::vector<Case> cases = {
      {"5 columns, 9 nonzeros", 2, 5, -1, 0, false},
      {"10 nonzeros", 2, 5, -1, 0, true},
      {"more than 1000 columns per row, automatic", 2, 2001, -1, 2, false},
      {"more than 1000 columns per row, setting 2", 2, 2001, 2, 0, true},
      {"1000 columns per row, automatic", 2, 2000, -1, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> a(static_cast<size_t>(c.rows) * c.cols, 1.0);
    if (c.cols == 5 && !c.built) a[9] = 0.0;
    TVKmodel *h = load(c.rows, c.cols, a, std::string(c.rows, '<').c_str(), std::vector<double>(c.rows, 1.0), {},
                       {}, std::vector<double>(c.cols, 1.0), std::string(c.cols, 'B').c_str());
    w = nullptr;
    int status = -1;
    ASSERT_EQ(build(h, c.setting, &status), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g.work != nullptr, c.built);
    tvk::freesymmgraph(&g, &cols, &rows);
  }
}

TEST_F(SymmGraphTest, GeneralConstraintsKeepDetectionOff) {
  // y = max(x0, x1, x2) beside rows that leave x0..x3 interchangeable: the
  // graph would swap x2 and x3 although only x2 is an argument of the max.
  for (bool withmax : {false, true}) {
    SCOPED_TRACE(withmax);
    TVKmodel *h = load(3, 5, {1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}, "<<<", {2, 3, 4}, {}, {},
                       {1, 1, 1, 1, 10}, "CCCCC");
    const int vars[3] = {0, 1, 2};
    if (withmax) {
      ASSERT_EQ(TVKaddgenconstrMax(h, nullptr, 4, 3, vars, -1e30), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    w = nullptr;
    int status = -1;
    ASSERT_EQ(build(h, 2, &status), 0);
    EXPECT_EQ(status, withmax ? 1 : 0);
    EXPECT_EQ(g.work != nullptr, !withmax);
    tvk::freesymmgraph(&g, &cols, &rows);
  }
}

TEST_F(SymmGraphTest, EveryColumnAloneEndsWithoutSymmetry) {
  // Distinct objectives make every column a cell of its own.
  TVKmodel *a = load(2, 5, std::vector<double>(10, 1.0), "<<", {1, 1}, {1, 2, 3, 4, 5}, {}, {}, "BBBBB");
  int status = -1;
  ASSERT_EQ(build(a, -1, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g.work, nullptr);
}

TEST_F(SymmGraphTest, RowsAllAloneStillLeaveColumnsToMove) {
  // One knapsack row and one cover row, so every row is a cell of its own;
  // the items of equal weight can still be exchanged.
  TVKmodel *h = load(2, 6, {3, 3, 3, 5, 5, 7, 1, 1, 1, 1, 1, 1}, "<>", {12, 2}, {}, {}, {}, "BBBBBB");
  int status = -1;
  ASSERT_EQ(build(h, -1, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(g.work, nullptr);
  EXPECT_EQ(rows.ncells, 2);
  ASSERT_EQ(firstrefine(), 0);
  EXPECT_EQ(cells(cols), std::set<std::vector<int>>({{0, 1, 2}, {3, 4}, {5}}));
}

TEST_F(SymmGraphTest, ScenarioIndicatorsAreCellsOfTheirOwn) {
  TVKmodel *h = binpacking(3);
  w = record(h);
  tvk::ProblemData *pd = w->model->pdata;
  pd->markbeg = 0;
  pd->marklen = 2;
  int status = -1;
  ASSERT_EQ(build(h, -1, &status), 0);
  pd->marklen = 0;
  ASSERT_EQ(status, 0);
  EXPECT_NE(cols.cell[0], cols.cell[1]);
  EXPECT_NE(cols.cell[1], cols.cell[2]);
  EXPECT_NE(cols.cell[0], cols.cell[2]);
  EXPECT_EQ(cols.cell[3], cols.cell[4]);
}

TEST_F(SymmGraphTest, GlobalBoundsColourOnceGlobalFixingRan) {
  // With the global lower bound of x_00 raised, the column stands apart
  // only once a global fixing round has run; before, the model's bounds
  // count.
  const int k = 3;
  TVKmodel *h = binpacking(k);
  w = record(h);
  ASSERT_EQ(tvk::mipworksets(w, 0, nullptr), 0);
  double *glb = const_cast<double *>(tvk::getgloballb(w));
  ASSERT_NE(glb, w->model->pdata->lb) << "the record keeps global bounds of its own";
  glb[k] = 1.0;
  for (int rounds : {0, 1}) {
    SCOPED_TRACE(rounds);
    w->symmfixrounds = rounds;
    int status = -1;
    ASSERT_EQ(build(h, -1, &status), 0);
    ASSERT_NE(g.work, nullptr);
    EXPECT_EQ(g.lb, rounds ? glb : w->model->pdata->lb);
    EXPECT_EQ(cols.cell[k] == cols.cell[k + 1], rounds == 0);
    tvk::freesymmgraph(&g, &cols, &rows);
  }
  w->symmfixrounds = 0;
}

TEST_F(SymmGraphTest, StoredOrbitsSplitByTheCallersBounds) {
  const int k = 3;
  TVKmodel *h = binpacking(k);
  w = record(h);
  const int n = k + 4 * k;
  // Only the orbit arrays of the record are read.
  std::vector<int32_t> orbitcols(n), orbitstart(n);
  tvk::SymmetryRec stored{};
  stored.ncols = n;
  stored.orbitcols = orbitcols.data();
  stored.orbitstart = orbitstart.data();
  const tvk::SymmetryRec *rec = &stored;
  int q = 0;
  for (const std::vector<int> &orbit : binorbits(k))
    for (int j : orbit) {
      orbitcols[q] = j;
      orbitstart[j] = q - static_cast<int>(std::find(orbit.begin(), orbit.end(), j) - orbit.begin());
      q++;
    }
  // Item 0 fixed into bin 2 at this node.
  std::vector<double> lb(n, 0.0);
  lb[k + 2] = 1.0;
  int status = -1;
  ASSERT_EQ(build(h, -1, &status, lb.data(), nullptr, rec), 0);
  ASSERT_EQ(status, 0);
  std::set<std::vector<int>> expect = binorbits(k);
  expect.erase({k, k + 1, k + 2});
  expect.insert({k, k + 1});
  expect.insert({k + 2});
  EXPECT_EQ(cells(cols), expect);
}

}  // namespace
