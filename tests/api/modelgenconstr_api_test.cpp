// General constraints through the update as a host sees them: what the add
// calls refuse and what a refusal leaves queued, option texts read back as
// attributes, the checks the update makes against the bounds and the
// deletions of the same update, and the renumbering after deletions.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hostmodel.h"

namespace {

// Exercises general constraints in two phases: the add call, which may refuse its arguments at
// once, and update(), which applies the queue or fails as a whole. The tests queue changes on a
// six-column model, call update() and read the result through attributes and the TVKgetgenconstr
// calls, where a constraint's index is its place in the order of adding. queueobj and obj0 work as
// a pair: the objective coefficient of x0 starts at 0, so reading 7 means the queue was applied
// and 0 means it was dropped. The order of calls matters, because a change is visible to the
// readers only after a successful update().
const double NaN = std::numeric_limits<double>::quiet_NaN();

// x0 .. x3 in [-10, 10], x4 and x5 binary.
struct GenConstrs : ModelHost {
  // The base set-up runs first, and the model is then created in env and handed to adopt so that
  // the tests reach it as model. No objective is passed, so the coefficients are 0, which the
  // checks on obj0 rely on.
  void SetUp() override {
    ModelHost::SetUp();
    const double lb[] = {-10, -10, -10, -10, 0, 0}, ub[] = {10, 10, 10, 10, 1, 1};
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &m, "gc", 6, nullptr, lb, ub, "CCCCBB", nullptr), 0);
    adopt(m);
  }
  struct Options {
    int pieces;
    double length, error, ratio;
    int nonlinear;
    // Doubles are compared exactly, so a parsed or raised value must equal the literal in the test
    // bit for bit, for example 1e-4 read from a text.
    bool operator==(const Options &o) const {
      return pieces == o.pieces && length == o.length && error == o.error && ratio == o.ratio &&
             nonlinear == o.nonlinear;
    }
  };
  // Reads the five options of constraint g from the applied model, so update() has to come first.
  // The checks are EXPECT, not ASSERT, because a fatal googletest assertion cannot be used in a
  // function that returns a value.
  Options options(int g) {
    Options o{};
    EXPECT_EQ(TVKgetintattrelement(model, "FuncPieces", g, &o.pieces), 0) << msg();
    EXPECT_EQ(TVKgetdblattrelement(model, "FuncPieceLength", g, &o.length), 0) << msg();
    EXPECT_EQ(TVKgetdblattrelement(model, "FuncPieceError", g, &o.error), 0) << msg();
    EXPECT_EQ(TVKgetdblattrelement(model, "FuncPieceRatio", g, &o.ratio), 0) << msg();
    EXPECT_EQ(TVKgetintattrelement(model, "FuncNonlinear", g, &o.nonlinear), 0) << msg();
    return o;
  }
  // Returns the operands of MAX constraint g and puts its resultant in res; the constant is read
  // but not passed on. The buffer holds eight operands, so a test with a longer constraint must
  // enlarge it first.
  std::vector<int> maxoperands(int g, int *res) {
    int n = 0, vars[8];
    double c = 0;
    EXPECT_EQ(TVKgetgenconstrMax(model, g, res, &n, vars, &c), 0) << msg();
    return std::vector<int>(vars, vars + n);
  }
  // A change that is easy to see: the objective coefficient of x0.
  void queueobj() { ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 0, 7), 0); }
  double obj0() { return dbls("Obj")[0]; }
};

// Lets googletest print differing options as readable values; the order is that of the
// initialisers in the tests.
std::ostream &operator<<(std::ostream &os, const GenConstrs::Options &o) {
  return os << o.pieces << ' ' << o.length << ' ' << o.error << ' ' << o.ratio << ' ' << o.nonlinear;
}

