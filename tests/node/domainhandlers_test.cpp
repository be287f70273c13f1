// The domain store's SOS handler, its reduced-cost fixing and the
// tightening from the cutoff and the best bound, on small records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../mip/mipfixture.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/domain.h"

using namespace tvk;

struct DomainHandlerTest : MipTest {
  MipWork *w = nullptr;
  std::vector<DomainStore *> stores;

  void TearDown() override {
    for (DomainStore *d : stores) freedomainstore(E(w), &d);
    MipTest::TearDown();
  }
  DomainStore *store(const std::vector<double> &lb, const std::vector<double> &ub, int dive = 1) {
    std::vector<double> l = lb, u = ub;
    for (int i = 0; i < w->model->pdata->numconstrs; i++) {
      l.push_back(0);
      u.push_back(w->rowsense[i] == '=' ? 0 : 1e30);
    }
    DomainStore *d = createdomain(E(w), w, w->model, l.data(), u.data(), dive, 2, 0, 1e100, 0, 0, nullptr);
    EXPECT_NE(d, nullptr);
    if (d) stores.push_back(d);
    return d;
  }
};

// Five continuous members in [0, 10] of one SOS (one loose row beside it);
// the listed members are made surely nonzero one after the other.
TEST_F(DomainHandlerTest, SosFixesTheMembersOutsideTheWindow) {
  struct Case {
    const char *what;
    int type;
    std::vector<int> forced;
    bool infeasible;
    std::vector<int> zero;  // members whose upper bound becomes 0
  };
  std::vector<Case> cases = {
      {"SOS1 one member", 1, {1}, false, {0, 2, 3, 4}},
      {"SOS1 two members", 1, {1, 3}, true, {}},
      {"SOS2 positions 2 and 3", 2, {2, 3}, false, {0, 1, 4}},
      {"SOS2 position 2", 2, {2}, false, {0, 4}},
      {"SOS2 positions 1 and 3", 2, {1, 3}, true, {}},
      {"SOS2 first member", 2, {0}, false, {2, 3, 4}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    for (DomainStore *&d : stores) freedomainstore(E(w), &d);
    stores.clear();
    TVKmodel *h = load(1, 5, {1, 1, 1, 1, 1}, "<", {100}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {10, 10, 10, 10, 10},
                       "CCCCC");
    int types[1] = {k.type}, beg[1] = {0}, ind[5] = {0, 1, 2, 3, 4};
    double weights[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(TVKaddsos(h, 1, 5, types, beg, ind, weights), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    DomainStore *d = store({0, 0, 0, 0, 0}, {10, 10, 10, 10, 10});
    ASSERT_NE(d, nullptr);
    for (int j = 0; j < 5; j++) ASSERT_EQ(d->ub[j], 10);
    int inf = 0;
    for (int j : k.forced) inf = domainchgboundprop(d, j, '>', nullptr, 1.0);
    EXPECT_EQ(inf != 0, k.infeasible);
    if (k.infeasible) continue;
    for (int j = 0; j < 5; j++) {
      bool zero = std::find(k.zero.begin(), k.zero.end(), j) != k.zero.end();
      EXPECT_EQ(d->ub[j], zero ? 0.0 : 10.0) << j;
    }
  }
}

// A store loaded with a member already nonzero narrows the SOS at once.
TEST_F(DomainHandlerTest, SosIsQueuedWhenTheStoreIsBuilt) {
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {100}, {1, 1, 1}, {}, {10, 10, 10}, "CCC");
  int types[1] = {1}, beg[1] = {0}, ind[3] = {0, 1, 2};
  double weights[3] = {1, 2, 3};
  ASSERT_EQ(TVKaddsos(h, 1, 3, types, beg, ind, weights), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  w = record(h);
  DomainStore *d = store({0, 2, 0}, {10, 10, 10});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->infeasible, 0);
  EXPECT_EQ(d->ub[0], 0.0);
  EXPECT_EQ(d->ub[1], 10.0);
  EXPECT_EQ(d->ub[2], 0.0);
}

namespace {

// A binary model: min c x subject to rows a x <= b.
struct BinMip {
  int n, m;
  std::vector<double> a, b, c;
  bool feasible(unsigned p) const {
    for (int i = 0; i < m; i++) {
      double s = 0;
      for (int j = 0; j < n; j++) s += a[static_cast<size_t>(i * n + j)] * ((p >> j) & 1);
      if (s > b[i] + 1e-9) return false;
    }
    return true;
  }
  double obj(unsigned p) const {
    double s = 0;
    for (int j = 0; j < n; j++) s += c[j] * ((p >> j) & 1);
    return s;
  }
};

BinMip randombin(std::mt19937 &g) {
  BinMip r;
  r.n = 6 + static_cast<int>(g() % 4);
  r.m = 2 + static_cast<int>(g() % 2);
  for (int i = 0; i < r.m; i++) {
    double sum = 0;
    for (int j = 0; j < r.n; j++) {
      double v = static_cast<double>(static_cast<int>(g() % 9) - 3);
      r.a.push_back(v);
      sum += std::max(v, 0.0);
    }
    r.b.push_back(std::floor(sum / 2));
  }
  for (int j = 0; j < r.n; j++) r.c.push_back(static_cast<double>(static_cast<int>(g() % 21) - 10));
  return r;
}

}  // namespace

// Reduced-cost fixing with the row c x + u (a x + s - b) for random u >= 0
// (equal to the objective at every feasible point, so a valid lower
// bound): with the cutoff just above the optimum no optimal point leaves
// the store, checked against enumeration.
TEST_F(DomainHandlerTest, ReducedCostFixingKeepsEveryOptimalPoint) {
  std::mt19937 g(17);
  int fixings = 0;
  for (int trial = 0; trial < 40; trial++) {
    SCOPED_TRACE(trial);
    BinMip bm = randombin(g);
    double best = 1e100;
    for (unsigned p = 0; p < (1u << bm.n); p++)
      if (bm.feasible(p)) best = std::min(best, bm.obj(p));
    if (best >= 1e100) continue;
    for (DomainStore *&d : stores) freedomainstore(E(w), &d);
    stores.clear();
    std::string types(static_cast<size_t>(bm.n), 'B');
    TVKmodel *h = load(bm.m, bm.n, bm.a, std::string(static_cast<size_t>(bm.m), '<').c_str(), bm.b, bm.c, {},
                       std::vector<double>(static_cast<size_t>(bm.n), 1.0), types.c_str());
    w = record(h);
    ASSERT_NE(w, nullptr);
    DomainStore *d = store(std::vector<double>(static_cast<size_t>(bm.n), 0.0),
                           std::vector<double>(static_cast<size_t>(bm.n), 1.0), 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->obj, nullptr);
    int n = bm.n, m = bm.m;
    std::vector<double> rc(static_cast<size_t>(n + m));
    double rconst = 0;
    for (int i = 0; i < m; i++) {
      double u = static_cast<double>(g() % 4);
      rc[static_cast<size_t>(n + i)] = u;
      rconst -= u * bm.b[i];
      for (int j = 0; j < n; j++) rc[static_cast<size_t>(j)] += u * bm.a[static_cast<size_t>(i * n + j)];
    }
    for (int j = 0; j < n; j++) rc[static_cast<size_t>(j)] += bm.c[j];
    std::vector<int32_t> order;
    for (int j = 0; j < n; j++) order.push_back(j);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return std::fabs(rc[x]) > std::fabs(rc[y]); });
    d->rcvec = rc.data();
    d->rcconst = rconst;
    d->rcorder = order.data();
    d->rccount = n;
    linactivitybounds(d->rcvec, d->lb, d->ub, n + m, &d->rcmin, &d->rcmininf, nullptr, nullptr, d->rcconst);
    d->cutoff = best + 0.5;
    domainrcfix(d, nullptr);
    EXPECT_EQ(d->infeasible, 0);
    for (int j = 0; j < n; j++) fixings += d->lb[j] == d->ub[j];
    for (unsigned p = 0; p < (1u << n); p++) {
      if (!bm.feasible(p) || bm.obj(p) > best) continue;
      for (int j = 0; j < n; j++) {
        double x = (p >> j) & 1;
        EXPECT_TRUE(x >= d->lb[j] && x <= d->ub[j]) << "optimal point " << p << " column " << j;
      }
    }
    d->rcvec = nullptr;
    d->rcorder = nullptr;
  }
  EXPECT_GT(fixings, 0);
}

