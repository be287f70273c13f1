// The model update: the in-place value steps, the appends of rows and
// columns with range variables, the basis decision with a synthetic LP
// working record, the carry-over and the bound-only update, and the
// driver's fast path, warm-start checks and failure path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/log.h"
#include "lp/lp.h"
#include "driverfixture.h"

using namespace tvk;

namespace {

// Lets a test run chosen value steps directly instead of the whole update. The fixture base
// supplies the model, the queueing helpers and the readers. stored(row, column) gives the matrix
// value as held internally, while dbls and ints read attributes back through the getters, so a
// test can compare the two views.
struct Steps : UpdateModel {
  // Counting and every reservation, then the given steps, as the driver
  // runs them.
  template <class F> void run(F steps) {
    UpdateWork w{};
    // The counts in w come first because the reservation is sized from them, and the steps then
    // receive the same w. A failed reservation returns from this helper before a step has run.
    countqueue(model, &w);
    ASSERT_EQ(reserveupdate(model, &w), 0);
    steps(w);
    freeupdatework(env(), &w);
  }
};

// ---- Right-hand sides, senses, objective ----------------------------------

using UpdateValues = Steps;

TEST_F(UpdateValues, LessToGreaterNegatesTheRowAndTheNewRhs) {
  // The checks in these tests rest on the model that load makes: minimise x0 + 2 x1 + 3 x2 with
  // r0: x0 + 2 x1 <= 4, r1: x1 + x2 >= 1 and bounds [0, 10]. A '>' row is held as a negated '<'
  // row, so r1 is stored as -x1 - x2 with side -1, which gives 4 stored entries in all.
  load();
  ASSERT_EQ(set1("Sense", 0, '>'), 0);
  ASSERT_EQ(set1("RHS", 0, 7.0), 0);
  ASSERT_EQ(set1("Sense", 1, '='), 0);
  // When applyrhs runs, r0 is still a '<' row, so 7 goes in with its own sign. The sense step then
  // negates the side to -7 together with the entries 1 and 2. r1 goes the other way: its side
  // turns from -1 to 1 and its two entries from -1 to 1.
  run([&](UpdateWork &w) {
    applyrhs(model);
    applysenses(model, &w);
  });
  EXPECT_EQ(pd()->sense[0], '>');
  EXPECT_EQ(pd()->rhs[0], -7.0);
  EXPECT_EQ(stored(0, 0), -1.0);
  EXPECT_EQ(stored(0, 1), -2.0);
  // r1 leaves '>': its entries and side are stored as given again.
  EXPECT_EQ(pd()->sense[1], '=');
  EXPECT_EQ(pd()->rhs[1], 1.0);
  EXPECT_EQ(stored(1, 1), 1.0);
  EXPECT_EQ(stored(1, 2), 1.0);
  // The getter undoes the negation by looking at the sense, so the host sees 7 although -7 is
  // stored.
  EXPECT_EQ(dbls("RHS", 2), (std::vector<double>{7, 1}));
}

TEST_F(UpdateValues, RhsOfAGreaterRowIsStoredNegated) {
  load();
  ASSERT_EQ(set1("RHS", 1, 3.5), 0);
  // r1 keeps its sense '>', so the step itself has to apply the sign: 3.5 is stored as -3.5 and
  // read back as 3.5.
  run([&](UpdateWork &) { applyrhs(model); });
  EXPECT_EQ(pd()->rhs[1], -3.5);
  EXPECT_EQ(dbls("RHS", 2), (std::vector<double>{4, 3.5}));
}

TEST_F(UpdateValues, MaximisingNegatesStoredObjectiveAndQuadraticValues) {
  double obj[] = {1, 2, 3}, rhs[] = {4};
  char sense[] = {'<'};
  int64_t vbeg[] = {0, 1, 1};
  int vlen[] = {1, 0, 0}, vind[] = {0}, qrow[] = {0}, qcol[] = {1};
  double vval[] = {1}, qval[] = {2.0};  // stored form of the term x0 x1
  loadlp(3, 1, 1, obj, sense, rhs, vbeg, vlen, vind, vval, nullptr, nullptr, nullptr, nullptr, nullptr, 1, qrow, qcol,
         qval);
  ASSERT_EQ(setint("ModelSense", -1), 0);
  ASSERT_EQ(setdbl("ObjCon", 5.0), 0);
  // Internally the problem is a minimisation, so switching to -1 flips the sign of the stored
  // linear and quadratic values: 1, 2, 3 become -1, -2, -3 and the quadratic 2 becomes -2. The
  // constant 5 is likewise stored as -5.
  run([&](UpdateWork &) {
    applymodelsense(model);
    EXPECT_EQ(applyobjcon(model), 0);
  });
  EXPECT_EQ(pd()->modelsense, -1);
  EXPECT_EQ(pd()->obj[0], -1.0);
  EXPECT_EQ(pd()->obj[2], -3.0);
  EXPECT_EQ(pd()->qval[0], -2.0);
  EXPECT_EQ(pd()->objcon, -5.0);
  // What the host reads keeps its own sign.
  EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(dblattr("ObjCon"), 5.0);
}

TEST_F(UpdateValues, ObjectiveOfAMaximisationIsStoredNegated) {
  // Loaded as a maximisation, the model already stores -1, -2, -3. The new value 5 therefore has
  // to enter as -5, or the getter would report it with the wrong sign.
  load(-1);
  ASSERT_EQ(set1("Obj", 1, 5.0), 0);
  run([&](UpdateWork &) { EXPECT_EQ(applyobj(model), 0); });
  EXPECT_EQ(pd()->obj[1], -5.0);
  EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{1, 5, 3}));
}

TEST_F(UpdateValues, TypesAndTheQuadraticDrop) {
  double obj[] = {1, 1, 1};
  int64_t vbeg[] = {0, 0, 0};
  int vlen[] = {0, 0, 0}, qrow[] = {0}, qcol[] = {2};
  double qval[] = {4.0};
  loadlp(3, 0, 1, obj, nullptr, nullptr, vbeg, vlen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
         qrow, qcol, qval);
  // The type is given in lower case and has to be stored as 'I'; the untouched x0 keeps 'C'.
  ASSERT_EQ(set1("VType", 2, 'i'), 0);
  // The drop mark is written straight into the pending record, so the record must exist before
  // pc() is dereferenced.
  ASSERT_EQ(openpendingchanges(model), 0);
  pc()->dropq = 1;
  run([&](UpdateWork &) {
    applytypes(model);
    applydropq(model);
  });
  EXPECT_EQ(pd()->vtype[2], 'I');
  EXPECT_EQ(pd()->vtype[0], 'C');
  // Dropping the quadratic part clears the count and also the array pointer, so later code can
  // test either one.
  EXPECT_EQ(pd()->numqnz, 0);
  EXPECT_EQ(pd()->qval, nullptr);
}

TEST_F(UpdateValues, AFiniteLowerBoundUnflipsAFlippedColumn) {
  load();
  // x2 with bounds (-inf, 5] stored flipped: [-5, inf), objective and
  // column negated.
  pd()->colflipped = 1;
  // Flipping replaces x by -x: the bounds swap and change sign, so (-inf, 5] becomes [-5, inf)
  // with 1e30 as infinity, and objective and matrix values change sign too. The lines below set
  // all of these by hand, because a half-flipped column would describe a different problem.
  pd()->lb[2] = -5;
  pd()->ub[2] = 1e30;
  pd()->boundstate[2] = 1;
  pd()->obj[2] = -3;
  pd()->vval[pd()->vbeg[2]] = 1;  // r1 is stored negated, so -(-1)
  // A check of the hand-made state before the step: the getter turns the stored lower bound -5
  // back into the upper bound 5.
  EXPECT_EQ(dbls("UB", 3)[2], 5.0);
  ASSERT_EQ(bound(2, 2.0, '>'), 0);
  // With the new lower bound 2 the user range is [2, 5]. A finite lower bound needs no flip, so
  // the step restores the column: bounds 2 and 5, objective -3 back to 3, and the r1 entry 1 back
  // to -1.
  run([&](UpdateWork &) { applybounds(model); });
  EXPECT_EQ(pd()->lb[2], 2.0);
  EXPECT_EQ(pd()->ub[2], 5.0);
  EXPECT_EQ(pd()->boundstate[2], 0);
  EXPECT_EQ(pd()->obj[2], 3.0);
  EXPECT_EQ(stored(1, 2), -1.0);
  EXPECT_EQ(dbls("LB", 3), (std::vector<double>{0, 0, 2}));
  EXPECT_EQ(dbls("UB", 3), (std::vector<double>{10, 10, 5}));
  // The step uses up the queue: the count of lower bounds is 0 again and the slot of x2 goes from
  // the queued 2 to -1e101.
  EXPECT_EQ(pc()->bounds->nlb, 0);
  EXPECT_EQ(pc()->bounds->newlb[2], -1e101);
}