// Each case first queues two valid changes and then makes one call that must be refused. The
// refusal has to empty the queue, including the valid changes made before it. Contrast this with
// unreadable option texts and unsupported norms, which leave the queue alone.
TEST_F(GenConstrs, RefusedAddsExplainAndDropTheQueue) {
  // The last array of an NL call holds the parent of each node. In {-1, 0} node 0 is the root and
  // node 1 its child; in {0, 0} node 0 has a parent, so there is no root in first place.
  const int op2[] = {TVK_OPCODE_SIN, TVK_OPCODE_VARIABLE}, root[] = {-1, 0}, noroot[] = {0, 0};
  const int badop[] = {TVK_OPCODE_SIN, 99};
  // As NL data, entry 1 belongs to the variable or constant node, and a variable's column index is
  // passed as a double. That is why NaN can turn up as an index at all; 99 lies past the six
  // columns. The same arrays double as PWL points.
  const double x1[] = {0, 1}, nan[] = {0, NaN}, big[] = {0, 99}, c0[] = {0, NaN};
  // Four equal x values stand once at the end of the list (1, 1, 1, 1) and once at its start (0,
  // 0, 0, 0), so that a run is counted correctly from the very first point too.
  const double four1[] = {0, 1, 1, 1, 1}, fourlow[] = {0, 0, 0, 0, 1}, y5[] = {0, 1, 2, 3, 4};
  // These sit close to the limits: 1e30 is exactly the first value that counts as too big, and the
  // two x values in same are 1e-7 apart, below the required 1e-6.
  const double down[] = {0, 2, 1}, y3[] = {0, 1, 2}, huge[] = {0, 1e30, 2}, same[] = {5, 5 + 1e-7};
  const int cst[] = {TVK_OPCODE_SIN, TVK_OPCODE_CONSTANT};
  struct Case {
    const char *what;
    // The calls are stored here and made later in the loop, so the arrays they capture by
    // reference must outlive the table. Arrays declared inside a lambda need to last only for its
    // own call.
    std::function<int()> call;
    int code;
    const char *text;
    const char *logline;  // nullptr: no log line expected
  } cases[] = {
      {"PWL without points", [&] { return TVKaddgenconstrPWL(model, nullptr, 0, 1, 0, x1, x1); }, 10003,
       "no points for PWL constraint", "Error: no points for PWL constraint\n"},
      {"PWL x not sorted", [&] { return TVKaddgenconstrPWL(model, nullptr, 0, 1, 3, down, y3); }, 10003,
       "x values for PWL constraint aren't sorted", "Error: x values for PWL constraint aren't sorted\n"},
      {"PWL four points at one x", [&] { return TVKaddgenconstrPWL(model, nullptr, 0, 1, 5, four1, y5); }, 10003,
       "more than three points for PWL constraint have (almost) the same x values", nullptr},
      {"PWL four points at the first x", [&] { return TVKaddgenconstrPWL(model, nullptr, 0, 1, 5, fourlow, y5); },
       10003, "more than three points for PWL constraint have (almost) the same x values", nullptr},
      {"PWL y too big", [&] { return TVKaddgenconstrPWL(model, nullptr, 0, 1, 3, y3, huge); }, 10003,
       "some x or y values are too big (>= 1e+30)", nullptr},
      {"PWL without width", [&] { return TVKaddgenconstrPWL(model, nullptr, 0, 1, 2, same, x1); }, 10003,
       "all x values for PWL constraint differ less than 1E-6", nullptr},
      {"PWL NaN y", [&] { return TVKaddgenconstrPWL(model, nullptr, 0, 1, 2, x1, nan); }, 10003,
       "Element 1 of a double array is Nan.", nullptr},
      {"NL without nodes", [&] { return TVKaddgenconstrNL(model, nullptr, 0, 0, op2, x1, root); }, 10003,
       "no nodes in general constraint NL", "Error: no nodes in general constraint NL\n"},
      {"NL first node not the root", [&] { return TVKaddgenconstrNL(model, nullptr, 0, 2, op2, x1, noroot); }, 10003,
       "first node must be root in general constraint NL", nullptr},
      {"NL opcode", [&] { return TVKaddgenconstrNL(model, nullptr, 0, 2, badop, x1, root); }, 10003,
       "invalid opcode in general constraint NL (node 1)", nullptr},
      {"NL variable NaN", [&] { return TVKaddgenconstrNL(model, nullptr, 0, 2, op2, nan, root); }, 10003,
       "invalid variable index in general constraint NL (node 1)", nullptr},
      {"NL variable past the columns", [&] { return TVKaddgenconstrNL(model, nullptr, 0, 2, op2, big, root); },
       10006, "invalid variable index in general constraint NL (node 1)",
       "Error: invalid variable index in general constraint NL (node 1)\n"},
      {"NL constant NaN", [&] { return TVKaddgenconstrNL(model, nullptr, 0, 2, cst, c0, root); }, 10003,
       "double value is NaN in general constraint NL (node 1)", nullptr},
      {"MIN constant NaN",
       [&] {
         const int v[] = {1};
         return TVKaddgenconstrMin(model, nullptr, 0, 1, v, NaN);
       },
       10003, "Double value is Nan.", nullptr},
      {"negative operand count",
       [&] {
         // The operand array itself is valid, so the refusal comes from the count of -1. It has
         // its own code, 10008, where most argument errors here give 10003.
         const int v[] = {1};
         return TVKaddgenconstrAnd(model, nullptr, 4, -1, v);
       },
       10008, "Problem adding general constraint", nullptr},
      {"EXPA base 0", [&] { return TVKaddgenconstrExpA(model, nullptr, 0, 1, 0, nullptr); }, 10003,
       "non-positive base for exponential function not supported", nullptr},
      {"POW exponent infinite",
       [&] { return TVKaddgenconstrPow(model, nullptr, 0, 1, std::numeric_limits<double>::infinity(), nullptr); },
       10003, "Double value is Nan or Inf.", nullptr},
      {"FuncPieces below -2", [&] { return TVKaddgenconstrExp(model, nullptr, 0, 1, "FuncPieces=-3"); }, 10003,
       "FuncPieces < -2 for function constraint", nullptr},
      {"piece length", [&] { return TVKaddgenconstrExp(model, nullptr, 0, 1, "FuncPieces=1 FuncPieceLength=0"); },
       10003, "non-positive FuncPieceLen for function constraint", nullptr},
      {"piece error", [&] { return TVKaddgenconstrExp(model, nullptr, 0, 1, "FuncPieces=-1 FuncPieceError=-1"); },
       10003, "non-postive FuncPieceError for function constraint", nullptr},
      {"piece ratio", [&] { return TVKaddgenconstrExp(model, nullptr, 0, 1, "FuncPieceRatio=2"); }, 10003,
       "FuncPieceRatio either = -2, -1 or in [0, 1]", nullptr},
      {"nonlinear option", [&] { return TVKaddgenconstrExp(model, nullptr, 0, 1, "FuncNonlinear=2"); }, 10003,
       "FuncNonlinear either = -1, 0 or 1", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Log lines of earlier cases are removed, so the count of 1 below belongs to this case alone.
    lines.clear();
    // Both changes are queued anew for each case, since the refusal in the previous one dropped
    // them.
    queueobj();
    ASSERT_EQ(TVKaddgenconstrAbs(model, "kept", 0, 1), 0);
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(msg(), c.text);
    if (c.logline) {
      EXPECT_EQ(logged(c.logline), 1);
    }
    EXPECT_FALSE(queued());
  }
  // With the queue empty the update still succeeds, and neither a constraint nor the coefficient 7
  // from any round may appear.
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("NumGenConstrs"), 0);
  EXPECT_EQ(obj0(), 0);
}

