// Piecewise-linear objectives: the queue of TVKsetpwlobj, the update step
// that stores the points, the pieces built from them, pieces handed in and
// points rebuilt from pieces.
#include "lp/pwapi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/env.h"
#include "lp/pwlobj.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "torvek_c.h"

namespace {

using Pts = std::vector<double>;

// A started environment and a loaded model of continuous variables
// (names C0, C1, ...) without constraints; log lines are captured.
struct PwlModel : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  // The same object as h, seen through its internal type; valid only after load.
  tvk::Model *model = nullptr;
  std::string logged;

  // Static because the log callback is a plain function pointer; the fixture arrives through the
  // data argument.
  static int capture(char *msg, void *data) {
    static_cast<PwlModel *>(data)->logged += msg;
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    // Output stays off until load turns it on for the model's own environment, so start-up and
    // loading messages never enter the captured log.
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    // Tests that load several models free each one and null h, hence the check. The model goes
    // before the environment it was created in.
    if (h) TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  void load(std::vector<double> lb, std::vector<double> ub, int sense = 1, double objcon = 0.0) {
    int n = static_cast<int>(lb.size());
    // One element is kept in each of these arrays although there are no rows or entries, so that
    // valid pointers are passed. Each variable starts with cost 1.
    std::vector<double> obj(lb.size(), 1.0), val(1, 0.0);
    std::vector<int> beg(lb.size(), 0), len(lb.size(), 0), ind(1, 0);
    char sense1[1] = {'<'};
    double rhs1[1] = {0};
    ASSERT_EQ(TVKloadmodel(henv, &h, "pwl", n, 0, sense, objcon, obj.data(), sense1, rhs1, beg.data(), len.data(),
                           ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
              0);
    model = reinterpret_cast<tvk::Model *>(h);
    model->env->OutputFlag = 1;
    model->env->LogToConsole = 0;
    model->env->logcb = capture;
    model->env->logcbdata = this;
  }
  int set(int var, const Pts &x, const Pts &y) {
    return TVKsetpwlobj(h, var, static_cast<int>(x.size()), x.data(), y.data());
  }
  // The update's piecewise-linear step, then the record closed as the
  // update leaves it.
  int apply(int rebuild = 0) {
    // The pending record is cleared even when the step fails, so the next set starts from an empty
    // queue; the code returned is that of the step.
    int rc = tvk::applypwlpending(model, rebuild);
    tvk::clearpendingchanges(model->env, model->pending);
    return rc;
  }
  tvk::ProblemData *pd() { return model->pdata; }
  tvk::PwlPending *queue() { return model->pending ? model->pending->pwl : nullptr; }
  // Readable only while a change is queued, since the pending record does not exist otherwise.
  int flags(int j) { return model->pending->varflags[j]; }
  // Zero also for a variable whose points reduce to a linear cost; that cost is then in obj and
  // objoffset.
  int piececount(int j) { return pd()->pwlwork[tvk::PWL_PIECECNT][j]; }
  // Piece k of variable j as (slope, intercept, right end).
  std::vector<double> piece(int j, int k) {
    int b = pd()->pwlwork[tvk::PWL_PIECEBEG][j] + k;
    return {pd()->pieceslope[b], pd()->pieceicpt[b], pd()->pieceend[b]};
  }
  // Returns the points as stored, in the user's sense, unlike the pieces, which are in
  // minimisation form.
  std::vector<double> points(int j, bool ys) {
    int b = pd()->pwlbeg[j], n = pd()->pwlcount[j];
    const double *v = ys ? pd()->pwly : pd()->pwlx;
    return std::vector<double>(v + b, v + b + n);
  }
  double userobjcon() {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(h, "ObjCon", &v), 0);
    return v;
  }
  int cvxattr(int j) {
    int v = -1;
    EXPECT_EQ(TVKgetintattrelement(h, "PWLObjCvx", j, &v), 0);
    return v;
  }
};

// ---------------------------------------------------------------------------
// Queueing.

using PwlQueue = PwlModel;

TEST_F(PwlQueue, RefusedCallsReportAndDropEveryQueuedChange) {
  load({0, 0}, {10, 10});
  const double nan = std::nan("");
  struct Case {
    int var;
    Pts x, y;
    bool nullx;
    int rc;
    const char *msg;
  } cases[] = {
      {0, {0, 1}, {0, 1}, true, TVK_ERROR_NULL_ARGUMENT, "Setting piecewise objective"},
      {0, {0, 1}, {0, nan}, false, TVK_ERROR_INVALID_ARGUMENT, "Element 1 of a double array is Nan."},
      {2, {0, 1}, {0, 1}, false, TVK_ERROR_INDEX_OUT_OF_RANGE, "Setting piecewise objective"},
      {-1, {0, 1}, {0, 1}, false, TVK_ERROR_INDEX_OUT_OF_RANGE, "Setting piecewise objective"},
  };
  for (const Case &c : cases) {
    // Two valid changes of different kinds are queued first, to show that a refused call discards
    // earlier work too, not only its own points.
    ASSERT_EQ(set(1, {0, 1}, {0, 2}), 0);
    ASSERT_EQ(TVKsetdblattrelement(h, "Obj", 0, 3.0), 0);
    ASSERT_EQ(tvk::haspendingchanges(model), 1);
    int rc = TVKsetpwlobj(h, c.var, 2, c.nullx ? nullptr : c.x.data(), c.y.data());
    EXPECT_EQ(rc, c.rc) << c.msg;
    EXPECT_STREQ(TVKgetmerrormsg(h), c.msg);
    EXPECT_EQ(tvk::haspendingchanges(model), 0) << c.msg;
    EXPECT_EQ(queue(), nullptr);
  }
}

TEST_F(PwlQueue, NoPointsIsAcceptedAndQueuesNothing) {
  load({0}, {1});
  EXPECT_EQ(TVKsetpwlobj(h, 0, 0, nullptr, nullptr), 0);
  // The count is looked at before the index and the pointers, so even variable 5 of a one-variable
  // model passes.
  EXPECT_EQ(TVKsetpwlobj(h, 5, -3, nullptr, nullptr), 0);
  EXPECT_EQ(queue(), nullptr);
  EXPECT_EQ(tvk::haspendingchanges(model), 0);
}

TEST_F(PwlQueue, PointsAreCopiedWithYClippedAndTheColumnFlagged) {
  load({0, 0, 0}, {5, 5, 5});
  ASSERT_EQ(set(2, {0, 1, 2}, {1e40, 3, -1e35}), 0);
  tvk::PwlPending *q = queue();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->used, 3);
  // The first call sizes the arrays for its own points plus 1000 spare ones: 3 + 1000.
  EXPECT_EQ(q->capacity, 1003);
  EXPECT_EQ(q->beg[2], 0);
  EXPECT_EQ(q->cnt[2], 3);
  EXPECT_EQ(std::vector<double>(q->x, q->x + 3), (Pts{0, 1, 2}));
  // Only y is limited to the range of plus or minus 1e30; the x values are stored unchanged.
  EXPECT_EQ(std::vector<double>(q->y, q->y + 3), (Pts{1e30, 3, -1e30}));
  EXPECT_EQ(flags(2) & (tvk::VF_PWL | tvk::VF_OBJ), tvk::VF_PWL);
  EXPECT_EQ(model->pending->flags & tvk::PC_VARFLAGS, tvk::PC_VARFLAGS);
  // A second call for the column appends a new copy and points at it.
  ASSERT_EQ(set(2, {0, 4}, {7, 8}), 0);
  // The three points of the first call stay in the arrays but nothing refers to them, so used
  // counts 3 + 2 = 5 and the column begins at 3.
  EXPECT_EQ(q->used, 5);
  EXPECT_EQ(q->beg[2], 3);
  EXPECT_EQ(q->cnt[2], 2);
  EXPECT_EQ(q->y[4], 8);
  EXPECT_STREQ(TVKgetmerrormsg(h), "");
}

