// Warm starts and MIP starts set through attributes, the basis read back
// from a synthetic LP working record, undoing the scaling of the problem
// data, and the direct replacement of bounds and objective.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lp/lpbasis.h"
#include "lp/scale.h"
#include "model/wsquery.h"
#include "driverfixture.h"

using namespace tvk;

namespace {

// The warning comes as two log lines.
const char *const IGNORED = "Warning on update mode = 1 after new variables or constraints added:\n";
// Kept apart from the first line so that a test can check that each was logged exactly once.
const char *const IGNORED2 = "Setting LP warm start basis or start ignored\n";

using WarmStarts = UpdateModel;

// The basis is one array, the 3 variables first and the 2 constraints after them, hence the count
// of 5. Giving one half must still create the other, filled with WS_NOT_GIVEN.
TEST_F(WarmStarts, AVariableBasisAloneLeavesTheConstraintHalfNotGiven) {
  load();
  int vb[] = {0, -1, -2};
  ASSERT_EQ(set("VBasis", 0, 3, nullptr, vb), 0);
  const WarmStart *ws = model->warmstart;
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->basisstate, 1);
  EXPECT_EQ(ws->count, 5);
  std::vector<int> basis(ws->basis, ws->basis + 5);
  EXPECT_EQ(basis, (std::vector<int>{0, -1, -2, WS_NOT_GIVEN, WS_NOT_GIVEN}));
  // Both halves null forget the basis.
  ASSERT_EQ(chgbasis(model, nullptr, nullptr), 0);
  // The record itself stays; only its state says that no basis is held.
  EXPECT_EQ(model->warmstart->basisstate, 0);
}

// Sets the constraint half first, then only variable 1. Constraint statuses sit at 3 and 4, so the
// second call must write position 1 and leave both of them, and the two variables not named, as
// they were.
TEST_F(WarmStarts, ARangeOfOneHalfKeepsTheOtherWhileTheBasisIsBeingGiven) {
  load();
  int cb[] = {-1, 0};
  ASSERT_EQ(set("CBasis", 0, 2, nullptr, cb), 0);
  int one = 0;
  int index = 1;
  ASSERT_EQ(set("VBasis", 0, 1, &index, &one), 0);
  const WarmStart *ws = model->warmstart;
  std::vector<int> basis(ws->basis, ws->basis + 5);
  EXPECT_EQ(basis, (std::vector<int>{WS_NOT_GIVEN, 0, WS_NOT_GIVEN, -1, 0}));
}

TEST_F(WarmStarts, UpdateModeOneIgnoresWarmStartsWhileAdditionsAreQueued) {
  load();
  queuecol({0}, {1}, 1, 0, 1);
  // The pending count includes the model's own variables: 3 loaded plus 1 queued.
  ASSERT_EQ(pc()->numvars, 4);
  int vb[] = {0, -1, -2};
  double p[] = {1, 2, 3};
  ASSERT_EQ(set("VBasis", 0, 3, nullptr, vb), 0);
  ASSERT_EQ(set("PStart", 0, 3, nullptr, p), 0);
  ASSERT_EQ(set("VBasis", 0, 3, nullptr, vb), 0);
  // Three settings were ignored, yet the warning is logged once.
  EXPECT_EQ(count(IGNORED), 1);
  EXPECT_EQ(count(IGNORED2), 1);
  ASSERT_NE(model->warmstart, nullptr);
  // The record exists but has no arrays, so an ignored setting leaves nothing behind that a later
  // solve could pick up.
  EXPECT_EQ(model->warmstart->basis, nullptr);
  EXPECT_EQ(model->warmstart->start, nullptr);
  EXPECT_EQ(model->warmstart->basisstate, 0);
  // In update mode 0 nothing is queued beyond the model.
  tvk::freemodelinternal(&model);
  load();
  env()->UpdateMode = 0;
  queuecol({0}, {1}, 1, 0, 1);
  ASSERT_EQ(set("VBasis", 0, 3, nullptr, vb), 0);
  EXPECT_EQ(model->warmstart->basisstate, 1);
  // Still the one warning from the first half of the test; the mode 0 run added none.
  EXPECT_EQ(count(IGNORED), 1);
}

