// The iterative Newton solve on public LPs at the barrier's start iterate:
// the normal-equation residual it stops at, the augmented system formed
// from the model data, agreement with the direct factor solve within the
// bound the residual allows, and the same bits for any thread count.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "env/limits.h"
#include "itersolvefixture.h"

using namespace tvk;

namespace {

struct IterSolve : bartest::IterSolveEnv {
  struct Result {
    std::vector<double> dx, dy;
    int64_t iterations;
  };
  // One solve through the Newton entry in the given mode (0 direct, 1
  // iterative) at barrier iteration iter with the primal residual presall.
  Result solve(int mode, const std::vector<double> &rx, const std::vector<double> &ry, int iter, double presall,
               uint64_t seed = 12345) {
    Result res{std::vector<double>(n + m, 0.0), std::vector<double>(m, 0.0), 0};
    w->iterativemode = mode;
    w->iterstate = 0;
    w->iter = iter;
    w->presallraw = presall;
    lp->randstate = seed;
    EXPECT_EQ(solvenewton(lp, w, f, res.dx.data(), res.dy.data(), rx.data(), ry.data(), &counter), 0);
    res.iterations = w->iterstate;
    return res;
  }
  static double norm(const std::vector<double> &v) {
    double s = 0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
  }
};

struct Case {
  const char *model;
  int everyeq;
  int threads;
};

class IterSolveCases : public IterSolve, public ::testing::WithParamInterface<Case> {};

// Inside the iterations the tolerance is max(presall / 10, 1e-8) on the
// normal residual; the error of dy is then at most |K^-1| times it.
TEST_P(IterSolveCases, SolvesTheNewtonSystemAndAgreesWithTheFactor) {
  if (!bartest::havenetlib()) GTEST_SKIP() << "public instances not found";
  const Case c = GetParam();
  load(c.model, c.everyeq);
  ASSERT_FALSE(HasFatalFailure());
  startiterate(c.threads);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<double> rx = randomvec(n + m, 3), ry = randomvec(m, 4);
  Result direct = solve(0, rx, ry, 0, 0.0);
  w->refinetarget = 0.0;
  double pn = 0, dn = 0;
  ASSERT_EQ(refinenewton(lp, w, f, direct.dx.data(), direct.dy.data(), rx.data(), ry.data(), &pn, &dn, &counter), 0);
  const double tol = 1e-8;
  Result iter = solve(1, rx, ry, 0, 0.0);
  ASSERT_EQ(lp->status, 1);
  EXPECT_GT(iter.iterations, 0);
  EXPECT_LT(iter.iterations, 100 * int64_t{m}) << "the solve reached its iteration limit";

  const std::vector<double> M = normalmatrix(), b = normalrhs(rx, ry);
  const auto [lmin, lmax] = eigenrange(M);
  ASSERT_GT(lmin, 0);
  std::vector<double> r = times(M, iter.dy);
  for (int i = 0; i < m; i++) r[i] = b[i] - r[i];
  // The recursive residual of the iteration may drift from the true one
  // by rounding of the order of eps |K| |dy|.
  const double drift = 1e-13 * lmax * norm(iter.dy) * std::sqrt(m);
  EXPECT_LE(norm(r), tol + drift);
  auto [top, bot] = augmented(iter.dx, iter.dy, rx, ry);
  EXPECT_LE(top, 1e-12 * (1 + norm(iter.dx)));  // dx is formed from dy
  EXPECT_LE(bot, tol + drift);              // A dx - r_y is the normal residual
  double ddy = 0;
  for (int i = 0; i < m; i++) ddy += (iter.dy[i] - direct.dy[i]) * (iter.dy[i] - direct.dy[i]);
  EXPECT_LE(std::sqrt(ddy), (tol + drift) / lmin * 1.01 + 1e-9 * norm(direct.dy));
}

INSTANTIATE_TEST_SUITE_P(Models, IterSolveCases,
                         ::testing::Values(Case{"afiro", 0, 1}, Case{"sc50a", 3, 2}, Case{"adlittle", 0, 4},
                                           Case{"share2b", 0, 3}, Case{"scagr7", 0, 2}, Case{"sc205", 0, 4}));

// The start point's solve stops at residual norm max(1, |b| / 100), so it
// takes no more iterations than a solve inside the run.
TEST_F(IterSolve, StartPointSolveStopsAtTheLooseTolerance) {
  if (!bartest::havenetlib()) GTEST_SKIP() << "public instances not found";
  load("sc50a");
  ASSERT_FALSE(HasFatalFailure());
  startiterate(1);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<double> M = normalmatrix();
  const auto [lmin, lmax] = eigenrange(M);
  for (double scale : {1.0, 1e4}) {
    SCOPED_TRACE(scale);
    const std::vector<double> rx = randomvec(n + m, 8, scale), ry = randomvec(m, 9, scale);
    const std::vector<double> b = normalrhs(rx, ry);
    const double tol = std::max(1.0, norm(b) / 100);
    Result start = solve(1, rx, ry, -1, 1e100);
    Result inside = solve(1, rx, ry, 3, 0.0);
    std::vector<double> r = times(M, start.dy);
    for (int i = 0; i < m; i++) r[i] = b[i] - r[i];
    EXPECT_LE(norm(r), tol + 1e-13 * lmax * norm(start.dy) * std::sqrt(m));
    EXPECT_LE(start.iterations, inside.iterations);
  }
}

// The same solve on 1, 2, 3 and 4 threads gives the same bits when the
// product is row-partitioned (every thread count above 1 here): the
// scalars come from block partial sums added in block order.
TEST_F(IterSolve, ThreadCountsGiveTheSameBits) {
  if (!bartest::havenetlib()) GTEST_SKIP() << "public instances not found";
  for (const char *name : {"afiro", "sc50a", "sc205"}) {
    SCOPED_TRACE(name);
    release();
    load(name);
    ASSERT_FALSE(HasFatalFailure());
    startiterate(1);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<double> rx = randomvec(n + m, 13), ry = randomvec(m, 14);
    std::vector<Result> runs;
    for (int threads : {1, 2, 3, 4}) {
      if (threads > 1) {
        ASSERT_GE(2 * m * threads, pd()->numnz) << "the product would be column-partitioned";
      }
      f->nthreads = threads;  // the solve takes only its thread count from the factor
      runs.push_back(solve(1, rx, ry, 2, 1e-6));
    }
    f->nthreads = 1;
    for (size_t k = 1; k < runs.size(); k++) {
      EXPECT_EQ(runs[k].iterations, runs[0].iterations) << k;
      EXPECT_EQ(runs[k].dy, runs[0].dy) << k;
      EXPECT_EQ(runs[k].dx, runs[0].dx) << k;
    }
  }
}

// With rows long enough for the column-partitioned product (adlittle: 383
// nonzeros on 56 rows, so 2, 3 threads partition columns) the per-thread
// accumulators make the last bits follow the thread count; the solve still
// repeats exactly on the same thread count and agrees across counts within
// what the tolerance leaves open.
TEST_F(IterSolve, ColumnPartitionedSolvesRepeatPerThreadCount) {
  if (!bartest::havenetlib()) GTEST_SKIP() << "public instances not found";
  load("adlittle");
  ASSERT_FALSE(HasFatalFailure());
  startiterate(1);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<double> rx = randomvec(n + m, 15), ry = randomvec(m, 16);
  const auto [lmin, lmax] = eigenrange(normalmatrix());
  f->nthreads = 1;
  const Result one = solve(1, rx, ry, 2, 1e-6);
  for (int threads : {2, 3}) {
    SCOPED_TRACE(threads);
    ASSERT_LT(2 * m * threads, pd()->numnz);
    f->nthreads = threads;
    const Result a = solve(1, rx, ry, 2, 1e-6), b = solve(1, rx, ry, 2, 1e-6);
    EXPECT_EQ(a.dy, b.dy);
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.iterations, b.iterations);
    double d = 0;
    for (int i = 0; i < m; i++) d += (a.dy[i] - one.dy[i]) * (a.dy[i] - one.dy[i]);
    // Both meet the tolerance 1e-7 on the normal residual.
    EXPECT_LE(std::sqrt(d), 2 * (1e-7 + 1e-13 * lmax * norm(one.dy) * std::sqrt(m)) / lmin);
  }
  f->nthreads = 1;
}

