// The pieces of the iterative Newton solve: both products against the
// dense A Theta A' + Theta_s, the thread ranges by load (never splitting a
// cone), the Jacobi preconditioner, the solve on a cone model against a
// dense solve of the normal equations, and the decision table of the mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "bardirfixture.h"
#include "itersolvefixture.h"
#include "runtime/quad.h"

using namespace tvk;

namespace {

using Rows = std::vector<std::vector<std::pair<int, double>>>;

struct Parts : bartest::IterSolveEnv {
  // Row and column loads of the ranges of `threads` threads.
  void checkpartition(int threads) {
    SCOPED_TRACE(threads);
    const ProblemData *p = pd();
    const RowMatrix *rm = p->rowmatrix;
    std::vector<int> rowpart(threads + 1, -1), colpart(threads + 1, -1);
    int64_t maxload = -1;
    partitionbyload(lp, w, threads, rowpart.data(), colpart.data(), &maxload);
    auto check = [&](const std::vector<int> &part, int count, auto load, int64_t itemmax) {
      EXPECT_EQ(part[0], 0);
      EXPECT_EQ(part[threads], count);
      int64_t total = 0, largest = 0;
      for (int i = 0; i < count; i++) total += load(i);
      for (int t = 0; t < threads; t++) {
        EXPECT_LE(part[t], part[t + 1]);
        int64_t l = 0;
        for (int i = part[t]; i < part[t + 1]; i++) l += load(i);
        // Balanced: no range carries more than its share plus one item.
        EXPECT_LE(l, total / threads + itemmax) << "range " << t;
        largest = std::max(largest, l);
      }
      return largest;
    };
    int64_t rowitem = 0;
    for (int i = 0; i < m; i++) rowitem = std::max<int64_t>(rowitem, rm->rowend[i] - rm->rowbeg[i]);
    const int64_t rowmax = check(rowpart, m, [&](int i) { return rm->rowend[i] - rm->rowbeg[i]; }, rowitem);
    // A cone is one item of the column walk.
    int64_t colitem = 0;
    for (int j = 0; j < n; j++) colitem = std::max<int64_t>(colitem, p->vlen[j]);
    for (int c = 0; c < w->ncones; c++) {
      int64_t l = 0;
      for (int j = w->conebeg[c]; j < w->conebeg[c + 1]; j++) l += p->vlen[j];
      colitem = std::max(colitem, l);
    }
    const int64_t colmax = check(colpart, n, [&](int j) { return int64_t{p->vlen[j]}; }, colitem);
    EXPECT_EQ(maxload, std::max(rowmax, colmax));
    for (int c = 0; c < w->ncones; c++)
      for (int t = 1; t < threads; t++)
        EXPECT_FALSE(colpart[t] > w->conebeg[c] && colpart[t] < w->conebeg[c + 1]) << "cone " << c << " split";
  }
  // Products of both modes on 1..4 threads against the dense matrix; the
  // row-partitioned product and the one-thread column product agree bit
  // for bit, and the column product repeats on the same thread count.
  void checkproducts(unsigned seed) {
    const std::vector<double> M = normalmatrix(), in = randomvec(m, seed);
    std::vector<double> ref(m, 0.0), mag(m, 0.0);
    for (int i = 0; i < m; i++)
      for (int k = 0; k < m; k++) {
        ref[i] += M[static_cast<size_t>(i) * m + k] * in[k];
        mag[i] += std::fabs(M[static_cast<size_t>(i) * m + k] * in[k]);
      }
    const std::vector<double> canonical = product(2, 1, in);
    for (int mode : {1, 2})
      for (int threads : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " threads " << threads);
        const std::vector<double> out = product(mode, threads, in);
        for (int i = 0; i < m; i++) EXPECT_NEAR(out[i], ref[i], 1e-12 * (1 + mag[i])) << "row " << i;
        if (mode == 2 || threads == 1)
          EXPECT_EQ(out, canonical);
        else
          EXPECT_EQ(product(mode, threads, in), out);
      }
  }
};

