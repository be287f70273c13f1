// The implied-bound walk of the aggregator's classification with the
// infinite counts of the bound copies: a row with two or more infinite
// contributions on each usable side is passed over, and the counts follow
// every copy that turns finite, so that a later row whose count falls is
// walked. The walk with the counts must give what the plain walk gives.
#include "aggrfixture.h"

namespace {

using namespace aggrtest;
using tvk::PresolveModel;

struct Walk : Through {};

// How the two walks run: without the counts; with the counts kept; with
// the counts only as caps (never kept, so that they stay at or above the
// true ones once a copy turns finite).
enum Mode { PLAIN, COUNTED, CAPPED };

// Two walks over all rows of pm from copies of its bounds, as the
// classification runs them.
struct WalkResult {
  std::vector<double> lo, hi;
  int rc = 0, tightened = 0;
  double work = 0;
};
WalkResult walk(PresolveModel *pm, tvk::Env *e, Mode mode) {
  int n = pm->ncols, m = pm->nrows;
  WalkResult w;
  w.lo.assign(pm->lb, pm->lb + n);
  w.hi.assign(pm->ub, pm->ub + n);
  std::vector<int32_t> rows(static_cast<size_t>(m)), kinf(pm->mininf, pm->mininf + m),
      ninf(pm->maxinf, pm->maxinf + m);
  for (int r = 0; r < m; r++) rows[r] = r;
  tvk::PrepInfCounts counts{kinf.data(), ninf.data()};
  counts.live = mode == COUNTED;
  counts.allowance = int64_t{1} << 40;
  double before = pm->workcounter ? pm->workcounter->work : 0;
  for (int pass = 0; pass < 2 && w.rc == 0; pass++) {
    int t = 0;
    w.rc = tvk::prepimpliedfreebounds(pm, e, rows.data(), m, w.lo.data(), w.hi.data(), &t,
                                      mode == PLAIN ? nullptr : &counts);
    w.tightened += t;
  }
  w.work = (pm->workcounter ? pm->workcounter->work : 0) - before;
  return w;
}

TEST_F(Walk, ARowWhoseInfiniteCountFallsInTheWalkIsWalked) {
  // Row 0, x + y <= 4 with x, y >= 0, gives x <= 4 and y <= 4. Row 1,
  // -x - y + z <= -6, has three infinite minimum contributions by the
  // bounds, one (z's) by the copies once row 0 is done: z <= -6 + 4 + 4 =
  // 2 then, and z (free below, z <= 5) is implied free. Counts left as
  // the bounds give them would pass row 1 over.
  TVKmodel *h = load(2, 3, {1, 1, 0, -1, -1, 1}, "<<", {4, -6}, {1, 1, 1}, {0, 0, -INF}, {INF, INF, 5});
  PresolveModel *pm = linked(h);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(pm->mininf[1], 3);
  aggrphase(pm, E(h), [](tvk::AggrCall *) { return 0; });
  EXPECT_EQ(pm->colbyte[2], 3) << "z implied free";
  WalkResult w = walk(pm, E(h), COUNTED);
  ASSERT_EQ(w.rc, 0);
  EXPECT_EQ(w.hi[0], 4);
  EXPECT_EQ(w.hi[1], 4);
  EXPECT_EQ(w.hi[2], 2);
  tvk::freepresolvemodel(E(h), &pm);
}

TEST_F(Walk, TheWalksWithCountsOrCapsMatchThePlainWalkOnRandomRows) {
  // Random rows over columns with one or both bounds infinite, many rows
  // barred by their counts at the start and opened by earlier rows, some
  // with every contribution on a side finite, some turning so only in the
  // walk: the copies, the tightening counts and the work charged are those
  // of the plain walk.
  std::mt19937 rng(7);
  int passedsome = 0, finiteside = 0;
  for (int trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    int n = 4 + static_cast<int>(rng() % 8), m = 3 + static_cast<int>(rng() % 8);
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0), rhs(m), lb(n), ub(n);
    std::string sense;
    for (int i = 0; i < m; i++) {
      for (int j = 0; j < n; j++)
        if (rng() % 3 == 0) a[static_cast<size_t>(i) * n + j] = static_cast<double>(static_cast<int>(rng() % 7) - 3);
      sense.push_back(rng() % 3 == 0 ? '=' : '<');
      rhs[i] = static_cast<double>(static_cast<int>(rng() % 21) - 10);
    }
    for (int j = 0; j < n; j++) {
      int k = static_cast<int>(rng() % 4);
      lb[j] = k == 0 || k == 3 ? -INF : -static_cast<double>(rng() % 5);
      ub[j] = k == 1 || k == 3 ? INF : static_cast<double>(rng() % 5) + 1;
    }
    TVKmodel *h = load(m, n, a, sense.c_str(), rhs, std::vector<double>(n, 1.0), lb, ub);
    PresolveModel *pm = linked(h);
    ASSERT_NE(pm, nullptr);
    WalkResult plain = walk(pm, E(h), PLAIN);
    for (Mode mode : {COUNTED, CAPPED}) {
      SCOPED_TRACE(mode);
      WalkResult other = walk(pm, E(h), mode);
      EXPECT_EQ(other.rc, plain.rc);
      EXPECT_EQ(other.tightened, plain.tightened);
      EXPECT_EQ(other.lo, plain.lo);
      EXPECT_EQ(other.hi, plain.hi);
      EXPECT_EQ(other.work, plain.work);
    }
    for (int r = 0; r < m; r++) {
      passedsome += pm->rowcnt[r] > 0 && pm->mininf[r] >= 2 && (sense[r] != '=' || pm->maxinf[r] >= 2);
      finiteside += pm->rowcnt[r] > 0 && (pm->mininf[r] == 0 || pm->maxinf[r] == 0);
    }
    tvk::freepresolvemodel(E(h), &pm);
  }
  EXPECT_GT(passedsome, 20) << "the cases should hold rows the counts bar";
  EXPECT_GT(finiteside, 20) << "the cases should hold rows with a side of finite contributions";
}