TEST_F(PwlQueue, PointArraysGrowByATenthPlusTheCall) {
  load({0}, {1e30});
  Pts x(600), y(600);
  for (int i = 0; i < 600; i++) x[i] = i, y[i] = i * i;
  ASSERT_EQ(set(0, x, y), 0);
  EXPECT_EQ(queue()->capacity, 1600);
  ASSERT_EQ(set(0, x, y), 0);
  // 1200 points still fit into 1600, so the second call does not grow the arrays; the third needs
  // 1800 and does.
  EXPECT_EQ(queue()->capacity, 1600);
  ASSERT_EQ(set(0, x, y), 0);
  EXPECT_EQ(queue()->capacity, 3360);  // 1600 x 1.1 + 600 + 1000
  EXPECT_EQ(queue()->used, 1800);
  EXPECT_EQ(queue()->y[599], 599.0 * 599.0);
  EXPECT_EQ(queue()->beg[0], 1200);
}

TEST_F(PwlQueue, TheLaterOfCoefficientAndPointsWins) {
  load({0, 0}, {2, 2});
  ASSERT_EQ(set(0, {0, 2}, {0, 4}), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "Obj", 0, 7.0), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "Obj", 1, 7.0), 0);
  ASSERT_EQ(set(1, {0, 2}, {0, 6}), 0);
  // The two flags exclude each other: setting one clears the other, which is how the order of the
  // calls is remembered.
  EXPECT_EQ(flags(0) & (tvk::VF_PWL | tvk::VF_OBJ), tvk::VF_OBJ);
  EXPECT_EQ(flags(1) & (tvk::VF_PWL | tvk::VF_OBJ), tvk::VF_PWL);
  ASSERT_EQ(apply(), 0);
  // The points of column 0 are still in the queue, but without the flag the update ignores them.
  EXPECT_EQ(pd()->pwlcount[0], 0);
  EXPECT_EQ(pd()->pwlcount[1], 2);
  EXPECT_EQ(pd()->numpwl, 1);
  EXPECT_EQ(pd()->obj[1], 3.0);  // one piece: its slope
}

