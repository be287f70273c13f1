// Derivative data of the NL-type nonlinear constraints: positions, the
// Jacobian rows, the Hessian patterns and values from one product per
// colour, and the stop at a limit between two colours.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "../derived/failingalloc.h"
#include "../quietenv.h"
#include "env/limits.h"
#include "model/model.h"
#include "nlrandexpr.h"
#include "nonlinear/nlautodiff.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlderiv.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlfuncs.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using namespace tvk;
using nltest::ExprArrays;

// Builds an expression tree from (opcode, data, parent) triples in node order. The parent is the
// index of an earlier node, and -1 marks the root. For OP_VARIABLE the data field holds the column
// index, so {OP_VARIABLE, 1, 0} is column 1 under node 0.
ExprArrays expr(std::initializer_list<std::tuple<int, double, int>> nodes) {
  ExprArrays e;
  for (auto [o, d, p] : nodes) {
    e.op.push_back(o);
    e.data.push_back(d);
    e.parent.push_back(p);
  }
  return e;
}

// Collects constraint records in recs and builds one NlDerivData over them. The index of a record
// in recs is the record index that posmap, nllist and the Hessian calls work with, so the order of
// the addexpr and addexp calls matters.
struct NlDeriv : tvktest::QuietInternalEnv {
  std::vector<NlConstr *> recs;
  NlDerivData *dd = nullptr;
  void TearDown() override {
    // Also runs with dd still null, in a test that never calls build. The base class goes last
    // because both kinds of free need env.
    freenlderivdata(env, &dd);
    for (NlConstr *&r : recs) freenlconstr(env, &r);
    QuietInternalEnv::TearDown();
  }
  // Adds y = expression with y in column resvar. The argument column is -1 because the operands
  // come from the node arrays in a.
  void addexpr(int resvar, const ExprArrays &e) {
    NlConstrArgs a;
    a.n = e.n();
    a.opcode = e.op.data();
    a.data = e.data.data();
    a.parent = e.parent.data();
    NlConstr *r = nullptr;
    ASSERT_EQ(createnlconstr(env, &r, nullptr, NLTYPE_EXPR, '=', resvar, -1, a), 0);
    recs.push_back(r);
  }
  void addexp(int resvar, int argvar) {
    NlConstr *r = nullptr;
    ASSERT_EQ(createnlconstr(env, &r, nullptr, FT_EXP, '=', resvar, argvar, {}), 0);
    recs.push_back(r);
  }
  // Call this after all records are added, since their number and the array are passed here. With
  // withhessian = 0 no Hessian pattern is stored.
  void build(int ncols, int withhessian = 1) {
    ASSERT_EQ(newnlderivdata(env, ncols, static_cast<int>(recs.size()), recs.data(), withhessian, &dd), 0);
  }
  // Scratch that every operation must leave zero.
  void checkrestored() {
    for (int j = 0; j < dd->ncols; j++) {
      ASSERT_EQ(dd->colmarker[j], 0);
      // The direction vector can be missing, as in data built without the Hessian, so it is tested
      // before use.
      if (dd->direction) {
        ASSERT_EQ(dd->direction[j], 0.0);
      }
    }
    for (int i = 0; i < dd->maxnodes; i++) ASSERT_EQ(dd->childcount[i], 0);
  }
};

TEST_F(NlDeriv, FunctionConstraintsOnlyGiveEmptyData) {
  addexp(0, 1);
  addexp(2, 1);
  build(3);
  EXPECT_EQ(nlderivnumnl(dd), 0);
  EXPECT_EQ(nlderivjacnnz(dd), 0);
  EXPECT_EQ(nlderivhessnnz(dd), 0);
  // Even with no NL constraint the offsets array exists and holds its closing 0, so the total can
  // be read without a special case.
  ASSERT_NE(dd->hessoffsets, nullptr);
  EXPECT_EQ(dd->hessoffsets[0], 0);
  // A function record has no place among the NL constraints, which posmap marks with -1.
  EXPECT_EQ(dd->posmap[0], -1);
  EXPECT_EQ(dd->posmap[1], -1);
  EXPECT_EQ(nlderivnumnl(nullptr), 0);
  EXPECT_EQ(nlderivhessnnz(nullptr), 0);
}

