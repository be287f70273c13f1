// Forrest-Tomlin updates on random pivot sequences agree with the basis and
// with a fresh factorisation; the update's stability test and the update
// limit rule.
#include <algorithm>
#include <cmath>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

struct Updates : FactorLp {
  std::vector<int32_t> ia, ib, ir;
  std::vector<double> va, vb, vr;
  SparseVec a{0, nullptr, nullptr}, b{0, nullptr, nullptr}, r{0, nullptr, nullptr};
  std::mt19937 rng{11};

  void vectors() {
    int mm = lp.m + 1;
    ia.assign(mm, 0), ib.assign(mm, 0), ir.assign(mm, 0);
    va.assign(mm, 0), vb.assign(mm, 0), vr.assign(mm, 0);
    a = {0, ia.data(), va.data()};
    b = {0, ib.data(), vb.data()};
    r = {0, ir.data(), vr.data()};
  }
  void loadcolumn(SparseVec *v, int var) {
    auto c = column(var);
    v->count = 0;
    for (int i = 0; i < lp.m; i++)
      if (c[i] != 0) {
        v->ind[v->count] = i;
        v->val[v->count++] = c[i];
      }
  }
  // The spike the last FTRAN left, as dense values.
  std::vector<double> spikevalues() const {
    const SparseVec *sp = lp.lufactor->spike;
    std::vector<double> x(lp.m, 0.0);
    for (int t = 0; t < sp->count; t++) x[sp->ind[t]] = sp->val[sp->ind[t]];
    return x;
  }
  // Residual of FTRAN and BTRAN of random right-hand sides with the current basis.
  double residual() {
    LuFactor *f = lp.lufactor;
    double worst = 0;
    for (int trial = 0; trial < 3; trial++) {
      std::vector<double> rhs(lp.m, 0.0);
      int k = 1 + static_cast<int>(rng() % lp.m);
      for (int t = 0; t < k; t++) rhs[rng() % lp.m] = 1.0 + (rng() % 100) / 50.0;
      a.count = 0;
      for (int i = 0; i < lp.m; i++)
        if (rhs[i] != 0) a.ind[a.count] = i, a.val[a.count++] = rhs[i];
      ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
      auto x = dense(b, lp.m);
      std::vector<double> bxv(lp.m, 0.0);
      for (int p = 0; p < lp.m; p++) {
        auto c = column(f->basishead[p]);
        for (int i = 0; i < lp.m; i++) bxv[i] += x[p] * c[i];
      }
      for (int i = 0; i < lp.m; i++) worst = std::max(worst, std::fabs(bxv[i] - rhs[i]));
      a.count = 0;
      for (int i = 0; i < lp.m; i++)
        if (rhs[i] != 0) a.ind[a.count] = i, a.val[a.count++] = rhs[i];
      btran(f, &a, &b, static_cast<WorkCounter *>(nullptr));
      auto y = dense(b, lp.m);
      for (int p = 0; p < lp.m; p++) {
        auto c = column(f->basishead[p]);
        double s = 0;
        for (int i = 0; i < lp.m; i++) s += c[i] * y[i];
        worst = std::max(worst, std::fabs(s - rhs[p]));
      }
    }
    return worst;
  }
  // One simplex-like pivot (see enterrandom). Returns false when none was found.
  bool pivot(bool withurow) { return enterrandom(rng, &a, withurow ? &r : nullptr, &b, 50, 1e-3); }
};

