// Row crush on presolve records built by hand: every crushed row is
// checked against the row it came from, evaluated at points of the
// presolved space carried back by the records' own definitions, and the
// accumulator must be empty again after every call.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "env/env.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "presolve/rowcrush.h"
#include "runtime/malloc.h"
#include "torvek_c.h"
#include "../quietenv.h"

namespace {

using namespace tvk;

constexpr double EMPTY = ROWCRUSH_EMPTY;

// A record with its reduction array given directly, oldest first.
struct HandRec {
  Env *env;
  PresolveRec rec{};
  std::vector<int32_t> colmap;
  std::vector<int32_t> types;
  std::vector<void *> payloads;
  std::vector<std::shared_ptr<void>> owned;
  std::vector<std::vector<int32_t>> intarrays;
  std::vector<std::vector<double>> dblarrays;

  HandRec(Env *e, std::vector<int32_t> map) : env(e), colmap(std::move(map)) {}
  ~HandRec() {
    for (void *a : {static_cast<void *>(rec.crushcolstat), static_cast<void *>(rec.chainhead),
                    static_cast<void *>(rec.chainnext), static_cast<void *>(rec.rowqueue),
                    static_cast<void *>(rec.scratchint), static_cast<void *>(rec.scratchdbl),
                    static_cast<void *>(rec.scratchacc)})
      envfree(env, a);
  }
  template <class P> P &add(int type) {
    auto p = std::make_shared<P>();
    owned.push_back(p);
    types.push_back(type);
    payloads.push_back(p.get());
    return *p;
  }
  int32_t *ints(std::vector<int32_t> v) {
    intarrays.push_back(std::move(v));
    return intarrays.back().data();
  }
  double *dbls(std::vector<double> v) {
    dblarrays.push_back(std::move(v));
    return dblarrays.back().data();
  }
  void fix(int j, double v, int full = 0) {
    auto &p = add<RedFixCol>(RED_FIXCOL);
    p.col = j;
    p.val = v;
    p.full = full;
  }
  void subst(int j, double c, std::vector<int32_t> cols, std::vector<double> vals, int full = 0) {
    auto &p = add<RedSubst>(RED_SUBST);
    p.col = j;
    p.constant = c;
    p.full = full;
    p.cnt = static_cast<int32_t>(cols.size());
    p.cols = ints(std::move(cols));
    p.vals = dbls(std::move(vals));
  }
  void xform(int j, double shift, double scale) {
    auto &p = add<RedColXform>(RED_COLXFORM);
    p.col = j;
    p.shift = shift;
    p.scale = scale;
  }
  // A record no row crush looks at.
  void filler() { add<RedParIneq>(RED_PARINEQ); }
  PresolveRec *done() {
    rec.mapcols = rec.origcols = static_cast<int32_t>(colmap.size());
    rec.colmap = colmap.data();
    int kept = 0;
    for (int32_t c : colmap) kept += c >= 0;
    rec.keptcols = rec.precols = rec.totalcols = kept;
    rec.nred = static_cast<int32_t>(types.size());
    rec.redtype = types.data();
    rec.redpayload = payloads.data();
    return &rec;
  }
};

struct RowCrush : tvktest::QuietInternalEnv {};

// The outcome of one row crush: the presolved row by presolved column.
struct Crushed {
  int rc = -1;
  double constant = 0.0;
  std::map<int, double> row;
};

using Crusher = int (*)(Env *, PresolveRec *, int, int32_t *, const double *, int *, double *, int32_t *, double *,
                        double *);

Crushed crush(Env *env, PresolveRec *rec, std::vector<int32_t> cols, std::vector<double> vals,
              Crusher how = crushrowterms) {
  int M = rec->mapcols;
  std::vector<double> acc(static_cast<size_t>(M), EMPTY);
  cols.resize(static_cast<size_t>(M) + cols.size());
  std::vector<int32_t> outcols(static_cast<size_t>(M) + 1, -7);
  std::vector<double> outvals(static_cast<size_t>(M) + 1, 0.0);
  int cnt = -1;
  Crushed c;
  c.constant = -99;
  c.rc = how(env, rec, static_cast<int>(vals.size()), cols.data(), vals.data(), &cnt, &c.constant, outcols.data(),
             outvals.data(), acc.data());
  for (int k = 0; k < cnt; k++) c.row[outcols[k]] += outvals[k];
  for (double a : acc) EXPECT_EQ(a, EMPTY) << "the accumulator is left dirty";
  if (c.rc) {
    EXPECT_EQ(cnt, 0);
    EXPECT_EQ(c.constant, 0.0);
  }
  return c;
}

double eval(const Crushed &c, const std::vector<double> &y) {
  double s = c.constant;
  for (auto [k, a] : c.row) s += a * y[static_cast<size_t>(k)];
  return s;
}

TEST_F(RowCrush, AnEmptyRowStaysEmpty) {
  HandRec r(env, {0, 1});
  r.fix(0, 3.0);
  for (Crusher how : {crushrowterms, crushrowlp}) {
    Crushed c = crush(env, r.done(), {}, {}, how);
    EXPECT_EQ(c.rc, 0);
    EXPECT_TRUE(c.row.empty());
    EXPECT_EQ(c.constant, 0.0);
  }
}

TEST_F(RowCrush, AFixedColumnMovesIntoTheRightHandSide) {
  // x0 <= 5 with x0 fixed at 2 by presolve: the empty row 0 <= 3.
  HandRec r(env, {-2, 0});
  r.fix(0, 2.0);
  PresolveRec *rec = r.done();
  std::vector<double> acc(2, EMPTY);
  std::vector<int32_t> cols = {0, -1};
  std::vector<int32_t> oc(2);
  std::vector<double> ov(2);
  double one = 1.0, rhs = 5.0;
  int cnt = -1;
  ASSERT_EQ(crushrow(env, rec, 1, cols.data(), &one, &cnt, &rhs, oc.data(), ov.data(), acc.data(), nullptr, nullptr),
            0);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(rhs, 3.0);
  EXPECT_EQ(acc, std::vector<double>(2, EMPTY));
}

TEST_F(RowCrush, SubstitutionsAndTransformsFollowTheLogInOrder) {
  // Mapped columns x0..x4, presolved columns p0 (x1), p1 (x2), p2 (x3).
  //   0: x0 = 1 + 2 x1 + x2
  //   1: x1 = 1 + 2 x1'            (x1' the presolved p0)
  //   2: x4 = -1 + 3 x3
  //   3: x3 = 0.5 + 4 x3'          (x3' the presolved p2)
  // Row: x0 + x2 - x4.
  HandRec r(env, {-3, 0, 1, 2, -3});
  r.subst(0, 1.0, {1, 2}, {2.0, 1.0});
  r.xform(1, 1.0, 2.0);
  r.subst(4, -1.0, {3}, {3.0});
  r.xform(3, 0.5, 4.0);
  Crushed c = crush(env, r.done(), {0, 2, 4}, {1.0, 1.0, -1.0});
  ASSERT_EQ(c.rc, 0);
  // At a presolved point y: x1 = 1 + 2 y0, x2 = y1, x3 = 0.5 + 4 y2,
  // x0 = 1 + 2 x1 + x2, x4 = -1 + 3 x3.
  for (std::vector<double> y : {std::vector<double>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -3, 0.25}}) {
    double x1 = 1 + 2 * y[0], x2 = y[1], x3 = 0.5 + 4 * y[2];
    double x0 = 1 + 2 * x1 + x2, x4 = -1 + 3 * x3;
    EXPECT_NEAR(eval(c, y), x0 + x2 - x4, 1e-12);
  }
}

