// Automatic differentiation of expressions: the reverse gradient and the
// Hessian times a direction, against hand-derived values and against
// central differences on random expressions over every opcode.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "../quietenv.h"
#include "nlrandexpr.h"
#include "nonlinear/nlautodiff.h"
#include "nonlinear/nlexpr.h"

namespace {

using namespace tvk;
using nltest::ExprArrays;

// Builds the parallel arrays the sweeps read from {opcode, data, parent} triples. In the trees
// built here the root comes first with parent -1 and each child names an earlier index. A
// variable's data is its column and a constant's data is its value, so {OP_VARIABLE, 1, 0} is x1
// under node 0.
ExprArrays expr(std::initializer_list<std::tuple<int, double, int>> nodes) {
  ExprArrays e;
  for (auto [o, d, p] : nodes) {
    e.op.push_back(o);
    e.data.push_back(d);
    e.parent.push_back(p);
  }
  return e;
}

// Scratch of both sweeps for expressions of up to maxn nodes over ncols
// columns, checked to be restored after every call.
struct Sweeps {
  // Sets the length of the dense vectors and of posmap, so a variable's column must be below it.
  int ncols;
  // childvals and valstack serve the gradient, while saved and pairs, with two entries per node,
  // serve the Hessian product. Their contents may be left dirty between calls; checkrestored does
  // not look at them.
  std::vector<double> childvals, valstack, saved, pairs;
  // childcount is handed to both sweeps and posmap to the gradient alone. Both start at zero and
  // must be zero again after each call, since the next call on the same object reuses them without
  // clearing.
  std::vector<int32_t> childcount, posmap;
  Sweeps(int maxn, int nc)
      : ncols(nc), childvals(maxn), valstack(maxn), saved(2 * maxn), pairs(2 * maxn), childcount(maxn, 0),
        posmap(nc, 0) {}

  // Runs the reverse sweep and leaves cols and g trimmed to the listed entries, so cols[k] belongs
  // to g[k]. The return value is the expression's value at x.
  double grad(const ExprArrays &e, const std::vector<double> &x, std::vector<int32_t> *cols,
              std::vector<double> *g, double *work = nullptr) {
    // Both outputs get room for ncols entries, enough because a column is listed at most once. The
    // filler -7 is no valid column, so an entry that is counted but never written shows up.
    cols->assign(ncols, -7);
    g->assign(ncols, -7.0);
    // Zero is a legitimate count for an expression without variables, so the start value is -1 to
    // reveal a sweep that never sets it.
    int nnz = -1;
    double v = nlexprgrad(e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), childvals.data(),
                          valstack.data(), childcount.data(), posmap.data(), &nnz, cols->data(), g->data(), work);
    EXPECT_GE(nnz, 0);
    cols->resize(nnz);
    g->resize(nnz);
    checkrestored();
    return v;
  }
  // Dense gradient over all columns.
  std::vector<double> densegrad(const ExprArrays &e, const std::vector<double> &x) {
    std::vector<int32_t> c;
    std::vector<double> g, dense(ncols, 0.0);
    grad(e, x, &c, &g);
    // Plain assignment is enough because repeated occurrences of a column are already summed into
    // one entry. Columns that are not listed keep derivative 0.
    for (size_t k = 0; k < c.size(); k++) dense[c[k]] = g[k];
    return dense;
  }
  // w H d on the expression's columns; other entries keep fill.
  std::vector<double> hessvec(const ExprArrays &e, const std::vector<double> &x, const std::vector<double> &d,
                              double w, double fill = 0.0, double *work = nullptr) {
    // The sweep writes only the expression's own columns, so fill survives elsewhere. The default
    // 0 makes the result a true dense product, while a value such as 42 lets a test see which
    // entries were touched.
    std::vector<double> prod(ncols, fill);
    nlexprhessvec(e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), d.data(), saved.data(),
                  pairs.data(), w, childcount.data(), prod.data(), work);
    checkrestored();
    return prod;
  }
  // ASSERT_EQ returns from the enclosing function and therefore needs a void one, which is why
  // this is separate from grad and hessvec. A failure here ends only this check; the calling test
  // carries on.
  void checkrestored() {
    for (int32_t c : childcount) ASSERT_EQ(c, 0);
    for (int32_t m : posmap) ASSERT_EQ(m, 0);
  }
};

