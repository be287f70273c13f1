// The general-constraint store: the add calls and their checks, the queued
// records, the update steps that apply and delete them, the renumbering
// after variable deletions, and the reads, setters and fingerprint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "env/attributes.h"
#include "model/gcquery.h"
#include "model/genconstr.h"
#include "model/lpchg.h"
#include "nonlinear/nlexpr.h"
#include "queuefixture.h"
#include "../runtime/failalloc.h"

namespace {

using namespace tvk;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Fixture that shows a constraint at its two stages. After an add call the record sits in the
// queue, reached by rec() and last(); after update() it is in the model's list, reached by
// stored(). rec() and last() need a non-empty queue, since they go through q() without a null
// check.
struct GenModel : QueueModel {
  // The public C calls take the opaque handle and the internal functions take Model; both name the
  // same object, so a test can mix them freely.
  TVKmodel *hm() const { return reinterpret_cast<TVKmodel *>(model); }
  // Null while no change record is open or while it has no general-constraint buffer; queued()
  // turns both cases into 0.
  PendingGenConstrs *q() const { return pc() ? pc()->genconstrs : nullptr; }
  int queued() const { return q() ? q()->count : 0; }
  GenConstr *rec(int k) const { return q()->queued[k]; }
  GenConstr *last() const { return rec(queued() - 1); }
  GenConstr *stored(int i) const { return model->pdata->genconstrs[i]; }
  int numgen() const { return model->pdata->numgenconstrs; }
  // The update as the driver runs it for general constraints: apply, free
  // the buffer, close the record.
  int update() {
    // The buffer is freed whether or not applying succeeded, and the code is returned afterwards.
    // A test that wants to inspect the queue after a refusal must therefore call
    // applypendinggenconstrs itself.
    int rc = applypendinggenconstrs(model, q());
    if (pc()) {
      freependinggenconstrs(env(), &pc()->genconstrs);
      clearpendingchanges(env(), pc());
    }
    return rc;
  }
  // The operands are fixed to x1 and x2, so the model needs at least three columns.
  int addmax(const char *name, int resvar = 0) {
    const int vars[] = {1, 2};
    return TVKaddgenconstrMax(hm(), name, resvar, 2, vars, 0.0);
  }
  int addpwl(std::vector<double> x, std::vector<double> y, int xvar = 0) {
    return TVKaddgenconstrPWL(hm(), nullptr, xvar, 1, static_cast<int>(x.size()), x.data(), y.data());
  }
};

// The add calls.

TEST_F(GenModel, EveryCallQueuesItsKindWithItsArguments) {
  // The calls below are made in the order of the type codes 0 to 18, which lets one loop check
  // both the type and the default name of record k by its position.
  make(6, 0);
  const int v12[] = {1, 2}, v34[] = {3, 4}, ind[] = {0, 1};
  const double val[] = {1, 2}, px[] = {0, 1, 2}, py[] = {0, 1, 4}, poly[] = {1, 2, 3};
  const int op[] = {OP_SIN, OP_VARIABLE}, parent[] = {-1, 0};
  const double data[] = {0, 1};
  ASSERT_EQ(TVKaddgenconstrMax(hm(), nullptr, 0, 2, v12, 3), 0);
  ASSERT_EQ(TVKaddgenconstrMin(hm(), nullptr, 0, 2, v12, -4), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(hm(), nullptr, 1, 2), 0);
  ASSERT_EQ(TVKaddgenconstrAnd(hm(), nullptr, 5, 2, v34), 0);
  ASSERT_EQ(TVKaddgenconstrOr(hm(), nullptr, 5, 2, v34), 0);
  ASSERT_EQ(TVKaddgenconstrNorm(hm(), nullptr, 0, 2, v12, 2), 0);
  ASSERT_EQ(TVKaddgenconstrNL(hm(), nullptr, 0, 2, op, data, parent), 0);
  ASSERT_EQ(TVKaddgenconstrIndicator(hm(), nullptr, 5, 1, 2, ind, val, '<', 3), 0);
  ASSERT_EQ(TVKaddgenconstrPWL(hm(), nullptr, 0, 1, 3, px, py), 0);
  ASSERT_EQ(TVKaddgenconstrPoly(hm(), nullptr, 0, 1, 3, poly, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm(), nullptr, 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrExpA(hm(), nullptr, 0, 1, 2, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrLog(hm(), nullptr, 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrLogA(hm(), nullptr, 0, 1, 10, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrPow(hm(), nullptr, 0, 1, 2.5, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrSin(hm(), nullptr, 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrCos(hm(), nullptr, 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrTan(hm(), nullptr, 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrLogistic(hm(), nullptr, 2, 3, nullptr), 0);
  ASSERT_EQ(queued(), 19);
  for (int k = 0; k < 19; k++) {
    EXPECT_EQ(rec(k)->type, k);
    EXPECT_EQ(std::string(rec(k)->name), "GC" + std::to_string(k));
    // These are pointers, so the check is that name points at the record's own savedname and not
    // at a second copy of equal text.
    EXPECT_EQ(rec(k)->name, rec(k)->savedname);
  }
  EXPECT_EQ(rec(0)->resvar, 0);
  ASSERT_EQ(rec(0)->nvars, 2);
  EXPECT_EQ(rec(0)->vars[1], 2);
  EXPECT_NE(rec(0)->vars, v12);  // a copy
  EXPECT_EQ(rec(0)->constant, 3);
  EXPECT_EQ(rec(1)->constant, -4);
  EXPECT_EQ(rec(2)->argvar, 2);
  EXPECT_EQ(rec(3)->vars[0], 3);
  EXPECT_EQ(rec(5)->which, 2);
  EXPECT_EQ(rec(6)->nnodes, 2);
  EXPECT_EQ(rec(6)->opcode[0], OP_SIN);
  EXPECT_EQ(rec(6)->data[1], 1);
  EXPECT_EQ(rec(6)->parent[1], 0);
  // The SIN counts as one nonlinear term; the variable under it counts as none.
  EXPECT_EQ(rec(6)->nlterms, 1);
  EXPECT_EQ(rec(7)->binvar, 5);
  EXPECT_EQ(rec(7)->binval, 1);
  EXPECT_EQ(rec(7)->ind[1], 1);
  EXPECT_EQ(rec(7)->val[1], 2);
  EXPECT_EQ(rec(7)->sense, '<');
  EXPECT_EQ(rec(7)->rhs, 3);
  EXPECT_EQ(rec(8)->npts, 3);
  EXPECT_EQ(rec(8)->ypts[2], 4);
  EXPECT_EQ(rec(9)->ncoeffs, 3);
  EXPECT_EQ(rec(9)->coeffs[2], 3);
  // A null option text gives the defaults: FuncPieces 0, length 0.01, error 0.001, ratio -1 and
  // FuncNonlinear -1.
  EXPECT_EQ(rec(10)->FuncPieces, 0);
  EXPECT_EQ(rec(10)->FuncPieceLength, 0.01);
  EXPECT_EQ(rec(10)->FuncPieceError, 0.001);
  EXPECT_EQ(rec(10)->FuncPieceRatio, -1);
  EXPECT_EQ(rec(10)->FuncNonlinear, -1);
  EXPECT_EQ(rec(10)->coeffs, nullptr);
  EXPECT_EQ(rec(11)->a, 2);
  EXPECT_EQ(rec(13)->a, 10);
  EXPECT_EQ(rec(14)->a, 2.5);
  // A kind without a parameter stores 0 in a.
  EXPECT_EQ(rec(15)->a, 0);
  EXPECT_EQ(rec(18)->xvar, 2);
  EXPECT_EQ(rec(18)->yvar, 3);
  EXPECT_TRUE(pending());
}

TEST_F(GenModel, DefaultNamesCountExistingAndQueuedConstraints) {
  make(4, 0);
  ASSERT_EQ(addmax(nullptr), 0);
  ASSERT_EQ(addmax("named"), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(numgen(), 2);
  for (int k = 0; k < 3; k++) ASSERT_EQ(addmax(nullptr), 0);
  // The number in a default name is the stored count plus the position in the queue: 2 stored and
  // 0 queued before it give GC2. The name "named" does not hold the count back.
  EXPECT_STREQ(rec(0)->name, "GC2");
  EXPECT_STREQ(rec(1)->name, "GC3");
  EXPECT_STREQ(rec(2)->name, "GC4");
  // With IgnoreNames set, the caller's name is treated like a missing one: 2 stored plus 3 queued
  // give GC5.
  env()->IgnoreNames = 1;
  ASSERT_EQ(addmax("dropped"), 0);
  EXPECT_STREQ(last()->name, "GC5");
}

TEST_F(GenModel, NamesUpTo255Characters) {
  make(4, 0);
  std::string longest(255, 'n');
  ASSERT_EQ(addmax(longest.c_str()), 0);
  EXPECT_EQ(std::string(last()->name), longest);
  std::string toolong(256, 'n');
  EXPECT_EQ(addmax(toolong.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
  EXPECT_EQ(queued(), 0);  // the failed add dropped what was queued
}

TEST_F(GenModel, MaxAndMinConstantsBeyondInfinity) {
  make(4, 0);
  const int vars[] = {1};
  // The cut-off is 1e20, included, and works on one side for each kind. A MAX constant of -1e20 or
  // lower, or a MIN constant of 1e20 or higher, can't affect the result and is stored as -1e30 or
  // 1e30. On the other side it does matter: MAX with 1e25 keeps its value.
  struct Case {
    int type;
    double given, stored;
  } cases[] = {{GC_MAX, -1e25, -1e30}, {GC_MAX, -1e20, -1e30}, {GC_MAX, -1e19, -1e19}, {GC_MAX, 1e25, 1e25},
               {GC_MIN, 5e20, 1e30},   {GC_MIN, 1e20, 1e30},   {GC_MIN, -5e20, -5e20}, {GC_MAX, -INF, -1e30}};
  for (const Case &c : cases) {
    auto add = c.type == GC_MAX ? TVKaddgenconstrMax : TVKaddgenconstrMin;
    ASSERT_EQ(add(hm(), nullptr, 0, 1, vars, c.given), 0);
    EXPECT_EQ(last()->constant, c.stored) << c.given;
  }
  // No operands at all is valid, and then the array may be null. The record holds a null vars
  // rather than an empty block.
  ASSERT_EQ(TVKaddgenconstrMax(hm(), nullptr, 0, 0, nullptr, 1), 0);
  EXPECT_EQ(last()->nvars, 0);
  EXPECT_EQ(last()->vars, nullptr);
}

TEST_F(GenModel, OperandChecks) {
  make(4, 0);
  const int good[] = {1, 2}, bad[] = {1, 4}, negative[] = {-1};
  // The model has columns 0 to 3, so 4 and -1 are the nearest bad indices on either side. The null
  // array is refused because nvars is 2. A NaN constant has a message of its own, while the other
  // faults share the general one.
  struct Case {
    int resvar, nvars;
    const int *vars;
    double constant;
    int code;
    const char *message;
  } cases[] = {
      {4, 2, good, 0, TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem adding general constraint"},
      {-1, 2, good, 0, TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem adding general constraint"},
      {0, -1, good, 0, TVK_ERROR_VALUE_OUT_OF_RANGE, "Problem adding general constraint"},
      {0, 2, bad, 0, TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem adding general constraint"},
      {0, 1, negative, 0, TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem adding general constraint"},
      {0, 2, nullptr, 0, TVK_ERROR_NULL_ARGUMENT, "Problem adding general constraint"},
      {0, 2, good, NaN, TVK_ERROR_INVALID_ARGUMENT, "Double value is Nan."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TVKaddgenconstrMax(hm(), nullptr, c.resvar, c.nvars, c.vars, c.constant), c.code);
    EXPECT_EQ(msg(), c.message);
  }
  EXPECT_EQ(TVKaddgenconstrAbs(hm(), nullptr, 0, 9), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKaddgenconstrAnd(hm(), nullptr, 0, -2, good), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(TVKaddgenconstrNorm(hm(), nullptr, 0, 2, bad, 1), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(queued(), 0);
}

TEST_F(GenModel, VariablesQueuedForAdditionAreInRange) {
  make(2, 0);
  ASSERT_EQ(openpendingchanges(model), 0);
  // The queue of new variables is filled by hand. Two stored and two queued variables make 0 to 3
  // valid, so index 3 passes and 4 is refused.
  pc()->vars = newpendingvars(env(), 4, 0);
  ASSERT_NE(pc()->vars, nullptr);
  ASSERT_EQ(queuevars(env(), pc()->vars, 2, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 'C'),
            0);
  EXPECT_EQ(TVKaddgenconstrAbs(hm(), nullptr, 3, 0), 0);
  EXPECT_EQ(TVKaddgenconstrAbs(hm(), nullptr, 4, 0), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(GenModel, IndicatorChecks) {
  make(6, 0);
  const double val3[] = {1, 2, 3}, val2[] = {1, 2};
  const int dup[] = {3, 5, 3}, ok[] = {3, 5};
  EXPECT_EQ(TVKaddgenconstrIndicator(hm(), nullptr, 0, 1, 3, dup, val3, '<', 1), TVK_ERROR_DUPLICATES);
  // The marks of the failed check are gone: the same indices pass again.
  ASSERT_EQ(TVKaddgenconstrIndicator(hm(), nullptr, 0, 1, 2, ok, val2, 'g', 1), 0);
  // Senses are stored in one form: the letters 'g' and 'E' become '>' and '='.
  EXPECT_EQ(last()->sense, '>');
  ASSERT_EQ(TVKaddgenconstrIndicator(hm(), nullptr, 0, 0, 2, ok, val2, 'E', 1), 0);
  EXPECT_EQ(last()->sense, '=');
  // The indices are checked from left to right and the first fault decides the code. In {3, 3, 99}
  // the repeat comes first, in {99, 3, 3} the bad index.
  const int dupfirst[] = {3, 3, 99}, rangefirst[] = {99, 3, 3};
  struct Case {
    int binvar, binval, nvars;
    const int *ind;
    const double *val;
    char sense;
    double rhs;
    int code;
    const char *message;
  } cases[] = {
      {0, 2, 2, ok, val2, '<', 1, TVK_ERROR_VALUE_OUT_OF_RANGE, "Problem adding general constraint"},
      {0, 1, -1, ok, val2, '<', 1, TVK_ERROR_VALUE_OUT_OF_RANGE, "Problem adding general constraint"},
      {6, 1, 2, ok, val2, '<', 1, TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem adding general constraint"},
      {0, 1, 3, dupfirst, val3, '<', 1, TVK_ERROR_DUPLICATES, "Problem adding general constraint"},
      {0, 1, 3, rangefirst, val3, '<', 1, TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem adding general constraint"},
      {0, 1, 2, ok, val2, 'x', 1, TVK_ERROR_INVALID_ARGUMENT, "Invalid constraint sense: 'x'"},
      {0, 1, 2, ok, val2, '<', NaN, TVK_ERROR_INVALID_ARGUMENT, "Double value is Nan."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TVKaddgenconstrIndicator(hm(), nullptr, c.binvar, c.binval, c.nvars, c.ind, c.val, c.sense, c.rhs),
              c.code);
    EXPECT_EQ(msg(), c.message);
  }
  // An infinite coefficient is refused with its position in the array, here element 1.
  const double infval[] = {1, INF};
  EXPECT_EQ(TVKaddgenconstrIndicator(hm(), nullptr, 0, 1, 2, ok, infval, '<', 1), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 1 of a double array is Nan or Inf.");
}

TEST_F(GenModel, PwlPointsSortedWithAtMostThreeEqualX) {
  make(4, 0);
  capturelog();
  ASSERT_EQ(addpwl({0, 1, 1, 2}, {0, 1, 2, 3}), 0);  // a jump at 1
  ASSERT_EQ(addpwl({0, 1, 1, 1, 2}, {0, 1, 2, 3, 4}), 0);
  // Up to three points may share an x value, which lets the curve jump and have a separate value
  // at the jump. The first two cases put a run of four at the end and at the start. A single point
  // and a span of 5e-7 both fail the rule that x must spread over at least 1e-6.
  struct Case {
    std::vector<double> x, y;
    const char *message;
  } cases[] = {
      {{0, 1, 1, 1, 1}, {0, 1, 2, 3, 4}, "more than three points for PWL constraint have (almost) the same x values"},
      {{0, 0, 0, 0, 1}, {0, 1, 2, 3, 4}, "more than three points for PWL constraint have (almost) the same x values"},
      {{0, 2, 1}, {0, 1, 2}, "x values for PWL constraint aren't sorted"},
      {{0, 1, 2}, {0, 1e30, 2}, "some x or y values are too big (>= 1e+30)"},
      {{0, 1, 2}, {0, -1e30, 2}, "some x or y values are too big (>= 1e+30)"},
      {{3}, {1}, "all x values for PWL constraint differ less than 1E-6"},
      {{0, 5e-7}, {1, 2}, "all x values for PWL constraint differ less than 1E-6"},
      {{0, NaN}, {1, 2}, "Element 1 of a double array is Nan."},
  };
  for (const Case &c : cases) {
    lines.clear();
    EXPECT_EQ(addpwl(c.x, c.y), TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(msg(), c.message);
    // The NaN case returns its message without a log line; the others also write the message to
    // the log behind "Error: ".
    if (std::strncmp(c.message, "Element", 7) != 0) {
      EXPECT_EQ(log(), "Error: " + std::string(c.message) + "\n");
    }
  }
  lines.clear();
  EXPECT_EQ(addpwl({}, {}), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "no points for PWL constraint");
  EXPECT_EQ(log(), "Error: no points for PWL constraint\n");
  EXPECT_EQ(addpwl({0, 1}, {0, 1}, 7), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST(PwlPointCodes, RunsOrderAndEndPiecesAgainstTheBounds) {
  // The y values are all 0, so the returned code depends on x and the bounds alone.
  auto code = [](std::vector<double> x, double lb, double ub) {
    std::vector<double> y(x.size(), 0.0);
    return checkpwlpoints(static_cast<int>(x.size()), x.data(), y.data(), lb, ub);
  };
  EXPECT_EQ(code({0, 0, 0, 1, 1, 1, 2}, 0, 2), 0);  // two runs of three
  EXPECT_EQ(code({0, 1, 1, 1, 1, 2}, 0, 2), 6);     // a run in the middle
  // 1 + 5e-7 followed by 1 goes back by 5e-7, too much for the order check. The step back of 5e-11
  // in the next case is tolerated.
  EXPECT_EQ(code({0, 1, 1 + 5e-7, 1, 2}, 0, 2), 1); // a step back by 5e-7
  EXPECT_EQ(code({0, 1, 1 - 5e-11, 2}, 0, 2), 0);   // a step back within the tolerance
  // The curve has to reach down to the lower bound -5 by extending its first piece, but that
  // piece, from 0 to 0, has no length and so no slope. With the lower bound at 0 nothing needs
  // extending and the same points pass.
  EXPECT_EQ(code({0, 0, 1}, -5, 1), 4);
  EXPECT_EQ(code({0, 0, 1}, 0, 1), 0);
  // The same rule at the other end: the upper bound 5 lies beyond the last point and the last
  // piece has no length, while an upper bound of 1 is already covered.
  EXPECT_EQ(code({0, 1, 1}, 0, 5), 5);
  EXPECT_EQ(code({0, 1, 1}, 0, 1), 0);
  EXPECT_EQ(code({-1e30, 0, 1}, -1e30, 1), 3);
  EXPECT_EQ(code({0, 1, 1e30}, 0, 1e30), 3);
  EXPECT_STREQ(pwlpointstext(4), "the first piece of PWL constraint has length < 1e-6, cannot be extended to x's lb");
}

TEST_F(GenModel, PolynomialCoefficientsAndWarnings) {
  make(2, 0);
  capturelog();
  auto add = [&](std::vector<double> c) {
    lines.clear();
    return TVKaddgenconstrPoly(hm(), nullptr, 0, 1, static_cast<int>(c.size()), c.data(), nullptr);
  };
  // Coefficients run from the highest power down. {0, 1e-14, 2, 3} loses its two leading entries,
  // both below 1e-13, and leaves 2x + 3. Both warnings follow: one for the dropped terms, one
  // because what remains is linear.
  ASSERT_EQ(add({0, 1e-14, 2, 3}), 0);
  EXPECT_EQ(log(),
            "Warning: zero or small (< 1e-13) coefficient for the highest term of polynomial function.\n"
            "Warning: no quadratic or higher terms for polynomial function.\n");
  ASSERT_EQ(last()->ncoeffs, 2);
  EXPECT_EQ(last()->coeffs[0], 2);
  EXPECT_EQ(last()->coeffs[1], 3);
  EXPECT_EQ(last()->a, 0);
  // Trimming stops at the first coefficient that is large enough, so the zero in the middle of x^2
  // - 1 stays and nothing is logged.
  ASSERT_EQ(add({1, 0, -1}), 0);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(last()->ncoeffs, 3);
  ASSERT_EQ(add({0, 0, 1e-20}), 0);  // the constant term always stays
  EXPECT_EQ(last()->ncoeffs, 1);
  EXPECT_EQ(last()->coeffs[0], 1e-20);
  ASSERT_EQ(add({5}), 0);
  EXPECT_EQ(log(), "Warning: no quadratic or higher terms for polynomial function.\n");
  EXPECT_EQ(add({}), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "empty polynomial function");
  EXPECT_EQ(add({1, INF}), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 1 of a double array is Nan or Inf.");
}

TEST_F(GenModel, FunctionOptionsAdjustedOrRefused) {
  make(2, 0);
  capturelog();
  // FuncPieces decides which other option is checked: 1 looks at the length, -1 and -2 look at the
  // error. That is why {5, 0, 0, 0.5, 0} passes with a zero length and a zero error. Too small a
  // positive value is raised with a warning; zero or less is refused.
  struct Case {
    int pieces;
    double length, error, ratio;
    int nonlinear;
    int code;
    const char *text;  // the logged warning, or the error message
  } cases[] = {
      {30000000, 0.01, 0.001, -1, -1, 0, "Warning: FuncPieces too large, set to 20000000\n"},
      {1, 1e-7, 0.001, -1, -1, 0, "Warning: FuncPieceLength too small, set to 1E-5\n"},
      {-1, 0.01, 1e-8, -1, -1, 0, "Warning: FuncPieceError too small, set to 1E-6\n"},
      {-2, 0.01, 1e-8, -1, -1, 0, "Warning: FuncPieceError too small, set to 1E-6\n"},
      {5, 0, 0, 0.5, 0, 0, ""},
      {0, 0.01, 0.001, -2, 1, 0, ""},
      {0, 0.01, 0.001, 1, 1, 0, ""},
      {1, 0, 0.001, -1, -1, 10003, "non-positive FuncPieceLen for function constraint"},
      {-1, 0.01, -1, -1, -1, 10003, "non-postive FuncPieceError for function constraint"},
      {-3, 0.01, 0.001, -1, -1, 10003, "FuncPieces < -2 for function constraint"},
      {0, 0.01, 0.001, 2, -1, 10003, "FuncPieceRatio either = -2, -1 or in [0, 1]"},
      {0, 0.01, 0.001, -0.5, -1, 10003, "FuncPieceRatio either = -2, -1 or in [0, 1]"},
      {0, 0.01, 0.001, -1, 2, 10003, "FuncNonlinear either = -1, 0 or 1"},
  };
  for (const Case &c : cases) {
    lines.clear();
    // The 0 between pieces and length is the function's parameter a, not an option.
    int rc = addgenconstrfunc(model, nullptr, 0, 1, GC_EXP, 0, nullptr, c.pieces, 0, c.length, c.error, c.ratio,
                              c.nonlinear);
    ASSERT_EQ(rc, c.code) << c.text;
    if (rc) {
      EXPECT_EQ(msg(), c.text);
      continue;
    }
    EXPECT_EQ(log(), c.text);
    EXPECT_EQ(last()->FuncPieceRatio, c.ratio);
    EXPECT_EQ(last()->FuncNonlinear, c.nonlinear);
  }
  ASSERT_EQ(addgenconstrfunc(model, nullptr, 0, 1, GC_EXP, 0, nullptr, 30000000, 0, 0.01, 0.001, -1, -1), 0);
  EXPECT_EQ(last()->FuncPieces, 20000000);
  ASSERT_EQ(addgenconstrfunc(model, nullptr, 0, 1, GC_EXP, 0, nullptr, 1, 0, 1e-7, 0.001, -1, -1), 0);
  EXPECT_EQ(last()->FuncPieceLength, 1e-5);
  ASSERT_EQ(addgenconstrfunc(model, nullptr, 0, 1, GC_EXP, 0, nullptr, -1, 0, 0.01, 1e-8, -1, -1), 0);
  EXPECT_EQ(last()->FuncPieceError, 1e-6);
  // Only one of the three adjustments applies: FuncPieces 5 leaves both.
  ASSERT_EQ(addgenconstrfunc(model, nullptr, 0, 1, GC_EXP, 0, nullptr, 5, 0, 1e-9, 1e-9, -1, -1), 0);
  EXPECT_EQ(last()->FuncPieceLength, 1e-9);
  EXPECT_EQ(last()->FuncPieceError, 1e-9);
  // GC_MAX is a valid type but not a function kind, so this entry point refuses it.
  EXPECT_EQ(addgenconstrfunc(model, nullptr, 0, 1, GC_MAX, 0, nullptr, 0, 0, 0.01, 0.001, -1, -1),
            TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(GenModel, FunctionParameters) {
  make(2, 0);
  // The parameter is checked for the kinds that use it. A base must be finite and is refused at -1
  // and -2, for the logarithm at 0 as well, while a power may be negative. LOG, SIN and LOGISTIC
  // ignore what is passed, even NaN, and store 0.
  struct Case {
    int type;
    double a;
    int code;
    double stored;
    const char *message;
  } cases[] = {
      {GC_LOGA, 0, 10003, 0, "non-positive base for log function not supported"},
      {GC_LOGA, -2, 10003, 0, "non-positive base for log function not supported"},
      {GC_EXPA, -1, 10003, 0, "non-positive base for exponential function not supported"},
      {GC_POW, NaN, 10003, 0, "Double value is Nan or Inf."},
      {GC_EXPA, INF, 10003, 0, "Double value is Nan or Inf."},
      {GC_POW, -2.5, 0, -2.5, ""},
      {GC_LOGA, 3, 0, 3, ""},
      {GC_LOG, 5, 0, 0, ""},
      {GC_SIN, NaN, 0, 0, ""},
      {GC_LOGISTIC, 7, 0, 0, ""},
  };
  for (const Case &c : cases) {
    int rc = addgenconstrfunc(model, nullptr, 0, 1, c.type, 0, nullptr, 0, c.a, 0.01, 0.001, -1, -1);
    ASSERT_EQ(rc, c.code) << c.type << " " << c.a;
    if (rc)
      EXPECT_EQ(msg(), c.message);
    else
      EXPECT_EQ(last()->a, c.stored);
  }
}

TEST_F(GenModel, NlExpressionChecks) {
  make(5, 0);
  capturelog();
  // A variable node carries its column as a double. NaN and 3e9 can't be turned into an index at
  // all and give 10003; 5 can, but lies beyond the last column 4 and gives 10006. In the first
  // case node 2 names itself as parent.
  struct Case {
    std::vector<int> op;
    std::vector<double> data;
    std::vector<int> parent;
    int code;
    const char *message;
  } cases[] = {
      {{OP_PLUS, OP_VARIABLE, OP_VARIABLE}, {0, 0, 1}, {-1, 0, 2}, 10006,
       "invalid parent index in general constraint NL (node 2)"},
      {{OP_PLUS, OP_VARIABLE}, {0, 0}, {0, 0}, 10003, "first node must be root in general constraint NL"},
      {{OP_PLUS, 20}, {0, 0}, {-1, 0}, 10003, "invalid opcode in general constraint NL (node 1)"},
      {{OP_PLUS, OP_VARIABLE}, {0, NaN}, {-1, 0}, 10003, "invalid variable index in general constraint NL (node 1)"},
      {{OP_PLUS, OP_VARIABLE}, {0, 3e9}, {-1, 0}, 10003, "invalid variable index in general constraint NL (node 1)"},
      {{OP_PLUS, OP_VARIABLE}, {0, 5}, {-1, 0}, 10006, "invalid variable index in general constraint NL (node 1)"},
      {{OP_PLUS, OP_CONSTANT}, {0, NaN}, {-1, 0}, 10003, "double value is NaN in general constraint NL (node 1)"},
      {{OP_MINUS, OP_VARIABLE}, {0, 1}, {-1, 0}, 10003, "Problem adding general constraint"},
      {{OP_SIGNPOW, OP_VARIABLE, OP_VARIABLE}, {0, 1, 2}, {-1, 0, 0}, 10024,
       "In a nonlinear expression SIGNPOW exponent should be a constant >= 1"},
  };
  for (const Case &c : cases) {
    lines.clear();
    int rc = TVKaddgenconstrNL(hm(), nullptr, 0, static_cast<int>(c.op.size()), c.op.data(), c.data.data(),
                               c.parent.data());
    EXPECT_EQ(rc, c.code) << c.message;
    EXPECT_EQ(msg(), c.message);
    // Faults whose message names the NL constraint are logged too. A MINUS with one operand and a
    // SIGNPOW with a variable exponent fail with other messages and are not held against the log
    // here.
    if (std::strstr(c.message, "general constraint NL")) {
      EXPECT_EQ(log(), "Error: " + std::string(c.message) + "\n");
    }
  }
  const int op[] = {OP_PLUS};
  const double data[] = {0};
  const int parent[] = {-1};
  // One valid node would pass these arrays; the count of 0 is what is refused. The next call keeps
  // the count and drops the data array instead.
  EXPECT_EQ(TVKaddgenconstrNL(hm(), nullptr, 0, 0, op, data, parent), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "no nodes in general constraint NL");
  EXPECT_EQ(TVKaddgenconstrNL(hm(), nullptr, 0, 1, op, nullptr, parent), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "NULL arguments in general constraint NL");
  // The node count is refused before any array is read.
  lines.clear();
  EXPECT_EQ(TVKaddgenconstrNL(hm(), nullptr, 0, 2000000001, nullptr, nullptr, nullptr), TVK_ERROR_EXCEED_2B_NONZEROS);
  EXPECT_EQ(msg(), ">2B nodes in general constraint NL");
  EXPECT_EQ(log(), "Error: >2B nodes  in general constraint NL\n");
  // The resultant is checked as well: the model has columns 0 to 4.
  EXPECT_EQ(TVKaddgenconstrNL(hm(), nullptr, 5, 1, op, data, parent), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // A column index truncates toward zero: -0.5 is column 0.
  const int neg[] = {OP_UMINUS, OP_VARIABLE}, negparent[] = {-1, 0};
  const double negdata[] = {0, -0.5};
  EXPECT_EQ(TVKaddgenconstrNL(hm(), nullptr, 0, 2, neg, negdata, negparent), 0);
}

TEST_F(GenModel, NlVariableIndexAndSmallConstants) {
  make(5, 0);
  capturelog();
  // x0 = 1e-14 * x3 + 1e-14, the column given as 3.7
  const int op[] = {OP_PLUS, OP_MULTIPLY, OP_CONSTANT, OP_VARIABLE, OP_CONSTANT};
  // Node 1 multiplies nodes 2 and 3, and the root adds node 4 to that product. The data of the two
  // operator nodes is 0.
  const double data[] = {0, 0, 1e-14, 3.7, 1e-14};
  const int parent[] = {-1, 0, 1, 1, 0};
  ASSERT_EQ(TVKaddgenconstrNL(hm(), "nl1", 0, 5, op, data, parent), 0);
  EXPECT_EQ(log(), "Warning: small constant(s) (< 1e-13) in general constraint NL \"nl1\" will be treated as zero\n");
  EXPECT_EQ(last()->data[2], 1e-14);  // kept as given
  EXPECT_EQ(last()->nlterms, 0);      // a constant times a variable is linear
  lines.clear();
  // An empty name leaves the quoted part out of the warning.
  ASSERT_EQ(TVKaddgenconstrNL(hm(), "", 0, 5, op, data, parent), 0);
  EXPECT_EQ(log(), "Warning: small constant(s) (< 1e-13) in general constraint NL will be treated as zero\n");
  // 4.99 is column 4, the last one.
  const double beyond[] = {0, 0, 1, 4.99, 1};
  EXPECT_EQ(TVKaddgenconstrNL(hm(), nullptr, 0, 5, op, beyond, parent), 0);
}

TEST_F(GenModel, NormKinds) {
  make(4, 0);
  const int vars[] = {1, 2};
  ASSERT_EQ(addmax(nullptr), 0);
  // The norm kind is checked before the record is built, and this refusal does not take the path
  // that drops the queue. The values include 0.5 and 1e99, so neither rounding nor a merely large
  // number is accepted.
  for (double bad : {3.0, -1.0, 0.5, 1e99, NaN, -INF}) {
    EXPECT_EQ(TVKaddgenconstrNorm(hm(), nullptr, 0, 2, vars, bad), TVK_ERROR_VALUE_OUT_OF_RANGE) << bad;
    EXPECT_EQ(msg(), "Only 0, 1, 2, and INF norms supported");
  }
  EXPECT_EQ(queued(), 1);  // the earlier add stays queued
  // From 1e100 on any value means the infinity norm and is stored as exactly 1e100, so later code
  // has one number to compare with.
  const std::vector<std::pair<double, double>> accepted = {{0, 0},         {1, 1},        {2, 2},
                                                           {INF, 1e100}, {1e100, 1e100}, {5e200, 1e100}};
  for (auto [given, stored] : accepted) {
    ASSERT_EQ(TVKaddgenconstrNorm(hm(), nullptr, 0, 2, vars, given), 0);
    EXPECT_EQ(last()->which, stored);
  }
  // The null model is noticed before the norm kind: the 3 would otherwise give the range error.
  EXPECT_EQ(TVKaddgenconstrNorm(nullptr, nullptr, 0, 2, vars, 3), TVK_ERROR_NULL_ARGUMENT);
}

// For a refused text the values are left empty and not compared.
struct OptionCase {
  const char *text;
  bool accepted;
  double values[5];  // pieces, length, error, ratio, nonlinear
};

TEST(FuncOptionText, ReadsUpToFiveItems) {
  // An option name matches without regard to case and may be cut short: FUNCPIECE finds
  // FuncPieces, and so does an empty name as in "=7". A longer name, FUNCPIECESX, matches nothing.
  // Whole-number options accept a tiny deviation, 3.00000000001, but not 2.5. Text behind the
  // number is ignored, and of two settings for one option the later wins.
  const OptionCase cases[] = {
      {"FuncPieces=5 funcpieceerror=1e-4", true, {5, 0.01, 1e-4, -1, -1}},
      {"FUNCPIECES=2.5", false, {}},
      {"FUNCPIECES=3.00000000001", true, {3, 0.01, 0.001, -1, -1}},
      {"FUNCPIECES=-2.9", false, {}},
      {"FUNCPIECES=-2", true, {-2, 0.01, 0.001, -1, -1}},
      {"FUNCPIECE=7", true, {7, 0.01, 0.001, -1, -1}},
      {"=7", true, {7, 0.01, 0.001, -1, -1}},
      {"FUNCPIECESX=1", false, {}},
      {"PIECES=3", false, {}},
      {"FUNCNONLINEAR=1abc", true, {0, 0.01, 0.001, -1, 1}},
      {"funcpiecel=0.5 FuncPieceR=0.25 FUNCN=0", true, {0, 0.5, 0.001, 0.25, 0}},
      {"FuncPieces=1 FuncPieces=2", true, {2, 0.01, 0.001, -1, -1}},
      {"   \t ", true, {0, 0.01, 0.001, -1, -1}},
      {"", true, {0, 0.01, 0.001, -1, -1}},
      {"FuncPieces", false, {}},
      {"FuncPieces=abc", false, {}},
      {"FuncPieces=", false, {}},
      {"FuncPieces=nan", false, {}},
      {"FuncPieces=inf", false, {}},
      {"FuncPieceError=inf", true, {0, 0.01, INF, -1, -1}},
      {"A=1 A=2 A=3 A=4 A=5 bogus", false, {}},  // A is no prefix of an option
      {"F=1 F=2 F=3 F=4 F=5 bogus", true, {5, 0.01, 0.001, -1, -1}},
  };
  for (const OptionCase &c : cases) {
    // Filled with 9 beforehand, so an accepted text must write all five values, the defaults
    // included.
    double v[5] = {9, 9, 9, 9, 9};
    int rc = parsefuncoptions(c.text, v);
    EXPECT_EQ(rc, c.accepted ? 0 : TVK_ERROR_INVALID_ARGUMENT) << c.text;
    if (!c.accepted || rc) continue;
    for (int i = 0; i < 5; i++) EXPECT_EQ(v[i], c.values[i]) << c.text << " option " << i;
  }
  // An item is cut after 50 characters; the rest is read as the next item.
  std::string item = "FuncPieceLength=0.25";
  item += std::string(50 - item.size(), '0');
  ASSERT_EQ(item.size(), 50u);
  double v[5];
  EXPECT_EQ(parsefuncoptions((item + "=3").c_str(), v), 0);
  EXPECT_EQ(v[FO_PIECELENGTH], 0.25);
  EXPECT_EQ(v[FO_PIECES], 3);
  EXPECT_EQ(parsefuncoptions((item + "00").c_str(), v), TVK_ERROR_INVALID_ARGUMENT);
  // A null text sets the defaults, overwriting what the calls before left in v.
  ASSERT_EQ(parsefuncoptions(nullptr, v), 0);
  EXPECT_EQ(v[FO_PIECELENGTH], 0.01);
  EXPECT_EQ(v[FO_NONLINEAR], -1);
}

TEST_F(GenModel, OptionTextReachesTheRecord) {
  make(2, 0);
  // Options not named in the text keep their defaults: the length stays 0.01 below.
  ASSERT_EQ(TVKaddgenconstrPow(hm(), nullptr, 0, 1, 3, "FuncPieces=5 funcpieceerror=1e-4 FuncNonlinear=1"), 0);
  EXPECT_EQ(last()->FuncPieces, 5);
  EXPECT_EQ(last()->FuncPieceError, 1e-4);
  EXPECT_EQ(last()->FuncPieceLength, 0.01);
  EXPECT_EQ(last()->FuncNonlinear, 1);
  EXPECT_EQ(last()->a, 3);
  ASSERT_EQ(TVKaddgenconstrSin(hm(), nullptr, 0, 1, "    "), 0);
  EXPECT_EQ(last()->FuncPieces, 0);
  EXPECT_EQ(last()->FuncNonlinear, -1);
  // A refused text leaves the queue alone.
  EXPECT_EQ(TVKaddgenconstrExp(hm(), nullptr, 0, 1, "PIECES=3"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "invalid options 'PIECES=3' for function constraint");
  EXPECT_EQ(queued(), 2);
  // Options the record refuses go the way of every failed add.
  EXPECT_EQ(TVKaddgenconstrExp(hm(), nullptr, 0, 1, "FuncPieceRatio=2"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "FuncPieceRatio either = -2, -1 or in [0, 1]");
  EXPECT_EQ(queued(), 0);
}

TEST_F(GenModel, FailedAddDropsEveryQueuedChange) {
  make(4, 0);
  ASSERT_EQ(addmax("kept"), 0);
  EXPECT_TRUE(pending());
  EXPECT_EQ(TVKaddgenconstrAbs(hm(), nullptr, 0, 7), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Problem adding general constraint");
  // Not just the failed constraint is gone: the valid one queued before it is dropped too, and the
  // model has no pending changes left.
  EXPECT_EQ(queued(), 0);
  EXPECT_FALSE(pending());
  EXPECT_EQ(TVKaddgenconstrAbs(nullptr, nullptr, 0, 1), TVK_ERROR_NULL_ARGUMENT);
}

TEST_F(GenModel, RefusedWhileOptimizing) {
  make(4, 0);
  ASSERT_EQ(addmax(nullptr), 0);
  model->optimizing = 1;
  model->incallback = 1;  // reachable from a callback only
  // The function calls return at once during an optimization, with no message and the queue
  // untouched. The MAX call below reaches the common failure path instead, which sets the general
  // message and drops the queue.
  EXPECT_EQ(TVKaddgenconstrExp(hm(), nullptr, 0, 1, nullptr), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(addmax(nullptr), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(msg(), "Problem adding general constraint");
  EXPECT_EQ(queued(), 0);
  model->optimizing = model->incallback = 0;
}

TEST_F(GenModel, BuildFromVariableArguments) {
  make(6, 0);
  GenConstr *r = nullptr;
  const int ind[] = {1, 2};
  const double val[] = {3, 4};
  // Variable arguments are not converted to what the callee reads, so each must be passed with the
  // exact type: the sense as int and the right-hand side as double. A plain 5 in place of 5.0
  // would be read wrongly.
  ASSERT_EQ(buildgenconstr(model, &r, "ind", GC_INDICATOR, 0, 1, 2, ind, val, static_cast<int>('>'), 5.0), 0);
  EXPECT_EQ(r->sense, '>');
  EXPECT_EQ(r->rhs, 5);
  EXPECT_EQ(r->val[1], 4);
  // The pointer's address is passed so that freeing also sets it to null; r can then be used for
  // the next build.
  freegenconstr(env(), &r);
  EXPECT_EQ(r, nullptr);
  const double coeffs[] = {1, 0, 2};
  // The order is that of the option text: pieces, length, error, ratio, nonlinear.
  const double opts[] = {3, 0.02, 0.003, 0.5, 1};
  ASSERT_EQ(buildgenconstr(model, &r, nullptr, GC_POLY, 4, 5, 3, coeffs, opts, 9.0), 0);
  EXPECT_EQ(r->FuncPieces, 3);
  EXPECT_EQ(r->FuncPieceLength, 0.02);
  EXPECT_EQ(r->FuncPieceError, 0.003);
  EXPECT_EQ(r->FuncPieceRatio, 0.5);
  EXPECT_EQ(r->FuncNonlinear, 1);
  // The 9.0 passed as parameter is ignored, because a polynomial has none.
  EXPECT_EQ(r->a, 0);
  freegenconstr(env(), &r);
  // The last kind is 18, so 19 is the first invalid code. No further arguments are given, and the
  // result pointer stays null.
  EXPECT_EQ(buildgenconstr(model, &r, nullptr, 19), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(r, nullptr);
  EXPECT_STREQ(genconsnames[GC_INDICATOR], "INDICATOR");
  EXPECT_STREQ(genconsnames[GC_LOGISTIC], "LOGISTIC");
}

// The update steps.

TEST_F(GenModel, DeletionsCompactTheList) {
  make(4, 0);
  for (const char *n : {"g0", "g1", "g2", "g3"}) ASSERT_EQ(addmax(n), 0);
  ASSERT_EQ(update(), 0);
  // The survivors move up and keep their order: g1 goes from 1 to 0 and g3 from 3 to 1.
  const int del[] = {0, 2};
  ASSERT_EQ(delgenconstrsinternal(model, 2, del), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(numgen(), 2);
  EXPECT_STREQ(stored(0)->name, "g1");
  EXPECT_STREQ(stored(1)->name, "g3");
  const int out[] = {1, 2};
  // Two constraints are left, so index 1 is marked and 2 then fails. The mark is not taken back,
  // which is why the pending changes are cleared next: the following update would otherwise delete
  // g3.
  EXPECT_EQ(delgenconstrsinternal(model, 2, out), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(q()->flags[1], GCF_DELETE);  // marked before the bad index
  clearpendingchanges(env(), pc());
  // A count of -1 means every constraint. -5 does nothing and does not even create a buffer.
  EXPECT_EQ(delgenconstrsinternal(model, -5, nullptr), 0);
  EXPECT_EQ(q(), nullptr);
  ASSERT_EQ(delgenconstrsinternal(model, -1, nullptr), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(numgen(), 0);
  EXPECT_EQ(model->pdata->genconstrs, nullptr);
}

TEST_F(GenModel, DeletionWinsOverQueuedChanges) {
  make(4, 0);
  ASSERT_EQ(addmax("a"), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm(), "b", 0, 1, nullptr), 0);
  ASSERT_EQ(update(), 0);
  const char *names[] = {"renamed", "other"};
  // Both constraints get a new name queued, so constraint 0 later holds a rename and a deletion at
  // the same time.
  ASSERT_EQ(chggenconstrname(model, 0, 2, nullptr, names), 0);
  const int zero[] = {0};
  ASSERT_EQ(delgenconstrsinternal(model, 1, zero), 0);
  // The flags equal GCF_DELETE alone: the deletion has replaced the queued rename, not joined it.
  EXPECT_EQ(q()->flags[0], GCF_DELETE);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(numgen(), 1);
  // Constraint 1 has moved to index 0 and carries its own new name: the queued names are matched
  // to the old indices.
  EXPECT_STREQ(stored(0)->name, "other");
}

TEST_F(GenModel, NamesOnlyUpdate) {
  make(4, 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm(), "e0", 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm(), "e1", 0, 1, nullptr), 0);
  ASSERT_EQ(update(), 0);
  // Filled with 9 so that the call must write both values, also for a null buffer, which counts as
  // nothing pending.
  int structural = 9, names = 9;
  pendinggenconstrstate(nullptr, &structural, &names);
  EXPECT_EQ(structural + names, 0);
  const char *n0[] = {"first"};
  ASSERT_EQ(chggenconstrname(model, 0, 1, nullptr, n0), 0);
  pendinggenconstrstate(q(), &structural, &names);
  EXPECT_EQ(structural, 0);
  EXPECT_EQ(names, 1);
  applypendinggenconstrnames(model, q());
  EXPECT_STREQ(stored(0)->name, "first");
  EXPECT_EQ(q()->flags, nullptr);  // nothing left: the buffer was cleared
  // A name and an option: the name is applied, the option waits.
  const char *n1[] = {"second"};
  const int32_t pieces[] = {7};
  ASSERT_EQ(chggenconstrname(model, 1, 1, nullptr, n1), 0);
  // The last argument selects the option; 0 is FuncPieces.
  ASSERT_EQ(chgfuncopt(model, 0, 1, nullptr, pieces, 0), 0);
  pendinggenconstrstate(q(), &structural, &names);
  EXPECT_EQ(structural, 1);
  applypendinggenconstrnames(model, q());
  EXPECT_STREQ(stored(1)->name, "second");
  EXPECT_EQ(stored(0)->FuncPieces, 0);
  ASSERT_NE(q()->flags, nullptr);
  // Constraint 0 still waits with its option flag while the flag of constraint 1 has been cleared,
  // so the next update does not apply the name a second time.
  EXPECT_EQ(q()->flags[0], GCF_FUNCPIECES);
  EXPECT_EQ(q()->flags[1], 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(stored(0)->FuncPieces, 7);
}

TEST_F(GenModel, NameChanges) {
  make(4, 0);
  for (int k = 0; k < 4; k++) ASSERT_EQ(addmax(nullptr), 0);
  ASSERT_EQ(update(), 0);
  // An empty and a null name both ask for the default, formed from the constraint's index.
  const char *names[] = {"", nullptr};
  ASSERT_EQ(chggenconstrname(model, 2, 2, nullptr, names), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_STREQ(stored(2)->name, "GC2");
  EXPECT_STREQ(stored(3)->name, "GC3");
  // Renaming constraint 4 of 4 fails and drops everything queued.
  ASSERT_EQ(addmax(nullptr), 0);
  // A fifth constraint is queued, but a rename reaches stored constraints only, 0 to 3; a queued
  // one has no index yet.
  const int four[] = {4};
  const char *x[] = {"x"};
  EXPECT_EQ(chggenconstrname(model, 0, 1, four, x), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(pending());
  std::string toolong(256, 'x');
  const char *longname[] = {toolong.c_str()};
  EXPECT_EQ(chggenconstrname(model, 0, 1, nullptr, longname), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
  env()->IgnoreNames = 1;
  // With IgnoreNames set the call returns before the index check, so the same bad index 4 succeeds
  // and nothing is queued.
  EXPECT_EQ(chggenconstrname(model, 0, 1, four, x), 0);
  EXPECT_FALSE(pending());
}

TEST_F(GenModel, SuppressedNamesStayNullAcrossARename) {
  make(4, 0);
  ASSERT_EQ(addmax("visible"), 0);
  ASSERT_EQ(update(), 0);
  // name is what readers see and savedname holds the text. A rename must write the text without
  // making the hidden name visible again.
  stored(0)->name = nullptr;  // names suppressed for a file writer
  const char *n[] = {"new"};
  ASSERT_EQ(chggenconstrname(model, 0, 1, nullptr, n), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(stored(0)->name, nullptr);
  EXPECT_STREQ(stored(0)->savedname, "new");
}

TEST_F(GenModel, EmptyNameGetsItsIndexAtTheUpdate) {
  make(4, 0);
  ASSERT_EQ(addmax(nullptr), 0);
  ASSERT_EQ(addmax(nullptr), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(addmax(""), 0);
  // An empty name is kept as given in the queue, unlike a null one, which gets its default at the
  // add call. The update fills it in from the final position, 2.
  EXPECT_STREQ(last()->name, "");
  ASSERT_EQ(update(), 0);
  EXPECT_STREQ(stored(2)->name, "GC2");
}

TEST_F(GenModel, IisForceValues) {
  make(4, 0);
  for (int k = 0; k < 3; k++) ASSERT_EQ(addmax(nullptr), 0);
  ASSERT_EQ(update(), 0);
  // The array does not exist until a force value is set. Its absence stands for the default -1
  // everywhere.
  EXPECT_EQ(model->iisgenconstrforce, nullptr);
  const int one[] = {1};
  // The value 1 goes to constraint 1 alone. The update must also extend the array for the
  // constraint added after it, or the read of four values would run past its end.
  ASSERT_EQ(chgiisgenconstrforce(model, 1, 1, nullptr, one), 0);
  ASSERT_EQ(addmax(nullptr), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_NE(model->iisgenconstrforce, nullptr);
  int32_t got[4] = {};
  getiisgenconstrforce(model, GCF_IISFORCE, 0, -1, nullptr, got);
  EXPECT_EQ(got[0], -1);
  EXPECT_EQ(got[1], 1);
  EXPECT_EQ(got[2], -1);
  EXPECT_EQ(got[3], -1);  // the added constraint
  // A value set in the same update as a deletion is lost with all others.
  ASSERT_EQ(chgiisgenconstrforce(model, 0, 1, nullptr, one), 0);
  ASSERT_EQ(delgenconstrsinternal(model, 1, one), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(model->iisgenconstrforce, nullptr);
  const int five[] = {5};
  EXPECT_EQ(chgiisgenconstrforce(model, 0, 1, five, one), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(GenModel, PwlRecheckAgainstTheBoundsOfX) {
  make(4, 0);
  ASSERT_EQ(addmax("existing"), 0);
  ASSERT_EQ(update(), 0);
  model->pdata->lb[0] = -5;
  model->pdata->ub[0] = 1;
  // The add call accepts these points although the lower bound is already -5: the end pieces are
  // compared with the bounds at the update, since bounds may still change before it.
  ASSERT_EQ(addpwl({0, 0, 1}, {0, 1, 2}), 0);
  const int zero[] = {0};
  ASSERT_EQ(delgenconstrsinternal(model, 1, zero), 0);
  // The failure leaves the list, the counters and the queue as they were.
  EXPECT_EQ(applypendinggenconstrs(model, q()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "the first piece of PWL constraint has length < 1e-6, cannot be extended to x's lb");
  ASSERT_EQ(numgen(), 1);
  EXPECT_STREQ(stored(0)->name, "existing");
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(q()->flags[0], GCF_DELETE);
  // With the lower bound at 0 the first piece needs no extension, and the same buffer now goes
  // through: the old MAX is deleted and the PWL takes index 0.
  model->pdata->lb[0] = 0;
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(numgen(), 1);
  EXPECT_EQ(stored(0)->type, GC_PWL);
  model->pdata->ub[0] = 5;
  // The mirrored case: the upper bound is 5 and the last piece, from 1 to 1, has no length.
  ASSERT_EQ(addpwl({0, 1, 1}, {0, 1, 2}), 0);
  EXPECT_EQ(applypendinggenconstrs(model, q()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "the last piece of PWL constraint has length < 1e-6, cannot be extended to x's ub");
}

TEST_F(GenModel, CountersFollowAdditionsChangesAndDeletions) {
  make(4, 0);
  const int vars[] = {1, 2};
  const double poly[] = {1, 0, 0};
  // x0 = x1 * x2 * x3: two nonlinear terms
  const int op[] = {OP_MULTIPLY, OP_VARIABLE, OP_VARIABLE, OP_VARIABLE};
  const double data[] = {0, 1, 2, 3};
  const int parent[] = {-1, 0, 0, 0};
  ASSERT_EQ(TVKaddgenconstrNorm(hm(), nullptr, 0, 2, vars, 2), 0);
  ASSERT_EQ(TVKaddgenconstrNorm(hm(), nullptr, 0, 2, vars, 1), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm(), nullptr, 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrPoly(hm(), nullptr, 0, 1, 3, poly, "FuncNonlinear=1"), 0);
  ASSERT_EQ(TVKaddgenconstrLog(hm(), nullptr, 0, 1, "FuncNonlinear=0"), 0);
  ASSERT_EQ(TVKaddgenconstrNL(hm(), nullptr, 0, 4, op, data, parent), 0);
  ASSERT_EQ(update(), 0);
  GenConstrKinds k{};
  ASSERT_EQ(getgenconstrkinds(env(), model->pdata, &k), 0);
  // EXP, POLY and LOG are the three function constraints. POLY has FuncNonlinear 1 and EXP the
  // default -1; LOG with 0 is in neither of the two narrower counters. Of the two norms just the
  // one of kind 2 is counted.
  EXPECT_EQ(k.func, 3);
  EXPECT_EQ(k.norm2, 1);
  EXPECT_EQ(k.funcnl1, 1);
  EXPECT_EQ(k.funcnldefault, 1);
  EXPECT_EQ(k.nl, 1);
  EXPECT_EQ(model->pdata->numnlgenterms, 2);
  // FuncNonlinear -1 to 1 moves the EXP constraint between the counters.
  const int32_t one[] = {1};
  ASSERT_EQ(setfuncnonlinearattr(model, 2, 1, nullptr, one), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(getgenconstrkinds(env(), model->pdata, &k), 0);
  EXPECT_EQ(k.funcnl1, 2);
  EXPECT_EQ(k.funcnldefault, 0);
  // The indices need not be sorted. The 2-norm, the NL and the POLY go; the 1-norm, EXP and LOG
  // stay, so funcnl1 falls from 2 to 1, which is EXP with its changed option.
  const int del[] = {0, 5, 3};
  ASSERT_EQ(delgenconstrsinternal(model, 3, del), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(getgenconstrkinds(env(), model->pdata, &k), 0);
  EXPECT_EQ(k.func, 2);
  EXPECT_EQ(k.norm2, 0);
  EXPECT_EQ(k.funcnl1, 1);
  EXPECT_EQ(k.nl, 0);
  EXPECT_EQ(model->pdata->numnlgenterms, 0);
  EXPECT_EQ(numgen(), 3);
}

TEST_F(GenModel, RenumberingAfterVariableDeletion) {
  make(6, 0);
  const int vars[] = {1, 2}, ind[] = {1, 4};
  const double val[] = {5, 6};
  const int op[] = {OP_SIN, OP_VARIABLE};
  const double data[] = {0, 3.7};
  const int parent[] = {-1, 0};
  ASSERT_EQ(TVKaddgenconstrMax(hm(), nullptr, 0, 2, vars, 0), 0);
  ASSERT_EQ(TVKaddgenconstrIndicator(hm(), nullptr, 3, 1, 2, ind, val, '<', 1), 0);
  ASSERT_EQ(TVKaddgenconstrNL(hm(), nullptr, 5, 2, op, data, parent), 0);
  ASSERT_EQ(TVKaddgenconstrPWL(hm(), nullptr, 4, 5, 2, val, val), 0);
  ASSERT_EQ(update(), 0);
  // Deleting column 0 (the MAX resultant) fails before any record changes.
  const int dropzero[] = {-1, 0, 1, 2, 3, 4};
  EXPECT_EQ(renumbergenconstrvars(model, dropzero), TVK_ERROR_MODEL_MODIFICATION);
  EXPECT_EQ(msg(), "General constraint 0 became invalid after removal of variable");
  EXPECT_EQ(stored(0)->nvars, 2);
  EXPECT_EQ(stored(1)->binvar, 3);
  // The NL data still holds 3.7, so the check of all constraints ran before the first one was
  // rewritten.
  EXPECT_EQ(stored(2)->data[1], 3.7);
  // Deleting column 1 shortens the operand list and the indicator terms.
  clearmsg();
  const int dropone[] = {0, -1, 1, 2, 3, 4};
  ASSERT_EQ(renumbergenconstrvars(model, dropone), 0);
  ASSERT_EQ(stored(0)->nvars, 1);
  EXPECT_EQ(stored(0)->vars[0], 1);
  EXPECT_EQ(stored(1)->binvar, 2);
  ASSERT_EQ(stored(1)->nvars, 1);
  EXPECT_EQ(stored(1)->ind[0], 3);
  // The coefficient moves with its index: the term on old column 1 with value 5 is gone, and 6 now
  // belongs to column 3, the old column 4.
  EXPECT_EQ(stored(1)->val[0], 6);
  EXPECT_EQ(stored(2)->resvar, 4);
  // The index is written back as a whole number: 3.7 meant column 3, which is now 2.
  EXPECT_EQ(stored(2)->data[1], 2);  // column 3 became 2
  EXPECT_EQ(stored(3)->xvar, 3);
  EXPECT_EQ(stored(3)->yvar, 4);
  // The NL resultant and the PWL variables are essential too; the first
  // invalid record is named.
  clearmsg();
  // This map is for the five columns left after the first renumbering. Column 4 is the NL
  // resultant in record 2 and the y variable in record 3; the lower record number is reported.
  const int dropcols[] = {0, 1, 2, 3, -1};
  EXPECT_EQ(checkgenconstrvarmap(model, dropcols), TVK_ERROR_MODEL_MODIFICATION);
  EXPECT_EQ(msg(), "General constraint 2 became invalid after removal of variable");
}

TEST_F(GenModel, PendingCheckFindsUpdateFailuresBeforeAnythingChanges) {
  make(6, 0);
  ASSERT_EQ(addmax("a", 0), 0);
  ASSERT_EQ(addmax("b", 3), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(openpendingchanges(model), 0);
  ASSERT_EQ(initpendingvarflags(env(), pc()), 0);
  // The variable's deletion is marked by hand. x3 is the resultant of constraint 1 and not used by
  // constraint 0.
  pc()->varflags[3] |= VF_DELETE;
  EXPECT_EQ(checkpendinggenconstrs(model), TVK_ERROR_MODEL_MODIFICATION);
  EXPECT_EQ(msg(), "General constraint 1 became invalid after removal of variable");
  // With constraint 0 deleted in the same update, constraint 1 moves to 0;
  // deleting it as well clears the fault.
  const int zero[] = {0}, one[] = {1};
  ASSERT_EQ(delgenconstrsinternal(model, 1, zero), 0);
  clearmsg();
  EXPECT_EQ(checkpendinggenconstrs(model), TVK_ERROR_MODEL_MODIFICATION);
  // The message counts constraints as they will stand after the update, so a queued deletion in
  // front shifts the number.
  EXPECT_EQ(msg(), "General constraint 0 became invalid after removal of variable");
  ASSERT_EQ(delgenconstrsinternal(model, 1, one), 0);
  EXPECT_EQ(checkpendinggenconstrs(model), 0);
  // A queued constraint on a deleted operand only is still valid; on a
  // deleted resultant it is not.
  ASSERT_EQ(addmax("c", 4), 0);
  const int ops[] = {3};
  // Losing x3 leaves this MAX without operands, which is valid, as a MAX may be built with none.
  ASSERT_EQ(TVKaddgenconstrMax(hm(), nullptr, 4, 1, ops, 0), 0);
  EXPECT_EQ(checkpendinggenconstrs(model), 0);
  // x3 is the argument of this ABS, a single variable the constraint can't do without. Both stored
  // constraints are deleted and two queued ones come before it, hence number 2 in the message.
  ASSERT_EQ(TVKaddgenconstrAbs(hm(), nullptr, 5, 3), 0);
  clearmsg();
  EXPECT_EQ(checkpendinggenconstrs(model), TVK_ERROR_MODEL_MODIFICATION);
  EXPECT_EQ(msg(), "General constraint 2 became invalid after removal of variable");
}

TEST_F(GenModel, PendingCheckUsesTheBoundsOfTheComingUpdate) {
  make(3, 0);
  model->pdata->lb[0] = 0;
  model->pdata->ub[0] = 1;
  ASSERT_EQ(addpwl({0, 0, 1}, {0, 1, 2}), 0);
  EXPECT_EQ(checkpendinggenconstrs(model), 0);
  const int x[] = {0};
  const double lower[] = {-5};
  const char sense[] = {'>'};
  // This change is queued and the stored lower bound is still 0. The check must look at the bound
  // as the update will leave it, -5, to find the fault in time.
  ASSERT_EQ(chgbounds(model, 1, x, lower, sense), 0);
  EXPECT_EQ(checkpendinggenconstrs(model), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "the first piece of PWL constraint has length < 1e-6, cannot be extended to x's lb");
  // A queued variable as x: its own bounds count.
  clearpendingchanges(env(), pc());
  ASSERT_EQ(openpendingchanges(model), 0);
  pc()->vars = newpendingvars(env(), 2, 0);
  // The queued variable gets index 3, behind the three stored columns. Its lower bound -3 lies
  // before the first point 0, and the first piece again has no length.
  const double lb[] = {-3}, ub[] = {1};
  ASSERT_EQ(queuevars(env(), pc()->vars, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, lb, ub, nullptr, 'C'), 0);
  ASSERT_EQ(addpwl({0, 0, 1}, {0, 1, 2}, 3), 0);
  clearmsg();
  EXPECT_EQ(checkpendinggenconstrs(model), TVK_ERROR_INVALID_ARGUMENT);
}

// Reads, setters and the fingerprint.

TEST_F(GenModel, AttributeReadsAndOptionSetters) {
  make(4, 0);
  ASSERT_EQ(TVKaddgenconstrAbs(hm(), "abs", 0, 1), 0);
  ASSERT_EQ(TVKaddgenconstrExpA(hm(), "expa", 0, 1, 2, "FuncPieces=4 FuncPieceRatio=0.5"), 0);
  ASSERT_EQ(update(), 0);
  int32_t types[2];
  ASSERT_EQ(getgenconstrtypes(model, 0, -1, nullptr, types), 0);
  EXPECT_EQ(types[0], GC_ABS);
  EXPECT_EQ(types[1], GC_EXPA);
  char *names[1];
  const int second[] = {1};
  ASSERT_EQ(getgenconstrnames(model, 0, 1, second, names), 0);
  EXPECT_STREQ(names[0], "expa");
  int32_t pieces = 0;
  double ratio = 0, length = 0;
  // The option codes here are 0 pieces, 1 error, 2 length and 3 ratio. Error and length are the
  // other way round than in the option text's value array.
  ASSERT_EQ(getfuncopt(model, 1, 1, nullptr, &pieces, 0), 0);
  ASSERT_EQ(getfuncopt(model, 1, 1, nullptr, &ratio, 3), 0);
  ASSERT_EQ(getfuncopt(model, 1, 1, nullptr, &length, 2), 0);
  EXPECT_EQ(pieces, 4);
  EXPECT_EQ(ratio, 0.5);
  EXPECT_EQ(length, 0.01);
  EXPECT_EQ(getfuncopt(model, 0, 1, nullptr, &pieces, 0), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Not a general function constraint");
  // For a remote model the read succeeds even on the ABS constraint that was just refused, and
  // returns the placeholders 0 and 1e101.
  model->remote = 1;
  double error = 0;
  ASSERT_EQ(getfuncopt(model, 0, 1, nullptr, &pieces, 0), 0);
  ASSERT_EQ(getfuncopt(model, 0, 1, nullptr, &error, 1), 0);
  EXPECT_EQ(pieces, 0);
  EXPECT_EQ(error, 1e101);
  model->remote = 0;
  // Values are queued as given and applied at the update.
  EXPECT_EQ(set1("FuncPieces", 1, -5), 0);
  EXPECT_EQ(set1("FuncPieceError", 1, 0.25), 0);
  EXPECT_EQ(set1("FuncPieceLength", 1, 0.5), 0);
  EXPECT_EQ(set1("FuncPieceRatio", 1, 7.0), 0);
  EXPECT_EQ(set1("FuncNonlinear", 1, 0), 0);
  // The stored record still has the 4 from its option text; the five changes wait in the buffer.
  EXPECT_EQ(stored(1)->FuncPieces, 4);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(stored(1)->FuncPieces, -5);
  EXPECT_EQ(stored(1)->FuncPieceError, 0.25);
  EXPECT_EQ(stored(1)->FuncPieceLength, 0.5);
  EXPECT_EQ(stored(1)->FuncPieceRatio, 7);
  EXPECT_EQ(stored(1)->FuncNonlinear, 0);
  // On a constraint of another kind the setter fails, keeping what it
  // queued before.
  const int32_t values[] = {3, 3};
  // The count -1 covers both constraints, and constraint 0 is an ABS, which has no such option.
  EXPECT_EQ(setfuncpiecesattr(model, 0, -1, nullptr, values), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Not a general function constraint");
  EXPECT_EQ(set1("FuncPieces", 1, 9), 0);
  EXPECT_EQ(setfuncpiecesattr(model, 0, 1, nullptr, values), TVK_ERROR_DATA_NOT_AVAILABLE);
  // A failed setter keeps earlier changes, unlike a failed add or rename: the value 9 for
  // constraint 1 is still queued.
  EXPECT_EQ(q()->flags[1], GCF_FUNCPIECES);
  const int bad[] = {2};
  EXPECT_EQ(setfuncpiecesattr(model, 0, 1, bad, values), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(GenModel, FingerprintContributions) {
  make(4, 0);
  const int two[] = {2};
  ASSERT_EQ(TVKaddgenconstrAbs(hm(), "abs", 1, 2), 0);
  ASSERT_EQ(update(), 0);
  // From state 0: step(type 2) = 2, step(1) = 63, step(2) = 1955.
  uint64_t h = 0;
  ASSERT_EQ(hashgenconstrs(model, &h), 0);
  EXPECT_EQ(h, 1955u);
  ASSERT_EQ(delgenconstrsinternal(model, -1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrMax(hm(), nullptr, 1, 1, two, 0), 0);
  ASSERT_EQ(update(), 0);
  // step(0) = 0, step(1) = 1, step(2) = 33, then mix(0) = 31 * 33.
  h = 0;
  // The operand count is not part of the hash here: the steps are type, resultant, operand and
  // constant, with none for nvars.
  ASSERT_EQ(hashgenconstrs(model, &h), 0);
  EXPECT_EQ(h, 1023u);
  ASSERT_EQ(delgenconstrsinternal(model, -1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrMax(hm(), nullptr, 1, 1, two, 1e101), 0);  // an undefined constant is left out
  ASSERT_EQ(update(), 0);
  h = 0;
  ASSERT_EQ(hashgenconstrs(model, &h), 0);
  EXPECT_EQ(h, 33u);
  // A rename changes nothing, a PWL y value does.
  ASSERT_EQ(addpwl({0, 1, 2}, {0, 1, 2}), 0);
  ASSERT_EQ(update(), 0);
  uint64_t before = 7;
  ASSERT_EQ(hashgenconstrs(model, &before), 0);
  const char *renamed[] = {"renamed"};
  ASSERT_EQ(chggenconstrname(model, 1, 1, nullptr, renamed), 0);
  ASSERT_EQ(update(), 0);
  uint64_t after = 7;
  ASSERT_EQ(hashgenconstrs(model, &after), 0);
  EXPECT_EQ(after, before);
  // The stored point is changed in place. The hash reads the records afresh on each call, so no
  // update is needed for the difference to show.
  stored(1)->ypts[1] = 1.5;
  after = 7;
  ASSERT_EQ(hashgenconstrs(model, &after), 0);
  EXPECT_NE(after, before);
}

TEST_F(GenModel, ProblemDataFreesItsGeneralConstraints) {
  make(4, 0);
  ASSERT_EQ(addmax("a"), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm(), nullptr, 0, 1, nullptr), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(addmax("queued"), 0);
  // Both the list and the queue go with the model (the sanitizer build
  // reports a leak otherwise).
  freeallgenconstrs(env(), model->pdata);
  // The counters have to fall to zero with the list, because the update below starts from them
  // when it adds to the emptied problem data.
  EXPECT_EQ(numgen(), 0);
  EXPECT_EQ(model->pdata->numfuncgenconstrs, 0);
  EXPECT_EQ(model->pdata->genconstrs, nullptr);
  ASSERT_EQ(addmax("b"), 0);
  ASSERT_EQ(update(), 0);
}

TEST(GenConstrMemory, FailedAllocationsLeaveNothingBehind) {
  tvktest::FailEnv fe;
  fe.env->state = ENV_STARTED;
  Model *model = allocmodel(fe.env, 0, 0);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(newproblemdata(fe.env, &model->pdata), 0);
  // The model is put together without the fixture, so the column count is set directly; the index
  // checks need it for x0 to x3.
  model->pdata->numvars = 4;
  const int vars[] = {1, 2};
  GenConstrArgs max{};
  max.resvar = 0;
  max.nvars = 2;
  max.vars = vars;
  ASSERT_EQ(addgenconstr(model, "kept", GC_MAX, &max), 0);
  ASSERT_EQ(applypendinggenconstrs(model, model->pending->genconstrs), 0);
  // x0 = x1 * x2: the constructor needs scratch for the checks and copies.
  const int op[] = {OP_MULTIPLY, OP_VARIABLE, OP_VARIABLE}, parent[] = {-1, 0, 0};
  const double data[] = {0, 1, 2};
  // Zero-initialized, so resvar is 0 and the resultant is x0.
  GenConstrArgs nl{};
  nl.nnodes = 3;
  nl.opcode = op;
  nl.data = data;
  nl.parent = parent;
  int granted = 0;
  // Each round grants one allocation more than the last, so the constructor fails once at every
  // allocation it makes until it has enough. After each failure the number of live blocks must be
  // what it was before the call.
  for (;; granted++) {
    int live = fe.alloc.live;
    GenConstr *rec = nullptr;
    fe.alloc.remaining = granted;
    int rc = newgenconstr(model, &rec, nullptr, GC_NL, &nl);
    // The limit is lifted straight after the call, so that it hits the constructor alone and not
    // what the test does next.
    fe.alloc.remaining = -1;
    if (rc == 0) {
      freegenconstr(fe.env, &rec);
      break;
    }
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(fe.alloc.live, live) << "after " << granted << " allocations";
  }
  // At least five allocations were needed, so the loop really went through several points of
  // failure and did not succeed at once.
  EXPECT_GT(granted, 4);
  // The update needs room for the longer list: refused, nothing changes.
  ASSERT_EQ(addgenconstr(model, "queued", GC_NL, &nl), 0);
  // The count -1 marks the stored constraint; the queued one is not affected and is added by the
  // same update.
  ASSERT_EQ(delgenconstrsinternal(model, -1, nullptr), 0);
  PendingGenConstrs *buf = model->pending->genconstrs;
  // The very first request of the update fails. Its memory must be obtained before a record is
  // deleted or a counter changed, or the old state could not be kept.
  fe.alloc.remaining = 0;
  EXPECT_EQ(applypendinggenconstrs(model, buf), TVK_ERROR_OUT_OF_MEMORY);
  fe.alloc.remaining = -1;
  ASSERT_EQ(model->pdata->numgenconstrs, 1);
  EXPECT_STREQ(model->pdata->genconstrs[0]->name, "kept");
  EXPECT_EQ(buf->count, 1);
  EXPECT_EQ(model->pdata->numnlgenconstrs, 0);
  // The same buffer is applied again with memory available. It works because the refused attempt
  // left the queued record and the deletion mark in place.
  ASSERT_EQ(applypendinggenconstrs(model, buf), 0);
  ASSERT_EQ(model->pdata->numgenconstrs, 1);
  EXPECT_STREQ(model->pdata->genconstrs[0]->name, "queued");
  EXPECT_EQ(model->pdata->numnlgenconstrs, 1);
  // The product of two variables is one nonlinear term.
  EXPECT_EQ(model->pdata->numnlgenterms, 1);
  freemodelinternal(&model);
}

}  // namespace