TEST_F(NlDeriv, JacobianRowOfProductPlusColumn) {
  // y = x0 x1 + x0 with y column 2, among function records.
  addexp(3, 0);
  // x0 stands at two leaves, nodes 2 and 4, but must give one Jacobian entry with both
  // contributions summed.
  addexpr(2, expr({{OP_PLUS, 0, -1}, {OP_MULTIPLY, 0, 0}, {OP_VARIABLE, 0, 1}, {OP_VARIABLE, 1, 1},
                   {OP_VARIABLE, 0, 0}}));
  build(4, 0);
  EXPECT_EQ(nlderivnumnl(dd), 1);
  // Two distinct expression columns plus the resultant make 3. The Hessian count of -1 means "not
  // built", as distinct from 0 for an empty pattern.
  EXPECT_EQ(nlderivjacnnz(dd), 3);
  EXPECT_EQ(nlderivhessnnz(dd), -1);
  EXPECT_EQ(dd->hesscols, nullptr);
  // posmap and nllist are inverse to each other: record 1 is NL constraint 0, and NL constraint 0
  // is record 1.
  EXPECT_EQ(dd->posmap[1], 0);
  EXPECT_EQ(dd->nllist[0], 1);
  std::vector<int32_t> rows(3), cols(3);
  // The 7 is the caller's row number, which is copied to every entry and need not match the record
  // index.
  ASSERT_EQ(nlconstrjacpattern(dd, recs[1], 7, rows.data(), cols.data()), 3);
  EXPECT_EQ(rows, (std::vector<int32_t>{7, 7, 7}));
  EXPECT_EQ(cols, (std::vector<int32_t>{0, 1, 2}));
  std::vector<double> x = {2, 3, 0, 0}, vals(3);
  WorkCounter wc{};
  ASSERT_EQ(nlconstrgrad(dd, recs[1], x.data(), vals.data(), &wc), 3);
  // The row is that of expression minus y. At x0 = 2, x1 = 3 it is x1 + 1 = 4 for x0, x0 = 2 for
  // x1, and -1 for y.
  EXPECT_EQ(vals, (std::vector<double>{4, 2, -1}));
  // The expression has five nodes, so the expected work is 36.5 + 32.5 + 2 = 71.
  EXPECT_NEAR(wc.work, 7.3 * 5 + 6.5 * 5 + 2, 1e-12);
  double v = 0;
  evalnlconstrexpr(recs[1], dd, x.data(), &v, nullptr);
  EXPECT_EQ(v, 8);
  checkrestored();
}

TEST_F(NlDeriv, ResultantInsideItsExpressionIsListedTwice) {
  // y = sin(y + x0), y column 1.
  addexpr(1, expr({{OP_SIN, 0, -1}, {OP_PLUS, 0, 0}, {OP_VARIABLE, 1, 1}, {OP_VARIABLE, 0, 1}}));
  build(2);
  EXPECT_EQ(nlderivjacnnz(dd), 3);
  std::vector<int32_t> rows(3), cols(3);
  ASSERT_EQ(nlconstrjacpattern(dd, recs[0], 0, rows.data(), cols.data()), 3);
  // The expression's columns come first, here y before x0 and so not sorted, and the resultant is
  // appended without merging. The full coefficient of column 1 is therefore the sum of two
  // entries, cos(0.75) - 1.
  EXPECT_EQ(cols, (std::vector<int32_t>{1, 0, 1}));
  std::vector<double> x = {0.25, 0.5}, vals(3);
  ASSERT_EQ(nlconstrgrad(dd, recs[0], x.data(), vals.data(), nullptr), 3);
  EXPECT_DOUBLE_EQ(vals[0], std::cos(0.75));
  EXPECT_DOUBLE_EQ(vals[1], std::cos(0.75));
  EXPECT_EQ(vals[2], -1);
  // The Hessian of sin(y + x0) is -sin(0.75) on all three entries.
  EXPECT_EQ(nlderivhessnnz(dd), 3);
  std::vector<double> h(3);
  ASSERT_EQ(nlconstrhessvals(nullptr, dd, recs[0], 0, x.data(), h.data(), nullptr, 1.0), 3);
  for (double e : h) EXPECT_DOUBLE_EQ(e, -std::sin(0.75));
  checkrestored();
}