// Two '=' rows, the second twice the first, leave K singular with a null
// vector the Jacobi scaling does not map into the null space; a right-hand
// side with a component along it can be met only on the rest of the
// system. The residual stalls above its floor, the solve ends at 100 m
// iterations with a finite point, marks the run, and the next decision
// switches the mode off for good.
TEST_F(IterSolve, IterationLimitTurnsTheModeOffForGood) {
  loadrows(5, {'=', '=', '<', '<'},
           {{{0, 1}, {1, 2}, {2, -1}}, {{0, 2}, {1, 4}, {2, -2}}, {{1, 1}, {3, 3}, {4, 1}}, {{0, 1}, {2, 1}, {4, -2}}});
  ASSERT_FALSE(HasFatalFailure());
  const double theta[] = {1.5, 0.5, 2, 1, 3, 0, 0, 0.7, 1.3};
  for (int k = 0; k < n + m; k++) w->diaginv[k] = theta[k];
  f = nullptr;
  std::vector<double> rx(n + m, 0.0), ry = {1, 0, 0.5, -1};  // b = ry, not in the range of K
  Result res = solve(1, rx, ry, 5, 0.0);
  EXPECT_EQ(res.iterations, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(lp->status, 1);
  // No point does better than the component of b along the null vector
  // (2, -1, 0, 0) / sqrt(5), that is 2 / sqrt(5).
  const std::vector<double> M = normalmatrix(), b = normalrhs(rx, ry);
  std::vector<double> r = times(M, res.dy);
  for (int i = 0; i < m; i++) r[i] = b[i] - r[i];
  EXPECT_GE(norm(r), 2 / std::sqrt(5.0) - 1e-12);
  for (double v : res.dx) EXPECT_TRUE(std::isfinite(v));
  for (double v : res.dy) EXPECT_TRUE(std::isfinite(v));
  ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(lp)), "TORV_PAR_BARITERATIVE", 1000), 0);
  w->iterativemode = 1;
  w->iter = 5;
  updateiterativemode(lp, w, f);
  EXPECT_EQ(w->iterativemode, 0);
  w->iter = 0;
  updateiterativemode(lp, w, f);
  EXPECT_EQ(w->iterativemode, 0) << "off is final";
}

// A termination request seen by thread 0 stops every thread: the model
// takes the interrupt status and the solve returns 0 without a direction.
TEST_F(IterSolve, TerminationStopsTheThreadsWithoutADirection) {
  if (!bartest::havenetlib()) GTEST_SKIP() << "public instances not found";
  load("adlittle");
  ASSERT_FALSE(HasFatalFailure());
  startiterate(3);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<double> rx = randomvec(n + m, 31), ry = randomvec(m, 32);
  requestterminate(lp->env);
  Result res = solve(1, rx, ry, 2, 0.0);
  resetterminate(lp->env);
  EXPECT_EQ(lp->status, 11);
  EXPECT_EQ(res.dy, std::vector<double>(m, 0.0));
  EXPECT_EQ(res.dx, std::vector<double>(n + m, 0.0));
}

}  // namespace
