// Gomory cuts and scores from a relaxation solved in binary128: the cuts
// are violated by the LP optimum and kept by every mixed-integer point
// found by enumeration, they agree with the cuts of the same relaxation
// solved in double, and the dispatchers pick the instance by the
// precision of the relaxation's working record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "cuts/gomory.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lp.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

struct QCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
  int rank;
};

int collectq(void *data, int n, const int32_t *ind, const double *val, double rhs, int rank) {
  auto *cuts = static_cast<std::vector<QCut> *>(data);
  cuts->push_back({std::vector<int32_t>(ind, ind + n), std::vector<double>(val, val + n), rhs, rank});
  return 0;
}

double activity(const std::vector<int32_t> &ind, const double *val, const std::vector<double> &x) {
  double s = 0;
  for (size_t k = 0; k < ind.size(); k++) s += val[k] * x[ind[k]];
  return s;
}

// The relaxation of g solved by the dual simplex in the arithmetic quad
// asks for (0 double, 1 binary128).
struct Relaxation {
  TVKmodel *lp = nullptr;
  std::vector<double> x;  // columns, then row slacks
  double obj = 0;
};

struct QuadGomoryTest : MipTest {
  MipWork *w = nullptr;
  Relaxation dbl, bin;
  std::vector<int> cand;  // fractional integer columns of the binary128 optimum
  std::vector<NodeHandle *> nodes;