// The fixing rule on one binary: reduced cost 7, cutoff 20 and a row
// minimum of 15 fix it at 0; with a row minimum of 12 it stays free.
TEST_F(DomainHandlerTest, ReducedCostFixingComparesWithTheRoomToTheCutoff) {
  for (double rmin : {15.0, 12.0}) {
    SCOPED_TRACE(rmin);
    for (DomainStore *&d : stores) freedomainstore(E(w), &d);
    stores.clear();
    TVKmodel *h = load(1, 2, {1, 1}, "<", {2}, {1, 1}, {}, {1, 1}, "BB");
    w = record(h);
    DomainStore *d = store({0, 0}, {1, 1});
    std::vector<double> rc = {7, 0, 0};
    int32_t order[1] = {0};
    d->rcvec = rc.data();
    d->rcconst = rmin;
    d->rcorder = order;
    d->rccount = 1;
    linactivitybounds(d->rcvec, d->lb, d->ub, 3, &d->rcmin, &d->rcmininf, nullptr, nullptr, d->rcconst);
    ASSERT_NEAR(d->rcmin, rmin, 1e-12);
    d->cutoff = 20;
    domainrcfix(d, nullptr);
    EXPECT_EQ(d->ub[0], rmin == 15.0 ? 0.0 : 1.0);
    EXPECT_EQ(d->lb[0], 0.0);
    d->rcvec = nullptr;
    d->rcorder = nullptr;
  }
}

