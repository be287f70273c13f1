// The normal-equation factor A*Theta*A' (+ slack Theta) assembled from the
// model's matrix: Netlib patterns against dense LAPACK, dense columns in the
// extended system, and the column blocks of the assembly.
#include <cstring>
#include <filesystem>

#include "barrier/barwork.h"
#include "cholfixture.h"
#include "env/rowmatrix.h"
#include "model/pdata.h"

namespace tvktest {
namespace {

struct NormalFixture : CholFixture {
  TVKmodel *mh = nullptr;
  tvk::Model *lpmodel = nullptr;
  tvk::BarrierWork work{};
  std::vector<double> diag, diaginv;
  std::vector<int64_t> nepmap;
  std::vector<int> densecol, denselist;

  void TearDown() override {
    freefactor();
    if (mh) TVKfreemodel(mh);
    CholFixture::TearDown();
  }
  void readnetlib(const char *name) {
    std::string path = std::string(TVK_SHARED_DATA) + "/netlib/" + name + ".mps.gz";
    ASSERT_EQ(TVKreadmodel(h, path.c_str(), &mh), 0) << path;
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    lpmodel = reinterpret_cast<tvk::Model *>(mh);
  }
  // A model from columns given as (rows, values), all rows '<'.
  void buildmodel(int m, const std::vector<std::vector<std::pair<int, double>>> &cols) {
    ASSERT_EQ(TVKnewmodel(h, &mh, "blocks", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    std::vector<char> sense(m, '<');
    std::vector<double> rhs(m, 1.0);
    ASSERT_EQ(TVKaddconstrs(mh, m, 0, nullptr, nullptr, nullptr, sense.data(), rhs.data(), nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto &c : cols) {
      beg.push_back(static_cast<int>(ind.size()));
      for (auto [r, v] : c) {
        ind.push_back(r);
        val.push_back(v);
      }
    }
    ASSERT_EQ(TVKaddvars(mh, static_cast<int>(cols.size()), static_cast<int>(ind.size()), beg.data(), ind.data(),
                         val.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    lpmodel = reinterpret_cast<tvk::Model *>(mh);
  }
  // Row-wise copy, positions of its entries in the column storage, and a
  // scaling Theta over several magnitudes; every row gets a slack so the
  // matrix is positive definite.
  void preparework(unsigned seed) {
    tvk::ProblemData *pd = lpmodel->pdata;
    lpmodel->status = 1;
    int m = pd->numconstrs, n = pd->numvars;
    for (int i = 0; i < m; i++) pd->sense[i] = '<';
    // The barrier sorts each column by row before it forms A*Theta*A'.
    for (int j = 0; j < n; j++) {
      std::vector<std::pair<int, double>> e;
      for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) e.push_back({pd->vind[q], pd->vval[q]});
      std::sort(e.begin(), e.end());
      for (size_t k = 0; k < e.size(); k++) {
        pd->vind[pd->vbeg[j] + k] = e[k].first;
        pd->vval[pd->vbeg[j] + k] = e[k].second;
      }
    }
    ASSERT_EQ(tvk::buildrowmatrix(lpmodel), 0);
    tvk::RowMatrix *rm = pd->rowmatrix;
    for (int j = 0; j < n; j++)
      for (int64_t q = pd->vbeg[j] + 1; q < pd->vbeg[j] + pd->vlen[j]; q++) {
        ASSERT_LT(pd->vind[q - 1], pd->vind[q]);
      }
    nepmap.assign(static_cast<size_t>(rm->rowend[m - 1]) + 1, -1);
    for (int i = 0; i < m; i++)
      for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
        int j = rm->rowind[e];
        for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++)
          if (pd->vind[q] == i) nepmap[e] = q;
        ASSERT_GE(nepmap[e], 0);
      }
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> expo(-2.0, 2.0);
    diag.resize(n + m);
    diaginv.resize(n + m);
    for (int k = 0; k < n + m; k++) {
      diag[k] = std::pow(10.0, expo(gen));
      diaginv[k] = 1.0 / diag[k];
    }
    work.rows = work.baserows = m;
    work.cols = n;
    work.diag = diag.data();
    work.diaginv = diaginv.data();
    work.nepmap = nepmap.data();
  }
  // Takes column j out as a dense item with its own extra row.
  void makedense(int j) {
    int n = lpmodel->pdata->numvars;
    densecol.assign(n, -1);
    densecol[j] = 0;
    denselist = {j};
    work.densecol = densecol.data();
    work.denselist = denselist.data();
    work.ndense = 1;
  }
  // Dense A*Theta*A' + slacks over every column (dense items included).
  Dense normalmatrix() {
    tvk::ProblemData *pd = lpmodel->pdata;
    int m = pd->numconstrs, n = pd->numvars;
    Dense M(m);
    for (int j = 0; j < n; j++)
      for (int64_t a = pd->vbeg[j]; a < pd->vbeg[j] + pd->vlen[j]; a++)
        for (int64_t b = pd->vbeg[j]; b < pd->vbeg[j] + pd->vlen[j]; b++)
          M(pd->vind[a], pd->vind[b]) += diaginv[j] * pd->vval[a] * pd->vval[b];
    for (int i = 0; i < m; i++) M(i, i) += diaginv[n + i];
    return M;
  }
  // The factor of the normal equations (plus extra rows of dense items).
  void makenormalfactor(int maxpanel, int threads, bool blocks) {
    tvk::ProblemData *pd = lpmodel->pdata;
    tvk::RowMatrix *rm = pd->rowmatrix;
    int m = pd->numconstrs, q = work.ndense, dim = m + q;
    freefactor();
    ASSERT_EQ(tvk::newbarrierfactor(env, 0, dim, &factor), 0);
    factor->nrows = m;
    std::vector<std::set<int>> pat(dim);
    for (int i = 0; i < m; i++)
      for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
        int j = rm->rowind[e];
        if (q > 0 && densecol[j] >= 0) {
          pat[i].insert(m + densecol[j]);
          continue;
        }
        for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++)
          if (pd->vind[t] > i) pat[i].insert(pd->vind[t]);
      }
    std::vector<std::vector<int>> lower(dim);
    for (int i = 0; i < dim; i++) lower[i].assign(pat[i].begin(), pat[i].end());
    buildstructure(factor, lower, m, maxpanel, threads);
    if (blocks) {
      ASSERT_EQ(tvk::setupcolumnblocks(lpmodel, &work, factor), 0);
    }
    finishfactor(factor, &work, lpmodel);
  }
  std::vector<double> solvenormal(const std::vector<double> &b) {
    std::vector<double> x(factor->n, 0.0);
    for (size_t i = 0; i < b.size(); i++) x[i] = b[i];
    EXPECT_EQ(tvk::solvefactor(lpmodel, factor, x.data(), x.data()), 0);
    return x;
  }
  void expectmatches(const Dense &M, unsigned seed) {
    std::vector<double> b = randomvector(M.n, seed);
    std::vector<double> x = solvenormal(b);
    x.resize(M.n);
    EXPECT_LE(relresidual(M, x, b), 1e-12);
    std::vector<double> ref = lapackcholsolve(M, b);
    double diff = 0.0, scale = 0.0;
    for (int i = 0; i < M.n; i++) {
      diff = std::max(diff, std::fabs(x[i] - ref[i]));
      scale = std::max(scale, std::fabs(ref[i]));
    }
    EXPECT_LE(diff / scale, 1e-9);
  }
};

struct NetlibCase {
  const char *name;
  int maxpanel, threads;
};

class CholNetlib : public NormalFixture, public ::testing::WithParamInterface<NetlibCase> {};

TEST_P(CholNetlib, NormalMatrixMatchesDenseLapack) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  NetlibCase c = GetParam();
  readnetlib(c.name);
  ASSERT_FALSE(HasFatalFailure());
  preparework(5);
  makenormalfactor(c.maxpanel, c.threads, false);
  lpmodel->status = 1;
  ASSERT_EQ(tvk::numericfactor(lpmodel, &work, factor, &counter), 0);
  EXPECT_EQ(lpmodel->status, 1);
  EXPECT_EQ(factor->pivotmode, 0);
  Dense M = normalmatrix();
  // The factor rebuilt from its value blocks is the assembled matrix.
  Dense P = rebuild();
  double err = 0.0;
  for (size_t k = 0; k < M.a.size(); k++) err = std::max(err, std::fabs(P.a[k] - M.a[k]));
  EXPECT_LE(err / M.maxabs(), 1e-12);
  expectmatches(M, 17);
}

INSTANTIATE_TEST_SUITE_P(Models, CholNetlib,
                         ::testing::Values(NetlibCase{"afiro", 4, 1}, NetlibCase{"sc50a", 240, 2},
                                           NetlibCase{"adlittle", 3, 4}, NetlibCase{"blend", 8, 2},
                                           NetlibCase{"share2b", 16, 3}, NetlibCase{"scagr7", 240, 4}, NetlibCase{"sc105", 9, 3},
                                           NetlibCase{"stocfor1", 5, 2}));

// The single-precision factor of a normal matrix (float assembly, sgemm
// updates, strsm solves) refines to the accuracy of the double factor.
TEST_F(NormalFixture, SinglePrecisionNormalMatrixRefines) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  for (int maxpanel : {3, 40}) {
    readnetlib("scagr7");
    ASSERT_FALSE(HasFatalFailure());
    preparework(12);
    makenormalfactor(maxpanel, 2, false);
    factor->single = 1;
    lpmodel->status = 1;
    ASSERT_EQ(tvk::numericfactor(lpmodel, &work, factor, &counter), 0);
    ASSERT_EQ(factor->single, 1);
    Dense M = normalmatrix();
    std::vector<double> b = randomvector(M.n, 77);
    std::vector<double> x = solvenormal(b);
    x.resize(M.n);
    EXPECT_GT(relresidual(M, x, b), 1e-12);
    for (int round = 0; round < 20 && relresidual(M, x, b) > 1e-13; round++) {
      std::vector<double> Mx = multiply(M, x), r(M.n);
      for (int i = 0; i < M.n; i++) r[i] = b[i] - Mx[i];
      std::vector<double> d = solvenormal(r);
      for (int i = 0; i < M.n; i++) x[i] += d[i];
    }
    EXPECT_LE(relresidual(M, x, b), 1e-12) << maxpanel;
    freefactor();
    TVKfreemodel(mh);
    mh = nullptr;
  }
}