TEST_F(RowCrush, ARecordReachedLateIsAppliedInLogOrder) {
  // x0 = x_k brings column k in; the log scales x_k (record 1 + k) before
  // x_{c} = x_k substitutes the last input column c through x_k again.
  // Applied after that, the scaling would also scale the second share.
  for (int brought : {1, 17}) {
    SCOPED_TRACE(brought);
    int c = brought + 1, M = brought + 2;
    std::vector<int32_t> map(static_cast<size_t>(M), -3);
    for (int k = 1; k <= brought; k++) map[static_cast<size_t>(k)] = k - 1;
    HandRec r(env, map);
    std::vector<int32_t> ks;
    std::vector<double> ones;
    for (int k = 1; k <= brought; k++) ks.push_back(k), ones.push_back(1.0);
    r.subst(0, 0.0, ks, ones);
    for (int k = 1; k <= brought; k++) r.xform(k, 0.0, 2.0);
    r.filler();
    r.subst(c, 0.0, ks, ones);
    Crushed cr = crush(env, r.done(), {0, c}, {1.0, 1.0});
    ASSERT_EQ(cr.rc, 0);
    // At y: x_k = 2 y_k (its presolved column k - 1), x0 = sum x_k, and
    // x_c = sum y_k (written after the scaling, in scaled terms).
    std::vector<double> y(static_cast<size_t>(brought));
    for (int k = 0; k < brought; k++) y[static_cast<size_t>(k)] = 0.5 + k;
    double want = 0;
    for (double v : y) want += 2 * v + v;
    EXPECT_NEAR(eval(cr, y), want, 1e-9);
    for (auto [k, a] : cr.row) EXPECT_EQ(a, 3.0) << "presolved column " << k;
  }
}