// A text that cannot be parsed and an unsupported norm are refused without touching the queue. An
// option that parses but is out of range, such as FuncPieces=-3, drops it instead, so the two
// kinds of refusal must stay apart.
TEST_F(GenConstrs, RefusedOptionTextsAndNormsKeepTheQueue) {
  const int v[] = {1, 2};
  struct Case {
    std::function<int()> call;
    int code;
    std::string text;
  } cases[] = {
      {[&] { return TVKaddgenconstrExp(model, nullptr, 0, 1, "FUNCPIECES=2.5"); }, 10003,
       "invalid options 'FUNCPIECES=2.5' for function constraint"},
      {[&] { return TVKaddgenconstrLog(model, nullptr, 0, 1, " FuncPieces=-2.9"); }, 10003,
       "invalid options ' FuncPieces=-2.9' for function constraint"},
      {[&] { return TVKaddgenconstrSin(model, nullptr, 0, 1, "FUNCPIECESX=1"); }, 10003,
       "invalid options 'FUNCPIECESX=1' for function constraint"},
      {[&] { return TVKaddgenconstrCos(model, nullptr, 0, 1, "PIECES=3"); }, 10003,
       "invalid options 'PIECES=3' for function constraint"},
      {[&] { return TVKaddgenconstrTan(model, nullptr, 0, 1, "FuncPieces"); }, 10003,
       "invalid options 'FuncPieces' for function constraint"},
      {[&] { return TVKaddgenconstrLogistic(model, nullptr, 0, 1, "FuncPieceRatio=x"); }, 10003,
       "invalid options 'FuncPieceRatio=x' for function constraint"},
      {[&] { return TVKaddgenconstrNorm(model, nullptr, 0, 2, v, 3); }, 10008, "Only 0, 1, 2, and INF norms supported"},
      {[&] { return TVKaddgenconstrNorm(model, nullptr, 0, 2, v, -1); }, 10008,
       "Only 0, 1, 2, and INF norms supported"},
      {[&] { return TVKaddgenconstrNorm(model, nullptr, 0, 2, v, NaN); }, 10008,
       "Only 0, 1, 2, and INF norms supported"},
  };
  // Queued once, before the loop: the same two changes have to survive the refusals one after
  // another.
  queueobj();
  ASSERT_EQ(TVKaddgenconstrAbs(model, "kept", 0, 1), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(msg(), c.text);
    EXPECT_TRUE(queued());
  }
  ASSERT_EQ(update(), 0);
  // Just the constraint queued before the loop arrives, so none of the refused calls left a
  // partial entry behind.
  EXPECT_EQ(strs("GenConstrName"), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(obj0(), 7);
}

// Shows how a text is turned into the five options. Names ignore case and may be cut short:
// FUNCPIECE and even an empty name set FuncPieces. A repeated name keeps its last value, and
// options not named keep their defaults. Values that are too small or too large are moved to the
// limit with a warning, so 1e-7 as a piece length becomes 1e-5.
TEST_F(GenConstrs, OptionTextsReadBackAsAttributes) {
  struct Case {
    const char *text;
    Options want;
  } cases[] = {
      {nullptr, {0, 0.01, 0.001, -1, -1}},
      {"   ", {0, 0.01, 0.001, -1, -1}},
      {"FuncPieces=5 funcpieceerror=1e-4", {5, 0.01, 1e-4, -1, -1}},
      {"FUNCPIECE=7", {7, 0.01, 0.001, -1, -1}},
      {"=7", {7, 0.01, 0.001, -1, -1}},
      {"FUNCPIECES=3.00000000001 FUNCNONLINEAR=1abc", {3, 0.01, 0.001, -1, 1}},
      {"FuncPieces=2 FuncPieces=4", {4, 0.01, 0.001, -1, -1}},
      {"FuncPieces=1 FuncPieceLength=1e-7", {1, 1e-5, 0.001, -1, -1}},
      {"FuncPieces=-2 FuncPieceError=1e-9 FuncPieceRatio=0.5", {-2, 0.01, 1e-6, 0.5, -1}},
      {"FuncPieces=30000000", {20000000, 0.01, 0.001, -1, -1}},
      // A sixth item is never read.
      {"FuncPieces=1 FuncPieceLength=0.5 FuncPieceError=0.1 FuncPieceRatio=0 FuncNonlinear=0 FuncPieces=9",
       {1, 0.5, 0.1, 0, 0}},
  };
  int g = 0;
  for (const Case &c : cases) ASSERT_EQ(TVKaddgenconstrExp(model, nullptr, 0, 1, c.text), 0) << c.text << msg();
  // The warnings are already there before the update, so the limits are applied by the add call.
  // One row of the table triggers each, hence one line apiece.
  EXPECT_EQ(logged("Warning: FuncPieceLength too small, set to 1E-5\n"), 1);
  EXPECT_EQ(logged("Warning: FuncPieceError too small, set to 1E-6\n"), 1);
  EXPECT_EQ(logged("Warning: FuncPieces too large, set to 20000000\n"), 1);
  ASSERT_EQ(update(), 0);
  // The model holds no other constraints, so the n-th row of the table is constraint n and g can
  // simply count along.
  for (const Case &c : cases) EXPECT_EQ(options(g++), c.want) << (c.text ? c.text : "NULL");
}

TEST_F(GenConstrs, KindArgumentsAsTheUpdateStoresThem) {
  // Column 3 occurs twice in dup, which an indicator's linear part does not allow; two holds the
  // same columns once each.
  const int dup[] = {3, 5, 3}, two[] = {3, 5};
  const double vals[] = {1, 2, 3};
  ASSERT_EQ(TVKaddgenconstrIndicator(model, nullptr, 4, 1, 3, dup, vals, '<', 1), TVK_ERROR_DUPLICATES);
  // The marks of the refused call are clear again.
  ASSERT_EQ(TVKaddgenconstrIndicator(model, "ind", 4, 1, 2, two, vals, 'g', 1), 0);
  // Coefficients run from the highest power down. The leading 0 and 1e-14 count as zero and are
  // cut off, which leaves 2x + 3, stored as {2, 3}. That is linear, so both polynomial warnings
  // checked below are due.
  const double c[] = {0, 1e-14, 2, 3};
  ASSERT_EQ(TVKaddgenconstrPoly(model, "poly", 0, 1, 4, c, nullptr), 0);
  // Two points share x = 1 with y values 1 and 2, which makes a jump. Both must be kept, so the
  // read-back expects four points.
  const double px[] = {0, 1, 1, 2}, py[] = {0, 1, 2, 2};
  ASSERT_EQ(TVKaddgenconstrPWL(model, "jump", 0, 1, 4, px, py), 0);
  ASSERT_EQ(TVKaddgenconstrLog(model, "log", 0, 1, nullptr), 0);
  const int nlop[] = {TVK_OPCODE_PLUS, TVK_OPCODE_CONSTANT, TVK_OPCODE_CONSTANT, TVK_OPCODE_VARIABLE};
  // Two tiny constants of opposite sign give a single warning, so the test is on the magnitude and
  // the message comes once per constraint. The variable index 3.7 is accepted although it is not
  // whole.
  const double nldata[] = {0, 1e-14, -1e-14, 3.7};
  const int nlpar[] = {-1, 0, 0, 0};
  ASSERT_EQ(TVKaddgenconstrNL(model, "tiny", 0, 4, nlop, nldata, nlpar), 0);
  EXPECT_EQ(logged("Warning: small constant(s) (< 1e-13) in general constraint NL \"tiny\" will be treated as zero\n"),
            1);
  const std::string name255(255, 'n');
  ASSERT_EQ(TVKaddgenconstrAbs(model, name255.c_str(), 0, 1), 0);
  const int v[] = {1, 2};
  // Together with the two calls below this checks how large values are stored: -1e19 stays as it
  // is, 5e20 becomes 1e30, and a norm of 1e300 becomes 1e100.
  ASSERT_EQ(TVKaddgenconstrMax(model, nullptr, 0, 2, v, -1e19), 0);
  ASSERT_EQ(TVKaddgenconstrMin(model, nullptr, 0, 2, v, 5e20), 0);
  ASSERT_EQ(TVKaddgenconstrNorm(model, nullptr, 0, 2, v, 1e300), 0);
  ASSERT_EQ(update(), 0) << msg();
  // The refused indicator takes no index, so the accepted one is constraint 0 and the fixed
  // indices used below follow from the order of adding.
  ASSERT_EQ(intattr("NumGenConstrs"), 9);
  EXPECT_EQ(ints("GenConstrType"), (std::vector<int>{TVK_GENCONSTR_INDICATOR, TVK_GENCONSTR_POLY,
                                                      TVK_GENCONSTR_PWL, TVK_GENCONSTR_LOG, TVK_GENCONSTR_NL,
                                                      TVK_GENCONSTR_ABS, TVK_GENCONSTR_MAX, TVK_GENCONSTR_MIN,
                                                      TVK_GENCONSTR_NORM}));
  EXPECT_EQ(strs("GenConstrName")[5], name255);
  int bv = -1, bval = -1, n = -1, ind[3];
  char s = 0;
  double val[3], rhs = 0;
  ASSERT_EQ(TVKgetgenconstrIndicator(model, 0, &bv, &bval, &n, ind, val, &s, &rhs), 0);
  EXPECT_EQ(n, 2);
  // The sense was given as 'g' and comes back in its normal form.
  EXPECT_EQ(s, '>');
  int xv = -1, yv = -1, plen = -1;
  double p[4];
  ASSERT_EQ(TVKgetgenconstrPoly(model, 1, &xv, &yv, &plen, p), 0);
  EXPECT_EQ(std::vector<double>(p, p + plen), (std::vector<double>{2, 3}));
  EXPECT_EQ(logged("Warning: zero or small (< 1e-13) coefficient for the highest term of polynomial function.\n"), 1);
  EXPECT_EQ(logged("Warning: no quadratic or higher terms for polynomial function.\n"), 1);
  int np = -1;
  // Null arrays ask for the number of points alone.
  ASSERT_EQ(TVKgetgenconstrPWL(model, 2, &xv, &yv, &np, nullptr, nullptr), 0);
  EXPECT_EQ(np, 4);
  int res = -1;
  double c2 = 0;
  ASSERT_EQ(TVKgetgenconstrMax(model, 6, &res, &n, nullptr, &c2), 0);
  EXPECT_EQ(c2, -1e19);
  ASSERT_EQ(TVKgetgenconstrMin(model, 7, &res, &n, nullptr, &c2), 0);
  EXPECT_EQ(c2, 1e30);
  double which = 0;
  ASSERT_EQ(TVKgetgenconstrNorm(model, 8, &res, &n, nullptr, &which), 0);
  EXPECT_EQ(which, 1e100);
}

// Separates what a constraint can lose from what it cannot. Deleting an operand or a linear term
// shrinks the constraint, while deleting a resultant, an indicator variable or the argument of an
// ABS constraint fails the whole update.
TEST_F(GenConstrs, DeletedVariablesRenumberOrInvalidateConstraints) {
  const int ops[] = {1, 3}, terms[] = {1, 3};
  const double vals[] = {2, 3};
  ASSERT_EQ(TVKaddgenconstrMax(model, "max", 0, 2, ops, 0), 0);
  ASSERT_EQ(TVKaddgenconstrIndicator(model, "ind", 4, 1, 2, terms, vals, '<', 1), 0);
  const int nlop[] = {TVK_OPCODE_SIN, TVK_OPCODE_VARIABLE}, nlpar[] = {-1, 0};
  // The index 3.7 is cut to column 3. Once column 1 is gone this becomes 2; rounding up to 4 would
  // have given 3.
  const double nldata[] = {0, 3.7};
  ASSERT_EQ(TVKaddgenconstrNL(model, "nl", 2, 2, nlop, nldata, nlpar), 0);
  ASSERT_EQ(update(), 0);
  // Operands and indicator terms may go; the others move down.
  const int x1[] = {1};
  ASSERT_EQ(TVKdelvars(model, 1, x1), 0);
  ASSERT_EQ(update(), 0) << msg();
  int res = -1;
  // MAX had operands 1 and 3. Column 1 is deleted and 3 moves down to 2, while the resultant 0
  // lies before the gap and stays.
  EXPECT_EQ(maxoperands(0, &res), (std::vector<int>{2}));
  EXPECT_EQ(res, 0);
  int bv = -1, bval = -1, n = -1, ind[2];
  double val[2];
  ASSERT_EQ(TVKgetgenconstrIndicator(model, 1, &bv, &bval, &n, ind, val, nullptr, nullptr), 0);
  // The indicator variable moves from 4 to 3. Of the terms 2 x1 + 3 x3 only the second remains,
  // now on column 2 and still with its own coefficient 3.
  EXPECT_EQ(bv, 3);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(ind[0], 2);
  EXPECT_EQ(val[0], 3);
  int nn = -1, op[2], par[2];
  double data[2];
  ASSERT_EQ(TVKgetgenconstrNL(model, 2, &res, &nn, op, data, par), 0);
  EXPECT_EQ(res, 1);
  EXPECT_EQ(data[1], 2);  // the column of the variable node, renumbered
  // Variables a constraint cannot lose: the update fails and changes nothing.
  struct Case {
    int var;
    const char *text;
  } cases[] = {
      {0, "General constraint 0 became invalid after removal of variable"},  // MAX resultant
      {3, "General constraint 1 became invalid after removal of variable"},  // indicator variable
      {1, "General constraint 2 became invalid after removal of variable"},  // NL resultant
  };
  // Each round queues an objective change, a bound, a new constraint and the fatal deletion, then
  // checks that not one of them was applied. Columns are numbered as after the first deletion, so
  // there are five of them.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    queueobj();
    ASSERT_EQ(TVKsetdblattrelement(model, "UB", 2, 4), 0);
    ASSERT_EQ(TVKaddgenconstrAbs(model, "late", 2, 4), 0);
    ASSERT_EQ(TVKdelvars(model, 1, &c.var), 0);
    EXPECT_EQ(update(), TVK_ERROR_MODEL_MODIFICATION);
    EXPECT_EQ(msg(), c.text);
    EXPECT_EQ(intattr("Status"), 0);
    EXPECT_EQ(intattr("NumVars"), 5);
    EXPECT_EQ(intattr("NumGenConstrs"), 3);
    EXPECT_EQ(obj0(), 0);
    EXPECT_EQ(dbls("UB")[2], 10);
    EXPECT_EQ(maxoperands(0, &res), (std::vector<int>{2}));
    // The failed update has also emptied the queue. If the deletion were still waiting, this
    // second call would fail in the same way.
    ASSERT_EQ(update(), 0);  // nothing left to apply
    EXPECT_EQ(intattr("NumVars"), 5);
  }
  // A constraint added in the same update counts too.
  queueobj();
  // Column 4 is used by none of the three stored constraints, so the failure can come only from
  // this queued one. The message calls it 3, the index it would have received.
  ASSERT_EQ(TVKaddgenconstrAbs(model, "late", 2, 4), 0);
  const int x4[] = {4};
  ASSERT_EQ(TVKdelvars(model, 1, x4), 0);
  EXPECT_EQ(update(), TVK_ERROR_MODEL_MODIFICATION);
  EXPECT_EQ(msg(), "General constraint 3 became invalid after removal of variable");
  EXPECT_EQ(intattr("NumGenConstrs"), 3);
  EXPECT_EQ(obj0(), 0);
}

