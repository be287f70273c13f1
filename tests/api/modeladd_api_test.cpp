// Adding to a model as a host does it, through the update: refused adds
// with their texts and what they leave queued, the values the update
// stores, small coefficients, range constraints and their range variables,
// default names, and the two update modes.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hostmodel.h"

namespace {

// Queues additions and changes on a model, applies them with an update, then reads rows, columns
// and attributes back and compares them with complete expected vectors. The tests start from the
// small LP of loadlp() or from the rowless model of newmodel(3), so an expected vector holds the
// starting elements first and the added ones after them. The order of calls is what is under test:
// what a call may address depends on what is queued before it and on the update mode, and a
// refused call can empty the queue. Return codes, message text and log lines are checked beside
// the stored data.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

using Adds = ModelHost;

TEST_F(Adds, RefusedAddsExplainAndDropEverythingQueued) {
  // The loaded LP has 3 columns, 3 rows and 6 coefficients. Its right-hand sides are 4, 1, 3 with
  // senses <, >, =, its objective is 1, 2, 3 and its upper bounds are 10. Expected values in the
  // other tests build on these numbers too.
  loadlp();
  // With the adds queued below, four variables and four rows are addressable.
  const int two[] = {0, 1}, four[] = {0, 1, 0, 2}, dup[] = {2, 2}, past[] = {4}, cone[] = {2, 0, 2};
  // The position of the bad entry is what the message must report: INF sits at index 3 and NaN at
  // index 1, hence "Element 3" and "Element 1" in the texts below.
  const double vals[] = {1, 2, 3, 4}, withinf[] = {1, 2, 3, INF}, withnan[] = {1, NaN};
  const int beg2[] = {0, 2};
  // One character more than the 255 that the expected message gives as the maximum.
  const std::string longname(256, 'n');
  struct Case {
    const char *what;
    // The lambdas capture by reference and run later, in the loop, so the arrays and the long name
    // must stay alive in the test's scope until then.
    std::function<int()> call;
    int code;
    std::string text;
  } cases[] = {
      {"sense letter in a block", [&] { return TVKaddconstrs(model, 2, 4, beg2, four, vals, "<?", vals, nullptr); },
       10003, "Invalid constraint sense: '?'"},
      {"infinite coefficient", [&] { return TVKaddconstrs(model, 2, 4, beg2, four, withinf, nullptr, nullptr, nullptr); },
       10003, "Element 3 of a double array is Nan or Inf."},
      {"NaN upper value",
       [&] { return TVKaddrangeconstrs(model, 2, 0, nullptr, nullptr, nullptr, vals, withnan, nullptr); }, 10003,
       "Element 1 of a double array is Nan."},
      {"NaN upper bound of a variable",
       [&] {
         return TVKaddvars(model, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, withnan, nullptr, nullptr);
       },
       10003, "Element 1 of a double array is Nan."},
      {"row twice in a column", [&] { return TVKaddvar(model, 2, dup, vals, 0, 0, 1, 'C', nullptr); }, 10018,
       "Problem adding variables"},
      {"row past the rows", [&] { return TVKaddvar(model, 1, past, vals, 0, 0, 1, 'C', nullptr); }, 10006,
       "Problem adding variables"},
      {"negative column", [&] {
         const int neg[] = {-1};
         return TVKaddconstr(model, 1, neg, vals, '<', 0, nullptr);
       }, 10006, "Problem adding constraints"},
      {"variable name too long", [&] { return TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', longname.c_str()); },
       10003, "Name too long (maximum name length is 255 characters)"},
      {"SOS member past the variables",
       [&] {
         const int t[] = {1}, b[] = {0};
         return TVKaddsos(model, 1, 1, t, b, past, vals);
       },
       10006, "Problem adding SOS constraints"},
      {"cone member twice", [&] { return TVKaddcone(model, 3, cone); }, 10018, "Problem adding cone"},
      {"NaN right-hand side of a quadratic constraint",
       [&] { return TVKaddqconstr(model, 1, two, vals, 1, two, two, vals, '<', NaN, nullptr); }, 10003,
       "Double value is Nan."},
      {"quadratic constraint name too long",
       [&] { return TVKaddqconstr(model, 1, two, vals, 0, nullptr, nullptr, nullptr, '<', 1, longname.c_str()); },
       10003, "Name too long (maximum name length is 255 characters)"},
      {"MAX operand past the variables", [&] { return TVKaddgenconstrMax(model, nullptr, 0, 1, past, 0); }, 10006,
       "Problem adding general constraint"},
  };
  // The cases share one model and depend on each refusal emptying the queue. Were x3 of one round
  // to survive, the next round would have five addressable variables, index 4 in past would be
  // valid, and the cases using it would no longer be refused.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Changes of every kind queued before the refused call.
    ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 0, 9), 0);
    ASSERT_EQ(TVKsetdblattrelement(model, "UB", 1, 5), 0);
    ASSERT_EQ(TVKsetstrattrelement(model, "VarName", 2, "z"), 0);
    ASSERT_EQ(TVKaddvar(model, 1, two, vals, 1, 0, 1, 'C', "x3"), 0);
    ASSERT_EQ(TVKaddconstr(model, 2, two, vals, '<', 1, "r3"), 0);
    ASSERT_EQ(TVKaddgenconstrAbs(model, "abs", 0, 1), 0);
    ASSERT_EQ(TVKdelvars(model, 1, two), 0);
    // Without this check the later one, that nothing is queued, could pass even if the setup calls
    // had queued nothing.
    ASSERT_TRUE(queued());
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(msg(), c.text);
    EXPECT_FALSE(queued());
  }
  // The update finds nothing to apply: the model is the loaded one.
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("NumVars"), 3);
  EXPECT_EQ(intattr("NumConstrs"), 3);
  EXPECT_EQ(intattr("NumGenConstrs"), 0);
  EXPECT_EQ(dbls("RHS"), (std::vector<double>{4, 1, 3}));
  EXPECT_EQ(dbls("UB"), (std::vector<double>{10, 10, 10}));
  EXPECT_EQ(strs("VarName"), (std::vector<std::string>{"x0", "x1", "x2"}));
  EXPECT_EQ(intattr("Status"), 1);
}