// Cutoff 10 with objective 3x + 2y, x and y in [0, 5].
TEST_F(DomainHandlerTest, CutoffBoundsTheObjectiveColumns) {
  struct Case {
    const char *types;
    double xlb;
    int infeasible;
    double xub, yub;
  };
  std::vector<Case> cases = {
      {"CC", 0, 0, 10.0 / 3, 5},
      {"IC", 0, 0, 3, 5},
      {"CC", 4, 1, 5, 5},  // the objective is at least 12 > 10
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.types) + " " + std::to_string(k.xlb));
    for (DomainStore *&d : stores) freedomainstore(E(w), &d);
    stores.clear();
    TVKmodel *h = load(1, 2, {1, 1}, "<", {100}, {3, 2}, {k.xlb, 0}, {5, 5}, k.types);
    w = record(h);
    ASSERT_EQ(newsolpool(w), 0);
    ASSERT_EQ(setpoolcutoff(E(w), w->solpool, 10.0), 0);
    DomainStore *d = store({k.xlb, 0}, {5, 5}, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(domaincutoffprop(d, nullptr), k.infeasible);
    if (k.infeasible) continue;
    EXPECT_NEAR(d->ub[0], k.xub, 1e-12);
    EXPECT_EQ(d->ub[1], k.yub);
    EXPECT_EQ(d->nchgub, 0);  // committed
  }
}

// Best bound 9 with objective x + y on [0, 5]: each column must stay
// within about 1 of its upper bound; with one objective column nothing
// moves.
TEST_F(DomainHandlerTest, BestBoundRaisesTheObjectiveColumns) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single);
    for (DomainStore *&d : stores) freedomainstore(E(w), &d);
    stores.clear();
    TVKmodel *h = load(1, 2, {1, 1}, "<", {100}, {1, single ? 0.0 : 1.0}, {0, 0}, {5, 5}, "CC");
    w = record(h);
    ASSERT_EQ(newnodeset(w), 0);
    raisenodesetbound(w, single ? 4.0 : 9.0);
    ASSERT_EQ(getbestbound(w, 2), single ? 4.0 : 9.0);
    DomainStore *d = store({0, 0}, {5, 5}, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(domainobjlbprop(d, nullptr), 0);
    if (single) {
      EXPECT_EQ(d->lb[0], 0.0);
    } else {
      EXPECT_NEAR(d->lb[0], 4.0, 1e-5);
      EXPECT_NEAR(d->lb[1], 4.0, 1e-5);
      EXPECT_LE(d->lb[0], 4.0);  // the margin keeps points of objective 9
    }
  }
}