TEST_F(WarmStarts, DualNormsNeedABasisCoveringTheModel) {
  load();
  double norms[] = {1, 2, 3};
  // No basis has been given yet, so the call is refused, and it leaves the message empty.
  EXPECT_EQ(chgdualnorms(model, 0, 3, nullptr, norms, 0), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "");
  int vb[] = {0, -1, -2}, cb[] = {-1, 0};
  ASSERT_EQ(chgbasis(model, vb, cb), 0);
  ASSERT_EQ(set("VDualNorm", 0, 3, nullptr, norms), 0);
  double cn[] = {7};
  int row = 1;
  ASSERT_EQ(set("CDualNorm", 0, 1, &row, cn), 0);
  const double *d = model->warmstart->dualnorms;
  ASSERT_NE(d, nullptr);
  // Norms use the same layout as the basis. Constraint 1 lands at 3 + 1 = 4, and constraint 0,
  // never set, reads 0.
  EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{1, 2, 3, 0, 7}));
}

TEST_F(WarmStarts, NegativeAndHugeStartCountsAreIgnored) {
  load();
  // Both calls return 0, so the log and the missing pending starts are the only signs that the
  // values were refused.
  ASSERT_EQ(setint("NumStart", -1), 0);
  ASSERT_EQ(setint("NumStart", 2000000001), 0);
  EXPECT_EQ(count("Setting attribute NumStart to a negative number, ignored\n"), 1);
  EXPECT_EQ(count("Setting attribute NumStart to a too big number 2000000001, ignore\n"), 1);
  EXPECT_TRUE(!pc() || !pc()->starts);
}