TEST_F(UpdateValues, AnUpperBoundAloneFlipsAColumnWhileFlippingIsActive) {
  load();
  // No column is flipped yet, but this switch allows the step to flip. Here the range (-inf, 6]
  // becomes [-6, inf), with the objective and the r0 entry of x0 going from 1 to -1.
  pd()->colflipped = 1;
  ASSERT_EQ(bound(0, -1e30, '>'), 0);
  ASSERT_EQ(bound(0, 6.0, '<'), 0);
  run([&](UpdateWork &) { applybounds(model); });
  EXPECT_EQ(pd()->boundstate[0], 1);
  EXPECT_EQ(pd()->lb[0], -6.0);
  EXPECT_EQ(pd()->ub[0], 1e30);
  EXPECT_EQ(pd()->obj[0], -1.0);
  EXPECT_EQ(stored(0, 0), -1.0);
  // Infinity has two forms: 1e30 in the stored bounds, 1e100 in what the getter returns.
  EXPECT_EQ(dbls("LB", 1)[0], -1e100);
  EXPECT_EQ(dbls("UB", 1)[0], 6.0);
}

// ---- Coefficient changes -------------------------------------------------

struct CoefCase {
  // Text shown for a failing case, since the test names carry just an index.
  const char *what;
  int var, row;
  std::vector<double> values;  // queued in this order
  double expected;             // stored value afterwards
  // Number of stored entries afterwards; the loaded model has 4, so 3 means a removal and 5 an
  // insertion.
  int64_t nnz;
};

// GoogleTest finds this by argument-dependent lookup and prints the text; without it the parameter
// would be shown as raw bytes.
void PrintTo(const CoefCase &c, std::ostream *os) { *os << c.what; }

// Steps already derives from the test base class, so the parameter is added through the interface
// class and not through TestWithParam, which would bring in a second test base.
class Coefficients : public Steps, public ::testing::WithParamInterface<CoefCase> {};

TEST_P(Coefficients, AreAppliedAsQueued) {
  const CoefCase &c = GetParam();
  load();
  // The values go to the same position one after the other, so a list such as {5, 6} checks which
  // change survives.
  for (double v : c.values) queuecoef(c.var, c.row, v);
  run([&](UpdateWork &w) { applycoefs(model, &w); });
  // stored gives 0 for an entry that does not exist, so the entry count in the next check is what
  // tells a removed entry from one kept with the value 0.
  EXPECT_EQ(stored(c.row, c.var), c.expected) << c.what;
  EXPECT_EQ(pd()->numnz, c.nnz) << c.what;
  EXPECT_TRUE(packed()) << c.what;
  // The other entries are untouched.
  if (!(c.row == 0 && c.var == 0)) {
    EXPECT_EQ(stored(0, 0), 1.0) << c.what;
  }
  // One of the cases removes exactly this entry, so the check is left out for it.
  if (!(c.row == 1 && c.var == 2)) {
    EXPECT_EQ(stored(1, 2), -1.0) << c.what;
  }
}

// The value 1e-14 counts as zero: it adds nothing where no entry exists and removes the one at (0,
// 1), leaving 3. In r1 the sign is turned: 3 is stored as -3, and of 2 and then 4 the last is
// stored as -4. The generated names use the index because GoogleTest accepts only letters, digits
// and underscores in them.
INSTANTIATE_TEST_SUITE_P(
    All, Coefficients,
    ::testing::Values(CoefCase{"the last change wins", 1, 0, {5, 6}, 6, 4},
                      CoefCase{"a missing coefficient set to 0 changes nothing", 0, 1, {0}, 0, 4},
                      CoefCase{"a tiny missing coefficient adds nothing", 0, 1, {1e-14}, 0, 4},
                      CoefCase{"a tiny value removes an existing coefficient", 1, 0, {1e-14}, 0, 3},
                      CoefCase{"zero removes an existing coefficient", 2, 1, {0}, 0, 3},
                      CoefCase{"a new coefficient is inserted", 2, 0, {3}, 3, 5},
                      CoefCase{"a new coefficient of a '>' row is stored negated", 0, 1, {3}, -3, 5},
                      CoefCase{"an existing coefficient of a '>' row is stored negated", 1, 1, {2, 4}, -4, 4}),
    [](const ::testing::TestParamInfo<CoefCase> &i) { return "case" + std::to_string(i.index); });

TEST_F(UpdateValues, InsertionsAndRemovalsInOneUpdateKeepEveryOtherEntry) {
  load();
  queuecoef(0, 1, 7);   // new in column 0
  queuecoef(1, 0, 0);   // removed from column 1
  queuecoef(2, 0, -2);  // new in column 2
  // Columns 0 and 2 grow from 1 to 2 entries while column 1 shrinks from 2 to 1, so entries have
  // to move without overwriting one that is still to be read. The count ends at 4 + 2 - 1 = 5, and
  // the 7 in the '>' row r1 is held as -7.
  run([&](UpdateWork &w) { applycoefs(model, &w); });
  EXPECT_TRUE(packed());
  EXPECT_EQ(pd()->numnz, 5);
  EXPECT_EQ(stored(0, 0), 1.0);
  EXPECT_EQ(stored(1, 0), -7.0);
  EXPECT_EQ(stored(0, 1), 0.0);
  EXPECT_EQ(stored(1, 1), -1.0);
  EXPECT_EQ(stored(0, 2), -2.0);
  EXPECT_EQ(stored(1, 2), -1.0);
}

// ---- Quadratic objective terms -------------------------------------------

TEST_F(UpdateValues, BothOrdersOfAPairSumIntoOneEntry) {
  load();
  // The first two calls name the same pair in both orders. They are stored under the smaller index
  // as row, so the coefficients 1 and 2 add up to 3, which is stored doubled as 6.
  queueqterm(2, 0, 1.0);
  queueqterm(0, 2, 2.0);
  queueqterm(1, 1, 0.5);
  run([&](UpdateWork &w) { applyqterms(model, &w); });
  ASSERT_EQ(pd()->numqnz, 2);
  // Row by row: (0, 2) first, then (1, 1); twice the user coefficient.
  EXPECT_EQ(pd()->qrow[0], 0);
  EXPECT_EQ(pd()->qcol[0], 2);
  EXPECT_EQ(pd()->qval[0], 6.0);
  EXPECT_EQ(pd()->qrow[1], 1);
  EXPECT_EQ(pd()->qcol[1], 1);
  EXPECT_EQ(pd()->qval[1], 1.0);
}