// A dense column in the extended system: its extra row carries -D_j, so the
// row part of the solve is that of A*Theta*A' with the column included.
TEST_F(NormalFixture, DenseColumnExtraRowCarriesMinusD) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  readnetlib("share2b");
  ASSERT_FALSE(HasFatalFailure());
  preparework(8);
  tvk::ProblemData *pd = lpmodel->pdata;
  int longest = 0;
  for (int j = 1; j < pd->numvars; j++)
    if (pd->vlen[j] > pd->vlen[longest]) longest = j;
  makedense(longest);
  makenormalfactor(12, 2, false);
  lpmodel->status = 1;
  ASSERT_EQ(tvk::numericfactor(lpmodel, &work, factor, &counter), 0);
  EXPECT_EQ(factor->replacetiny, 1);
  EXPECT_EQ(factor->pivotmode, 1);
  EXPECT_LT(factor->pivots[factor->nrows], 0.0);  // the extra row's pivot
  expectmatches(normalmatrix(), 23);
}

// Two equality rows on one column: the second pivot is exactly 0 and is
// dropped; the solve sets that component to 0 and reports the discarded
// magnitude, and the refinement mode moves to 1.
TEST_F(NormalFixture, ZeroPivotIsDroppedAndReported) {
  buildmodel(2, {{{0, 1.0}, {1, 1.0}}});
  ASSERT_FALSE(HasFatalFailure());
  preparework(4);
  tvk::ProblemData *pd = lpmodel->pdata;
  pd->sense[0] = pd->sense[1] = '=';
  diag[0] = diaginv[0] = 1.0;
  makenormalfactor(2, 1, false);
  lpmodel->status = 1;
  ASSERT_EQ(tvk::numericfactor(lpmodel, &work, factor, &counter), 0);
  EXPECT_EQ(factor->pivots[0], 1.0);
  EXPECT_EQ(factor->pivots[1], 0.0);
  EXPECT_EQ(factor->invpivots[1], 0.0);
  EXPECT_EQ(factor->minpivotratio, 0.0);
  EXPECT_EQ(factor->pivotmode, 1);
  std::vector<double> x = solvenormal({1.0, 3.0});
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(factor->solvemax, 2.0);
}