TEST_F(Walk, ARowGivesBoundsExactlyWhereItsSlackFallsShortOfARange) {
  // One row over columns in [0, 1] (y's upper bound in the fourth case
  // infinite), walked twice from the bounds. A row whose slack on each
  // usable side covers every range term |a| (u - l) bounds nothing; one
  // range term above the slack, on either side of an equation, through a
  // negative coefficient or through an infinite bound, gives that column
  // a bound. The work is 5 per entry walked and 6 per row entry each
  // walk, 4 per row listed, bounded or not.
  struct Case {
    const char *what;
    std::vector<double> a;
    char sense;
    double rhs, yub;
    double lo[2], hi[2];
  };
  const Case cases[] = {
      {"slack 2.5 covers both ranges", {1, 1}, '<', 2.5, 1, {0, 0}, {1, 1}},
      {"range 2 of y above the slack 1.5", {1, 2}, '<', 1.5, 1, {0, 0}, {1, 0.75}},
      {"the equation's other side has slack 0.1", {1, 1}, '=', 1.9, 1, {0.9, 0.9}, {1, 1}},
      {"range 3 of x through a negative coefficient", {-3, 1}, '<', -1, 1, {1.0 / 3, 0}, {1, 1}},
      {"y's infinite range", {1, 1}, '<', 5, INF, {0, 0}, {1, 5}},
      {"a forcing row, no slack", {1, 1}, '<', -1e-7, 1, {0, 0}, {0, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::string sense(1, k.sense);
    TVKmodel *h = load(1, 2, k.a, sense.c_str(), {k.rhs}, {1, 1}, {0, 0}, {1, k.yub});
    PresolveModel *pm = linked(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->rowcnt[0], 2);
    for (Mode mode : {PLAIN, COUNTED, CAPPED}) {
      WalkResult w = walk(pm, E(h), mode);
      ASSERT_EQ(w.rc, 0);
      for (int j = 0; j < 2; j++) {
        EXPECT_NEAR(w.lo[j], k.lo[j], 1e-12) << "column " << j;
        EXPECT_NEAR(w.hi[j], k.hi[j], 1e-12) << "column " << j;
      }
      EXPECT_DOUBLE_EQ(w.work, 2 * (5 * 2 + 6 * 2 + 4) * pm->workscale);
    }
    tvk::freepresolvemodel(E(h), &pm);
  }
}

TEST_F(Walk, AnEquationWithOneInfiniteSideBoundsThroughTheSlackOfTheOther) {
  // One equation over x, w in [0, 1] and y >= 0, walked once: y's
  // infinite contribution falls on the maximum side for a coefficient 1,
  // on the minimum side for -1. The finite side's slack bounds the
  // entries whose range exceeds it (and only those), the other side only
  // y; each side's slack differs from the other's, so that a screen by the
  // wrong side's slack leaves a bound out.
  struct Case {
    const char *what;
    double ay, rhs;
    double lo[3], hi[3];
  };
  const Case cases[] = {
      {"minimum side finite, slack 0.5 below the ranges", 1, 0.5, {0, 0, 0}, {0.5, 0.5, 0.5}},
      {"minimum side finite, slack 2.5 covers the ranges", 1, 2.5, {0, 0.5, 0}, {1, 2.5, 1}},
      {"maximum side finite, slack 0.5 below the ranges", -1, 1.5, {0.5, 0, 0.5}, {1, 0.5, 1}},
      {"maximum side finite, slack 1.5 covers the ranges", -1, 0.5, {0, 0, 0}, {1, 1.5, 1}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    TVKmodel *h = load(1, 3, {1, k.ay, 1}, "=", {k.rhs}, {1, 1, 1}, {0, 0, 0}, {1, INF, 1});
    PresolveModel *pm = linked(h);
    ASSERT_NE(pm, nullptr);
    std::vector<double> lo(pm->lb, pm->lb + 3), hi(pm->ub, pm->ub + 3);
    int32_t row = 0;
    int tightened = 0;
    double before = pm->workcounter->work;
    ASSERT_EQ(tvk::prepimpliedfreebounds(pm, E(h), &row, 1, lo.data(), hi.data(), &tightened), 0);
    for (int j = 0; j < 3; j++) {
      EXPECT_NEAR(lo[j], k.lo[j], 1e-12) << "column " << j;
      EXPECT_NEAR(hi[j], k.hi[j], 1e-12) << "column " << j;
    }
    EXPECT_DOUBLE_EQ(pm->workcounter->work - before, (5 * 3 + 6 * 3 + 4) * pm->workscale);
    tvk::freepresolvemodel(E(h), &pm);
  }
}

}  // namespace