TEST_F(UpdateValues, QueuedTermsMergeWithStoredOnesAndCancel) {
  double obj[] = {0, 0, 0};
  int64_t vbeg[] = {0, 0, 0};
  int vlen[] = {0, 0, 0};
  // Stored out of row order on purpose: (1, 2) before (0, 1).
  int qrow[] = {1, 0}, qcol[] = {2, 1};
  double qval[] = {2.0, 4.0};
  loadlp(3, 0, -1, obj, nullptr, nullptr, vbeg, vlen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 2,
         qrow, qcol, qval);
  // The maximisation stores the terms negated: -2 and -4 now.
  queueqterm(2, 1, -1.0);  // cancels (1, 2): stored 2 x -1 x -1 = 2
  queueqterm(1, 0, 1.0);   // (0, 1): -4 - 2
  run([&](UpdateWork &w) { applyqterms(model, &w); });
  // The pair (1, 2) sums to -2 + 2 = 0 and is taken out instead of being kept as a zero entry, so
  // one term is left although two were stored and two were queued.
  ASSERT_EQ(pd()->numqnz, 1);
  EXPECT_EQ(pd()->qrow[0], 0);
  EXPECT_EQ(pd()->qcol[0], 1);
  EXPECT_EQ(pd()->qval[0], -6.0);
}

// ---- Kept arrays and MIP starts -------------------------------------------

TEST_F(UpdateValues, AKeptArrayIsMadeWithItsDefault) {
  load();
  ASSERT_EQ(set1("Partition", 1, 3), 0);
  ASSERT_EQ(set1("BranchPriority", 0, 5), 0);
  ASSERT_EQ(set1("VarHintVal", 2, 0.5), 0);
  ASSERT_EQ(set1("IISConstrForce", 1, 1), 0);
  // Before the update the getters still read the defaults.
  EXPECT_EQ(ints("Partition", 3), (std::vector<int>{-1, -1, -1}));
  // The two passes together cover the variable attributes and the constraint attribute set above.
  run([&](UpdateWork &w) {
    applyattrarrays(model, &w, 0);
    applyattrarrays(model, &w, 1);
  });
  // Setting one element creates the whole array, so the other elements must be filled with the
  // default of that attribute: -1 for Partition, 0 for BranchPriority, 1e101 for an undefined hint
  // and -1 for IISConstrForce. A plain zero fill would be wrong for three of the four.
  EXPECT_EQ(ints("Partition", 3), (std::vector<int>{-1, 3, -1}));
  EXPECT_EQ(ints("BranchPriority", 3), (std::vector<int>{5, 0, 0}));
  EXPECT_EQ(dbls("VarHintVal", 3), (std::vector<double>{1e101, 1e101, 0.5}));
  EXPECT_EQ(ints("IISConstrForce", 2), (std::vector<int>{-1, 1}));
}

TEST_F(UpdateValues, MipStartsAreInstalledWithTheirCount) {
  load();
  ASSERT_EQ(setint("NumStart", 3), 0);
  // A second count before the update replaces the first, so 1 start is installed and not 3 or 4.
  ASSERT_EQ(setint("NumStart", 1), 0);
  double v = 4.0;
  ASSERT_EQ(set("Start", 1, 1, nullptr, &v), 0);
  run([&](UpdateWork &w) { applymipstarts(model, &w); });
  EXPECT_EQ(model->nmipstarts, 1);
  EXPECT_EQ(intattr("NumStart"), 1);
  // Entries that were not given hold 1e101, the mark for an undefined value.
  EXPECT_EQ(dbls("Start", 3), (std::vector<double>{1e101, 4, 1e101}));
  EXPECT_EQ(pc()->starts, nullptr);
}

TEST_F(UpdateValues, AStartAppendedWithStartNumberMinusOne) {
  load();
  env()->StartNumber = -1;
  double v[] = {1, 2, 3};
  ASSERT_EQ(set("Start", 0, 3, nullptr, v), 0);
  // The setting stays at -1 after a start was added, so the next call adds another start instead
  // of writing into the first.
  EXPECT_EQ(env()->StartNumber, -1);
  ASSERT_EQ(set("Start", 0, 3, nullptr, v), 0);  // a second start
  run([&](UpdateWork &w) { applymipstarts(model, &w); });
  EXPECT_EQ(model->nmipstarts, 2);
  // Start numbers count from 0, so 1 selects the second of the two starts for reading.
  env()->StartNumber = 1;
  EXPECT_EQ(dbls("Start", 3), (std::vector<double>{1, 2, 3}));
}

// ---- Appending rows and columns ------------------------------------------

using Appends = Steps;

TEST_F(Appends, AGreaterRowIsStoredNegatedWithAnOpenSlack) {
  load();
  env()->UpdateMode = 0;
  // The row x0 + 2 x1 >= 3 is stored as -x0 - 2 x1 <= -3, the same form that load gives r1.
  queuerow({0, 1}, {1, 2}, '>', 3);
  run([&](UpdateWork &w) { appendconstrswith(model, &w, false); });
  ASSERT_EQ(pd()->numconstrs, 3);
  EXPECT_EQ(pd()->sense[2], '>');
  EXPECT_EQ(pd()->rhs[2], -3.0);
  EXPECT_EQ(stored(2, 0), -1.0);
  EXPECT_EQ(stored(2, 1), -2.0);
  // The bound arrays hold the slacks behind the columns, so the slack of row i sits at numvars +
  // i, here 3 + 2. It runs from 0 to infinity as for a '<' row, since the negation has made the
  // row one.
  EXPECT_EQ(pd()->ub[3 + 2 + 0], env()->TORV_PAR_INFBOUND);
  EXPECT_EQ(pd()->lb[3 + 2 + 0], 0.0);
  EXPECT_TRUE(packed());
  EXPECT_EQ(pd()->numnz, 6);
  EXPECT_EQ(dbls("RHS", 3)[2], 3.0);
}

TEST_F(Appends, RowsAppendedToAMatrixWithGapsLeaveItPacked) {
  load();
  env()->UpdateMode = 0;
  // Spread the columns: 0 at 2, 1 at 6, 2 at 12.
  ASSERT_TRUE(envresize(env(), &pd()->vind, 20));
  ASSERT_TRUE(envresize(env(), &pd()->vval, 20));
  // The recorded capacity has to match the resized arrays, because it is what tells later code how
  // much room there is.
  pd()->nzcap = 20;
  int ind[] = {0, 0, 1, 1};
  double val[] = {1, 2, -1, -1};
  // Positions of the four entries after spreading: column 0 at 2, column 1 at 6 and 7, column 2 at
  // 12. The lengths 1, 2, 1 stay as loaded; the starts are moved to match below.
  int64_t at[] = {2, 6, 7, 12};
  for (int k = 0; k < 4; k++) {
    pd()->vind[at[k]] = ind[k];
    pd()->vval[at[k]] = val[k];
  }
  pd()->vbeg[0] = 2;
  pd()->vbeg[1] = 6;
  pd()->vbeg[2] = 12;
  queuerow({2, 0}, {5, 6}, '<', 1);
  queuerow({1, 2}, {7, 8}, '=', 2);
  // Columns 0 and 1 gain one entry and column 2 gains two, giving 4 + 4 = 8. The step has to find
  // the old entries through the column starts, as they no longer lie next to each other.
  run([&](UpdateWork &w) { appendconstrswith(model, &w, false); });
  EXPECT_TRUE(packed());
  EXPECT_EQ(pd()->numnz, 8);
  EXPECT_EQ(stored(0, 0), 1.0);
  EXPECT_EQ(stored(2, 0), 6.0);
  EXPECT_EQ(stored(0, 1), 2.0);
  EXPECT_EQ(stored(1, 1), -1.0);
  EXPECT_EQ(stored(3, 1), 7.0);
  EXPECT_EQ(stored(1, 2), -1.0);
  EXPECT_EQ(stored(2, 2), 5.0);
  EXPECT_EQ(stored(3, 2), 8.0);
}