TEST_F(RowCrush, PartnerTransformsAndAggregationsCombine) {
  // x0 = 2 x0' + 3 x1 + 1 (type 10, x0' presolved p0), then x1 and x2
  // aggregated into one column (type 19 on x1 over x1, x2; p1 = x1).
  HandRec r(env, {0, 1, -1});
  auto &t = r.add<RedColXform2>(RED_COLXFORM2);
  t = {0, 1, 2.0, 3.0, 1.0};
  auto &g = r.add<RedSymmAgg>(RED_SYMMAGG);
  g.col = 1;
  g.cnt = 2;
  g.cols = r.ints({1, 2});
  Crushed c = crush(env, r.done(), {0, 2}, {1.0, 5.0});
  ASSERT_EQ(c.rc, 0);
  // x0 + 5 x2 = 2 p0 + 3 x1 + 1 + 5 x2, and x1, x2 both stand for p1.
  EXPECT_EQ(c.row, (std::map<int, double>{{0, 2.0}, {1, 8.0}}));
  EXPECT_EQ(c.constant, 1.0);
}

TEST_F(RowCrush, RowsThePresolvedSpaceCannotExpressAreRefused) {
  struct Case {
    const char *what;
    int type;
  };
  for (Case k : {Case{"merged columns", RED_MERGECOLS}, Case{"column set from its rows", RED_COLBYROWS},
                 Case{"column derived from its rows", RED_DERIVED}, Case{"quadratic definition", RED_QUADDEF}}) {
    SCOPED_TRACE(k.what);
    HandRec r(env, {0, -3, 1});
    // x1 = 2 + x2 brings x2 into the row before the record about x2.
    r.subst(1, 2.0, {2}, {1.0});
    switch (k.type) {
      case RED_MERGECOLS: r.add<RedMergeCols>(RED_MERGECOLS) = {2, 0, 0, 0, 1, 1, 1.0, 0}; break;
      case RED_COLBYROWS: r.add<RedRows>(RED_COLBYROWS).col = 2; break;
      case RED_DERIVED: r.add<RedDerived>(RED_DERIVED).col = 2; break;
      default: r.add<RedQuadDef>(RED_QUADDEF).col = 2; break;
    }
    EXPECT_EQ(crush(env, r.done(), {0, 1}, {1.0, 1.0}).rc, ROWCRUSH_REFUSED);
  }
}

TEST_F(RowCrush, AnUnknownRecordOnThePathRefusesTheRow) {
  HandRec r(env, {0, -3});
  r.subst(1, 2.0, {0}, {1.0});
  r.fix(1, 0.0);
  PresolveRec *rec = r.done();
  // Build the chains with a readable log, then spoil the type of a record
  // on column 1's chain.
  ASSERT_EQ(crush(env, rec, {1}, {1.0}).rc, 0);
  r.types[1] = 99;
  EXPECT_EQ(crush(env, rec, {1}, {1.0}).rc, ROWCRUSH_REFUSED);
  int cnt = -1;
  double constant = -1;
  EXPECT_EQ(crushrowterms(env, nullptr, 0, nullptr, nullptr, &cnt, &constant, nullptr, nullptr, nullptr),
            ROWCRUSH_REFUSED);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(constant, 0.0);
}

TEST_F(RowCrush, CrushRowCleansSmallCoefficientsWithBounds) {
  // Presolved columns p0, p1 kept as is. 5e-11 x0 + x1 <= 1 with x0 in
  // [2, 4]: the tiny term is bounded below by 1e-10 and leaves the row.
  HandRec r(env, {0, 1});
  PresolveRec *rec = r.done();
  std::vector<double> lb = {2, 0}, ub = {4, 1e30}, acc(2, EMPTY), ov(2);
  std::vector<int32_t> cols = {0, 1}, oc(2);
  std::vector<double> vals = {5e-11, 1.0};
  double rhs = 1.0;
  int cnt = -1;
  ASSERT_EQ(crushrow(env, rec, 2, cols.data(), vals.data(), &cnt, &rhs, oc.data(), ov.data(), acc.data(), lb.data(),
                     ub.data()),
            0);
  ASSERT_EQ(cnt, 1);
  EXPECT_EQ(oc[0], 1);
  EXPECT_EQ(rhs, 1.0 - 1e-10);
  // The same tiny term on a column without lower bound empties the row.
  lb[0] = -1e30;
  cols = {0, 1};
  rhs = 1.0;
  ASSERT_EQ(crushrow(env, rec, 2, cols.data(), vals.data(), &cnt, &rhs, oc.data(), ov.data(), acc.data(), lb.data(),
                     ub.data()),
            0);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(rhs, 0.0);
  // A right-hand side of 2e10 empties the row; without bounds it stays.
  cols = {1};
  rhs = 2e10;
  ASSERT_EQ(crushrow(env, rec, 1, cols.data(), &vals[1], &cnt, &rhs, oc.data(), ov.data(), acc.data(), lb.data(),
                     ub.data()),
            0);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(rhs, 0.0);
  cols = {1};
  rhs = 2e10;
  ASSERT_EQ(crushrow(env, rec, 1, cols.data(), &vals[1], &cnt, &rhs, oc.data(), ov.data(), acc.data(), nullptr,
                     nullptr),
            0);
  EXPECT_EQ(cnt, 1);
  EXPECT_EQ(rhs, 2e10);
  EXPECT_EQ(acc, std::vector<double>(2, EMPTY));
}