// Reference value from the plain evaluator, with fresh buffers on each call so that it shares no
// scratch with the sweeps under test. The difference quotients for the gradient are built on it.
double evalat(const ExprArrays &e, const std::vector<double> &x) {
  std::vector<double> stack(e.n());
  std::vector<int32_t> cc(e.n(), 0);
  double v;
  evalnlexprbuf(e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), &v, stack.data(), cc.data());
  return v;
}

// Fourth-order central difference of f along column j (or direction d).
template <class F> double centraldiff(F f, double h) {
  // f takes the offset from the base point, not the point itself. For f(s) = s the sum is -2h + 8h
  // + 8h - 2h = 12h, giving slope 1; for f(s) = s^3 the terms cancel to the correct 0.
  return (f(-2 * h) - 8 * f(-h) + 8 * f(h) - f(2 * h)) / (12 * h);
}

constexpr int kCols = 4;

TEST(NlAutodiffRandom, GradientAndHessianVectorMatchCentralDifferences) {
  nltest::RandomExpr gen(20270101, kCols);
  Sweeps sw(4096, kCols);
  // The truncation error shrinks like h^4, about 1e-16 here, while rounding is magnified by 1/h.
  // Both stay far below the 1e-6 tolerance for values of moderate size, whereas a much smaller h
  // would let rounding dominate.
  const double h = 1e-4;
  int checked = 0;
  for (int t = 0; t < 1000; t++) {
    std::vector<double> x;
    // Single trees of depth 2 to 6, sums of small trees, and every tenth a
    // sum of six deeper trees.
    ExprArrays e = t % 10 == 9  ? gen.nextsum(6, 4, &x)
                   : t % 3 == 0 ? gen.nextsum(2 + t % 3, 1 + t % 4, &x)
                                : gen.next(2 + t % 5, &x);
    // Must come before any sweep, because the scratch in sw holds 4096 nodes and a larger tree
    // would write past it.
    ASSERT_LE(e.n(), 4096);
    std::vector<int32_t> asplain = e.op;  // the internal POW codes are not in the opcode table
    for (int32_t &o : asplain)
      if (o == OP_POWCONSTEXP || o == OP_POWCONSTBASE) o = OP_POW;
    // Only the copy with plain opcodes is validated; the sweeps below still receive e with its
    // internal POW codes, so those branches are exercised.
    ASSERT_EQ(validateexpr(nullptr, e.n(), asplain.data(), e.parent.data()), 0);
    std::vector<int32_t> cols;
    std::vector<double> g;
    double v = sw.grad(e, x, &cols, &g);
    ASSERT_TRUE(std::isfinite(v)) << "expression " << t;
    EXPECT_DOUBLE_EQ(v, evalat(e, x)) << "expression " << t;
    std::vector<double> dense(kCols, 0.0);
    for (size_t k = 0; k < cols.size(); k++) {
      // Copying into dense would let a second entry for the same column overwrite the first, so
      // duplicates are caught before they can be hidden.
      for (size_t l = 0; l < k; l++) ASSERT_NE(cols[k], cols[l]) << "column listed twice, expression " << t;
      dense[cols[k]] = g[k];
    }
    // Runs over all columns, not just the listed ones: a column the sweep forgot has dense value 0
    // and fails against a nonzero difference. The tolerance is absolute for slopes up to 1 and
    // relative above.
    for (int j = 0; j < kCols; j++) {
      double fd = centraldiff(
          [&](double s) {
            std::vector<double> y = x;
            y[j] += s;
            return evalat(e, y);
          },
          h);
      EXPECT_NEAR(dense[j], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << "gradient, expression " << t << " column " << j;
    }
    std::vector<double> d(kCols);
    // Gives a different direction for each expression that is still reproducible and has mixed
    // signs.
    for (int j = 0; j < kCols; j++) d[j] = std::cos(3.0 * t + j);
    // Cycles through 0.5, 1.5 and 2.5, so a product that ignores the weight cannot pass by having
    // w = 1.
    double w = 0.5 + (t % 3);
    std::vector<double> hv = sw.hessvec(e, x, d, w);
    for (int j = 0; j < kCols; j++) {
      // H d is the derivative of the gradient along d, so the reverse gradient is differenced
      // rather than the value. This leans on the gradient check above; a second difference of the
      // value would lose far more digits. The weight is applied outside because densegrad knows
      // nothing of it.
      double fd = w * centraldiff(
                          [&](double s) {
                            std::vector<double> y = x;
                            for (int i = 0; i < kCols; i++) y[i] += s * d[i];
                            return sw.densegrad(e, y)[j];
                          },
                          h);
      EXPECT_NEAR(hv[j], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << "Hessian, expression " << t << " column " << j;
    }
    checked++;
  }
  EXPECT_EQ(checked, 1000);
  // Keeps the random test honest: if the generator stopped producing some opcode, the comparisons
  // would still pass without covering it. Codes 20 and 21 are the two internal POW forms.
  for (int op = 0; op < 22; op++) EXPECT_GT(gen.opcodecounts()[op], 0) << "opcode " << op << " never generated";
}

// The gradient lists each column once, in order of first occurrence, and
// forms products of the other factors without dividing by a zero factor.
TEST(NlAutodiffHand, ProductOfRepeatedColumn) {
  // The product is x0^2 x1, so at (3, 2) the value is 18 and the gradient is (2 * 3 * 2, 3^2) =
  // (12, 9). Both occurrences of x0 must add up in one entry.
  ExprArrays e = expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}, {OP_VARIABLE, 0, 0}});
  Sweeps sw(e.n(), 2);
  std::vector<int32_t> cols;
  std::vector<double> g;
  EXPECT_DOUBLE_EQ(sw.grad(e, {3, 2}, &cols, &g), 18);
  ASSERT_EQ(cols, (std::vector<int32_t>{0, 1}));
  EXPECT_DOUBLE_EQ(g[0], 12);
  EXPECT_DOUBLE_EQ(g[1], 9);
  // With x1 = 0 the whole product is 0, and dividing it by x1 would be 0/0. The right slope for x1
  // is still 3 * 3 = 9, while x0 stays listed with slope 0.
  EXPECT_DOUBLE_EQ(sw.grad(e, {3, 0}, &cols, &g), 0);
  ASSERT_EQ(cols, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(g[0], 0.0);
  EXPECT_DOUBLE_EQ(g[1], 9);
  // H = [[2 x1, 2 x0], [2 x0, 0]] at (3, 0).
  std::vector<double> hv = sw.hessvec(e, {3, 0}, {1, 1}, 1);
  EXPECT_DOUBLE_EQ(hv[0], 6);
  EXPECT_DOUBLE_EQ(hv[1], 6);
}