  void TearDown() override {
    for (NodeHandle *h : nodes) releasenode(mipenv(w), h, nullptr, 0);
    MipTest::TearDown();
  }
  void solvelp(const GenMip &g, int quad, Relaxation *r) {
    GenMip rel = g;
    rel.vtype.assign(g.cols(), 'C');
    r->lp = tvktest::loadgen(env, rel);
    ASSERT_NE(r->lp, nullptr);
    owned.push_back(r->lp);
    TVKenv *le = TVKgetenv(r->lp);
    ASSERT_EQ(TVKsetintparam(le, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(le, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(le, "Method", 1), 0);
    ASSERT_EQ(TVKsetintparam(le, "Quad", quad), 0);
    ASSERT_EQ(TVKoptimize(r->lp), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(r->lp, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    LpWork *lw = M(r->lp)->lpwork;
    ASSERT_NE(lw, nullptr);
    ASSERT_EQ(lw->precision, quad);
    ASSERT_TRUE(quad ? lw->lufactorquad != nullptr : lw->lufactor != nullptr);
    int n = g.cols(), m = static_cast<int>(g.rows.size());
    r->x.assign(n + m, 0.0);
    ASSERT_EQ(TVKgetdblattrarray(r->lp, "X", 0, n, r->x.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(r->lp, "Slack", 0, m, r->x.data() + n), 0);
    ASSERT_EQ(TVKgetdblattr(r->lp, "ObjVal", &r->obj), 0);
  }
  void setup(const GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    solvelp(g, 0, &dbl);
    if (HasFatalFailure()) return;
    solvelp(g, 1, &bin);
    if (HasFatalFailure()) return;
    cand.clear();
    for (int j = 0; j < g.cols(); j++)
      if (g.vtype[j] != 'C' && std::fabs(bin.x[j] - std::round(bin.x[j])) > 1e-6) cand.push_back(j);
  }
  GomoryInput input(const Relaxation &r, std::vector<QCut> *cuts) {
    GomoryInput in{};
    in.mip = w;
    in.lp = M(r.lp);
    in.node = nullptr;
    in.nodebound = r.obj;
    in.x = r.x.data();
    in.sink = collectq;
    in.sinkdata = cuts;
    return in;
  }
  // The cuts of one instance on one relaxation.
  std::vector<QCut> separate(bool quad, const Relaxation &r, int maxrank = 1) {
    std::vector<QCut> cuts;
    GomoryInput in = input(r, &cuts);
    int ncuts = 0, nleft = 0;
    std::vector<int> left(cand.size() + 1);
    auto fn = quad ? gomorycutsquad : gomorycuts;
    EXPECT_EQ(fn(&in, static_cast<int>(cand.size()), cand.data(), maxrank, 1, &nleft, left.data(), &ncuts, nullptr),
              0);
    EXPECT_EQ(ncuts, static_cast<int>(cuts.size()));
    return cuts;
  }
  std::vector<double> scores(bool quad, const Relaxation &r, int *done) {
    std::vector<double> s(cand.size(), -1.0);
    std::vector<QCut> none;
    GomoryInput in = input(r, &none);
    auto fn = quad ? gomoryrowscoresquad : gomoryrowscores;
    *done = 0;
    EXPECT_EQ(fn(&in, static_cast<int>(cand.size()), cand.data(), s.data(), done, nullptr), 0);
    return s;
  }
  NodeHandle *node() {
    NodeHandle *h = nullptr;
    EXPECT_EQ(createnode(nullptr, w, &h), 0);
    EXPECT_EQ(newsideeffects(h), 0);
    nodes.push_back(h);
    return h;
  }
  // Every cut is violated at the binary128 LP optimum and holds at every
  // mixed-integer point: the integer columns enumerated over their bounds,
  // the one continuous column (if any, only in <= rows with a positive
  // coefficient) at both ends of its feasible range, as a cut is linear in
  // it.
  void checkvalid(const GenMip &g, const std::vector<QCut> &cuts) {
    for (const QCut &c : cuts) {
      EXPECT_GT(activity(c.ind, c.val.data(), bin.x), c.rhs + 1e-9) << g.name << ": the LP optimum is kept";
      EXPECT_EQ(c.rank, 1);
    }
    int n = g.cols(), cont = -1;
    for (int j = 0; j < n; j++)
      if (g.vtype[j] == 'C') {
        ASSERT_EQ(cont, -1) << "one continuous column at most";
        cont = j;
      }
    std::vector<double> p(g.lb);
    int feasible = 0;
    for (;;) {
      std::vector<double> ends{0.0};
      if (cont >= 0) {
        double zmax = g.ub[cont];
        for (const tvktest::GenRow &row : g.rows) {
          double a = 0, cz = 0;
          for (size_t k = 0; k < row.ind.size(); k++) {
            if (row.ind[k] == cont) cz += row.val[k];
            else a += row.val[k] * p[row.ind[k]];
          }
          if (cz != 0) {
            ASSERT_TRUE(row.sense == '<' && cz > 0);
          }
          if (cz > 0) zmax = std::min(zmax, (row.rhs - a) / cz);
        }
        ends = {g.lb[cont], zmax};
      }
      for (double z : ends) {
        if (cont >= 0) p[cont] = z;
        tvktest::Violation v = tvktest::violation(g, p);
        if (v.row > 1e-9 || v.bound > 1e-9 || v.integrality > 1e-9) continue;
        feasible++;
        for (const QCut &c : cuts)
          EXPECT_LE(activity(c.ind, c.val.data(), p), c.rhs + 1e-6) << g.name << ": a MIP point is cut off";
      }
      int j = 0;
      for (; j < n; j++) {
        if (j == cont) continue;
        if (p[j] < g.ub[j]) {
          p[j] += 1;
          break;
        }
        p[j] = g.lb[j];
      }
      if (j == n) break;
    }
    EXPECT_GT(feasible, 0) << g.name;
  }
  // The relaxation with the cuts added keeps a bound no better than the
  // MIP optimum found by enumeration.
  void checkbound(const GenMip &g, const std::vector<QCut> &cuts) {
    tvktest::Oracle best = tvktest::bruteforce(env, g);
    ASSERT_EQ(best.status, 2) << g.name;
    GenMip cut = g;
    cut.vtype.assign(g.cols(), 'C');
    for (const QCut &c : cuts) cut.addrow(std::vector<int>(c.ind.begin(), c.ind.end()), c.val, '<', c.rhs);
    TVKmodel *lp = tvktest::loadgen(env, cut);
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    double obj = 0;
    ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &obj), 0);
    EXPECT_GE(g.sense * best.obj, g.sense * obj - 1e-6) << g.name << ": the cuts pass the MIP optimum";
  }
};

// The model of the classic two-column example (LP optimum (1.8, 2.8),
// integer optimum y = 2) with a third column, so that n >= 3.
GenMip classic() {
  GenMip g;
  g.name = "classic";
  g.sense = -1;
  g.addcol(0, 0, 10, 'I');
  g.addcol(1, 0, 10, 'I');
  g.addcol(0, 0, 1, 'B');
  g.addrow({0, 1}, {-1, 1}, '<', 1);
  g.addrow({0, 1}, {3, 2}, '<', 12);
  g.addrow({0, 1, 2}, {2, 3, 1}, '<', 12);
  return g;
}

std::vector<GenMip> families() {
  std::vector<GenMip> models{classic()};
  for (uint64_t s = 1; s <= 4; s++) models.push_back(tvktest::genknapsack(8, 2, s));
  for (uint64_t s = 1; s <= 4; s++) models.push_back(tvktest::gengeneral(4, 3, 3, s));
  return models;
}

}  // namespace

TEST(GomoryQuadCoefs, KnownValuesAndAgreementWithDouble) {
  EXPECT_TRUE(gmiintcoefquad(2.25, 0.5) == quad(0.5));
  EXPECT_TRUE(gmiintcoefquad(2.75, 0.5) == quad(0.5));
  // f = 0.1 of -2.9 is above f0 = 0.05: (1 - 0.1) / 0.95 in binary128.
  quad a = quad(-29) / 10, f0 = quad(1) / 20;
  quad f = a - floorq(a);
  EXPECT_TRUE(fabsq(gmiintcoefquad(a, f0) - (1 - f) / (1 - f0)) < quad(1e-30));
  // Away from integer steps of the truncations (1/f0 and the lifting
  // indices), both arithmetics give the same value up to the rounding of
  // double. (At f0 = 0.1 they differ: 1/0.1 rounds to 10 in double but
  // truncates to 9 in binary128.)
  for (double fd : {0.15, 0.3, 0.5, 0.77}) {
    for (double ad = -3.0; ad <= 3.0; ad += 0.0625) {
      quad aq = ad, fq = fd;
      EXPECT_NEAR(static_cast<double>(gmiintcoefquad(aq, fq)), gmiintcoef(ad, fd), 1e-14) << ad << " " << fd;
      EXPECT_NEAR(static_cast<double>(gmistrongcoefquad(aq, fq)), gmistrongcoef(ad, fd), 1e-12) << ad << " " << fd;
      if (ad - std::floor(ad) <= fd) {
        EXPECT_TRUE(gmistrongcoefquad(aq, fq) == gmiintcoefquad(aq, fq)) << ad << " " << fd;
      }
    }
  }
}

TEST_F(QuadGomoryTest, BinaryCutsAreValidAndCutOffTheOptimum) {
  int total = 0;
  for (const GenMip &g : families()) {
    SCOPED_TRACE(g.name);
    setup(g);
    if (HasFatalFailure()) return;
    std::vector<QCut> cuts = separate(true, bin);
    total += static_cast<int>(cuts.size());
    checkvalid(g, cuts);
    checkbound(g, cuts);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(total, 6);
}

TEST_F(QuadGomoryTest, BinaryCutsAgreeWithDoubleCuts) {
  int compared = 0;
  for (const GenMip &g : families()) {
    SCOPED_TRACE(g.name);
    setup(g);
    if (HasFatalFailure()) return;
    ASSERT_EQ(dbl.x.size(), bin.x.size());
    for (size_t k = 0; k < dbl.x.size(); k++) ASSERT_NEAR(dbl.x[k], bin.x[k], 1e-9) << "the same vertex";
    std::vector<QCut> d = separate(false, dbl), q = separate(true, bin);
    ASSERT_EQ(d.size(), q.size());
    std::vector<bool> used(q.size(), false);
    for (const QCut &c : d) {
      bool found = false;
      for (size_t t = 0; t < q.size() && !found; t++) {
        if (used[t] || q[t].ind != c.ind || std::fabs(q[t].rhs - c.rhs) > 1e-9) continue;
        bool same = true;
        for (size_t k = 0; k < c.val.size(); k++) same = same && std::fabs(q[t].val[k] - c.val[k]) <= 1e-9;
        if (same) found = used[t] = true;
      }
      EXPECT_TRUE(found) << "a double cut without its binary128 twin";
      compared++;
    }
    // The scores agree as well.
    int dd = 0, dq = 0;
    std::vector<double> sd = scores(false, dbl, &dd), sq = scores(true, bin, &dq);
    EXPECT_EQ(dd, 1);
    EXPECT_EQ(dq, 1);
    for (size_t l = 0; l < cand.size(); l++) {
      EXPECT_GT(sq[l], 0.0) << cand[l];
      EXPECT_NEAR(sq[l], sd[l], 1e-9 * std::max(1.0, sd[l])) << cand[l];
    }
  }
  EXPECT_GT(compared, 6);
}

TEST_F(QuadGomoryTest, DispatchersFollowThePrecisionOfTheWorkingRecord) {
  GenMip g = tvktest::gengeneral(4, 3, 3, 2);
  setup(g);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(cand.empty());
  int nc = static_cast<int>(cand.size());
  size_t nq = separate(true, bin).size(), nd = separate(false, dbl).size();
  ASSERT_GT(nq, 0u);
  MipRelax relax{};
  relax.mip = w;
  // The binary128 record: the dispatcher reaches the binary128 instance;
  // the double instance finds no double factor there and gives nothing.
  for (int via = 0; via < 2; via++) {
    relax.lpmodel = M(bin.lp);
    NodeHandle *h = node();
    int ncuts = 0, nleft = -1;
    std::vector<int> left(cand.size());
    int rc = via == 0 ? sepgomory(h, &relax, bin.x.data(), nc, cand.data(), 1, 1, &nleft, left.data(), &ncuts, nullptr)
                      : sepgomorydbl(h, &relax, bin.x.data(), nc, cand.data(), 1, 1, &nleft, left.data(), &ncuts,
                                     nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(static_cast<size_t>(ncuts), via == 0 ? nq : 0u);
    const CutList &queued = h->data->sideeffects->cuts;
    EXPECT_EQ(queued.count, ncuts);
    for (int t = 0; t < queued.count; t++) {
      const CutRec *c = queued.cuts[t];
      EXPECT_EQ(c->type, 2);
      EXPECT_EQ(c->sense, '<');
      std::vector<int32_t> ind(c->indices, c->indices + c->nnz);
      EXPECT_GT(activity(ind, c->coefs, bin.x), c->rhs + 1e-9);
    }
  }
  // The double record: the double instance.
  relax.lpmodel = M(dbl.lp);
  NodeHandle *h = node();
  int ncuts = 0;
  ASSERT_EQ(sepgomory(h, &relax, dbl.x.data(), nc, cand.data(), 1, 1, nullptr, nullptr, &ncuts, nullptr), 0);
  EXPECT_EQ(static_cast<size_t>(ncuts), nd);
  // The scores: the binary128 instance through the dispatcher gives the
  // binary128 scores; the double instance gives none on that record.
  int dq = 0;
  std::vector<double> sq = scores(true, bin, &dq), s(cand.size(), -1.0);
  ASSERT_EQ(dq, 1);
  relax.lpmodel = M(bin.lp);
  int done = -1;
  ASSERT_EQ(gomoryscores(nullptr, &relax, bin.x.data(), nc, cand.data(), s.data(), &done, nullptr), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(s, sq);
  done = -1;
  ASSERT_EQ(gomoryscoresdbl(nullptr, &relax, bin.x.data(), nc, cand.data(), s.data(), &done, nullptr), 0);
  EXPECT_EQ(done, -1);
  // The binary128 tableau row exists for a binary128 record only, and
  // narrowed it is the row the double dispatcher hands out.
  int nm = static_cast<int>(bin.x.size());
  std::vector<int> qi(nm), di(nm);
  std::vector<quad> qv(nm);
  std::vector<double> dv(nm);
  SparseVecT<quad> qrow{0, qi.data(), qv.data()};
  SparseVec drow{0, di.data(), dv.data()};
  EXPECT_EQ(computebinvarowquad(M(dbl.lp), 0, &qrow, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  ASSERT_EQ(computebinvarowquad(M(bin.lp), 0, &qrow, nullptr), 0);
  ASSERT_EQ(computebinvarow(M(bin.lp), 0, &drow, nullptr), 0);
  ASSERT_EQ(qrow.count, drow.count);
  for (int t = 0; t < qrow.count; t++) {
    EXPECT_EQ(qi[t], di[t]);
    EXPECT_EQ(static_cast<double>(qv[t]), dv[t]);
  }
  // A relaxation model without a working record: nothing, result 0.
  TVKmodel *fresh = tvktest::loadgen(env, g);
  ASSERT_NE(fresh, nullptr);
  owned.push_back(fresh);
  ASSERT_EQ(M(fresh)->lpwork, nullptr);
  relax.lpmodel = M(fresh);
  int nleft = -1;
  ncuts = 0;
  std::vector<int> left(cand.size());
  EXPECT_EQ(sepgomory(h, &relax, bin.x.data(), nc, cand.data(), 1, 1, &nleft, left.data(), &ncuts, nullptr), 0);
  EXPECT_EQ(nleft, 0);
  EXPECT_EQ(ncuts, 0);
  done = -1;
  EXPECT_EQ(gomoryscores(nullptr, &relax, bin.x.data(), nc, cand.data(), s.data(), &done, nullptr), 0);
  EXPECT_EQ(done, 0);
}

TEST_F(QuadGomoryTest, OnlyTheDoubleInstancePropagatesSourceRows) {
  // max x0 - 2 x4: x0 + x1 + x3 - x4 <= 2.5, x0 - x1 + x3 - x4 <= 0.5,
  // integers; LP optimum x0 = 1.5, x1 = 1 with the source row
  // x0 + x3 - x4 + s0/2 + s1/2 = 1.5. The row gives x3 <= 1.5 + 1 = 2.5
  // where each model row allows x3 = 3; the moves of x0 are possible, so
  // the pivot test fixes nothing.
  GenMip g;
  g.name = "combined";
  g.sense = -1;
  g.addcol(1, 0, 10, 'I');
  g.addcol(0, 0, 10, 'I');
  g.addcol(0, 0, 1, 'B');
  g.addcol(0, 0, 10, 'I');
  g.addcol(-2, 0, 1, 'I');
  g.addrow({0, 1, 3, 4}, {1, 1, 1, -1}, '<', 2.5);
  g.addrow({0, 1, 3, 4}, {1, -1, 1, -1}, '<', 0.5);
  setup(g);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(cand, std::vector<int>{0});
  int n = g.cols();
  std::vector<double> lb(getgloballb(w), getgloballb(w) + n), ub(getglobalub(w), getglobalub(w) + n);
  ASSERT_GE(ub[3], 3.0);
  std::vector<QCut> cuts = separate(true, bin);
  EXPECT_EQ(std::vector<double>(getgloballb(w), getgloballb(w) + n), lb);
  EXPECT_EQ(std::vector<double>(getglobalub(w), getglobalub(w) + n), ub);
  EXPECT_EQ(cuts.size(), 1u);
  checkvalid(g, cuts);
  // The double instance tightens the bound from the same row.
  separate(false, dbl);
  EXPECT_EQ(getglobalub(w)[3], 2.0);
}