TEST_F(GenConstrs, PwlPointsAreCheckedAgainstTheBoundsAtTheUpdate) {
  // The first piece has no width: it cannot be extended to a lower bound
  // below its first point.
  const double px[] = {0, 0, 1}, py[] = {0, 1, 2};
  // This change and the ABS constraint are valid in themselves; they are here to show that a PWL
  // error found at the update takes them down as well.
  queueobj();
  ASSERT_EQ(TVKaddgenconstrAbs(model, "before", 2, 3), 0);
  // The add call accepts these points because it does not test them against the bounds. x0 may go
  // down to -10 while the points start at 0, and the piece from 0 to 0 has no slope to continue
  // with.
  ASSERT_EQ(TVKaddgenconstrPWL(model, "pwl", 0, 1, 3, px, py), 0);
  EXPECT_EQ(update(), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "the first piece of PWL constraint has length < 1e-6, cannot be extended to x's lb");
  EXPECT_EQ(intattr("NumGenConstrs"), 0);
  EXPECT_EQ(obj0(), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("NumGenConstrs"), 0);
  // With the lower bound at the first point, queued in the same update, it
  // is accepted; so is a last piece of no width ending at the upper bound.
  ASSERT_EQ(TVKsetdblattrelement(model, "LB", 0, 0), 0);
  // The points are the same as before, so acceptance depends on the queued lower bound of 0 being
  // the one the check uses.
  ASSERT_EQ(TVKaddgenconstrPWL(model, "pwl", 0, 1, 3, px, py), 0);
  // The last piece runs from 10 to 10 and ends at the upper bound of x2, so nothing has to be
  // extended there. The first piece has width and can be continued from -1 down to -10.
  const double qx[] = {-1, 10, 10}, qy[] = {0, 1, 2};
  ASSERT_EQ(TVKaddgenconstrPWL(model, "end", 2, 1, 3, qx, qy), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(intattr("NumGenConstrs"), 2);
  // The same last piece on a variable with a larger upper bound fails.
  ASSERT_EQ(TVKsetdblattrelement(model, "UB", 2, 20), 0);
  // The queued upper bound of 20 lies beyond the last point at 10, so the piece without width
  // would now have to be extended.
  ASSERT_EQ(TVKaddgenconstrPWL(model, "end2", 2, 1, 3, qx, qy), 0);
  EXPECT_EQ(update(), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "the last piece of PWL constraint has length < 1e-6, cannot be extended to x's ub");
  // The new bound is dropped along with the constraint that failed against it, and the two
  // constraints accepted earlier remain.
  EXPECT_EQ(dbls("UB")[2], 10);
  EXPECT_EQ(intattr("NumGenConstrs"), 2);
}

}  // namespace