// x, d, grad and hv must have equal length, as the column count is taken from x and the others are
// indexed by it.
struct HandCase {
  const char *what;
  ExprArrays e;
  std::vector<double> x, d;
  double w;
  double value;
  std::vector<double> grad;  // dense
  std::vector<double> hv;    // w H d, dense
};

TEST(NlAutodiffHand, SmallExpressions) {
  const double l2 = std::log(2.0);
  // Conventions fixed here: a sum without children is 0 and a product without children is 1, so
  // that case gives 1 + 0 + 2 = 3. At 0 and at -1e-14 the square root counts as 0 with both
  // derivatives 0. For x0 / x1 at (3, 2) along x1, the second derivatives -1/4 and 2 * 3 / 8 times
  // w = 2 give (-0.5, 1.5).
  std::vector<HandCase> cases = {
      {"x0 x1", expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}), {2, 5}, {1, 0}, 1, 10,
       {5, 2}, {0, 1}},
      {"x0 / x1", expr({{OP_DIVIDE, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}), {3, 2}, {1, 0}, 1, 1.5,
       {0.5, -0.75}, {0, -0.25}},
      {"x0 / x1 along x1", expr({{OP_DIVIDE, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}), {3, 2}, {0, 1}, 2,
       1.5, {0.5, -0.75}, {-0.5, 1.5}},
      {"sin x0", expr({{OP_SIN, 0, -1}, {OP_VARIABLE, 0, 0}}), {0.5}, {2}, 1, std::sin(0.5), {std::cos(0.5)},
       {-2 * std::sin(0.5)}},
      {"exp x0", expr({{OP_EXP, 0, -1}, {OP_VARIABLE, 0, 0}}), {1}, {1}, 3, std::exp(1.0), {std::exp(1.0)},
       {3 * std::exp(1.0)}},
      {"exp(2 x0)", expr({{OP_EXP, 0, -1}, {OP_MULTIPLY, 0, 0}, {OP_CONSTANT, 2, 1}, {OP_VARIABLE, 0, 1}}), {0.5},
       {1}, 1, std::exp(1.0), {2 * std::exp(1.0)}, {4 * std::exp(1.0)}},
      {"pow(x0, 3) code 20", expr({{OP_POWCONSTEXP, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_CONSTANT, 3, 0}}), {2}, {1}, 1,
       8, {12}, {12}},
      {"pow(x0, 3) code 20 at 0", expr({{OP_POWCONSTEXP, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_CONSTANT, 3, 0}}), {0},
       {1}, 1, 0, {0}, {0}},
      {"pow(x0, 3) code 12", expr({{OP_POW, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_CONSTANT, 3, 0}}), {2}, {1}, 1, 8,
       {12}, {12}},
      {"pow(x0, 0) code 20 at 0 is the constant 1",
       expr({{OP_POWCONSTEXP, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_CONSTANT, 0, 0}}), {0}, {1}, 1, 1, {0}, {0}},
      {"pow(x0, 1) code 20 at 0", expr({{OP_POWCONSTEXP, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_CONSTANT, 1, 0}}), {0},
       {1}, 1, 0, {1}, {0}},
      {"pow(2, x0) code 21", expr({{OP_POWCONSTBASE, 0, -1}, {OP_CONSTANT, 2, 0}, {OP_VARIABLE, 0, 0}}), {3}, {1}, 1,
       8, {8 * l2}, {8 * l2 * l2}},
      {"pow(0, x0) code 21", expr({{OP_POWCONSTBASE, 0, -1}, {OP_CONSTANT, 0, 0}, {OP_VARIABLE, 0, 0}}), {3}, {1}, 1,
       0, {0}, {0}},
      {"pow(x0, x1) code 12", expr({{OP_POW, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}}), {2, 3}, {1, 1}, 1,
       8, {12, 8 * l2},
       // d00 = 3 2 8 / 4 = 12, d01 = 8 / 2 (1 + 3 ln 2) = 4 + 12 ln 2, d11 = 8 ln2^2
       {12 + 4 + 12 * l2, 4 + 12 * l2 + 8 * l2 * l2}},
      {"signpow(x0, 2)", expr({{OP_SIGNPOW, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_CONSTANT, 2, 0}}), {-3}, {1}, 1, -9,
       {6}, {-2}},
      {"sqrt x0 at 4", expr({{OP_SQRT, 0, -1}, {OP_VARIABLE, 0, 0}}), {4}, {1}, 1, 2, {0.25}, {-1.0 / 32}},
      {"sqrt x0 at 0", expr({{OP_SQRT, 0, -1}, {OP_VARIABLE, 0, 0}}), {0}, {1}, 1, 0, {0}, {0}},
      {"sqrt x0 at -1e-14", expr({{OP_SQRT, 0, -1}, {OP_VARIABLE, 0, 0}}), {-1e-14}, {1}, 1, 0, {0}, {0}},
      {"log x0", expr({{OP_LOG, 0, -1}, {OP_VARIABLE, 0, 0}}), {2}, {1}, 1, std::log(2.0), {0.5}, {-0.25}},
      {"log10 x0", expr({{OP_LOG10, 0, -1}, {OP_VARIABLE, 0, 0}}), {10}, {1}, 1, 1, {0.1 / std::log(10.0)},
       {-0.01 / std::log(10.0)}},
      {"tanh x0", expr({{OP_TANH, 0, -1}, {OP_VARIABLE, 0, 0}}), {0}, {1}, 1, 0, {1}, {0}},
      {"x0 - x1 and -x0", expr({{OP_MINUS, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_UMINUS, 0, 0}, {OP_VARIABLE, 0, 2}}),
       {1.5}, {1}, 1, 3, {2}, {0}},
      {"empty sum and product", expr({{OP_PLUS, 0, -1}, {OP_MULTIPLY, 0, 0}, {OP_PLUS, 0, 0}, {OP_VARIABLE, 0, 0}}),
       {2}, {1}, 1, 3, {1}, {0}},
      {"constant only", expr({{OP_PLUS, 0, -1}, {OP_CONSTANT, 2, 0}, {OP_SIN, 0, 0}, {OP_CONSTANT, 0, 2}}), {7}, {1},
       1, 2, {0}, {0}},
  };
  for (const HandCase &c : cases) {
    SCOPED_TRACE(c.what);
    int nc = static_cast<int>(c.x.size());
    // Scratch is sized exactly to the expression, without the slack of the random test.
    Sweeps sw(c.e.n(), nc);
    std::vector<int32_t> cols;
    std::vector<double> g;
    EXPECT_NEAR(sw.grad(c.e, c.x, &cols, &g), c.value, 1e-14);
    // A second gradient run on the same scratch, followed by the Hessian sweep, so each case also
    // exercises reuse.
    std::vector<double> dense = sw.densegrad(c.e, c.x);
    std::vector<double> hv = sw.hessvec(c.e, c.x, c.d, c.w);
    for (int j = 0; j < nc; j++) {
      EXPECT_NEAR(dense[j], c.grad[j], 1e-13 * std::max(1.0, std::fabs(c.grad[j]))) << "gradient " << j;
      EXPECT_NEAR(hv[j], c.hv[j], 1e-13 * std::max(1.0, std::fabs(c.hv[j]))) << "product " << j;
    }
  }
}