// The barrier's augmented system [[-D_x, 0, A'], [0, -D_s, E], [A, E', 0]]
// through the nested KKT factor: E is 0 on equality rows, the inertia is
// n + m negative and m positive pivots, and the solve meets the system.
TEST_F(NormalFixture, AugmentedSystemThroughNestedFactor) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DATA) + "/netlib")) GTEST_SKIP() << "public instances not found";
  readnetlib("afiro");
  ASSERT_FALSE(HasFatalFailure());
  preparework(14);
  tvk::ProblemData *pd = lpmodel->pdata;
  int m = pd->numconstrs, n = pd->numvars, N = n + 2 * m;
  for (int i = 0; i < m; i += 3) pd->sense[i] = '=';
  ASSERT_EQ(TVKsetintparam(TVKgetenv(mh), "TORV_PAR_BARKKT", 1), 0);
  ASSERT_EQ(tvk::newbarrierfactor(env, 0, m, &factor), 0);
  factor->nrows = m;
  lpmodel->status = 1;
  ASSERT_EQ(tvk::numericfactor(lpmodel, &work, factor, &counter), 0);
  ASSERT_NE(factor->nestedkkt, nullptr);
  int npos = 0, nneg = 0;
  tvk::getkktstats(factor->nestedkkt, nullptr, nullptr, &npos, &nneg, nullptr, nullptr, nullptr);
  EXPECT_EQ(npos, m);
  EXPECT_EQ(nneg, n + m);
  Dense K(N);
  for (int k = 0; k < n + m; k++) K(k, k) = -diag[k];
  for (int j = 0; j < n; j++)
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) K.setsym(n + m + pd->vind[q], j, pd->vval[q]);
  for (int i = 0; i < m; i++)
    if (pd->sense[i] != '=') K.setsym(n + m + i, n + i, 1.0);
  std::vector<double> r = randomvector(N, 15), dx(n + m), dy(m);
  ASSERT_EQ(tvk::barkktsolve(lpmodel, factor, dx.data(), dy.data(), r.data(), r.data() + n + m), 0);
  std::vector<double> sol(dx);
  sol.insert(sol.end(), dy.begin(), dy.end());
  // Pivoting stays inside panels, so the factor may hold replaced tiny
  // pivots; a few refinement steps with it meet the system.
  for (int round = 0; round < 5 && relresidual(K, sol, r) > 1e-14; round++) {
    std::vector<double> Ks = multiply(K, sol), res(N);
    for (int k = 0; k < N; k++) res[k] = r[k] - Ks[k];
    ASSERT_EQ(tvk::barkktsolve(lpmodel, factor, dx.data(), dy.data(), res.data(), res.data() + n + m), 0);
    for (int k = 0; k < n + m; k++) sol[k] += dx[k];
    for (int k = 0; k < m; k++) sol[n + m + k] += dy[k];
  }
  EXPECT_LE(relresidual(K, sol, r), 1e-12);
}