TEST_F(Appends, EntriesOfTwoRowsInOneColumnFollowInQueueOrder) {
  load();
  env()->UpdateMode = 0;
  queuerow({1}, {3}, '<', 0);
  queuerow({1}, {4}, '<', 0);
  run([&](UpdateWork &w) { appendconstrswith(model, &w, false); });
  const ProblemData *p = pd();
  ASSERT_EQ(p->vlen[1], 4);
  int64_t b = p->vbeg[1];
  // The two old entries of x1, in rows 0 and 1, stay in front, and the new ones follow as rows 2
  // and 3. The row indices of the column thus remain ascending.
  EXPECT_EQ(p->vind[b + 0], 0);
  EXPECT_EQ(p->vind[b + 1], 1);
  EXPECT_EQ(p->vind[b + 2], 2);
  EXPECT_EQ(p->vind[b + 3], 3);
  EXPECT_EQ(p->vval[b + 2], 3.0);
  EXPECT_EQ(p->vval[b + 3], 4.0);
}

TEST_F(Appends, ARangeConstraintGetsARangeVariable) {
  load();
  env()->UpdateMode = 0;
  static char c1[] = "c1";
  // The last numbers are the upper and lower side, so this is 2 <= x0 + x1 <= 5. It is stored as
  // x0 + x1 + s = 5 with s in [0, 5 - 2]: s = 0 leaves the activity at 5 and s = 3 leaves it at 2.
  queuerow({0, 1}, {1, 1}, '=', 5, 2, c1);
  // The width here is 9e19 + 9e19 = 1.8e20, which is treated as infinite.
  queuerow({0}, {1}, '=', 9e19, -9e19);
  queuerow({2}, {1}, '<', 4);
  run([&](UpdateWork &w) { appendconstrswith(model, &w, false); });
  ASSERT_EQ(pd()->numconstrs, 5);
  // Two of the three new rows are ranges, so two variables join the loaded 3; the plain '<' row
  // adds none.
  ASSERT_EQ(pd()->numvars, 5);
  EXPECT_EQ(pd()->sense[2], '=');
  EXPECT_EQ(pd()->rhs[2], 5.0);
  EXPECT_STREQ(pd()->varnames[3], "Rgc1");
  EXPECT_EQ(pd()->lb[3], 0.0);
  EXPECT_EQ(pd()->ub[3], 3.0);
  EXPECT_EQ(pd()->vtype[3], 'C');
  EXPECT_EQ(pd()->obj[3], 0.0);
  EXPECT_EQ(stored(2, 3), 1.0);
  EXPECT_EQ(pd()->vlen[3], 1);
  // The second range is too wide: its variable has no upper bound. Its
  // row has no name, so the default number follows the constraints'.
  EXPECT_EQ(pd()->ub[4], 1e30);
  EXPECT_EQ(pd()->boundstate[4], 2);
  EXPECT_EQ(stored(3, 4), 1.0);
  EXPECT_STREQ(pd()->varnames[4], "RgR3");
  EXPECT_TRUE(packed());
  // The 4 loaded entries, 3 from the two range rows, 1 from the '<' row and 2 for the range
  // variables.
  EXPECT_EQ(pd()->numnz, 4 + 3 + 1 + 2);
}

TEST_F(Appends, AppendingOutsideTheUpdateSetsRangeStatusesInACarriedBasis) {
  load();
  env()->UpdateMode = 0;
  queuerow({0}, {1}, '=', 5, 1);
  // This test calls the append without the counting and reserving that run does, so it makes the
  // room itself: 4 columns and 3 slacks share the bound arrays, and the 6 entries needed fit into
  // 8.
  ASSERT_EQ(growvarcapacity(model, 4 + 3), 0);
  ASSERT_EQ(growconstrcapacity(model, 3), 0);
  ASSERT_TRUE(envresize(env(), &pd()->vind, 8));
  ASSERT_TRUE(envresize(env(), &pd()->vval, 8));
  pd()->nzcap = 8;
  // A carried basis already laid out for 4 variables and 3 rows.
  WarmStart *ws = envzalloc<WarmStart>(env(), 1);
  ws->count = 7;
  ws->basisstate = 3;
  ws->basis = envalloc<int32_t>(env(), 7);
  // Variables come first, then rows: x0 to x2 are basic, the range variable at 3 is nonbasic, r0
  // and r1 are nonbasic, and the new row at 6 is basic. The append has to swap entries 3 and 6,
  // which leaves the number of basic entries unchanged.
  for (int k = 0; k < 7; k++) ws->basis[k] = k < 3 ? 0 : (k == 3 ? -1 : (k == 6 ? 0 : -1));
  model->warmstart = ws;
  ASSERT_EQ(appendqueuedconstrs(model), 0);
  EXPECT_EQ(pd()->numvars, 4);
  EXPECT_EQ(ws->basis[3], 0);   // the range variable is basic
  EXPECT_EQ(ws->basis[6], -1);  // its row is not
}

TEST_F(Appends, ColumnsOfAMaximisationStoreTheirObjectiveNegated) {
  load(-1);
  env()->UpdateMode = 0;
  // The column has two independent signs: the maximisation turns the objective 4 into -4, and the
  // '>' row turns the entry 4 into -4, while the r0 entry stays 3. Flipping is not active, so the
  // missing lower bound is merely recorded in boundstate.
  queuecol({0, 1}, {3, 4}, 4.0, -1e30, 2);
  run([&](UpdateWork &) { appendvarswith(model); });
  ASSERT_EQ(pd()->numvars, 4);
  EXPECT_EQ(pd()->obj[3], -4.0);
  EXPECT_EQ(pd()->boundstate[3], 1);
  EXPECT_EQ(stored(0, 3), 3.0);
  EXPECT_EQ(stored(1, 3), -4.0);  // r1 is a '>' row
  EXPECT_TRUE(packed());
  EXPECT_EQ(dbls("Obj", 4)[3], 4.0);
  EXPECT_EQ(dbls("LB", 4)[3], -1e100);
}

TEST_F(Appends, GrowingTheVariableCapacityLeavesNewStartEntriesUndefined) {
  load();
  int c0 = pd()->colcap;
  model->nmipstarts = 1;
  model->mipstarts = envalloc<double *>(env(), 1);
  // Arrays kept by variable are as long as the column capacity, not the number of variables, so
  // the test fills all c0 slots and later checks the new ones from c0 on.
  model->mipstarts[0] = envalloc<double>(env(), c0);
  for (int j = 0; j < c0; j++) model->mipstarts[0][j] = 7.0;
  model->partition = envalloc<int32_t>(env(), c0);
  for (int j = 0; j < c0; j++) model->partition[j] = 2;
  // Growth has to write the default of each array into the new slots; uninitialised values there
  // would later be read as a start value or a partition number.
  ASSERT_EQ(growvarcapacity(model, c0 + 10), 0);
  EXPECT_EQ(pd()->colcap, c0 + 10);
  for (int j = 0; j < c0; j++) EXPECT_EQ(model->mipstarts[0][j], 7.0);
  for (int j = c0; j < c0 + 10; j++) {
    EXPECT_EQ(model->mipstarts[0][j], 1e101);
    EXPECT_EQ(model->partition[j], -1);
  }
}

TEST_F(Appends, UpdateModeOneAppendsRowsAndColumnsThatNameEachOther) {
  load();
  queuerow({0}, {1}, '>', 6);         // r2
  queuecol({0, 2}, {1, 5}, 2, 0, 8);  // x3, in r0 and the queued r2
  queuerow({3}, {2}, '<', 1);         // r3, over the queued x3
  // With the loaded update mode the pending counts include what is queued, and this is what allows
  // a queued column to name row 2 and a queued row to name column 3.
  ASSERT_EQ(pc()->numvars, 4);
  ASSERT_EQ(pc()->numconstrs, 4);
  ASSERT_EQ(applyadditions(model), 0);
  ASSERT_EQ(pd()->numvars, 4);
  ASSERT_EQ(pd()->numconstrs, 4);
  EXPECT_TRUE(packed());
  // The 4 loaded entries, 1 of r2 over x0, 2 of x3, and 1 of r3 over x3. The 5 of x3 lies in the
  // '>' row r2 and is stored as -5.
  EXPECT_EQ(pd()->numnz, 4 + 1 + 2 + 1);
  EXPECT_EQ(stored(2, 0), -1.0);
  EXPECT_EQ(stored(0, 3), 1.0);
  EXPECT_EQ(stored(2, 3), -5.0);
  EXPECT_EQ(stored(3, 3), 2.0);
  EXPECT_EQ(pd()->rhs[2], -6.0);
  // The queues must be empty after the append, or the next update would add the same rows and
  // columns again.
  EXPECT_EQ(pc()->vars->count, 0);
  EXPECT_EQ(pc()->constrs->count, 0);
}