// The dense comparison cannot tell an absent column from one listed with slope 0; here the list
// itself must be empty.
TEST(NlAutodiffHand, ConstantOnlyHasNoEntries) {
  ExprArrays e = expr({{OP_MULTIPLY, 0, -1}, {OP_CONSTANT, 2, 0}, {OP_CONSTANT, 3.5, 0}});
  Sweeps sw(e.n(), 1);
  std::vector<int32_t> cols;
  std::vector<double> g;
  EXPECT_DOUBLE_EQ(sw.grad(e, {1}, &cols, &g), 7);
  EXPECT_TRUE(cols.empty());
}

TEST(NlAutodiffHand, GeneralPowAndSqrtOutsideTheirDomains) {
  Sweeps sw(3, 1);
  std::vector<int32_t> cols;
  std::vector<double> g;
  ExprArrays pow12 = expr({{OP_POW, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_CONSTANT, 3, 0}});
  // The value at base 0 is fine but the general code yields NaN for the slope, and the entry is
  // still listed. The constant-exponent code gives 0 at the same point, so the two codes are not
  // interchangeable there.
  EXPECT_EQ(sw.grad(pow12, {0}, &cols, &g), 0);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_TRUE(std::isnan(g[0]));
  ExprArrays root = expr({{OP_SQRT, 0, -1}, {OP_VARIABLE, 0, 0}});
  // A negative argument of -1e-12 is a real domain error, unlike the -1e-14 in the table above,
  // which is taken as rounding noise around 0.
  EXPECT_TRUE(std::isnan(sw.grad(root, {-1e-12}, &cols, &g)));
}