TEST_F(NlDeriv, HessianOfProductWithWeight) {
  addexpr(2, expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}));
  build(3);
  // Only the lower triangle is stored. A product has no diagonal second derivatives and y enters
  // linearly, which leaves the single entry (1,0).
  ASSERT_EQ(nlderivhessnnz(dd), 1);
  int64_t count = -1;
  // With null arrays the call only reports the size through count and returns 0, so a caller can
  // allocate before asking for the pattern.
  EXPECT_EQ(nlconstrhesspattern(dd, 0, &count, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(count, 1);
  int32_t r = -1, c = -1;
  WorkCounter wc{};
  ASSERT_EQ(nlconstrhesspattern(dd, 0, &count, &r, &c, &wc), 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(wc.work, 4);
  std::vector<double> x = {5, 7, 0};
  double v = 0;
  // The second derivative of x0 x1 is 1 at any point, so the weight 2.0 alone gives the value 2.
  ASSERT_EQ(nlconstrhessvals(nullptr, dd, recs[0], 0, x.data(), &v, nullptr, 2.0), 1);
  EXPECT_EQ(v, 2);
  checkrestored();
}

// Several constraints of random expressions, interleaved with function
// records: every Jacobian row and every Hessian entry against the sweeps
// run on their own with unit directions.
TEST_F(NlDeriv, RandomConstraintsMatchTheSweeps) {
  const int nc = 10;
  // Column 9 is the resultant of the expressions and column 8 that of the exp records; the points
  // are padded with zeros for them.
  nltest::RandomExpr gen(99, nc - 2);
  std::vector<std::vector<double>> points;
  std::vector<ExprArrays> exprs;
  for (int t = 0; t < 60; t++) {
    std::vector<double> x;
    exprs.push_back(t % 2 ? gen.next(3, &x) : gen.nextsum(3, 2, &x));
    x.resize(nc, 0.0);
    points.push_back(x);
    addexpr(nc - 1, exprs.back());
    // An exp record after every seventh expression shifts the record indices away from the
    // expression numbers: expression 1 is already record 2, hence the lookup through nllist below.
    if (t % 7 == 0) addexp(nc - 2, t % (nc - 2));
  }
  build(nc);
  ASSERT_EQ(nlderivnumnl(dd), 60);
  int64_t jac = 0, hess = 0;
  for (int k = 0; k < 60; k++) {
    int r = dd->nllist[k];
    const ExprArrays &e = exprs[k];
    const std::vector<double> &x = points[k];
    // One more than the number of columns, because the resultant is appended after the
    // expression's own columns.
    std::vector<int32_t> rows(nc + 1), cols(nc + 1), refcols(nc);
    std::vector<double> vals(nc + 1), refg(nc);
    int m = nlconstrjacpattern(dd, recs[r], k, rows.data(), cols.data());
    ASSERT_EQ(nlconstrgrad(dd, recs[r], x.data(), vals.data(), nullptr), m);
    double value = 0;
    int nnz = 0;
    ASSERT_EQ(nlexprgradalloc(env, nc, e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), &value, &nnz,
                              refcols.data(), refg.data()),
              0);
    ASSERT_EQ(m, nnz + 1);
    // Order and values must agree exactly with the standalone gradient sweep, not just within a
    // tolerance.
    for (int q = 0; q < nnz; q++) {
      EXPECT_EQ(cols[q], refcols[q]);
      EXPECT_EQ(vals[q], refg[q]);
    }
    EXPECT_EQ(cols[nnz], nc - 1);
    jac += m;
    double v = 0;
    evalnlconstrexpr(recs[r], dd, x.data(), &v, nullptr);
    EXPECT_EQ(v, value);

    int64_t count = 0;
    // The Hessian calls take the record index r, not the position k among the NL constraints.
    nlconstrhesspattern(dd, r, &count, nullptr, nullptr, nullptr);
    std::vector<int32_t> hr(count), hc(count);
    std::vector<double> hv(count);
    ASSERT_EQ(nlconstrhesspattern(dd, r, &count, hr.data(), hc.data(), nullptr), count);
    ASSERT_EQ(nlconstrhessvals(nullptr, dd, recs[r], r, x.data(), hv.data(), nullptr, 1.5), count);
    for (int64_t q = 0; q < count; q++) {
      ASSERT_GE(hr[q], hc[q]);
      std::vector<double> d(nc, 0.0), prod(nc, 0.0);
      // A unit direction in column hc[q] makes the product that whole column of the weighted
      // Hessian, so its element hr[q] is the reference for this entry. Both sides use the weight
      // 1.5.
      d[hc[q]] = 1;
      ASSERT_EQ(nlexprhessvecalloc(env, e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), d.data(),
                                   prod.data(), 1.5),
                0);
      // The tolerance is relative for entries above 1 in size and absolute below: an entry of 500
      // may differ by 5e-8.
      EXPECT_NEAR(hv[q], prod[hr[q]], 1e-10 * std::max(1.0, std::fabs(prod[hr[q]]))) << "constraint " << k;
    }
    hess += count;
    checkrestored();
  }
  EXPECT_EQ(nlderivjacnnz(dd), jac);
  EXPECT_EQ(nlderivhessnnz(dd), hess);
  // The offsets run over the 60 NL constraints, so element 60 is the end of the last one and
  // equals the total.
  EXPECT_EQ(dd->hessoffsets[60], hess);
}