TEST_F(Appends, UpdateModeOneCarriesASolvedBasisIntoTheGrownModel) {
  load();
  // x0 basic, x1 at lower, x2 at upper; r0 nonbasic, r1 basic.
  attachlp({0, -1, -2, -1, 0});
  queuecol({}, {}, 0, 0, 1);        // x3: at lower
  queuecol({}, {}, 0, -1e30, 3);    // x4: at upper
  queuecol({}, {}, 0, -1e30, 1e30); // x5: free
  queuerow({0}, {1}, '<', 1);       // r2: basic
  queuerow({1}, {1}, '=', 4, 1);    // r3: ranged
  ASSERT_EQ(applyadditions(model), 0);
  // The LP record belongs to the old dimensions, so it is released and its basis lives on in the
  // warm start.
  EXPECT_EQ(model->lpwork, nullptr);
  const WarmStart *ws = model->warmstart;
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->basisstate, 3);
  ASSERT_EQ(ws->count, 7 + 4);
  std::vector<int> basis(ws->basis, ws->basis + ws->count);
  // Seven variables, then four rows. The range variable at 6 is basic and its row r3 at 10 is not,
  // while the plain row r2 is basic. That makes four basic entries, x0, the range variable, r1 and
  // r2, one for each of the four rows.
  EXPECT_EQ(basis, (std::vector<int>{0, -1, -2, -1, -2, -3, 0, -1, 0, 0, -1}));
  EXPECT_EQ(pd()->numvars, 7);
  EXPECT_EQ(pd()->ub[6], 3.0);
}

TEST_F(Appends, FlagArraysFollowTheNewCounts) {
  load();
  ASSERT_EQ(set1("Obj", 2, 1.0), 0);
  PendingChanges *p = pc();
  // Growing by three slots must keep the mark already set for x2 and clear the new slots, since a
  // stray bit there would look like a queued change.
  ASSERT_EQ(extendpendingflags(env(), p, 2, p->varcap + 3), 0);
  EXPECT_EQ(p->varflags[2], VF_OBJ);
  for (int j = p->varcap; j < p->varcap + 3; j++) EXPECT_EQ(p->varflags[j], 0);
}

// ---- The basis decision, carry-over and bound-only update ----------------

struct DecisionCase {
  const char *what;
  // Queues the changes of this case through the fixture; it runs after the LP record has been
  // attached.
  std::function<void(UpdateModel &)> queue;
  // 0 discards the basis, 1 carries it over into the warm start, 2 keeps the LP record itself.
  int decision;
};

void PrintTo(const DecisionCase &c, std::ostream *os) { *os << c.what; }

class BasisDecision : public Steps, public ::testing::WithParamInterface<DecisionCase> {};

// The basic entries in the attached record are x0 and the slack of r1, two for two rows. The
// deletion cases follow from that count.
TEST_P(BasisDecision, FollowsTheQueue) {
  const DecisionCase &c = GetParam();
  load();
  // x0 basic, x1 at lower, x2 at upper; r0's slack nonbasic, r1's basic.
  attachlp({0, -1, -2, -1, 0});
  c.queue(*this);
  UpdateWork w{};
  decide(&w);
  EXPECT_EQ(w.decision, c.decision) << c.what;
  freeupdatework(env(), &w);
}

// A basis needs as many basic entries as rows. Deleting x0 leaves one for two rows, and deleting
// r0 leaves two for one row, so both discard. Deleting x2, or r1 together with its basic slack,
// keeps the numbers equal. Value changes that leave the matrix and the row sides alone keep the
// record; integer types end it, because a MIP has no basis to reuse.
INSTANTIATE_TEST_SUITE_P(
    All, BasisDecision,
    ::testing::Values(
        DecisionCase{"bounds only keep the LP record", [](UpdateModel &t) { t.bound(1, 5, '<'); }, 2},
        DecisionCase{"an objective constant keeps it", [](UpdateModel &t) { t.setdbl("ObjCon", 2); }, 2},
        DecisionCase{"a right-hand side carries the basis", [](UpdateModel &t) { t.set1("RHS", 0, 1.0); }, 1},
        DecisionCase{"a sense carries it", [](UpdateModel &t) { t.set1("Sense", 0, '='); }, 1},
        DecisionCase{"a model sense carries it", [](UpdateModel &t) { t.setint("ModelSense", -1); }, 1},
        DecisionCase{"deleting a basic variable discards it", [](UpdateModel &t) { t.queuedelete(true, 0); }, 0},
        DecisionCase{"deleting a nonbasic variable carries it", [](UpdateModel &t) { t.queuedelete(true, 2); }, 1},
        DecisionCase{"deleting a row with a nonbasic slack discards it",
                     [](UpdateModel &t) { t.queuedelete(false, 0); }, 0},
        DecisionCase{"deleting a row with a basic slack carries it", [](UpdateModel &t) { t.queuedelete(false, 1); },
                     1},
        DecisionCase{"an integer type discards it", [](UpdateModel &t) { t.set1("VType", 1, 'I'); }, 0},
        DecisionCase{"a continuous type keeps it", [](UpdateModel &t) { t.set1("VType", 1, 'C'); }, 2},
        DecisionCase{"a coefficient in a basic column carries it and marks it",
                     [](UpdateModel &t) { t.queuecoef(0, 1, 3); }, 1},
        DecisionCase{"without the mark a basic column discards it",
                     [](UpdateModel &t) {
                       // With this parameter at 0 a changed basic column can no longer be carried
                       // over with a mark, so the same coefficient that gave 1 above now gives 0.
                       t.env()->TORV_PAR_WARMBASIS = 0;
                       t.queuecoef(0, 1, 3);
                     },
                     0},
        DecisionCase{"a coefficient in a nonbasic column carries it", [](UpdateModel &t) { t.queuecoef(1, 1, 3); },
                     1},
        DecisionCase{"a quadratic term of nonbasic variables carries it",
                     [](UpdateModel &t) { t.queueqterm(1, 2, 1); }, 1},
        DecisionCase{"a quadratic term with a basic variable discards it",
                     [](UpdateModel &t) { t.queueqterm(0, 2, 1); }, 0},
        DecisionCase{"an added continuous variable carries it",
                     [](UpdateModel &t) {
                       t.env()->UpdateMode = 0;
                       t.queuecol({0}, {1}, 1, 0, 1);
                     },
                     1},
        DecisionCase{"an added integer variable discards it",
                     [](UpdateModel &t) {
                       t.env()->UpdateMode = 0;
                       t.queuecol({0}, {1}, 1, 0, 1, 'I');
                     },
                     0},
        DecisionCase{"an added constraint carries it",
                     [](UpdateModel &t) {
                       t.env()->UpdateMode = 0;
                       t.queuerow({0}, {1}, '<', 1);
                     },
                     1}),
    [](const ::testing::TestParamInfo<DecisionCase> &i) { return "case" + std::to_string(i.index); });

TEST_F(Steps, AMipHasNoBasisToKeep) {
  double obj[] = {1, 1};
  int64_t vbeg[] = {0, 0};
  int vlen[] = {0, 0};
  char types[] = {'C', 'B'};
  loadlp(2, 0, 1, obj, nullptr, nullptr, vbeg, vlen, nullptr, nullptr, nullptr, nullptr, types, nullptr, nullptr);
  attachlp({0, -1});
  // For a continuous model this change alone would give decision 2; the 'B' type of the second
  // variable makes it 0.
  bound(0, 1, '<');
  UpdateWork w{};
  decide(&w);
  EXPECT_EQ(w.decision, 0);
  freeupdatework(env(), &w);
}