// Columns outside the expression keep their entries; those inside are
// overwritten, not accumulated over calls; a zero weight gives zeros.
TEST(NlAutodiffHand, HessianProductTouchesOnlyTheExpressionsColumns) {
  ExprArrays e = expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 2, 0}});
  Sweeps sw(e.n(), 4);
  std::vector<double> x = {1, 2, 3, 4}, d = {1, 1, 1, 1};
  std::vector<double> prod(4, 42.0);
  for (int call = 0; call < 2; call++) {
    // Called directly because hessvec starts each call with a new prod. With H d = (1, 0, 1) on
    // columns 0 to 2 and w = 2, a sweep that accumulated would leave 4 instead of 2 after the
    // second call.
    nlexprhessvec(e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), d.data(), sw.saved.data(),
                  sw.pairs.data(), 2.0, sw.childcount.data(), prod.data(), nullptr);
    EXPECT_EQ(prod, (std::vector<double>{2, 42, 2, 42}));
  }
  std::vector<double> zero = sw.hessvec(e, x, d, 0.0, 42.0);
  EXPECT_EQ(zero, (std::vector<double>{0, 42, 0, 42}));
}

TEST(NlAutodiffHand, WorkIsChargedPerNode) {
  ExprArrays e = expr({{OP_MULTIPLY, 0, -1}, {OP_VARIABLE, 0, 0}, {OP_VARIABLE, 1, 0}, {OP_VARIABLE, 0, 0}});
  Sweeps sw(e.n(), 2);
  std::vector<int32_t> cols;
  std::vector<double> g;
  // Starting from 1 shows that the sweep adds to the counter instead of setting it: 1 + 29.2 + 26
  // + 2 = 58.2. The Hessian charge has only per-node terms, 29.6 + 24.8 = 54.4.
  double work = 1;
  sw.grad(e, {1, 2}, &cols, &g, &work);
  EXPECT_NEAR(work, 1 + 7.3 * 4 + 6.5 * 4 + 2, 1e-12);
  work = 0;
  sw.hessvec(e, {1, 2}, {1, 0}, 1, 0, &work);
  EXPECT_NEAR(work, 7.4 * 4 + 6.2 * 4, 1e-12);
}