TEST(PwlQueueRecord, AllocationFailuresLeaveNothingBehind) {
  for (int grant = 0; grant <= 5; grant++) {
    tvktest::FailEnv fe;
    int base = fe.alloc.live;
    fe.alloc.remaining = grant;
    tvk::PwlPending *q = tvk::newpwlpending(fe.env, 10, 4);
    // Five allocations are needed, so grants of 0 to 4 each fail at a different one and must give
    // null with the earlier ones released.
    if (grant < 5) {
      EXPECT_EQ(q, nullptr) << grant;
    } else {
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(q->ncols, 4);
      EXPECT_EQ(q->capacity, 10);
      for (int j = 0; j < 4; j++) EXPECT_EQ(q->cnt[j], 0);
    }
    fe.alloc.remaining = -1;
    // For the failing grants q is already null here, so freeing has to accept that.
    tvk::freepwlpending(fe.env, &q);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(fe.alloc.live, base) << grant;
  }
}

TEST(PwlQueueRecord, ColumnArraysGrowWithZeroedEntries) {
  tvktest::FailEnv fe;
  tvk::PwlPending *q = tvk::newpwlpending(fe.env, 0, 2);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->x, nullptr);
  q->beg[1] = 5;
  q->cnt[1] = 3;
  EXPECT_EQ(tvk::growpendingpwl(fe.env, q, 6), 0);
  EXPECT_EQ(q->ncols, 6);
  EXPECT_EQ(q->cnt[1], 3);
  // New columns must read as having no points, because the update would otherwise take stray
  // counts for queued data.
  for (int j = 2; j < 6; j++) EXPECT_EQ(q->cnt[j] + q->beg[j], 0);
  fe.alloc.remaining = 0;
  EXPECT_EQ(tvk::growpendingpwl(fe.env, q, 9), TVK_ERROR_OUT_OF_MEMORY);
  // After a failed growth the old column count must stand, so that the record still matches its
  // arrays and can be used or freed.
  EXPECT_EQ(q->ncols, 6);
  fe.alloc.remaining = -1;
  tvk::freepwlpending(fe.env, &q);
}