TEST_F(Steps, ACarriedBasisPutsAddedColumnsAtTheirFiniteBound) {
  load();
  attachlp({0, -1, -2, -1, 0});
  env()->UpdateMode = 0;
  queuecol({0}, {1}, 0, 0, 1);
  queuecol({0}, {1}, 0, -1e30, 3);
  queuecol({0}, {1}, 0, -1e30, 1e30);
  queuerow({2}, {1}, '<', 1);
  UpdateWork w{};
  decide(&w);
  ASSERT_EQ(w.decision, 1);
  discardstartvectors(model, w.c);
  // handlebasis acts on the decision made above, so the decision is checked first, and start
  // vectors are dropped before it.
  handlebasis(model, &w);
  const WarmStart *ws = model->warmstart;
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->basisstate, 3);
  ASSERT_EQ(ws->count, 6 + 3);
  std::vector<int> basis(ws->basis, ws->basis + ws->count);
  // The added columns sit between the old variables and the rows, so the entries of r0 and r1 move
  // from 3 and 4 to 6 and 7. A finite lower bound gives -1, an upper bound alone -2, and a free
  // column -3.
  EXPECT_EQ(basis, (std::vector<int>{0, -1, -2, -1, -2, -3, -1, 0, 1}));
  freeupdatework(env(), &w);
}

TEST_F(Steps, ACarriedBasisSkipsDeletedElementsWithTheirNorms) {
  load();
  // A checked warm-start basis with dual norms and no LP record.
  int vb[] = {0, -1, -2}, cb[] = {-1, 0};
  ASSERT_EQ(chgbasis(model, vb, cb), 0);
  WarmStart *ws = model->warmstart;
  ws->basisstate = 2;
  ws->dualnorms = envzalloc<double>(env(), 5);
  // Distinct values 10 to 14 for x0, x1, x2, r0, r1 show which entry each surviving norm came
  // from.
  for (int i = 0; i < 5; i++) ws->dualnorms[i] = 10 + i;
  queuedelete(true, 1);   // nonbasic
  queuedelete(false, 1);  // basic slack
  UpdateWork w{};
  decide(&w);
  ASSERT_EQ(w.decision, 1);
  handlebasis(model, &w);
  // The pointer is fetched again, so the checks do not depend on the step having kept the same
  // record.
  ws = model->warmstart;
  ASSERT_EQ(ws->count, 2 + 1);
  EXPECT_EQ(ws->basisstate, 3);
  std::vector<int> basis(ws->basis, ws->basis + 3);
  // Without x1 and r1 the entries of x0, x2 and r0 are left, with the norms 10, 12 and 13. One
  // basic entry remains for the one remaining row. The norms have to be compacted in the same
  // order as the basis, or they would belong to other variables.
  EXPECT_EQ(basis, (std::vector<int>{0, -2, -1}));
  ASSERT_NE(ws->dualnorms, nullptr);
  EXPECT_EQ(ws->dualnorms[0], 10.0);
  EXPECT_EQ(ws->dualnorms[1], 12.0);
  EXPECT_EQ(ws->dualnorms[2], 13.0);
  freeupdatework(env(), &w);
}

TEST_F(Steps, DiscardedStartVectorsAreReportedByTheirKind) {
  struct Case {
    int kind;
    const char *warning;
  } cases[] = {
      {1, "Warning: LP warm-starts, PStart/DStart, discarded due to model modification\n"},
      {2, "Warning: LP warm-starts, PStart/DStart, discarded due to model modification\n"},
      {3, "Warning: LP warm-start, PStart, discarded due to model modification\n"},
      {4, "Warning: LP warm-start, DStart, discarded due to model modification\n"},
      {0, nullptr},
  };
  load();
  double p[] = {1, 2, 3};
  for (const Case &k : cases) {
    // Messages of the previous round must go first, because the check below counts the lines.
    lines.clear();
    // The previous round has discarded the vectors, so they are given anew; the kind is then set
    // by hand, as no update runs here to classify them.
    ASSERT_EQ(set("PStart", 0, 3, nullptr, p), 0);
    WarmStart *ws = model->warmstart;
    ws->startkind = k.kind;
    UpdateCounts c{};
    // A single added constraint is enough to make the vectors unusable, since their length depends
    // on the number of rows.
    c.addconstrs = 1;
    discardstartvectors(model, c);
    EXPECT_EQ(lines.size(), k.warning ? 1u : 0u) << k.kind;
    if (k.warning && !lines.empty()) {
      EXPECT_EQ(lines[0], k.warning);
    }
    EXPECT_EQ(ws->start, nullptr);
    EXPECT_EQ(ws->startkind, 0);
    // The negative count is minus the model size 3 + 2 and marks that the record holds nothing
    // usable.
    EXPECT_EQ(ws->count, -5);
  }
  // Bounds and objective changes keep the vectors.
  ASSERT_EQ(set("PStart", 0, 3, nullptr, p), 0);
  UpdateCounts c{};
  c.nlb = c.vobj = 1;
  discardstartvectors(model, c);
  EXPECT_NE(model->warmstart->start, nullptr);
}

TEST_F(Steps, ACoefficientInABasicColumnSetsTheTouchedMark) {
  load();
  attachlp({0, -1, -2, -1, 0});
  queuecoef(0, 1, 3);
  UpdateWork w{};
  decide(&w);
  handlebasis(model, &w);
  ASSERT_NE(model->warmstart, nullptr);
  // The changed coefficient lies in the column of x0, which is basic, so the carried basis matrix
  // has other values than the one that was solved. The mark passes this on with the basis.
  EXPECT_EQ(model->warmstart->basistouched, 1);
  freeupdatework(env(), &w);
}

TEST_F(Steps, TheBoundOnlyUpdateRecordsRowActivityChanges) {
  load();
  LpWork *lp = attachlp({0, -1, -2, -1, 0});
  bound(2, 7, '<');  // x2 at its upper bound 10: moves by -3
  bound(1, 1, '>');  // x1 at its lower bound 0: moves by +1
  bound(0, 2, '<');  // x0 is basic: nothing moves
  UpdateWork w{};
  // Changes to bounds alone leave matrix and basis intact, so the update works inside the existing
  // LP record and notes how far the nonbasic columns move.
  decide(&w);
  ASSERT_EQ(w.decision, 2);
  handlebasis(model, &w);
  EXPECT_EQ(model->lpwork, lp);
  EXPECT_EQ(pd()->ub[2], 7.0);
  EXPECT_EQ(pd()->lb[1], 1.0);
  EXPECT_EQ(pd()->ub[0], 2.0);
  const WarmStart *ws = model->warmstart;
  ASSERT_NE(ws, nullptr);
  ASSERT_NE(ws->rowact, nullptr);
  EXPECT_EQ(ws->rowact->count, -1);
  EXPECT_EQ(ws->rowlen, 2);
  // r0: x1 moves by 1 with coefficient 2; r1 (stored negated): x1 by 1
  // and x2 by -3, both with coefficient -1.
  EXPECT_EQ(ws->rowact->val[0], 2.0);
  EXPECT_EQ(ws->rowact->val[1], -1.0 + 3.0);
  EXPECT_EQ(pc()->bounds->nlb, 0);
  EXPECT_EQ(pc()->bounds->nub, 0);
  // The solution no longer fits the new bounds, so the solved status 2 falls back to 1.
  EXPECT_EQ(model->status, 1);
  freeupdatework(env(), &w);
}