TEST_F(RowCrush, CrushRowLeavesTheRightHandSideOnRefusal) {
  HandRec r(env, {-3, 0});
  r.add<RedMergeCols>(RED_MERGECOLS) = {1, 0, 0, 0, 1, 1, 1.0, 0};
  PresolveRec *rec = r.done();
  std::vector<double> acc(2, EMPTY), ov(2);
  std::vector<int32_t> cols = {0, -1}, oc(2);
  double one = 1.0, rhs = 7.0;
  int cnt = -1;
  EXPECT_EQ(crushrow(env, rec, 1, cols.data(), &one, &cnt, &rhs, oc.data(), ov.data(), acc.data(), nullptr, nullptr),
            ROWCRUSH_REFUSED);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(rhs, 7.0);
}

TEST_F(RowCrush, TheLpCrushReadsFullFormRecords) {
  // Mapped x0..x5; presolved p0 = x3, p1 = x4, p2 = x5.
  //   0: x0 = 2 + x3 - x4 (full form)
  //   1: x1 = 3 x3, x2 = -2 x5 (a paired substitution, type 21)
  //   2: x4 fixed at 1.5 (full form)
  HandRec r(env, {-3, -3, -3, 0, -2, 1});
  r.subst(0, 2.0, {3, 4}, {1.0, -1.0}, 1);
  auto &p = r.add<RedPairSubst>(RED_PAIRSUBST);
  p.c1 = 1;
  p.c3 = 3;
  p.a = 3.0;
  p.c2 = 2;
  p.c4 = 5;
  p.b = -2.0;
  r.fix(4, 1.5, 1);
  Crushed c = crush(env, r.done(), {0, 1, 2}, {1.0, 1.0, 1.0}, crushrowlp);
  ASSERT_EQ(c.rc, 0);
  // x0 + x1 + x2 = 2 + x3 - 1.5 + 3 x3 - 2 x5.
  EXPECT_EQ(c.row, (std::map<int, double>{{0, 4.0}, {1, -2.0}}));
  EXPECT_EQ(c.constant, 0.5);
}

TEST_F(RowCrush, TheLpCrushRefusesLostColumns) {
  // x1 is set from its rows (type 3); x0 = x1 is lost with it, and so is
  // x2 of the paired substitution onto x1; x3 stays expressible.
  HandRec r(env, {-3, -3, -3, 0, 1, -3});
  r.subst(0, 0.0, {1}, {1.0}, 1);
  auto &p = r.add<RedPairSubst>(RED_PAIRSUBST);
  p.c1 = 2;
  p.c3 = 1;
  p.a = 1.0;
  p.c2 = 5;
  p.c4 = 4;
  p.b = 1.0;
  r.add<RedRows>(RED_COLBYROWS).col = 1;
  PresolveRec *rec = r.done();
  for (int col : {0, 1, 2}) EXPECT_EQ(crush(env, rec, {col}, {1.0}, crushrowlp).rc, ROWCRUSH_REFUSED) << col;
  EXPECT_EQ(rec->crushcounts[0], 3);
  Crushed c = crush(env, rec, {3}, {1.0}, crushrowlp);
  EXPECT_EQ(c.rc, 0);
  EXPECT_EQ(c.row, (std::map<int, double>{{0, 1.0}}));
}

TEST_F(RowCrush, TheScratchGrowsAndStaysEmpty) {
  EXPECT_EQ(growcrushscratch(env, nullptr, 10), 0);
  HandRec r(env, {0});
  PresolveRec *rec = r.done();
  ASSERT_EQ(growcrushscratch(env, rec, 3), 0);
  EXPECT_EQ(rec->scratchlen, 3);
  rec->scratchacc[1] = 4.0;  // as a caller mid-row
  ASSERT_EQ(growcrushscratch(env, rec, 8), 0);
  EXPECT_EQ(rec->scratchlen, 8);
  EXPECT_EQ(rec->scratchacc[1], 4.0);
  for (int k = 3; k < 8; k++) EXPECT_EQ(rec->scratchacc[k], EMPTY);
  ASSERT_EQ(growcrushscratch(env, rec, 5), 0);
  EXPECT_EQ(rec->scratchlen, 8);
}

}  // namespace