// The bookkeeping of U that FTRAN and BTRAN rely on: orders from the
// nucleus start on are nucleus positions, below it columns hold only the
// diagonal; deplist lists exactly the dependent singletons, whose rows hold
// entries; nucleus parts of columns are nucleus rows.
void checkclasses(const LuFactor *f) {
  int m = f->dim, ns = f->nucleusstart;
  for (int o = 0; o < m; o++) {
    int p = f->posidx[o];
    ASSERT_EQ(f->idxpos[p], o);
    int c = f->idxclass[p];
    if (o >= ns) {
      EXPECT_EQ(c, -2) << "order " << o;
    } else {
      EXPECT_NE(c, -2) << "order " << o;
      EXPECT_EQ(f->ucolend[p], f->ucolstart[p]) << "singleton column at order " << o;
      if (c >= 0) EXPECT_EQ(f->deplist[c], p);
      else EXPECT_EQ(f->urowend[p], f->urowstart[p]) << "independent row at order " << o;
    }
    for (int64_t e = f->ucolstart[p]; e < f->ucolend[p]; e++) {
      bool nucleusrow = f->idxclass[f->ucolidx[e]] == -2;
      EXPECT_EQ(nucleusrow, e < f->ucolmid[p]) << "column " << p;
      EXPECT_LT(f->idxpos[f->ucolidx[e]], o);
    }
  }
  for (int d = 0; d < f->ndep; d++) EXPECT_EQ(f->idxclass[f->deplist[d]], d);
}

struct UpCase {
  int m;
  double density;
  int k;
  bool withurow;
  unsigned seed;
};

class UpdateSequences : public Updates, public ::testing::WithParamInterface<UpCase> {};

