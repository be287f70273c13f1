// The short-row heuristic: rows with the fewest free columns first, each
// row's relaxation values repaired by the cheapest single move, rows too
// long to handle, and points on shared models; every submitted point is
// checked on the model's own data.
#include "heuristics/shortrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "listedoptimum.h"
#include "node/domain.h"
#include "roundfixture.h"
#include "runtime/heap.h"

namespace {

struct ShortRow : RoundTest {
  void setrc(const std::vector<double> &rc) {
    tvk::NodeLpResult *r = root->data->lpresult;
    for (int j = 0; j < n; j++) r->rc[j] = rc[static_cast<size_t>(j)];
  }
  std::vector<double> shortrow() {
    double obj = 0;
    EXPECT_EQ(tvk::shortheur(root, nullptr, &obj, &counter), 0);
    return submitted(obj);
  }
};

// min x0 + 2 x1 + 3 x2 + x3  s.t.  x0 + x1 = 1,  x1 + x2 + x3 >= 1, binaries,
// from x = (0.6, 0.4, 0.4, 0.4): the short row fixes x0 = 1, x1 = 0; the
// rounded targets then break the second row, and the repair raises the
// cheaper of x2, x3 by reduced cost, the first of them on a tie.
TEST_F(ShortRow, RepairsEachRowByTheCheapestMove) {
  struct Case {
    std::vector<double> rc, expect;
  } cases[] = {{{1, 2, 3, 1}, {1, 0, 0, 1}}, {{0, 0, 0, 0}, {1, 0, 1, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rc[2]);
    fresh();
    setup(load(2, 4, {1, 1, 0, 0, 0, 1, 1, 1}, "=>", {1, 1}, {1, 2, 3, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB"));
    relax({0.6, 0.4, 0.4, 0.4}, {0, 1, 2, 3});
    setrc(c.rc);
    EXPECT_EQ(shortrow(), c.expect);
  }
}

// x0 + x1 <= 1, x1 + x2 <= 1, x2 + x3 <= 1: fixing x1 takes one off the
// free counts of its two rows, refreshing the key of the row still in the
// heap, and leaves a count at the never-counted mark alone.
TEST_F(ShortRow, FixedColumnsLeaveTheFreeCountsOfTheirRows) {
  setup(load(3, 4, {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1}, "<<<", {1, 1, 1}, {}, {0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB"));
  tvk::Env *e = E(w);
  tvk::DomainStore *d = tvk::createdomainglobal(e, w, 1, 2, 1, 0, 0, 1e100, &counter);
  ASSERT_NE(d, nullptr);
  tvk::IndexHeap *heap = nullptr;
  ASSERT_EQ(tvk::heapnewint(e, 3, &heap), 0);
  std::vector<int> count = {2, 2, 1999999999};
  for (int i = 1; i < 3; i++) tvk::heapinsertint(heap, i, -count[static_cast<size_t>(i)]);
  std::vector<char> fixed(4, 0);
  ASSERT_EQ(tvk::domainchgboundprop(d, 1, '<', &counter, 0.0), 0);
  ASSERT_EQ(tvk::domainchgboundprop(d, 2, '<', &counter, 0.0), 0);
  tvk::updaterowfreecounts(w->model, d, heap, fixed.data(), count.data());
  EXPECT_EQ(fixed, (std::vector<char>{0, 1, 1, 0}));
  EXPECT_EQ(count, (std::vector<int>{1, 0, 1999999999}));
  EXPECT_EQ(tvk::heapkeyint(heap, 1), 0);
  tvk::domaincommit(d);
  tvk::updaterowfreecounts(w->model, d, heap, fixed.data(), count.data());
  EXPECT_EQ(count, (std::vector<int>{1, 0, 1999999999}));  // nothing new since the commit
  tvk::heapfreeint(e, &heap);
  tvk::freedomainstore(e, &d);
}

// One row over 10001 binaries is too long to work: nothing is fixed, and
// without the fixings no sub-MIP is solved.
TEST_F(ShortRow, LeavesRowsLongerThanItsLimit) {
  const int nn = 10001;
  std::vector<double> a(nn, 1.0), c(nn, 1.0), l(nn, 0.0), u(nn, 1.0), x(nn, 0.0);
  setup(load(1, nn, a, "<", {5000}, c, l, u, std::string(nn, 'B').c_str()));
  relax(x, {});
  setrc(std::vector<double>(nn, 0.0));
  EXPECT_TRUE(shortrow().empty());
  EXPECT_FALSE(tvk::hasincumbent(w));
}

TEST_F(ShortRow, FindsPointsOnSharedModels) {
  for (const char *name : {"p01", "spp_e50_s80_sd137_scheduling"}) {
    SCOPED_TRACE(name);
    fresh();
    openshared(name);
    if (IsSkipped()) return;
    std::vector<double> rc(n, 0.0);
    setrc(rc);
    std::vector<double> x = shortrow();
    ASSERT_EQ(x.size(), static_cast<size_t>(n));
    const double best = listedoptimum(name);
    ASSERT_FALSE(std::isnan(best));
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(host, "ModelSense", &sense), 0);
    EXPECT_GE(objective(x), sense * best - 1e-6 * (1 + std::fabs(best)));
  }
}

}  // namespace