// Cone members take the inverse cone block, the other columns Theta. Three
// cones (3, 4 and 2 members), three plain columns, one of them with four
// equal entries (the uniform value path); '=', '<' and '>' rows and an
// empty '<' row.
struct ConeParts : Parts {
  void build() {
    const Rows rows = {{{0, 1}, {3, 2}, {7, -1}, {9, 1}, {11, 0.5}},
                       {{1, 1}, {4, -1}, {8, 2}, {10, 3}, {11, 0.5}},
                       {{2, 2}, {5, 1}, {6, 1}, {9, 1}},
                       {{0, -1}, {4, 1}, {6, 3}, {7, 1}, {10, -1}, {11, 0.5}},
                       {{1, 2}, {2, -1}, {5, 2}, {8, 1}, {11, 0.5}},
                       {},
                       {{3, 1}, {9, -2}, {11, 0.5}}};
    loadrows(12, {'=', '<', '>', '<', '=', '<', '<'}, rows, {{0, 1, 2}, {3, 4, 5, 6}, {7, 8}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(w->nconecols, 9);
    ASSERT_NE(w->colcoef, nullptr) << "the uniform column is kept";
    // Interior points of each cone and a diagonal d of the block.
    const double x[] = {3, 1, -1, 4, 1, 2, -1, 2, 0.5}, z[] = {2, 0.3, 0.4, 3, -1, 0.5, 0.2, 1.5, 1};
    const double d[] = {1.5, 2, 0.7, 1.2, 3, 0.9, 2.5, 1.1, 0.6};
    for (int j = 0; j < 9; j++) {
      w->x[j] = x[j];
      w->z[j] = z[j];
      w->conediag[j] = d[j];
      w->conediaginv[j] = 1 / static_cast<quad>(d[j]);
      w->diaginv[j] = 1 / d[j];
      w->diag[j] = d[j];
    }
    initconescaling(w);
    const double theta[] = {0.8, 2.5, 1.7, 0.4, 1.1, 3.2, 0.9, 2.2, 0.6, 1.4};  // columns 9..11, then the rows
    for (int k = 9; k < n + m; k++) {
      w->diaginv[k] = theta[k - 9];
      w->diag[k] = 1 / theta[k - 9];
    }
  }
};

TEST_F(Parts, ProductsOfBothModesAreTheDenseNormalMatrix) {
  if (!bartest::havenetlib()) GTEST_SKIP() << "public instances not found";
  for (const char *name : {"adlittle", "share2b", "sc205"}) {
    SCOPED_TRACE(name);
    release();
    load(name, 5);
    ASSERT_FALSE(HasFatalFailure());
    startiterate(1);
    ASSERT_FALSE(HasFatalFailure());
    checkproducts(17);
  }
}

TEST_F(ConeParts, ProductsOfBothModesAreTheDenseNormalMatrix) {
  build();
  ASSERT_FALSE(HasFatalFailure());
  checkproducts(19);
}

TEST_F(Parts, RangesAreBalancedByNonzeros) {
  if (!bartest::havenetlib()) GTEST_SKIP() << "public instances not found";
  for (const char *name : {"afiro", "adlittle", "share2b", "sc205"}) {
    SCOPED_TRACE(name);
    release();
    load(name);
    ASSERT_FALSE(HasFatalFailure());
    // More threads than rows leave the last ranges empty.
    for (int threads : {1, 2, 3, 4, 7, m + 5}) checkpartition(threads);
  }
}

TEST_F(ConeParts, RangesNeverSplitACone) {
  build();
  ASSERT_FALSE(HasFatalFailure());
  for (int threads = 1; threads <= 14; threads++) checkpartition(threads);
}

// 1 / diag(K) from the dense matrix; an empty '=' row has no diagonal
// and gets 1, an empty '<' row only its slack term.
TEST_F(Parts, PreconditionerIsTheInverseDiagonal) {
  loadrows(4, {'<', '=', '>', '=', '<'}, {{{0, 2}, {1, -1}}, {{1, 3}, {2, 1}, {3, 1}}, {{0, 1}, {3, -2}}, {}, {}});
  ASSERT_FALSE(HasFatalFailure());
  const double theta[] = {0.5, 2, 1e-3, 4, 3, 7, 0.25, 9, 6};
  for (int k = 0; k < n + m; k++) w->diaginv[k] = theta[k];
  const std::vector<double> M = normalmatrix();
  std::vector<double> out(m, -1.0);
  jacobipreconditioner(lp, w, out.data());
  for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(out[i], 1 / M[static_cast<size_t>(i) * m + i]) << i;
  // Row 1 is '=': no slack term (1/(9*2 + 1*1e-3 + 1*4)).
  EXPECT_DOUBLE_EQ(out[1], 1 / (9 * 2 + 1e-3 + 4));
  EXPECT_EQ(out[3], 1.0);
  EXPECT_DOUBLE_EQ(out[4], 1 / 6.0);
}

// The solve on the cone model against a dense solve of the normal
// equations, and the Newton system with the cone block H itself.
TEST_F(ConeParts, SolveMatchesTheDenseNormalEquations) {
  build();
  ASSERT_FALSE(HasFatalFailure());
  // The empty '<' row keeps only its slack: K stays definite.
  const std::vector<double> M = normalmatrix();
  const auto [lmin, lmax] = eigenrange(M);
  ASSERT_GT(lmin, 0);
  BarrierFactor fac{};
  f = &fac;
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    fac.nthreads = threads;
    const std::vector<double> rx = randomvec(n + m, 40 + threads), ry = randomvec(m, 50 + threads);
    std::vector<double> dx(n + m), dy(m);
    w->iterativemode = 1;
    w->iterstate = 0;
    w->iter = 4;
    w->presallraw = 0;
    ASSERT_EQ(iterativesolve(lp, w, f, dx.data(), dy.data(), rx.data(), ry.data(), &counter), 0);
    EXPECT_GT(w->iterstate, 0);
    EXPECT_LT(w->iterstate, 100 * m);
    const std::vector<double> b = normalrhs(rx, ry), ref = bartest::densesolve(M, b);
    double err = 0, bn = 0;
    for (int i = 0; i < m; i++) {
      err += (dy[i] - ref[i]) * (dy[i] - ref[i]);
      bn += b[i] * b[i];
    }
    EXPECT_LE(std::sqrt(err), 1e-8 / lmin * 1.01 + 1e-12 * std::sqrt(bn));
    auto [top, bot] = augmented(dx, dy, rx, ry);
    EXPECT_LE(top, 1e-12 * (1 + std::sqrt(bn)));
    EXPECT_LE(bot, 1e-8 * 1.01 + 1e-12 * lmax);
  }
  f = nullptr;
}

// The decision of updateiterativemode from TORV_PAR_BARITERATIVE T, the
// iteration, iterstate and the factor's cost x = ops / (2 nnz + 1) / 2000.
TEST_F(Parts, ModeDecisionTable) {
  loadrows(3, {'<', '<'}, {{{0, 1}, {1, 1}}, {{1, 2}, {2, 1}}});  // 4 nonzeros: x = ops / 18000
  ASSERT_FALSE(HasFatalFailure());
  const int64_t FAILED = std::numeric_limits<int64_t>::max();
  struct Case {
    const char *what;
    int T;
    int modebefore;
    int iter;
    int64_t statebefore;
    double x;  // factor ops in units of 18000
    int gpu, cones;
    int modeafter;
    int64_t stateafter;
  };
  const Case cases[] = {
      {"T 0 never iterates", 0, -1, -1, -1, 1e6, 0, 0, 0, 0},
      {"T 0 turns a running mode off", 0, 1, 3, 5, 1e6, 0, 0, 0, 0},
      {"T 3 at the start", 3, -1, -1, -1, 0, 0, 0, 1, 0},
      {"T 3 at iteration 1", 3, 1, 1, 40, 0, 0, 0, 1, 0},
      {"T 3 ends at iteration 2", 3, 1, 2, 40, 0, 0, 0, 0, 0},
      {"T 1 serves the start alone", 1, -1, -1, -1, 1e6, 0, 0, 1, 0},
      {"T 1 off after the start", 1, 1, 0, 7, 1e6, 0, 0, 0, 0},
      {"T -1 first decision, x above 20", -1, -1, -1, -1, 20.5, 0, 0, 1, 0},
      {"T -1 first decision, x of 20", -1, -1, -1, -1, 20, 0, 0, 0, 0},
      {"T -1 later, iterations up to x", -1, 1, 4, 60, 60, 0, 0, 1, 0},
      {"T -1 later, iterations beyond x", -1, 1, 4, 61, 60, 0, 0, 0, 0},
      {"T -1 later, x below 20 keeps it on", -1, 1, 4, 3, 5, 0, 0, 1, 0},
      {"a failed solve ends the mode", 5, 1, 0, FAILED, 1e6, 0, 0, 0, 0},
      {"off stays off", 5, 0, 0, 9, 1e6, 0, 0, 0, 0},
      {"accelerator with cones", 5, 1, 0, 0, 1e6, 1, 1, 0, 0},
      {"accelerator without cones", 5, 1, 0, 0, 1e6, 1, 0, 1, 0},
  };
  TVKenv *e = TVKgetenv(reinterpret_cast<TVKmodel *>(lp));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_BARITERATIVE", c.T), 0);
    BarrierFactor fac{};
    fac.factorops = c.x * 18000 * 0.75;
    fac.denseops = c.x * 18000 * 0.25;
    w->iterativemode = c.modebefore;
    w->iter = c.iter;
    w->iterstate = c.statebefore;
    w->gpu = c.gpu;
    w->ncones = c.cones;
    updateiterativemode(lp, w, &fac);
    EXPECT_EQ(w->iterativemode != 0, c.modeafter != 0);
    EXPECT_EQ(w->iterstate, c.stateafter);
  }
  w->gpu = 0;
  w->ncones = 0;
}

// A first decision against the iterative mode is final even when the
// parameter later asks for it.
TEST_F(Parts, FirstDecisionOffIsFinal) {
  loadrows(2, {'<'}, {{{0, 1}, {1, 1}}});
  ASSERT_FALSE(HasFatalFailure());
  TVKenv *e = TVKgetenv(reinterpret_cast<TVKmodel *>(lp));
  ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_BARITERATIVE", -1), 0);
  BarrierFactor fac{};
  fac.factorops = 1;  // a cheap factor
  updateiterativemode(lp, w, &fac);
  EXPECT_EQ(w->iterativemode, 0);
  ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_BARITERATIVE", 100), 0);
  w->iter = 0;
  updateiterativemode(lp, w, &fac);
  EXPECT_EQ(w->iterativemode, 0);
  EXPECT_EQ(freeiterativedata(), 0);
}

}  // namespace