// A limit reached after the product of the first colour stops the
// evaluation: the later colours stay unwritten, the model's status holds
// the code, and the direction is clear for the next evaluation.
TEST_F(NlDeriv, TerminationBetweenColoursStopsAndLeavesScratchClear) {
  // exp(x0 + x1) + x2 x3 + sin(x4): a pattern with several colours.
  addexpr(6, expr({{OP_PLUS, 0, -1},
                   {OP_EXP, 0, 0},
                   {OP_PLUS, 0, 1},
                   {OP_VARIABLE, 0, 2},
                   {OP_VARIABLE, 1, 2},
                   {OP_MULTIPLY, 0, 0},
                   {OP_VARIABLE, 2, 5},
                   {OP_VARIABLE, 3, 5},
                   {OP_SIN, 0, 0},
                   {OP_VARIABLE, 4, 8}}));
  build(7);
  int64_t count = 0;
  nlconstrhesspattern(dd, 0, &count, nullptr, nullptr, nullptr);
  ASSERT_EQ(count, 5);  // (0,0) (1,0) (1,1) (3,2) (4,4)
  int ncolours = 1;
  // Each change between neighbouring entries starts a new colour. Without at least two colours
  // there would be no point between products at which to stop.
  for (int64_t q = 1; q < count; q++) ncolours += dd->hesscolours[q] != dd->hesscolours[q - 1];
  ASSERT_GE(ncolours, 2);

  TVKmodel *mh = nullptr;
  // The model has no columns of its own; it supplies the environment that carries the termination
  // request and the status that records it.
  ASSERT_EQ(TVKnewmodel(h, &mh, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Model *model = reinterpret_cast<Model *>(mh);
  // The filler -99 differs from every true value, so an untouched entry can be told from a written
  // one.
  std::vector<double> x = {0.1, 0.2, 0.3, 0.4, 0.5, 0, 0}, vals(count, -99.0);
  WorkCounter wc{};
  // Raised before the call, so the request is already pending when the evaluation first looks for
  // it.
  requestterminate(model->env);
  int64_t got = nlconstrhessvals(model, dd, recs[0], 0, x.data(), vals.data(), &wc, 1.0);
  EXPECT_LT(got, count);
  EXPECT_EQ(model->status, STATUS_INTERRUPTED);
  // The return value is the number of entries written, and everything from there on must still
  // hold the filler.
  for (int64_t q = got; q < count; q++) EXPECT_EQ(vals[q], -99.0);
  checkrestored();

  // Both the request and the status are reset, so the second run can finish and the check after it
  // shows that a full run leaves the status alone.
  resetterminate(model->env);
  model->status = STATUS_LOADED;
  ASSERT_EQ(nlconstrhessvals(model, dd, recs[0], 0, x.data(), vals.data(), &wc, 1.0), count);
  EXPECT_EQ(model->status, STATUS_LOADED);
  std::vector<int32_t> hr(count), hc(count);
  nlconstrhesspattern(dd, 0, &count, hr.data(), hc.data(), nullptr);
  double e01 = std::exp(0.3);
  for (int64_t q = 0; q < count; q++) {
    double want = 0;
    // Columns 0 and 1 occur only in the three entries of the exp block, all equal to exp(0.1 +
    // 0.2).
    if (hc[q] <= 1) want = e01;                   // exp(x0 + x1) block
    if (hr[q] == 3 && hc[q] == 2) want = 1;       // x2 x3
    if (hr[q] == 4) want = -std::sin(0.5);        // sin x4
    EXPECT_DOUBLE_EQ(vals[q], want) << hr[q] << "," << hc[q];
  }
  TVKfreemodel(mh);
}

}  // namespace

namespace {

using namespace tvk;

// Every allocation of the build may fail: the build then reports 10001,
// leaves the output unset and holds no block; the allocating sweeps alike.
TEST_F(NlDeriv, RunningOutOfMemoryLeavesNothingBehind) {
  const int nc = 8;
  nltest::RandomExpr gen(5, nc - 1);
  for (int t = 0; t < 6; t++) {
    std::vector<double> x;
    addexpr(nc - 1, gen.nextsum(4, 2, &x));
    addexp(nc - 1, t);
  }
  TVKenv *fh = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  Env *fenv = reinterpret_cast<Env *>(fh);
  int failures = 0;
  bool done = false;
  // Pass k lets the allocation numbered k fail. The loop ends at the first k for which disarm
  // returns false, meaning the build finished before the countdown was used up.
  for (long k = 0; !done; k++) {
    long start = failingalloc::live.load();
    // Pointing out at a local object makes any write to it on failure visible. It is freed only in
    // the success branch, where the build has replaced it.
    NlDerivData sentinel{}, *out = &sentinel;  // must stay as it is on failure
    failingalloc::countdown = k;
    int rc = newnlderivdata(fenv, nc, static_cast<int>(recs.size()), recs.data(), 1, &out);
    done = !failingalloc::disarm();
    if (rc) {
      ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << k;
      EXPECT_EQ(out, &sentinel) << k;
      failures++;
    } else {
      EXPECT_EQ(nlderivnumnl(out), 6);
      freenlderivdata(fenv, &out);
    }
    EXPECT_EQ(failingalloc::live.load(), start) << k;
  }
  // Guards against a loop that passes without having made many allocations fail.
  EXPECT_GT(failures, 10);

  ExprArrays e = expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}});
  std::vector<double> x = {1, 2}, d = {1, 0}, prod(2, 0.0), g(2);
  std::vector<int32_t> cols(2);
  double value = 0;
  int nnz = 0;
  // Every k must fail here, so the gradient call has to make at least four allocations, and the
  // Hessian product below at least three. Merging allocations in either one means lowering its
  // bound.
  for (long k = 0; k < 4; k++) {
    long start = failingalloc::live.load();
    failingalloc::countdown = k;
    EXPECT_EQ(nlexprgradalloc(fenv, 2, e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), &value, &nnz,
                              cols.data(), g.data()),
              TVK_ERROR_OUT_OF_MEMORY);
    failingalloc::disarm();
    EXPECT_EQ(failingalloc::live.load(), start) << k;
  }
  for (long k = 0; k < 3; k++) {
    long start = failingalloc::live.load();
    failingalloc::countdown = k;
    EXPECT_EQ(nlexprhessvecalloc(fenv, e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), d.data(),
                                 prod.data(), 1.0),
              TVK_ERROR_OUT_OF_MEMORY);
    failingalloc::disarm();
    EXPECT_EQ(failingalloc::live.load(), start) << k;
  }
  // The fixture frees only its own environment, so this one is released here.
  TVKfreeenv(fh);
}

}  // namespace