TEST_F(Steps, AFreeNonbasicColumnGettingALowerBoundSitsAtIt) {
  load();
  // Status -3 is a free nonbasic column, which has no bound to sit at.
  LpWork *lp = attachlp({0, -3, -2, -1, 0});
  bound(1, 4, '>');
  UpdateWork w{};
  decide(&w);
  handlebasis(model, &w);
  // Once a lower bound exists the column has to be at it, so the status becomes -1. No move is
  // recorded: the change for r0 is 0, where a shift by 4 with coefficient 2 would have given 8.
  EXPECT_EQ(lp->vstat[1], -1);
  EXPECT_EQ(model->warmstart->rowact->val[0], 0.0);
  freeupdatework(env(), &w);
}

// ---- The driver ----------------------------------------------------------

using UpdateDriver = Steps;

TEST_F(UpdateDriver, RenamingKeepsTheSolveStatusAndTheLpRecord) {
  load();
  LpWork *lp = attachlp({0, -1, -2, -1, 0});
  ASSERT_EQ(setname("ConstrName", 0, "first"), 0);
  ASSERT_EQ(setname("VarName", 2, "last"), 0);
  // Names have no effect on the solution, so the driver takes a path that stores them and clears
  // the pending flags while status and LP record stay. Both renamings are counted.
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(model->status, 2);
  EXPECT_EQ(model->lpwork, lp);
  EXPECT_STREQ(pd()->constrnames[0], "first");
  EXPECT_STREQ(pd()->varnames[2], "last");
  EXPECT_EQ(pc()->flags, 0);
  EXPECT_EQ(model->namechanges, 2);
}