struct NlAutodiffAlloc : tvktest::QuietInternalEnv {};

TEST_F(NlAutodiffAlloc, AllocatingFormsMatchTheSweeps) {
  // sin(x1 * x3) + x3
  ExprArrays e = expr({{OP_PLUS, 0, -1},
                       {OP_SIN, 0, 0},
                       {OP_MULTIPLY, 0, 1},
                       {OP_VARIABLE, 1, 2},
                       {OP_VARIABLE, 3, 2},
                       {OP_VARIABLE, 3, 0}});
  // Columns 0 and 2 do not occur in the expression, so their 9 must have no effect. x1 * x3 = 1
  // keeps the expected values simple, and d picks out the x1 column of the Hessian.
  std::vector<double> x = {9, 0.5, 9, 2}, d = {0, 1, 0, 0};
  double value = 0;
  int nnz = 0;
  std::vector<int32_t> cols(4);
  std::vector<double> g(4);
  ASSERT_EQ(nlexprgradalloc(env, 4, e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), &value, &nnz,
                            cols.data(), g.data()),
            0);
  EXPECT_DOUBLE_EQ(value, std::sin(1.0) + 2);
  ASSERT_EQ(nnz, 2);
  // Column 1 is met first in node order, then column 3, whose two occurrences merge into x1 cos(1)
  // + 1.
  EXPECT_EQ(cols[0], 1);
  EXPECT_EQ(cols[1], 3);
  EXPECT_DOUBLE_EQ(g[0], 2 * std::cos(1.0));
  EXPECT_DOUBLE_EQ(g[1], 0.5 * std::cos(1.0) + 1);
  // d/dx1 of the gradient: (-x3^2 sin, cos - x1 x3 sin)
  std::vector<double> prod(4, -1.0);
  ASSERT_EQ(nlexprhessvecalloc(env, e.n(), e.op.data(), e.data.data(), e.parent.data(), x.data(), d.data(),
                               prod.data(), 1.0),
            0);
  // The -1 put in beforehand must survive in columns 0 and 2, as with the sweep that takes
  // caller-supplied scratch.
  EXPECT_EQ(prod[0], -1.0);
  EXPECT_DOUBLE_EQ(prod[1], -4 * std::sin(1.0));
  EXPECT_EQ(prod[2], -1.0);
  EXPECT_DOUBLE_EQ(prod[3], std::cos(1.0) - std::sin(1.0));
}

}  // namespace