TEST_F(Adds, TheUpdateStoresNormalisedValues) {
  loadlp();
  // Three rows: x0 >= 1e300, x1 = -inf, x0 + x2 <= 5, senses given as letters.
  const int beg[] = {0, 1, 2}, ind[] = {0, 1, 0, 2};
  // The starts 0, 1, 2 give the first two rows one entry each, and the last row the remaining two,
  // at columns 0 and 2.
  const double val[] = {1, 1, 1, 1}, rhs[] = {1e300, -INF, 5};
  ASSERT_EQ(TVKaddconstrs(model, 3, 4, beg, ind, val, "gEl", rhs, nullptr), 0);
  // Binary, integer and semi-continuous columns, types in lower case for two.
  const double obj[] = {1e300, 0, 0, 0}, lb[] = {-1, 0.3, 0.3, -1e25}, ub[] = {5, 4.6, 4.6, 1e22};
  // Expected results per column: the binary's bounds [-1, 5] are cut to [0, 1]. The integer's
  // [0.3, 4.6] are rounded inward to [1, 4]. The 'S' column keeps 0.3 and 4.6 unrounded. The
  // continuous column's -1e25 and 1e22 become -1e100 and 1e100, the form in which infinite values
  // read back.
  ASSERT_EQ(TVKaddvars(model, 4, 0, nullptr, nullptr, nullptr, obj, lb, ub, "bIsC", nullptr), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(chars("Sense"), "<>=>=<");
  EXPECT_EQ(dbls("RHS"), (std::vector<double>{4, 1, 3, 1e100, -1e100, 5}));
  EXPECT_EQ(row(5), (Entries{{0, 1}, {2, 1}}));
  EXPECT_EQ(chars("VType"), "CCCBISC");
  EXPECT_EQ(dbls("LB"), (std::vector<double>{0, 0, 0, 0, 1, 0.3, -1e100}));
  EXPECT_EQ(dbls("UB"), (std::vector<double>{10, 10, 10, 1, 4, 4.6, 1e100}));
  EXPECT_EQ(dbls("Obj"), (std::vector<double>{1, 2, 3, 1e100, 0, 0, 0}));
  // The 'B', 'I' and 'S' columns all count here, while the binary count takes the 'B' column
  // alone.
  EXPECT_EQ(intattr("NumIntVars"), 3);
  EXPECT_EQ(intattr("NumBinVars"), 1);
  // The 6 loaded coefficients plus the 4 of the new rows; the new columns bring none.
  EXPECT_EQ(intattr("NumNZs"), 10);
}

// Rows and columns have separate warnings, so two row adds and one column add log one line of each
// kind. The entry 1e-14 lies below the 1e-13 limit and is left out of the stored matrix, while its
// neighbour 2 stays.
TEST_F(Adds, SmallCoefficientsAreDroppedWithOneWarningPerRecord) {
  loadlp();
  const int ind[] = {0, 1};
  const double vals[] = {1e-14, 2};
  const std::string rows = "Warning for adding constraints: zero or small (< 1e-13) coefficients, ignored\n";
  const std::string cols = "Warning for adding variables: zero or small (< 1e-13) coefficients, ignored\n";
  ASSERT_EQ(TVKaddconstr(model, 2, ind, vals, '<', 1, "small"), 0);
  ASSERT_EQ(TVKaddconstr(model, 2, ind, vals, '<', 1, "again"), 0);
  ASSERT_EQ(TVKaddvar(model, 2, ind, vals, 0, 0, 1, 'C', "c"), 0);
  EXPECT_EQ(logged(rows), 1);
  EXPECT_EQ(logged(cols), 1);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(row(3), (Entries{{1, 2}}));
  EXPECT_EQ(coeff(3, 0), 0);
  EXPECT_EQ(column(3), (Entries{{1, 2}}));
  // The loaded 6, then one surviving coefficient from each of the two rows and the one column.
  EXPECT_EQ(intattr("NumNZs"), 6 + 1 + 1 + 1);
  // The record lives on across the update, and so does its warning.
  ASSERT_EQ(TVKaddconstr(model, 2, ind, vals, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKaddvar(model, 2, ind, vals, 0, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(logged(rows), 1);
  EXPECT_EQ(logged(cols), 1);
  EXPECT_EQ(row(5), (Entries{{1, 2}}));
  EXPECT_EQ(column(4), (Entries{{1, 2}}));
  // Both added columns put their 2 into row 1, so it shows entries at columns 3 and 4 after its
  // loaded ones.
  EXPECT_EQ(row(1), (Entries{{1, 1}, {2, 1}, {3, 2}, {4, 2}}));
}

TEST_F(Adds, RangeVariablesOfAMaximisationReadAPositiveZeroObjective) {
  loadlp();
  // The sense change is queued ahead of the range constraint, so a single update handles both the
  // maximisation and the creation of the range variable.
  ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
  const int x01[] = {0, 1};
  const double ones[] = {1, 1};
  ASSERT_EQ(TVKaddrangeconstr(model, 2, x01, ones, 2, 5, "c1"), 0);
  ASSERT_EQ(update(), 0) << msg();
  std::vector<double> obj = dbls("Obj");
  // Stops the test before obj[3] is read if the range variable was not created.
  ASSERT_EQ(obj.size(), 4u);
  EXPECT_EQ(obj[0], 1);
  EXPECT_EQ(obj[3], 0);
  // Negative zero compares equal to 0, so the comparison above cannot tell the two apart; the sign
  // bit can.
  EXPECT_FALSE(std::signbit(obj[3]));
}

TEST_F(Adds, RangeConstraintsGetRangeVariablesAtTheUpdate) {
  loadlp();
  const int x01[] = {0, 1}, x0[] = {0}, x1[] = {1}, x2[] = {2};
  const int beg0[] = {0};
  const double ones[] = {1, 1}, lower[] = {2};
  // The range is stored as an equality with the upper value on the right: x0 + x1 + s = 5 with s
  // in [0, 3] lets x0 + x1 run from 2 to 5.
  ASSERT_EQ(TVKaddrangeconstr(model, 2, x01, ones, 2, 5, "c1"), 0);       // row 3: range [2, 5]
  // Both ends are below 1e20 in size and so count as finite, which keeps this a range row; its
  // width of 1.8e20 is what passes the limit, so the range variable's upper bound reads 1e100.
  ASSERT_EQ(TVKaddrangeconstr(model, 2, x01, ones, -9e19, 9e19, nullptr), 0);  // row 4: range, no finite width
  // An end of size 1e20 counts as infinite. This row and the next therefore become plain
  // inequalities on their finite end and get no range variable.
  ASSERT_EQ(TVKaddrangeconstr(model, 1, x0, ones, -1e20, 5, nullptr), 0);  // row 5: x0 <= 5
  ASSERT_EQ(TVKaddrangeconstr(model, 1, x1, ones, 2, 1e20, nullptr), 0);   // row 6: x1 >= 2
  // The null array of upper values reads as 0, so the width is 0 - 2 = -2, and that becomes the
  // upper bound of the range variable as it stands.
  ASSERT_EQ(TVKaddrangeconstrs(model, 1, 1, beg0, x2, ones, lower, nullptr, nullptr), 0);  // row 7: [2, 0]
  EXPECT_EQ(intattr("NumVars"), 3);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(intattr("NumConstrs"), 8);
  EXPECT_EQ(strs("ConstrName"), (std::vector<std::string>{"r0", "r1", "r2", "c1", "R4", "R5", "R6", "R7"}));
  EXPECT_EQ(chars("Sense"), "<>===<>=");
  EXPECT_EQ(dbls("RHS"), (std::vector<double>{4, 1, 3, 5, 9e19, 5, 2, 0}));
  // One range variable per range row, in row order: [0, upper - lower]
  // with coefficient 1 in its row; a width of 1e20 or more is infinite.
  ASSERT_EQ(intattr("NumVars"), 6);
  // A range variable's name is "Rg" followed by its row's name, including a default one: R4 gives
  // RgR4.
  EXPECT_EQ(strs("VarName"), (std::vector<std::string>{"x0", "x1", "x2", "Rgc1", "RgR4", "RgR7"}));
  EXPECT_EQ(dbls("LB"), (std::vector<double>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(dbls("UB"), (std::vector<double>{10, 10, 10, 3, 1e100, -2}));
  EXPECT_EQ(dbls("Obj"), (std::vector<double>{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(chars("VType"), "CCCCCC");
  EXPECT_EQ(column(3), (Entries{{3, 1}}));
  EXPECT_EQ(column(4), (Entries{{4, 1}}));
  EXPECT_EQ(column(5), (Entries{{7, 1}}));
  EXPECT_EQ(row(3), (Entries{{0, 1}, {1, 1}, {3, 1}}));
  EXPECT_EQ(row(5), (Entries{{0, 1}}));
}

// The number in a default name comes from a count that deletions do not lower. After two of five
// rows are deleted the next row has index 3 but is named R5, since R3 and R4 are still in use.
// Columns follow the same rule with the prefix C, and a null and an empty name are treated alike.
TEST_F(Adds, DefaultNamesNeverRepeatANumberOfLinearRowsOrColumns) {
  loadlp();
  const int x0[] = {0};
  const double one[] = {1};
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, ""), 0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', ""), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(strs("ConstrName"), (std::vector<std::string>{"r0", "r1", "r2", "R3", "R4"}));
  EXPECT_EQ(strs("VarName"), (std::vector<std::string>{"x0", "x1", "x2", "C3", "C4"}));
  const int gone[] = {0, 1};
  ASSERT_EQ(TVKdelconstrs(model, 2, gone), 0);
  ASSERT_EQ(TVKdelvars(model, 2, gone), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(TVKaddconstr(model, 0, nullptr, nullptr, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(strs("ConstrName"), (std::vector<std::string>{"r2", "R3", "R4", "R5"}));
  EXPECT_EQ(strs("VarName"), (std::vector<std::string>{"x2", "C3", "C4", "C5"}));
}

TEST_F(Adds, DefaultNamesOfQuadraticAndGeneralConstraints) {
  newmodel(3);
  const int x[] = {0, 1};
  const double one[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(model, 0, nullptr, nullptr, 1, x, x + 1, one, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKaddqconstr(model, 0, nullptr, nullptr, 1, x, x + 1, one, '<', 1, "named"), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(model, nullptr, 0, 1), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(model, nullptr, 0, 2), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(model, "", 1, 2), 0);
  ASSERT_EQ(update(), 0);
  // An unnamed quadratic constraint reads, and is found, by its default
  // name; a list may name it twice.
  const int twice[] = {0, 0};
  char *listed[2] = {nullptr, nullptr};
  ASSERT_EQ(TVKgetstrattrlist(model, "QCName", 2, twice, listed), 0) << msg();
  EXPECT_STREQ(listed[0], "QC0");
  // Compares the pointers, not the text: both list entries must refer to the same string.
  EXPECT_EQ(listed[0], listed[1]);
  EXPECT_EQ(strs("QCName"), (std::vector<std::string>{"QC0", "named"}));
  int found = -1;
  EXPECT_EQ(TVKgetqconstrbyname(model, "QC0", &found), 0);
  EXPECT_EQ(found, 0);
  // A general constraint is numbered by the constraints existing and queued
  // when it is added; an empty name gets its index at the update.
  EXPECT_EQ(strs("GenConstrName"), (std::vector<std::string>{"GC0", "GC1", "GC2"}));
  const int first[] = {0};
  ASSERT_EQ(TVKdelgenconstrs(model, 1, first), 0);
  ASSERT_EQ(update(), 0);
  // Two general constraints remain after the deletion, so the new one is numbered 2 and repeats
  // the name GC2. Unlike linear rows, these names are not kept distinct.
  ASSERT_EQ(TVKaddgenconstrAbs(model, nullptr, 2, 1), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(strs("GenConstrName"), (std::vector<std::string>{"GC1", "GC2", "GC2"}));
}

TEST_F(Adds, UpdateModeOneAddressesQueuedElementsBeforeTheUpdate) {
  loadlp();
  const int r0[] = {0};
  const double one[] = {1, 1};
  ASSERT_EQ(TVKaddvar(model, 1, r0, one, 4, 0, 10, 'C', "x3"), 0);
  // Column 3 and rows 3 and 4 exist for every later call.
  const int uses3[] = {1, 3};
  ASSERT_EQ(TVKaddconstr(model, 2, uses3, one, '<', 6, "r3"), 0);
  ASSERT_EQ(TVKaddconstr(model, 2, uses3, one, '<', 7, "r4"), 0);
  const int crow[] = {0, 3}, ccol[] = {3, 0};
  const double cval[] = {5, 2};
  // Overwrites the 1 that x3 was queued with in row 0 by 5, and gives the queued row r3 a new
  // entry of 2 at column 0.
  ASSERT_EQ(TVKchgcoeffs(model, 2, crow, ccol, cval), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "LB", 3, 2), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "RHS", 3, 8), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 3, '>'), 0);
  const int three[] = {3};
  const double q[] = {1.5};
  ASSERT_EQ(TVKaddqpterms(model, 1, three, three, q), 0);
  const int r4[] = {4};
  // Deletes a row that is itself still queued; its entry in column 3 must vanish with it, which
  // the check of that column confirms.
  ASSERT_EQ(TVKdelconstrs(model, 1, r4), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(intattr("NumVars"), 4);
  EXPECT_EQ(intattr("NumConstrs"), 4);
  EXPECT_EQ(strs("ConstrName"), (std::vector<std::string>{"r0", "r1", "r2", "r3"}));
  EXPECT_EQ(column(3), (Entries{{0, 5}, {3, 1}}));
  EXPECT_EQ(row(3), (Entries{{0, 2}, {1, 1}, {3, 1}}));
  EXPECT_EQ(chars("Sense"), "<>=>");
  EXPECT_EQ(dbls("RHS"), (std::vector<double>{4, 1, 3, 8}));
  EXPECT_EQ(dbls("LB"), (std::vector<double>{0, 0, 0, 2}));
  // Single variables stand in for the output arrays, which is enough because just one quadratic
  // term was queued. The -1 start values show whether the call wrote the indices.
  int nq = 0, qr = -1, qc = -1;
  double qv = 0;
  ASSERT_EQ(TVKgetq(model, &nq, &qr, &qc, &qv), 0);
  EXPECT_EQ(nq, 1);
  EXPECT_EQ(qr, 3);
  EXPECT_EQ(qc, 3);
  EXPECT_EQ(qv, 1.5);
}

TEST_F(Adds, UpdateModeZeroAppendsAfterTheChangesOfExistingElements) {
  loadlp();
  updatemode(0);
  const int r0[] = {0}, x0[] = {0};
  const double one[] = {1};
  ASSERT_EQ(TVKaddvar(model, 1, r0, one, 4, 0, 10, 'C', "x3"), 0);
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 6, "r3"), 0);
  // The new elements have no index yet; the existing ones do. The typed
  // call refuses the index before it reaches the queue.
  EXPECT_EQ(TVKsetdblattrelement(model, "LB", 3, 2), TVK_ERROR_INDEX_OUT_OF_RANGE);
  const int c3[] = {3};
  EXPECT_EQ(TVKchgcoeffs(model, 1, r0, c3, one), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(queued());  // the refused change call dropped the adds
  // Queues the same two adds again, because the refused coefficient change emptied the queue. The
  // attribute call before it was refused without touching the queue.
  ASSERT_EQ(TVKaddvar(model, 1, r0, one, 4, 0, 10, 'C', "x3"), 0);
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 6, "r3"), 0);
  ASSERT_EQ(TVKsetcharattrelement(model, "Sense", 0, '>'), 0);
  ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 0, 9), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(chars("Sense"), ">>=<");
  EXPECT_EQ(dbls("Obj"), (std::vector<double>{9, 2, 3, 4}));
  // The new column's entry in the flipped row reads as given.
  EXPECT_EQ(column(3), (Entries{{0, 1}}));
  EXPECT_EQ(row(0), (Entries{{0, 1}, {1, 2}, {3, 1}}));
  EXPECT_EQ(row(3), (Entries{{0, 1}}));
  // The call that was refused before the update now succeeds, since column 3 has an index.
  ASSERT_EQ(TVKsetdblattrelement(model, "LB", 3, 2), 0);
}

TEST_F(Adds, SwitchingToUpdateModeOneBetweenAddsFails) {
  loadlp();
  updatemode(0);
  const int x0[] = {0};
  const double one[] = {1};
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, nullptr), 0);  // R3
  updatemode(1);
  // The failure also discards the queued R3, so neither R3 nor R4 appears among the names after
  // the update.
  EXPECT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, nullptr), TVK_ERROR_UPDATEMODE_CHANGE);  // took R4
  EXPECT_EQ(msg(), "Model update mode change between the update calls");
  EXPECT_EQ(logged("Model update mode is changed between the update calls\n"), 1);
  // Accepted because the failed call left the queue empty: from here on, adds are gathered under
  // mode 1 alone.
  EXPECT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, nullptr), 0);  // R5: names handed out stay used
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(strs("ConstrName"), (std::vector<std::string>{"r0", "r1", "r2", "R5"}));
  EXPECT_EQ(intattr("NumVars"), 4);
  // From mode 1 to mode 0 the adds go on; both rows arrive at the update.
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, "a"), 0);
  updatemode(0);
  ASSERT_EQ(TVKaddconstr(model, 1, x0, one, '<', 1, "b"), 0);
  ASSERT_EQ(update(), 0) << msg();
  EXPECT_EQ(strs("ConstrName"), (std::vector<std::string>{"r0", "r1", "r2", "R5", "a", "b"}));
}