// ---------------------------------------------------------------------------
// Applying and building pieces.

using PwlApply = PwlModel;

TEST_F(PwlApply, TwoPointsOverTheBoundsAreALinearCost) {
  for (int sense : {1, -1}) {
    load({1}, {3}, sense, 10.0);
    ASSERT_EQ(set(0, {1, 3}, {2, 8}), 0);
    ASSERT_EQ(apply(), 0);
    // f(x) = 3x - 1: slope 3 and intercept -1, in minimisation form.
    EXPECT_EQ(pd()->obj[0], 3.0 * sense);
    EXPECT_EQ(pd()->objoffset, -1.0 * sense);
    // The internal constant is the user's 10 plus the offset of -1, both times the sense: 9 when
    // minimising, -9 when maximising. The attribute read next leaves the offset out and still
    // shows 10.
    EXPECT_EQ(pd()->objcon, sense * 10.0 - sense * 1.0);
    EXPECT_DOUBLE_EQ(userobjcon(), 10.0);
    EXPECT_EQ(pd()->numpwl, 1);
    EXPECT_EQ(pd()->pwlnpieced, 0);
    EXPECT_EQ(piececount(0), 0);
    EXPECT_EQ(points(0, true), (Pts{2, 8}));  // as given, also for maximisation
    TVKfreemodel(h);
    // load overwrites h, and TearDown frees whatever it still holds.
    h = nullptr;
  }
}