TEST_F(UpdateDriver, TheModelNameIsStoredAlthoughNothingElseIsPending) {
  load();
  const char *name = "renamed";
  ASSERT_EQ(set("ModelName", 0, -1, nullptr, &name), 0);
  // The name does not count as a pending change, so the driver has to store it before it may
  // return early on this answer.
  EXPECT_EQ(haspendingchanges(model), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_STREQ(pd()->modelname, "renamed");
}

TEST_F(UpdateDriver, ABoundOnlyUpdateRunsToTheEndAndKeepsTheLpRecord) {
  load();
  LpWork *lp = attachlp({0, -1, -2, -1, 0});
  bound(2, 7, '<');
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(model->lpwork, lp);
  EXPECT_EQ(model->status, 1);
  EXPECT_EQ(dbls("UB", 3), (std::vector<double>{10, 10, 7}));
  // x2 moves from 10 to 7, by -3, and has the stored coefficient -1 in r1, which gives 3. The
  // record must survive the end of the update, because the LP record kept alongside it still
  // reflects the old bounds.
  EXPECT_EQ(model->warmstart->rowact->val[1], 3.0);
  EXPECT_EQ(haspendingchanges(model), 0);
}

TEST_F(UpdateDriver, AnIncompleteWarmStartBasisIsDiscardedAtEveryUpdate) {
  load();
  // Two variables are basic, which would fit two rows, but the row half is missing, so the basis
  // cannot be accepted yet.
  int vb[] = {0, 0, -1};
  ASSERT_EQ(set("VBasis", 0, 3, nullptr, vb), 0);
  const char *warning = "Warning, invalid warm-start basis discarded\n";
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(count(warning), 2);
  // State 1 is a basis that is given but not accepted. The entries are kept, so each update checks
  // them and warns again, and the row half can still be supplied later.
  EXPECT_EQ(model->warmstart->basisstate, 1);
  EXPECT_EQ(model->warmstart->basis[3], WS_NOT_GIVEN);
  // Never used: the basis cannot be read.
  int out[3];
  EXPECT_EQ(getattrvalues(model, "VBasis", ATTR_INT, 0, 3, nullptr, out), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Completing it makes it valid at the next update.
  int cb[] = {-1, -2};
  // With the rows nonbasic, x0 and x1 are the two basic entries needed. The -2 given for r1 is
  // accepted and turned into -1.
  ASSERT_EQ(set("CBasis", 0, 2, nullptr, cb), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(count(warning), 2);
  EXPECT_EQ(model->warmstart->basisstate, 2);
  EXPECT_EQ(ints("VBasis", 3), (std::vector<int>{0, 0, -1}));
  EXPECT_EQ(ints("CBasis", 2), (std::vector<int>{-1, -1}));  // a constraint is basic (0) or not (-1)
}

TEST_F(UpdateDriver, ABasisWithTheWrongNumberOfBasicEntriesIsDiscarded) {
  load();
  // All entries are given this time, but four of them, x0, x1, x2 and r0, are basic where two rows
  // allow two.
  int vb[] = {0, 0, 0}, cb[] = {0, -1};
  ASSERT_EQ(set("VBasis", 0, 3, nullptr, vb), 0);
  ASSERT_EQ(set("CBasis", 0, 2, nullptr, cb), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(count("Warning, invalid warm-start basis discarded\n"), 1);
  EXPECT_EQ(model->warmstart->basisstate, 1);
}

TEST_F(UpdateDriver, StartVectorsAreClassifiedByWhatIsGiven) {
  load();
  double p[] = {1, 2, 3}, d[] = {4, 5};
  ASSERT_EQ(set("PStart", 0, 3, nullptr, p), 0);
  ASSERT_EQ(update(), 0);
  // The kind is worked out at the update from which halves are complete: 3 for the primal half
  // alone, 2 once the dual half is there as well. The values given earlier are kept when the
  // second half arrives.
  EXPECT_EQ(model->warmstart->startkind, 3);
  ASSERT_EQ(set("DStart", 0, 2, nullptr, d), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(model->warmstart->startkind, 2);
  EXPECT_EQ(dbls("PStart", 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(dbls("DStart", 2), (std::vector<double>{4, 5}));
}

TEST_F(UpdateDriver, ADualStartAloneIsKindFour) {
  load();
  double d[] = {4, 5};
  ASSERT_EQ(set("DStart", 0, 2, nullptr, d), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(model->warmstart->startkind, 4);
  double p[] = {1};
  ASSERT_EQ(set("PStart", 0, 1, nullptr, p), 0);  // part of the primal half only
  ASSERT_EQ(update(), 0);
  // One of three primal values does not make the primal half complete, so the kind remains that of
  // a dual start alone.
  EXPECT_EQ(model->warmstart->startkind, 4);
}

TEST_F(UpdateDriver, AnAllocationFailureLeavesTheModelAsItWas) {
  load();
  env()->UpdateMode = 0;
  ASSERT_EQ(set1("RHS", 0, 9.0), 0);
  ASSERT_EQ(set1("Obj", 0, 7.0), 0);
  ASSERT_EQ(set1("Sense", 1, '<'), 0);
  ASSERT_EQ(set1("Partition", 1, 3), 0);
  bound(2, 1, '<');
  // Many queued columns: the update must grow every column array.
  const int k = 200000;
  std::vector<int64_t> beg(k, 0);
  std::vector<double> zeros(k, 0.0);
  ASSERT_EQ(openpendingchanges(model), 0);
  pc()->vars = newpendingvars(env(), k, 16);
  ASSERT_NE(pc()->vars, nullptr);
  ASSERT_EQ(queuevars(env(), pc()->vars, k, 0, 0, beg.data(), nullptr, nullptr, zeros.data(), zeros.data(),
                      zeros.data(), nullptr, 'C'),
            0);
  std::vector<double> before(pd()->vval, pd()->vval + pd()->numnz);
  // Flushed first so that memused is current when the limit is derived from it. The limit is set
  // after the queueing, so that the failure falls into the update and not into the calls above; it
  // is given in units of 1e9 bytes.
  flushmemdelta(env(), getthreaddata(env()));
  env()->MemLimit = static_cast<double>(env()->master->memused.load() + 100000) / 1e9;
  int rc = update();
  // Lifted again so that the reads below do not fail for lack of memory themselves.
  env()->MemLimit = 1e100;
  EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(msg(), "Out of memory");
  EXPECT_EQ(model->status, 0);
  // The queue is dropped on this failure, so the caller has to give the changes again.
  EXPECT_EQ(model->pending, nullptr);
  EXPECT_EQ(haspendingchanges(model), 0);
  EXPECT_EQ(pd()->numvars, 3);
  EXPECT_EQ(pd()->numconstrs, 2);
  // One queued change of several kinds was present, and none may show up. This holds because the
  // room is reserved before the first step writes, so a failure cannot leave some of the values
  // changed.
  EXPECT_EQ(dbls("RHS", 2), (std::vector<double>{4, 1}));
  EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(dbls("UB", 3), (std::vector<double>{10, 10, 10}));
  EXPECT_EQ(pd()->sense[1], '>');
  EXPECT_EQ(ints("Partition", 3), (std::vector<int>{-1, -1, -1}));
  // The stored matrix is compared directly, which would also reveal a sign change left over from
  // the queued sense of r1.
  EXPECT_EQ(std::vector<double>(pd()->vval, pd()->vval + pd()->numnz), before);
}

TEST_F(UpdateDriver, ARemoteModelHandsTheQueueToItsServer) {
  load();
  model->remote = 1;
  ASSERT_EQ(set1("RHS", 0, 2.0), 0);
  // No session to hand it to: the update fails and keeps the queue, so
  // that a later update can still send it.
  EXPECT_EQ(update(), TVK_ERROR_NETWORK);
  // Back to a local model, so that the checks read the local data.
  model->remote = 0;
  EXPECT_EQ(model->status, 1);
  EXPECT_NE(model->pending, nullptr);
  EXPECT_EQ(dbls("RHS", 2), (std::vector<double>{4, 1}));
}

TEST_F(UpdateDriver, TheUpdateCostCountsWhatTheStepsRead) {
  load();
  ASSERT_EQ(setname("ConstrName", 0, "c"), 0);
  double before = model->updatecost;
  ASSERT_EQ(update(), 0);
  // The cost must rise by at least the 3 columns and 2 rows, although a single name was changed.
  EXPECT_GE(model->updatecost, before + 3 + 2);
}

// ---- Whole structural updates ----

TEST_F(UpdateDriver, ValuesReadBackInUserTermsAfterAnUpdate) {
  load();
  ASSERT_EQ(set1("Sense", 0, '>'), 0);
  ASSERT_EQ(set1("RHS", 0, 7.0), 0);
  ASSERT_EQ(setint("ModelSense", -1), 0);
  ASSERT_EQ(set1("Obj", 2, 4.0), 0);
  ASSERT_EQ(setdbl("ObjCon", 1.5), 0);
  bound(1, -1e30, '>');
  // All sign rules meet here: r0 becomes a '>' row with side -7, the maximisation stores the
  // objective as -1, -2, -4, and the constant as -1.5. The checks below read them back as they
  // were given.
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(model->status, 1);
  EXPECT_EQ(dbls("RHS", 2), (std::vector<double>{7, 1}));
  EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(dbls("LB", 3), (std::vector<double>{0, -1e100, 0}));
  EXPECT_EQ(intattr("ModelSense"), -1);
  EXPECT_EQ(dblattr("ObjCon"), 1.5);
  // The sign comes from the new sense of r0 alone. x1 has lost its lower bound, but flipping is
  // not active, so its column is not negated a second time.
  EXPECT_EQ(stored(0, 1), -2.0);
  EXPECT_EQ(haspendingchanges(model), 0);
}

TEST_F(UpdateDriver, UpdateModeZeroAndOneBothAppend) {
  for (int mode : {0, 1}) {
    load();
    env()->UpdateMode = mode;
    queuecol({1}, {2}, 1, 0, 4);
    queuerow({0, 2}, {1, 1}, '<', 3);
    // In mode 1 the queued column is counted at once, in mode 0 only after the update; the
    // resulting model has to be the same.
    ASSERT_EQ(pc()->numvars, mode ? 4 : 3);
    ASSERT_EQ(update(), 0) << mode;
    EXPECT_EQ(intattr("NumVars"), 4) << mode;
    EXPECT_EQ(intattr("NumConstrs"), 3) << mode;
    EXPECT_EQ(intattr("NumNZs"), 7) << mode;
    EXPECT_EQ(stored(1, 3), -2.0) << mode;
    EXPECT_EQ(stored(2, 2), 1.0) << mode;
    EXPECT_TRUE(packed()) << mode;
    // The next round loads a new model into the same fixture, so this one is released first.
    freemodelinternal(&model);
  }
}

TEST_F(UpdateDriver, AddingToASolvedLpCarriesTheBasisOver) {
  load();
  attachlp({0, -1, -2, -1, 0});
  env()->UpdateMode = 0;
  queuecol({0}, {1}, 1, -1e30, 2);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(model->lpwork, nullptr);
  EXPECT_EQ(model->status, 1);
  // x3 has no lower bound and therefore starts at its upper bound 2 with status -2, while the old
  // entries keep their values. The basis can be read although the LP record is gone, because it
  // now lives in the warm start.
  EXPECT_EQ(ints("VBasis", 4), (std::vector<int>{0, -1, -2, -2}));
  EXPECT_EQ(ints("CBasis", 2), (std::vector<int>{-1, 0}));
}

TEST_F(UpdateDriver, StructuralChangesDiscardStartVectorsWithAWarning) {
  load();
  double p[] = {1, 2, 3};
  ASSERT_EQ(set("PStart", 0, 3, nullptr, p), 0);
  ASSERT_EQ(update(), 0);
  ASSERT_EQ(model->warmstart->startkind, 3);
  env()->UpdateMode = 0;
  queuerow({0}, {1}, '<', 1);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(count("Warning: LP warm-start, PStart, discarded due to model modification\n"), 1);
  EXPECT_EQ(model->warmstart->startkind, 0);
  // No basis was given either, so after the vectors are gone the record is empty, and reading
  // VBasis has to fail instead of returning leftover entries.
  EXPECT_LT(model->warmstart->count, 0);
  int out[3];
  EXPECT_EQ(getattrvalues(model, "VBasis", ATTR_INT, 0, 3, nullptr, out), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(UpdateDriver, MipStartCountsFollowNumStart) {
  load();
  ASSERT_EQ(setint("NumStart", 3), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("NumStart"), 3);
  ASSERT_EQ(setint("NumStart", 1), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(intattr("NumStart"), 1);
  // With a single start left, 0 is the valid number, so reading start 1 fails. This shows that the
  // count was really lowered and not just reported as 1.
  env()->StartNumber = 1;
  double out[3];
  EXPECT_EQ(getattrvalues(model, "Start", ATTR_DBL, 0, 3, nullptr, out), TVK_ERROR_VALUE_OUT_OF_RANGE);
}

TEST_F(UpdateDriver, RepeatedVariableTagsFailTheUpdate) {
  load();
  const char *tags[] = {"t", "t"};
  ASSERT_EQ(set("VTag", 0, 2, nullptr, tags), 0);
  ASSERT_EQ(set1("RHS", 0, 2.0), 0);
  // The right-hand side queued next to the tags is lost with them: the failure drops the whole
  // queue, so a caller has to set it again along with corrected tags.
  EXPECT_EQ(update(), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Variable tags need to be unique.");
  EXPECT_EQ(model->status, 0);
  EXPECT_EQ(model->pending, nullptr);
  // The tag check runs before the structure changes.
  EXPECT_EQ(dbls("RHS", 2), (std::vector<double>{4, 1}));
}

TEST_F(UpdateDriver, DeletingAVariableDropsBranchPriorities) {
  load();
  ASSERT_EQ(set1("BranchPriority", 1, 4), 0);
  ASSERT_EQ(update(), 0);
  EXPECT_EQ(ints("BranchPriority", 3), (std::vector<int>{0, 4, 0}));
  queuedelete(true, 0);
  ASSERT_EQ(update(), 0);
  // The array is released as a whole and not compacted. The variable that had priority 4 is still
  // in the model, now at index 0, yet it reads the default 0 like the other one.
  EXPECT_EQ(model->branchpriority, nullptr);
  EXPECT_EQ(ints("BranchPriority", 2), (std::vector<int>{0, 0}));
}

}  // namespace