// A model without coefficients has no matrix storage yet; empty rows and
// columns join it in either update mode, alone or together, and a range
// row's variable brings the first coefficient later.
TEST_F(Adds, EmptyRowsAndColumnsJoinAModelWithoutCoefficients) {
  // The flag tells the body whether a column is queued together with the empty row. A failing
  // ASSERT inside the lambda leaves the lambda, not the whole test.
  eachmode("a column", [&] { newmodel(3); }, [&](bool with) {
    ASSERT_EQ(TVKaddconstr(model, 0, nullptr, nullptr, '<', 1, "e"), 0);
    if (with) {
      ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 2, 0, 1, 'C', "y"), 0);
    }
    ASSERT_EQ(update(), 0) << msg();
    int n = with ? 4 : 3;
    EXPECT_EQ(intattr("NumConstrs"), 1);
    ASSERT_EQ(intattr("NumVars"), n);
    EXPECT_EQ(intattr("NumNZs"), 0);
    EXPECT_EQ(row(0), Entries{});
    for (int j = 0; j < n; j++) EXPECT_EQ(column(j), Entries{}) << j;
    // The range row has no coefficients of its own, so the matrix gets its first entry from the
    // range variable: column n, coefficient 1 in row 1. The row's right-hand side is the upper
    // value 4 and the variable's upper bound is 4 - 1 = 3.
    ASSERT_EQ(TVKaddrangeconstr(model, 0, nullptr, nullptr, 1, 4, "g"), 0);
    ASSERT_EQ(update(), 0) << msg();
    ASSERT_EQ(intattr("NumVars"), n + 1);
    EXPECT_EQ(intattr("NumNZs"), 1);
    EXPECT_EQ(row(0), Entries{});
    EXPECT_EQ(row(1), (Entries{{n, 1}}));
    EXPECT_EQ(dbls("RHS"), (std::vector<double>{1, 4}));
    EXPECT_EQ(dbls("UB")[static_cast<size_t>(n)], 3);
  });
}

}  // namespace