TEST_F(PwlApply, AVerticalJumpGivesTwoPiecesAndANonConvexFunction) {
  load({0, 0}, {2, 2});
  ASSERT_EQ(set(0, {0, 1, 1, 2}, {0, 5, 2, 2}), 0);
  ASSERT_EQ(apply(), 0);
  ASSERT_EQ(piececount(0), 2);
  // The first piece runs from (0, 0) to (1, 5). The jump to 2 makes no piece of its own: the next
  // one simply starts with intercept 2.
  EXPECT_EQ(piece(0, 0), (Pts{5, 0, 1}));
  EXPECT_EQ(piece(0, 1), (Pts{0, 2, 2}));
  // With pieces present the whole cost lies in them, so the linear coefficient must be zero or it
  // would count twice.
  EXPECT_EQ(pd()->obj[0], 0.0);
  EXPECT_EQ(pd()->pwlnpieced, 1);
  // The slopes fall from 5 to 0 and the value drops at the jump, so the function counts as
  // non-convex. Variable 1, without points, is linear and reports 1.
  EXPECT_EQ(pd()->pwlnnonconvex, 1);
  EXPECT_EQ(pd()->pwlwork[tvk::PWL_CONVEX][0], tvk::PWL_NONCONVEX);
  int count = -1;
  EXPECT_EQ(tvk::countnonconvexpwl(model->env, pd(), &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cvxattr(0), 0);
  EXPECT_EQ(cvxattr(1), 1);
}

TEST_F(PwlApply, AGroupOfThreeWithALowMiddleAddsAZeroLengthPiece) {
  load({0}, {2});
  ASSERT_EQ(set(0, {0, 1, 1, 1, 2}, {0, 3, 1, 4, 5}), 0);
  ASSERT_EQ(apply(), 0);
  ASSERT_EQ(piececount(0), 3);
  EXPECT_EQ(piece(0, 0), (Pts{3, 0, 1}));
  // The value 1 at x = 1 lies below both neighbours, 3 and 4. A piece of zero length with slope 0
  // keeps it, since the minimum at that x would otherwise be lost.
  EXPECT_EQ(piece(0, 1), (Pts{0, 1, 1}));
  EXPECT_EQ(piece(0, 2), (Pts{1, 3, 2}));
}

TEST_F(PwlApply, AFixedVariableTakesTheValueAtItsBound) {
  load({1}, {1});
  ASSERT_EQ(set(0, {0, 1, 2}, {0, 5, 2}), 0);
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(piececount(0), 0);
  // Only the sum is fixed: at x = 1 the cost must be 5, however it is split between coefficient
  // and offset.
  EXPECT_EQ(pd()->obj[0] * 1.0 + pd()->objoffset, 5.0);
}

TEST_F(PwlApply, ConvexFunctionsGetStrictlyIncreasingSlopesUnderTheDefaultMethod) {
  for (int method : {-1, 0}) {
    load({0}, {3});
    model->env->TORV_PAR_PWLMETHOD = method;
    // The segment slopes are 1, 1 and 2, so the first two tie.
    ASSERT_EQ(set(0, {0, 1, 2, 3}, {0, 1, 2, 4}), 0);
    ASSERT_EQ(apply(), 0);
    ASSERT_EQ(piececount(0), 3);
    EXPECT_EQ(pd()->pwlwork[tvk::PWL_CONVEX][0], tvk::PWL_ISCONVEX);
    EXPECT_EQ(pd()->pwlnnonconvex, 0);
    EXPECT_EQ(cvxattr(0), 1);
    EXPECT_EQ(piece(0, 0)[0], 1.0);
    // Under method -1 the tie is broken by moving the second slope up to the next double, which
    // makes the slopes strictly increasing; method 0 leaves them equal.
    EXPECT_EQ(piece(0, 1)[0], method == -1 ? std::nextafter(1.0, 2.0) : 1.0);
    EXPECT_EQ(piece(0, 2)[0], 2.0);
    TVKfreemodel(h);
    h = nullptr;
  }
}

TEST_F(PwlApply, InvalidPointsAreRefusedWithTheirMessage) {
  // The points are accepted when queued and refused only by the update. The third and fourth cases
  // fail because a vertical first or last segment has no slope with which to reach a bound outside
  // the points. The last two mirror each other, as the limit applies after the change to
  // minimisation form.
  struct Case {
    double lb, ub;
    int sense;
    Pts x, y;
    const char *msg;
  } cases[] = {
      {0, 2, 1, {1}, {0}, "all x values for PWL objective of variable C0 differ less than 1E-6"},
      {0, 2, 1, {0, 2, 1}, {0, 1, 2}, "x values for PWL objective of variable C0 aren't sorted"},
      {-1,
       2,
       1,
       {0, 0, 1},
       {0, 1, 2},
       "length of the first piece of PWL obj. of variable C0 < 1e-6, cannot be extended to lb"},
      {0,
       5,
       1,
       {0, 1, 1},
       {0, 1, 2},
       "length of the last piece of PWL obj. of variable C0 < 1e-6, cannot be extended to ub"},
      {0, 2, 1, {0, 2}, {0, -1e21}, "PWL obj. value < -1e+20 for variable C0"},
      {0, 2, -1, {0, 2}, {0, 1e21}, "PWL obj. value > 1e+20 for variable C0"},
  };
  for (const Case &c : cases) {
    load({c.lb}, {c.ub}, c.sense);
    ASSERT_EQ(set(0, c.x, c.y), 0);
    EXPECT_EQ(apply(), TVK_ERROR_INVALID_PIECEWISE_OBJ) << c.msg;
    EXPECT_STREQ(TVKgetmerrormsg(h), c.msg);
    EXPECT_EQ(logged, std::string("Error: ") + c.msg + "\n");
    EXPECT_EQ(pd()->pwlstate, 0);  // no counts without pieces behind them
    TVKfreemodel(h);
    h = nullptr;
    logged.clear();
  }
}

TEST_F(PwlApply, FourPointsAtOneXWarnOnceEvenWhenALaterColumnFails) {
  load({0, 0}, {2, 2});
  ASSERT_EQ(set(0, {0, 1, 1, 1, 1, 2}, {0, 1, 2, 3, 4, 5}), 0);
  ASSERT_EQ(set(1, {0, 2, 1}, {0, 1, 2}), 0);
  EXPECT_EQ(apply(), TVK_ERROR_INVALID_PIECEWISE_OBJ);
  // The warning belongs to column 0 yet follows the error of column 1, because it is held back
  // until all columns are done and then given once, even on failure.
  EXPECT_EQ(logged,
            "Error: x values for PWL objective of variable C1 aren't sorted\n"
            "Warning: more than three points for PWL objective have (almost) the same x values\n");
}

TEST_F(PwlApply, ALaterLinearCoefficientRemovesTheTermAndItsOffset) {
  load({1}, {3}, 1, 10.0);
  ASSERT_EQ(set(0, {1, 3}, {2, 8}), 0);
  ASSERT_EQ(apply(), 0);
  ASSERT_EQ(pd()->objoffset, -1.0);
  ASSERT_EQ(TVKsetdblattrelement(h, "Obj", 0, 4.0), 0);
  ASSERT_EQ(apply(), 0);
  EXPECT_EQ(pd()->numpwl, 0);
  // Removing the last term releases the point arrays altogether, so a null pointer, not a zero
  // count, is what readers meet here.
  EXPECT_EQ(pd()->pwlcount, nullptr);
  EXPECT_EQ(pd()->objoffset, 0.0);
  // The constant goes from 9 back to 10, as the offset of the removed term is taken out again.
  EXPECT_EQ(pd()->objcon, 10.0);
}

TEST_F(PwlApply, OtherColumnsKeepTheirPointsAndBoundChangesRebuildPieces) {
  load({0, 0, 0}, {2, 2, 2});
  ASSERT_EQ(set(0, {0, 1, 2}, {0, 1, 3}), 0);
  ASSERT_EQ(apply(), 0);
  ASSERT_EQ(set(1, {0, 2}, {0, 2}), 0);
  ASSERT_EQ(apply(), 0);
  // Storing points for column 1 rebuilds the shared arrays, so those of column 0 have to be
  // carried over unchanged.
  EXPECT_EQ(points(0, false), (Pts{0, 1, 2}));
  EXPECT_EQ(points(1, false), (Pts{0, 2}));
  EXPECT_EQ(piececount(0), 2);
  // With [1, 2] only the second segment is left: one piece, but only once
  // the pieces are rebuilt. An objective change of another column alone
  // leaves them as they are.
  pd()->lb[0] = 1;
  // The bound was written straight into the data, so the queue knows only this objective change
  // and the step cannot tell that the pieces are out of date.
  ASSERT_EQ(TVKsetdblattrelement(h, "Obj", 2, 5.0), 0);
  ASSERT_EQ(apply(0), 0);
  EXPECT_EQ(piececount(0), 2);
  ASSERT_EQ(TVKsetdblattrelement(h, "Obj", 2, 6.0), 0);
  ASSERT_EQ(apply(1), 0);
  EXPECT_EQ(piececount(0), 0);
  // The remaining segment from (1, 1) to (2, 3) has slope 2 and intercept 1 - 2 = -1.
  EXPECT_EQ(pd()->obj[0], 2.0);
  EXPECT_EQ(pd()->objoffset, -1.0);
  // Without queued objective changes the step always rebuilds.
  pd()->lb[0] = 0;
  ASSERT_EQ(apply(0), 0);
  EXPECT_EQ(piececount(0), 2);
  EXPECT_EQ(pd()->objoffset, 0.0);
}

TEST_F(PwlApply, AnInfiniteStretchEndsWithAJumpAtItsEnd) {
  double x[] = {0, 2, 3}, y[] = {1e30, 4, 6};
  double ox[6], oy[6];
  // Three points become four: a second point at x = 2 keeps the infinite value up to there, so the
  // line does not slope from 1e30 down to 4 across the whole stretch.
  ASSERT_EQ(tvk::pwlinsertjumps(3, x, y, 1.0, ox, oy), 4);
  EXPECT_EQ(Pts(ox, ox + 4), (Pts{0, 2, 2, 3}));
  EXPECT_EQ(Pts(oy, oy + 4), (Pts{1e30, 1e30, 4, 6}));
  load({0}, {3});
  ASSERT_EQ(set(0, {0, 2, 3}, {1e30, 4, 6}), 0);
  ASSERT_EQ(apply(), 0);
  ASSERT_EQ(piececount(0), 2);
  EXPECT_EQ(piece(0, 0), (Pts{1e30, 1e30, 2}));  // the variable cannot lie below 2
  // From (2, 4) to (3, 6) the slope is 2 and the intercept 4 - 2 * 2 = 0.
  EXPECT_EQ(piece(0, 1), (Pts{2, 0, 3}));
}

TEST_F(PwlApply, PiecesHandedInAreCheckedAndInstalled) {
  load({0, 0}, {4, 4});
  int beg[] = {0, 0}, cnt[] = {3, 0};
  // The pieces meet at their ends, with value 1 at x = 1 and value 3 at x = 2, and the slopes
  // rise, hence the convex verdict below.
  double slope[] = {1, 2, 3}, icpt[] = {0, -1, -3}, end[] = {1, 2, 4 - 1e-12};
  ASSERT_EQ(tvk::loadpwlobj(model, beg, cnt, slope, icpt, end, 0), 0);
  EXPECT_EQ(piececount(0), 3);
  EXPECT_EQ(piece(0, 2), (Pts{3, -3, 4 - 1e-12}));
  // A last end that differs from the upper bound by only 1e-12 is accepted, and the bound is moved
  // onto it so that the two agree exactly.
  EXPECT_EQ(pd()->ub[0], 4 - 1e-12);
  EXPECT_EQ(pd()->pwlwork[tvk::PWL_CONVEX][0], tvk::PWL_ISCONVEX);
  EXPECT_EQ(pd()->pwlnpieced, 1);
  // Refusals: a single piece, an end away from ub, ends out of order or
  // below lb.
  int one[] = {1, 0};
  EXPECT_EQ(tvk::loadpwlobj(model, beg, one, slope, icpt, end, 0), TVK_ERROR_INVALID_PIECEWISE_OBJ);
  double far[] = {1, 2, 3.9}, unordered[] = {2, 1, 4}, below[] = {-1, 2, 4};
  // The accepted call above changed the bound, so it is reset to keep the end of 4 valid in the
  // next cases and leave each array with one broken rule.
  pd()->ub[0] = 4;
  for (double *e : {far, unordered, below})
    EXPECT_EQ(tvk::loadpwlobj(model, beg, cnt, slope, icpt, e, 0), TVK_ERROR_INVALID_PIECEWISE_OBJ);
  // A null slope array is no error but removes the pieces, which sets the state back to 0.
  EXPECT_EQ(tvk::loadpwlobj(model, beg, cnt, nullptr, icpt, end, 0), 0);
  EXPECT_EQ(pd()->pwlstate, 0);
}

TEST_F(PwlApply, PointsAreRebuiltFromPiecesWithJumpsShownTwice) {
  load({0, 0}, {4, 4}, -1);
  int beg[] = {0, 2}, cnt[] = {2, 2};
  // Column 0 continuous at 1; column 1 jumps from 1 to 6 there.
  double slope[] = {1, 2, 1, 1}, icpt[] = {0, -1, 0, 5}, end[] = {1, 4, 1, 4};
  ASSERT_EQ(tvk::loadpwlobj(model, beg, cnt, slope, icpt, end, 0), 0);
  ASSERT_EQ(tvk::buildpwlpoints(model), 0);
  EXPECT_EQ(pd()->numpwl, 2);
  EXPECT_EQ(points(0, false), (Pts{0, 1, 4}));
  // A jump needs both of its values, so x = 1 appears twice for column 1, while the continuous
  // column 0 has it once.
  EXPECT_EQ(points(1, false), (Pts{0, 1, 1, 4}));
  // Pieces are in minimisation form; points show the maximised function.
  EXPECT_EQ(points(0, true), (Pts{0, -1, -7}));
  EXPECT_EQ(points(1, true), (Pts{0, -1, -6, -9}));
}

}  // namespace