TEST_F(WarmStarts, AStartNumberBeyondTheStartsFailsAndDropsTheQueue) {
  load();
  // Queues an unrelated change first, so the test can see that the failing call discards the whole
  // queue and not only its own part.
  ASSERT_EQ(set1("RHS", 0, 2.0), 0);
  env()->StartNumber = 1;
  double v = 1;
  EXPECT_EQ(set("Start", 0, 1, nullptr, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "StartNumber is larger than NumStart");
  EXPECT_EQ(haspendingchanges(model), 0);
  // The pending record is emptied, not removed, so it can still be read here.
  EXPECT_EQ(pc()->flags, 0);
}

TEST_F(WarmStarts, AStartIndexOutOfRangeDropsTheQueueAndRestoresStartNumber) {
  load();
  ASSERT_EQ(set1("RHS", 0, 2.0), 0);
  env()->StartNumber = -1;
  // Index 0 is valid and 3 is one past the last of the 3 variables, so the failure comes from the
  // second entry of the list.
  int list[] = {0, 3};
  double v[] = {1, 2};
  EXPECT_EQ(chgmipstart(model, 0, 2, list, v, 0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(env()->StartNumber, -1);
  EXPECT_EQ(haspendingchanges(model), 0);
}

TEST_F(WarmStarts, StartValuesAreClippedAndClearedOnRequest) {
  load();
  double v[] = {1e200, 1e101, -1e300};
  ASSERT_EQ(chgmipstart(model, 0, 3, nullptr, v, 0), 0);
  const double *q = pc()->starts->vectors[0];
  // Values are limited to 1e100 in magnitude, except 1e101, which passes unchanged; it is also
  // what a cleared entry holds below.
  EXPECT_EQ(std::vector<double>(q, q + 3), (std::vector<double>{1e100, 1e101, -1e100}));
  double one = 5;
  int index = 1;
  // The last argument asks for clearing before the write, so only variable 1 keeps a value. The
  // vector is reused in place, which is why q can be read again.
  ASSERT_EQ(chgmipstart(model, 0, 1, &index, &one, 1), 0);
  EXPECT_EQ(std::vector<double>(q, q + 3), (std::vector<double>{1e101, 5, 1e101}));
}

TEST_F(WarmStarts, QueuedStartVectorsGrowWithNoChangeEntries) {
  load();
  ASSERT_EQ(setint("NumStart", 2), 0);
  PendingStarts *s = pc()->starts;
  ASSERT_EQ(s->count, 2);
  ASSERT_EQ(s->length, 3);
  // A mark in the old part, to show that growing keeps existing values while the new slots 3 to 5
  // get the no-change value.
  s->vectors[1][2] = 4;
  ASSERT_EQ(extendpendingstarts(env(), s->vectors, &s->length, s->count, 3, 6), 0);
  EXPECT_EQ(s->length, 6);
  EXPECT_EQ(s->vectors[1][2], 4.0);
  for (int j = 3; j < 6; j++) EXPECT_EQ(s->vectors[0][j], MIPSTART_NOCHANGE);
  // A new length of 0 drops the vectors instead of resizing them.
  ASSERT_EQ(extendpendingstarts(env(), s->vectors, &s->length, s->count, 6, 0), 0);
  EXPECT_EQ(s->vectors[0], nullptr);
}

TEST_F(WarmStarts, TheRecordIsRemadeForALargerModel) {
  load();
  double p[] = {1, 2, 3};
  ASSERT_EQ(set("PStart", 0, 3, nullptr, p), 0);
  WarmStart *ws = model->warmstart;
  ws->count = 4;  // as if made for a smaller model
  ASSERT_EQ(preparewarmstart(model), 0);
  EXPECT_EQ(ws->start, nullptr);
  // A remade record holds its sizes negated while nothing is given: -5 for 3 variables plus 2
  // constraints, and -2 for the constraints. The first test shows count at 5 once a basis is set.
  EXPECT_EQ(ws->count, -5);
  EXPECT_EQ(ws->startkind, 0);
  EXPECT_EQ(ws->rowlen, -2);
}

TEST_F(WarmStarts, TheBasisOfTheLpRecordReadsInTheModelsTerms) {
  load();
  LpWork *lp = attachlp({0, -4, -5, -6, 1});
  pd()->colflipped = 1;
  pd()->boundstate[2] = 1;  // x2 is stored flipped: at its stored upper bound = the user's lower
  EXPECT_EQ(hassolinfo(model, 1), 1);
  // Status 0 reads as basic and -4 as at lower. The -5 of x2 also reads -1, because its column is
  // flipped and the bounds trade places.
  EXPECT_EQ(ints("VBasis", 3), (std::vector<int>{0, -1, -1}));
  // The last two statuses belong to the constraints: -6 becomes -1, and 1, like 0, becomes 0.
  EXPECT_EQ(ints("CBasis", 2), (std::vector<int>{-1, 0}));  // nonbasic or basic
  int all[3];
  ASSERT_EQ(getlpbasis(model, all, nullptr), 0);
  EXPECT_EQ(std::vector<int>(all, all + 3), (std::vector<int>{0, -1, -1}));
  // With the record's flags cleared and the status reset, the same query has to fail instead of
  // returning old statuses.
  lp->flags = 0;
  model->status = 1;
  EXPECT_EQ(getattrvalues(model, "VBasis", ATTR_INT, 0, 3, nullptr, all), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(WarmStarts, AQuadraticLpRecordKeepsItsRowStatusesAfterTheSecondCopy) {
  load();
  LpWork lp{};
  int32_t vstat[3 + 2 + 6 + 2] = {};
  // Row statuses of a quadratic record start after 2 + 6 entries, at 8; in a linear one they
  // follow the 3 columns directly, at 3. The array lives on the stack, so this record must not be
  // freed.
  vstat[2 + 6] = -1;
  vstat[2 + 6 + 1] = 0;
  lp.vstat = vstat;
  EXPECT_EQ(lprowstatus(&lp, 3, 2, 1), vstat + 8);
  EXPECT_EQ(lprowstatus(&lp, 3, 2, 0), vstat + 3);
}

TEST_F(WarmStarts, DualNormsOfTheLpRecordAreNotAvailableWithoutAFactor) {
  load();
  LpWork *lp = attachlp({0, -1, -2, -1, 0});
  // The statuses stay in place, so the error can only come from the missing factor.
  freelufactor(lp);
  double out[3];
  EXPECT_EQ(getattrvalues(model, "VDualNorm", ATTR_DBL, 0, 3, nullptr, out), TVK_ERROR_DATA_NOT_AVAILABLE);
}

// ---- Undoing the scaling -------------------------------------------------

struct Scaled : UpdateModel {
  // Scales the loaded LP by powers of two: columns 2, 4, 1; rows 1, 0.5;
  // objective 2. Exact in binary, so the unscaled values compare exactly.
  void scale() {
    // The factors come from the environment's allocator because the model, not the test, disposes
    // of them. Expects the loaded model with 3 columns and 2 rows, not yet scaled.
    ProblemData *p = pd();
    p->colscale = envalloc<double>(env(), 3);
    p->rowscale = envalloc<double>(env(), 2);
    double cs[] = {2, 4, 1}, rs[] = {1, 0.5};
    for (int j = 0; j < 3; j++) p->colscale[j] = cs[j];
    for (int i = 0; i < 2; i++) p->rowscale[i] = rs[i];
    p->objscale = 2;
    p->scaled = 1;
    for (int j = 0; j < 3; j++) {
      // Costs are multiplied and bounds divided by the column factor, so cost times value changes
      // by the objective factor alone. For x1 the cost goes from 2 to 2 * 2 * 4 = 16 and the upper
      // bound from 10 to 2.5; its entry -1 in row 1 becomes -1 * 4 * 0.5 = -2.
      p->obj[j] *= 2 * cs[j];
      p->lb[j] /= cs[j];
      p->ub[j] /= cs[j];
      for (int64_t e = p->vbeg[j]; e < p->vbeg[j] + p->vlen[j]; e++) p->vval[e] *= cs[j] * rs[p->vind[e]];
    }
    for (int i = 0; i < 2; i++) p->rhs[i] *= rs[i];
  }
  void expectuser() {
    EXPECT_EQ(std::vector<double>(pd()->obj, pd()->obj + 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(std::vector<double>(pd()->ub, pd()->ub + 3), (std::vector<double>{10, 10, 10}));
    EXPECT_EQ(std::vector<double>(pd()->rhs, pd()->rhs + 2), (std::vector<double>{4, -1}));
    EXPECT_EQ(stored(0, 1), 2.0);
    EXPECT_EQ(stored(1, 1), -1.0);
    EXPECT_EQ(pd()->colscale, nullptr);
    EXPECT_EQ(pd()->scaled, 0);
    // Unscaled means a factor of 1, not 0.
    EXPECT_EQ(pd()->objscale, 1.0);
  }
};

TEST_F(Scaled, ModeZeroRestoresTheDataAndDropsTheFactorsAndTheLpRecord) {
  load();
  scale();
  attachlp({0, -1, -2, -1, 0});
  // Attribute queries undo the scaling on their own: the stored costs are 4, 16 and 6 at this
  // point.
  EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(unscalemodel(model, 0), 0);
  expectuser();
  EXPECT_EQ(model->lpwork, nullptr);
  EXPECT_EQ(pd()->savedscale, nullptr);
}

TEST_F(Scaled, ModeOneKeepsTheFactorsForReUse) {
  load();
  scale();
  attachlp({0, -1, -2, -1, 0});
  ASSERT_EQ(unscalemodel(model, 1), 0);
  expectuser();
  EXPECT_NE(model->lpwork, nullptr);
  ASSERT_EQ(pd()->savedscalelen, 5);
  // One array holds the 3 column factors followed by the 2 row factors, so its length is 5.
  EXPECT_EQ(std::vector<double>(pd()->savedscale, pd()->savedscale + 5), (std::vector<double>{2, 4, 1, 1, 0.5}));
  EXPECT_EQ(pd()->savedobjscale, 2.0);
}

TEST_F(Scaled, FlipsAreUndoneExceptInModeTwo) {
  for (int mode : {0, 1, 2}) {
    load();
    ProblemData *p = pd();
    // x0 over (-inf, 3], stored flipped.
    p->colflipped = 1;
    // colflipped says that the model stores flipped columns, boundstate which ones. Flipping
    // negates cost and entries and swaps the negated bounds, so (-inf, 3] is stored as [-3, inf).
    p->boundstate[0] = 1;
    p->lb[0] = -3;
    p->ub[0] = 1e30;
    p->obj[0] = -1;
    p->vval[p->vbeg[0]] = -1;
    ASSERT_EQ(unscalemodel(model, mode), 0);
    bool kept = mode == 2;
    EXPECT_EQ(p->colflipped, kept ? 1 : 0) << mode;
    EXPECT_EQ(p->lb[0], kept ? -3 : -1e30) << mode;
    EXPECT_EQ(p->ub[0], kept ? 1e30 : 3) << mode;
    EXPECT_EQ(p->obj[0], kept ? -1 : 1) << mode;
    EXPECT_EQ(stored(0, 0), kept ? -1 : 1) << mode;
    // Each mode needs a freshly loaded model, since modes 0 and 1 change the data for good.
    tvk::freemodelinternal(&model);
  }
}

// ---- Direct replacement ---------------------------------------------------

using Replace = UpdateModel;

TEST_F(Replace, BoundsFlipAColumnBoundedOnlyAboveAndKeepTheLpRecord) {
  load();
  LpWork *lp = attachlp({0, -1, -2, -1, 0});
  pd()->colflipped = 1;
  double lb[] = {-1e30, 1, 0}, ub[] = {4, 2, 1e40};
  ASSERT_EQ(replacebounds(model, lb, ub), 0);
  // The working record survives, but the status goes back to 1, so an earlier result no longer
  // counts.
  EXPECT_EQ(model->lpwork, lp);
  EXPECT_EQ(model->status, 1);
  EXPECT_EQ(pd()->boundstate[0], 1);
  // Bounded only above by 4, x0 is stored negated: lower bound -4, no upper bound, and its cost
  // and entries change sign with it.
  EXPECT_EQ(pd()->lb[0], -4.0);
  EXPECT_EQ(pd()->ub[0], 1e30);
  EXPECT_EQ(pd()->obj[0], -1.0);
  EXPECT_EQ(stored(0, 0), -1.0);
  // Bounds are stored with 1e30 as infinity, so 1e40 is cut to that, while the attributes below
  // report it as 1e100.
  EXPECT_EQ(pd()->ub[2], 1e30);
  EXPECT_EQ(dbls("LB", 3), (std::vector<double>{-1e100, 1, 0}));
  EXPECT_EQ(dbls("UB", 3), (std::vector<double>{4, 2, 1e100}));
  // Back to finite bounds: the column is stored as given again.
  double lb2[] = {0, 1, 0}, ub2[] = {4, 2, 1};
  ASSERT_EQ(replacebounds(model, lb2, ub2), 0);
  EXPECT_EQ(pd()->lb[0], 0.0);
  EXPECT_EQ(pd()->obj[0], 1.0);
  EXPECT_EQ(pd()->boundstate[0], 0);
}

TEST_F(Replace, TheObjectiveFollowsScalingAndFlips) {
  load();
  pd()->colscale = envalloc<double>(env(), 3);
  for (int j = 0; j < 3; j++) pd()->colscale[j] = 2;
  pd()->colflipped = 1;
  pd()->boundstate[1] = 1;
  double obj[] = {1, 2, 3};
  ASSERT_EQ(replaceobjective(model, obj), 0);
  // Each cost is multiplied by its column factor 2, and the flipped column 1 is negated as well: 2
  // becomes -4.
  EXPECT_EQ(std::vector<double>(pd()->obj, pd()->obj + 3), (std::vector<double>{2, -4, 6}));
  EXPECT_EQ(model->status, 1);
}

}  // namespace