// Columns sharing one row pattern from the threshold row on become a block
// whose products replace the scalar pairs; the factor is unchanged.
struct BlockCase {
  int light, heavy; // rows with one entry, then rows the shared columns cover
  int ncols;      // columns sharing the pattern
  bool spread;    // members apart in storage (copied) or side by side (used in place)
  int expectsize; // members of the first block, 0 when none
  int maxpanel;
};

class CholBlocks : public NormalFixture, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(CholBlocks, BlocksFormTheSameMatrix) {
  BlockCase c = GetParam();
  const int light = c.light, heavy = c.heavy, m = light + heavy;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  std::vector<std::vector<std::pair<int, double>>> cols;
  int unit = 0;
  for (int k = 0; k < c.ncols; k++) {
    std::vector<std::pair<int, double>> col;
    for (int r = light; r < m; r++) col.push_back({r, u(gen)});
    cols.push_back(col);
    if (c.spread && unit < m) cols.push_back({{unit++, 1.0}});
  }
  while (unit < m) cols.push_back({{unit++, 1.0}});
  buildmodel(m, cols);
  ASSERT_FALSE(HasFatalFailure());
  preparework(9);
  makenormalfactor(c.maxpanel, 2, true);
  EXPECT_EQ(factor->nblocks > 0 ? factor->blockarr4[0] : 0, c.expectsize);
  lpmodel->status = 1;
  ASSERT_EQ(tvk::numericfactor(lpmodel, &work, factor, &counter), 0);
  expectmatches(normalmatrix(), 29);
}

INSTANTIATE_TEST_SUITE_P(Patterns, CholBlocks,
                         ::testing::Values(BlockCase{20, 400, 9, false, 0, 240}, BlockCase{20, 400, 10, false, 10, 240},
                                           BlockCase{20, 400, 30, true, 30, 50}, BlockCase{20, 400, 65, false, 64, 240},
                                           BlockCase{20, 400, 12, false, 12, 7},
                                           // Twenty rows after the light ones are too few for blocks.
                                           BlockCase{400, 20, 3000, false, 0, 240},
                                           // Work below 1e6: no blocks whatever the share.
                                           BlockCase{20, 100, 60, false, 0, 240}));

}  // namespace
}  // namespace tvktest