TEST_P(UpdateSequences, AgreeWithTheBasisAndAFreshFactorisation) {
  UpCase c = GetParam();
  rng.seed(c.seed);
  setmatrix(c.m, randomcolumns(c.m, 2 * c.m, c.density, c.seed));
  lp.luinterval = c.k;
  std::vector<int> head(c.m);
  for (int i = 0; i < c.m; i++) head[i] = 2 * c.m + i;
  ASSERT_EQ(factor(head), 0);
  vectors();
  // A first structural basis from a crash of pivots, then refactorised.
  for (int t = 0; t < c.m; t++) pivot(true);
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  int done = 0;
  for (int t = 0; t < c.k; t++) {
    if (!pivot(c.withurow)) continue;
    done++;
    ASSERT_LT(residual(), 1e-8) << "after update " << t;
    checkclasses(lp.lufactor);
  }
  EXPECT_GT(done, c.k / 2);
  // Store exhaustion may refactorise on the way; updates must still be kept.
  EXPECT_GT(lp.lufactor->updatecount, 0);
  EXPECT_LT(checklufactor<double>(&lp), 1e-8);
  // The same basis factorised afresh solves the same systems.
  std::vector<double> rhs(c.m);
  for (int i = 0; i < c.m; i++) rhs[i] = std::sin(i + 1.0);
  auto solve = [&] {
    for (int i = 0; i < c.m; i++) a.val[i] = rhs[i];
    a.count = -1;
    ftran(lp.lufactor, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
    auto x = dense(b, c.m);
    std::vector<double> byvar(2 * c.m + c.m, 0.0);
    for (int p = 0; p < c.m; p++) byvar[lp.lufactor->basishead[p]] = x[p];
    return byvar;
  };
  auto before = solve();
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  auto after = solve();
  for (size_t j = 0; j < before.size(); j++) EXPECT_NEAR(before[j], after[j], 1e-8 * (1 + std::fabs(after[j])));
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateSequences,
                         ::testing::Values(UpCase{8, 0.3, 20, true, 1}, UpCase{40, 0.1, 40, true, 2},
                                           UpCase{40, 0.1, 40, false, 3}, UpCase{120, 0.03, 100, true, 4},
                                           UpCase{300, 0.01, 150, true, 5}, UpCase{300, 0.01, 150, false, 6},
                                           UpCase{60, 0.4, 60, true, 7}, UpCase{41, 0.1, 40, true, 8}));

// BTRAN of dense vectors through the row etas gives the same bits whether
// an eta lists its pivot first (as the update stores it) or elsewhere: the
// entries of one eta reach distinct positions, so their order is free.
TEST_F(Updates, DenseEtaStageIgnoresWhereThePivotIsListed) {
  int m = 80;
  setmatrix(m, randomcolumns(m, 2 * m, 0.08, 41));
  lp.luinterval = 60;
  std::vector<int> head(m);
  for (int i = 0; i < m; i++) head[i] = 2 * m + i;
  ASSERT_EQ(factor(head), 0);
  vectors();
  for (int t = 0; t < m; t++) pivot(true);
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  for (int t = 0; t < 40; t++) pivot(t % 4 != 3);
  LuFactor *f = lp.lufactor;
  int first = 0, moved = 0;
  for (int e = 0; e < f->etacount; e++) first += f->etas[e].count > 1 && f->etas[e].idx[0] == f->etas[e].pivot;
  ASSERT_GT(first, 3) << "etas with the pivot listed first";
  std::vector<std::vector<double>> rhs(6, std::vector<double>(m));
  for (size_t k = 0; k < rhs.size(); k++)
    for (int i = 0; i < m; i++) rhs[k][i] = k % 2 ? std::sin(i + k + 1.0) : (i % 3 ? 0.0 : 1.0 + i * 0.25);
  auto solveall = [&] {
    std::vector<std::vector<double>> y;
    for (const auto &x : rhs) {
      load(&a, x, true);
      btran(f, &a, &b, static_cast<WorkCounter *>(nullptr));
      y.push_back(dense(b, m));
    }
    return y;
  };
  auto want = solveall();
  // The pivot entry of every eta moved from the front to the back.
  for (int e = 0; e < f->etacount; e++) {
    RowEtaT<double> &eta = f->etas[e];
    if (eta.count < 2 || eta.idx[0] != eta.pivot) continue;
    std::rotate(eta.idx, eta.idx + 1, eta.idx + eta.count);
    std::rotate(eta.val, eta.val + 1, eta.val + eta.count);
    moved++;
  }
  ASSERT_EQ(moved, first);
  auto got = solveall();
  for (size_t k = 0; k < rhs.size(); k++)
    for (int i = 0; i < m; i++) EXPECT_EQ(got[k][i], want[k][i]) << "vector " << k << " at " << i;
  EXPECT_LT(residual(), 1e-8);
}

// ftranpartial and ftrantwo against full FTRANs, on the fresh factor and
// after updates: the listed positions, the packed first vector with the
// leaving position last, the second vector at its positions, the spike.
class PartialSolves : public Updates, public ::testing::WithParamInterface<UpCase> {
 protected:
  std::vector<int32_t> ic, id;
  std::vector<double> vc, vd;
  SparseVec c{0, nullptr, nullptr}, d{0, nullptr, nullptr};

  std::vector<double> full(const std::vector<double> &x) {
    load(&c, x, false);
    ftran(lp.lufactor, &c, &d, 0, static_cast<WorkCounter *>(nullptr));
    return dense(d, lp.m);
  }
  std::vector<double> rhs(int kind) {
    std::vector<double> x(lp.m, 0.0);
    if (kind == 0) return column(static_cast<int>(rng() % (lp.n + lp.m)));
    int k = kind == 1 ? 1 : kind == 2 ? std::max(2, lp.m / 10) : lp.m;
    for (int t = 0; t < k; t++) x[rng() % lp.m] = 1.0 + (rng() % 100) / 50.0;
    return x;
  }
  static void near(double got, double want, const char *what, int pos) {
    EXPECT_NEAR(got, want, 1e-9 * (1 + std::fabs(want))) << what << " at position " << pos;
  }
  void checkpartial() {
    LuFactor *f = lp.lufactor;
    int m = lp.m;
    for (int kind = 0; kind < 4; kind++) {
      for (bool densein : {false, true}) {
        auto x = rhs(kind);
        auto want = full(x);
        // A list of about a fifth of the positions in random order, and all of them.
        std::vector<int32_t> list;
        for (int p = 0; p < m; p++)
          if (rng() % 5 == 0) list.push_back(p);
        if (list.empty()) list.push_back(static_cast<int32_t>(rng() % m));
        std::shuffle(list.begin(), list.end(), rng);
        for (int all = 0; all < 2; all++) {
          if (all) {
            list.resize(m);
            for (int p = 0; p < m; p++) list[p] = p;
          }
          load(&a, x, densein);
          ftranpartial(f, &a, &b, static_cast<int>(list.size()), list.data(), static_cast<WorkCounter *>(nullptr));
          ASSERT_EQ(b.count, static_cast<int>(list.size()));
          for (size_t t = 0; t < list.size(); t++) {
            ASSERT_EQ(b.ind[t], list[t]);
            near(b.val[t], want[list[t]], "ftranpartial", list[t]);
          }
        }
        // The pair: an entering column with this right-hand side.
        int q = static_cast<int>(rng() % (lp.n + lp.m));
        auto col = column(q);
        auto want1 = full(col);
        load(&a, col, false);
        ftran(f, &a, &b, 1, static_cast<WorkCounter *>(nullptr));
        auto spike1 = spikevalues();
        int spikecount = f->spike->count;
        int lead = static_cast<int>(rng() % m);
        load(&a, col, false);
        load(&c, x, densein);
        int size = -1;
        ftrantwo(f, &b, &a, &d, &c, &size, lead, static_cast<WorkCounter *>(nullptr));
        ASSERT_GE(b.count, 0);
        int nz = 0;
        for (int p = 0; p < m; p++) nz += std::fabs(want1[p]) > 1e-13;
        EXPECT_EQ(b.count, nz);
        ASSERT_EQ(d.count, b.count);
        for (int t = 0; t < b.count; t++) {
          near(b.val[t], want1[b.ind[t]], "ftrantwo first", b.ind[t]);
          ASSERT_EQ(d.ind[t], b.ind[t]);
          near(d.val[t], want[b.ind[t]], "ftrantwo second", b.ind[t]);
          if (b.ind[t] == lead) {
            EXPECT_EQ(t, b.count - 1);
          }
        }
        EXPECT_GE(size, 0);
        EXPECT_LE(size, b.count + m - f->nucleusstart);
        EXPECT_EQ(f->spike->count, spikecount);
        for (int t = 0; t < f->spike->count; t++) {
          int p = f->spike->ind[t];
          near(f->spike->val[p], spike1[p], "spike", p);
        }
      }
    }
  }
};

TEST_P(PartialSolves, AgreeWithFullSolves) {
  UpCase u = GetParam();
  rng.seed(u.seed);
  setmatrix(u.m, randomcolumns(u.m, 2 * u.m, u.density, u.seed));
  lp.luinterval = u.k + 5;
  std::vector<int> head(u.m);
  for (int i = 0; i < u.m; i++) head[i] = 2 * u.m + i;
  ASSERT_EQ(factor(head), 0);
  vectors();
  int mm = u.m + 1;
  ic.assign(mm, 0), id.assign(mm, 0), vc.assign(mm, 0), vd.assign(mm, 0);
  c = {0, ic.data(), vc.data()};
  d = {0, id.data(), vd.data()};
  // A crash of pivots to a structural basis, refactorised.
  for (int t = 0; t < u.m; t++) pivot(true);
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  checkpartial();
  for (int t = 0; t < u.k; t++) pivot(u.withurow);
  EXPECT_GT(lp.lufactor->updatecount, 0);
  checkpartial();
}

INSTANTIATE_TEST_SUITE_P(Table, PartialSolves,
                         ::testing::Values(UpCase{10, 0.3, 8, true, 21}, UpCase{80, 0.05, 40, true, 22},
                                           UpCase{300, 0.01, 60, true, 23}, UpCase{300, 0.03, 60, false, 24},
                                           UpCase{600, 0.004, 80, true, 25},
                                           // L and U with several entries per position:
                                           // both vectors of ftrantwo go side by side.
                                           UpCase{60, 0.4, 30, true, 26}));

// Columns solved up to their spike form, kept while further updates are
// made, then finished by ftrancatchup: the result solves B x = a for the
// basis as it is now (from the model data) and matches a fresh FTRAN, also
// for a column that entered the basis meanwhile and for one kept after the
// last update (nothing to catch up).
class CatchUp : public Updates, public ::testing::WithParamInterface<UpCase> {};

TEST_P(CatchUp, KeptSpikesMatchAFreshSolve) {
  UpCase u = GetParam();
  rng.seed(u.seed);
  setmatrix(u.m, randomcolumns(u.m, 2 * u.m, u.density, u.seed));
  lp.luinterval = 2 * u.k + 10;
  std::vector<int> head(u.m);
  for (int i = 0; i < u.m; i++) head[i] = 2 * u.m + i;
  ASSERT_EQ(factor(head), 0);
  vectors();
  for (int t = 0; t < u.m; t++) pivot(true);
  lp.refactorreason = 1;
  ASSERT_EQ(updatebasis<double>(&lp, nullptr), 0);
  lp.refactorreason = 0;
  LuFactor *f = lp.lufactor;
  int mm = u.m + 1;
  std::vector<double> work(mm, 0.0);
  std::vector<int32_t> marks(mm, 0), idx(2 * (lp.n + lp.m + 1), 0);
  struct Kept {
    int var, mark;
    std::vector<int32_t> ind;
    std::vector<double> val;
    SparseVec spike;
  };
  // Every variable kept at a different point of the update sequence.
  std::vector<Kept> kept;
  auto keep = [&](int var) {
    kept.push_back(Kept{var, factorupdatemark(f), std::vector<int32_t>(mm, 0), std::vector<double>(mm, 0.0), {}});
    Kept &k = kept.back();
    k.spike = {0, k.ind.data(), k.val.data()};
    loadcolumn(&a, var);
    double w = 0;
    ASSERT_EQ(ftranconcurrent(f, &a, &b, &k.spike, work.data(), marks.data(), idx.data(), &w), 0);
  };
  int refactors = lp.refactorcount, etas = f->etacount;
  for (int t = 0; t < u.k; t++) {
    if (t % 3 == 0) keep(static_cast<int>(rng() % (lp.n + lp.m)));
    pivot(u.withurow);
  }
  keep(f->basishead[0]);
  keep(static_cast<int>(rng() % (lp.n + lp.m)));
  ASSERT_EQ(lp.refactorcount, refactors) << "a refactorisation would void the kept spikes";
  ASSERT_GT(f->etacount, etas);
  std::vector<int32_t> itmp(mm), iout(mm);
  std::vector<double> vtmp(mm), vout(mm);
  SparseVec tmp{0, itmp.data(), vtmp.data()}, out{0, iout.data(), vout.data()};
  int caught = 0;
  for (Kept &k : kept) {
    SCOPED_TRACE(::testing::Message() << "variable " << k.var << " kept at mark " << k.mark);
    caught += k.mark < f->etacount;
    double w = 0;
    ASSERT_EQ(ftrancatchup(f, k.mark, &k.spike, &tmp, &out, work.data(), marks.data(), idx.data(), &w), 0);
    EXPECT_EQ(k.spike.count, 0);
    auto x = dense(out, u.m);
    // B x = a from the columns of the basis.
    auto want = column(k.var);
    std::vector<double> bx(u.m, 0.0);
    for (int p = 0; p < u.m; p++) {
      auto c = column(f->basishead[p]);
      for (int i = 0; i < u.m; i++) bx[i] += x[p] * c[i];
    }
    for (int i = 0; i < u.m; i++) EXPECT_NEAR(bx[i], want[i], 1e-9) << "row " << i;
    loadcolumn(&a, k.var);
    ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
    auto fresh = dense(b, u.m);
    for (int p = 0; p < u.m; p++) EXPECT_NEAR(x[p], fresh[p], 1e-10) << "position " << p;
    // The work arrays are left clean for the next solve.
    for (int i = 0; i < mm; i++) ASSERT_EQ(marks[i], 0);
    for (int i = 0; i < mm; i++) ASSERT_EQ(k.val[i], 0.0);
  }
  EXPECT_GE(caught, 2);
  // A spike kept after the last update: applynewetas leaves it as it is
  // and charges no work.
  keep(static_cast<int>(rng() % (lp.n + lp.m)));
  Kept &last = kept.back();
  ASSERT_GT(last.spike.count, 0);
  std::vector<double> before = last.val;
  int count = last.spike.count;
  double w = 0;
  applynewetas(f, f->etacount, &last.spike, &w);
  EXPECT_EQ(last.spike.count, count);
  EXPECT_EQ(last.val, before);
  EXPECT_EQ(w, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Table, CatchUp,
                         ::testing::Values(UpCase{12, 0.3, 10, true, 31}, UpCase{80, 0.05, 40, true, 32},
                                           UpCase{80, 0.05, 40, false, 33}, UpCase{300, 0.01, 60, true, 34},
                                           UpCase{200, 0.2, 30, true, 35}));

// The highest order below Z of a column's rows, against its definition:
// the largest order o with lo < o < Z, else lo. Columns of every length
// around the blocks of four, with order Z - 1 in every slot (the scan stops
// there), orders at and above Z that must be passed over, and lo = Z - 1.
TEST(HighestBelow, MatchesTheDefinition) {
  auto want = [](const std::vector<int32_t> &ci, const std::vector<int32_t> &ip, int lo, int Z) {
    int t = lo;
    for (int32_t i : ci)
      if (ip[i] < Z && ip[i] > t) t = ip[i];
    return t;
  };
  auto check = [&](const std::vector<int32_t> &ci, const std::vector<int32_t> &ip, int lo, int Z) {
    std::vector<int32_t> padded(3, 0);  // entries from b = 3 on
    padded.insert(padded.end(), ci.begin(), ci.end());
    int got = highestbelow(padded.data(), ip.data(), 3, static_cast<int64_t>(padded.size()), lo, Z);
    std::string where;
    for (int32_t i : ci) where += " " + std::to_string(ip[i]);
    EXPECT_EQ(got, want(ci, ip, lo, Z)) << "orders" << where << ", lo " << lo << ", Z " << Z;
  };
  // Row i has order ip[i] = i: the columns below list orders directly.
  int m = 40;
  std::vector<int32_t> ip(m);
  for (int i = 0; i < m; i++) ip[i] = i;
  struct Case {
    std::vector<int32_t> orders;
    int lo, Z;
  } cases[] = {
      {{}, 3, 10},                              // empty column
      {{1, 2, 3}, 3, 10},                       // nothing above lo
      {{5, 12, 30, 7, 6}, 3, 10},               // orders above Z passed over
      {{10, 10, 10, 10, 10}, 3, 10},            // orders at Z passed over
      {{39, 0, 38, 37, 36, 35, 1, 2}, 0, 20},   // two blocks, none below Z above lo
      {{9, 4, 5, 6}, 9, 10},                    // lo = Z - 1
      {{4, 8, 6, 2, 9, 7, 1, 3, 5}, 2, 10},     // Z - 1 in the tail
      {{4, 8, 6, 2, 3, 7, 1, 3, 9}, 2, 10},     // Z - 1 last
      {{4, 8, 6, 2, 9, 8, 8, 8, 1, 20}, 2, 10}, // Z - 1 in the first block
      {{11, 12, 13, 14, 15, 16, 17, 18, 8}, 2, 10},
  };
  for (const Case &c : cases) check(c.orders, ip, c.lo, c.Z);
  // Z - 1 in each slot of columns of length 1 to 13, among random orders.
  std::mt19937 g(17);
  for (int len = 1; len <= 13; len++)
    for (int slot = -1; slot < len; slot++)
      for (int trial = 0; trial < 4; trial++) {
        int Z = 2 + static_cast<int>(g() % (m - 2)), lo = static_cast<int>(g() % Z);
        std::vector<int32_t> orders(len);
        for (int &o : orders) {
          o = static_cast<int>(g() % m);
          if (o == Z - 1) o = Z;  // Z - 1 only where placed
        }
        if (slot >= 0) orders[slot] = Z - 1;
        check(orders, ip, lo, Z);
      }
  // Rows in a permuted order: the orders come through ip.
  std::vector<int32_t> perm(m);
  for (int i = 0; i < m; i++) perm[i] = (7 * i + 3) % m;
  check({0, 1, 2, 3, 4, 5}, perm, 4, 20);
  check({5, 10, 25, 30}, perm, 0, 31);
}

TEST(UpdateLimit, LowerUpdateLimitTable) {
  LpWork lp{};
  lp.m = 10000;
  struct Row {
    int before, after;
  } rows[] = {{400, 100}, {100, 90}, {50, 50}};
  for (auto r : rows) {
    lp.luinterval = r.before;
    lowerupdatelimit<double>(&lp);
    EXPECT_EQ(lp.luinterval, r.after) << r.before;
  }
}

}  // namespace
namespace {

// A lower triangular basis with random entries below the diagonal factors
// into an L with several entries per position and a U that is only its
// diagonal: ftrantwo sweeps L with both vectors side by side and U one
// vector at a time. Each vector then takes the same operations as its own
// FTRAN, so both results and the spike must match those bit for bit, for
// packed and dense inputs.
struct LowerPairs : Updates {
  void lowertriangular(int m, double density, unsigned seed) {
    std::mt19937 g(seed);
    std::vector<Column> cols(2 * m);
    for (int j = 0; j < 2 * m; j++) {
      int d = j % m;
      for (int i = d; i < m; i++) {
        if (i != d && g() % 1000 >= density * 1000) continue;
        cols[j].rows.push_back(i);
        cols[j].vals.push_back(i == d ? 2.0 + g() % 10 : 0.1 * (1 + g() % 7) * (g() % 2 ? 1 : -1));
      }
    }
    setmatrix(m, cols);
  }
};

TEST_F(LowerPairs, TwoVectorsMatchTheirOwnSolvesBitForBit) {
  int m = 60;
  lowertriangular(m, 0.2, 5);
  std::vector<int> head(m);
  for (int i = 0; i < m; i++) head[i] = i;
  ASSERT_EQ(factor(head), 0);
  vectors();
  std::vector<int32_t> ic(m + 1), id(m + 1);
  std::vector<double> vc(m + 1), vd(m + 1);
  SparseVec c{0, ic.data(), vc.data()}, d{0, id.data(), vd.data()};
  LuFactor *f = lp.lufactor;
  ASSERT_GT(f->lsize - f->dim, 4 * f->dim);
  ASSERT_LE(f->usize - f->dim, 4 * f->dim);
  for (int trial = 0; trial < 12; trial++) {
    bool dense1 = trial % 2, dense2 = trial % 3 == 0;
    std::vector<double> x1(m, 0.0), x2(m, 0.0);
    for (int t = 0; t < 1 + trial * 4; t++) x1[rng() % m] = 1.0 + (rng() % 100) / 50.0;
    for (int t = 0; t < 1 + (11 - trial) * 4; t++) x2[rng() % m] = -1.0 + (rng() % 100) / 30.0;
    load(&a, x2, dense2);
    ftran(f, &a, &b, 0, static_cast<WorkCounter *>(nullptr));
    auto want2 = dense(b, m);
    load(&a, x1, dense1);
    ftran(f, &a, &b, 1, static_cast<WorkCounter *>(nullptr));
    auto want1 = dense(b, m);
    auto spike = spikevalues();
    int spikecount = f->spike->count;
    int lead = static_cast<int>(rng() % m);
    load(&a, x1, dense1);
    load(&c, x2, dense2);
    int size = -1;
    ftrantwo(f, &b, &a, &d, &c, &size, lead, static_cast<WorkCounter *>(nullptr));
    ASSERT_GE(b.count, 0);
    ASSERT_EQ(d.count, b.count);
    int nz = 0;
    for (int p = 0; p < m; p++) nz += want1[p] != 0;
    EXPECT_EQ(b.count, nz) << "trial " << trial;
    for (int t = 0; t < b.count; t++) {
      int p = b.ind[t];
      EXPECT_EQ(b.val[t], want1[p]) << "first vector at " << p << ", trial " << trial;
      ASSERT_EQ(d.ind[t], p);
      EXPECT_EQ(d.val[t], want2[p]) << "second vector at " << p << ", trial " << trial;
      if (p == lead) {
        EXPECT_EQ(t, b.count - 1) << "the leaving position comes last, trial " << trial;
      }
    }
    ASSERT_EQ(f->spike->count, spikecount);
    for (int t = 0; t < spikecount; t++) {
      int p = f->spike->ind[t];
      EXPECT_EQ(f->spike->val[p], spike[p]) << "spike at " << p;
    }
  }
}

}  // namespace
