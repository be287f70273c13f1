// Set-up and refresh of the LP working record, its vector sets in the two
// precisions, the bad-bounds check and the switch to binary128.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../runtime/failalloc.h"
#include "lpfixture.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "mip/adaptrows.h"
#include "model/callback.h"
#include "model/update.h"

using namespace tvk;

namespace {

// min x0 + 2 x1 s.t. x0 + x1 >= 1, x0 - x1 <= 3, x0 + 3 x1 = 2.
LpData small() {
  // The six entries are added column by column, so the one of row 2 in column 1 comes last, at
  // position 5 of the stored values. 1e30 stands for an infinite bound.
  LpData d;
  d.row('>', 1);
  d.row('<', 3);
  d.row('=', 2);
  d.col(1, 0, 10, {{0, 1}, {1, 1}, {2, 1}});
  d.col(2, 0, 1e30, {{0, 1}, {1, -1}, {2, 3}});
  return d;
}

// n columns, each with one entry in row j mod m (m rows with rhs 1).
LpData wide(int n, int m) {
  // With many more rows than columns, as in wide(2, 10000), only rows 0 and 1 get an entry and the
  // rest stay empty, so the row count can be raised cheaply.
  LpData d;
  for (int i = 0; i < m; i++) d.row('<', 1);
  for (int j = 0; j < n; j++) d.col(1, 0, 1, {{j % m, 1}});
  return d;
}

struct Work : LpFixture {
  // Called again on the same loaded model it refreshes the existing record instead of making
  // another. Method 1 is the dual simplex, 0 the primal; null means that no work is counted.
  int setup(int method = 1) { return setuplpwork(model, method, nullptr); }
};

}  // namespace

TEST_F(Work, NewRecordLinksTheDataAndWritesTheSlacks) {
  load(small());
  double work = 0;
  ASSERT_EQ(setuplpwork(model, 1, &work), 0);
  LpWork *r = lp();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->model, model);
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->badindex, -1);
  EXPECT_EQ(r->n, 2);
  EXPECT_EQ(r->m, 3);
  EXPECT_EQ(r->nnz, 6);
  // Pointers are compared here, not contents: the record works on the problem's own arrays, so
  // scaling or a bound change in one shows in the other.
  EXPECT_EQ(r->obj, pd()->obj);
  EXPECT_EQ(r->lb, pd()->lb);
  EXPECT_EQ(r->colscale, pd()->colscale);
  EXPECT_NE(r->colscale, nullptr);
  EXPECT_EQ(r->objscale, pd()->objscale);
  // Slack of row i at n + i: [0, 0] for the equality, [0, inf] otherwise.
  EXPECT_EQ(r->lb[2], 0.0);
  // Both inequality senses get the range [0, inf]. Row 0 has its slack at 2 + 0 = 2, the equality
  // row 2 at 2 + 2 = 4.
  EXPECT_EQ(r->ub[2], 1e30);
  EXPECT_EQ(r->ub[4], 0.0);
  EXPECT_EQ(r->obj[3], 0.0);
  // The row-wise copy holds the scaled matrix.
  ASSERT_NE(r->rowbeg, nullptr);
  EXPECT_EQ(r->rowlen[2], 2);
  // Row 2 holds x0 and then x1, so offset 1 is the entry of x1, the last one in column order.
  EXPECT_EQ(r->rowval[r->rowbeg[2] + 1], pd()->vval[5]);
  EXPECT_EQ(r->nobjnz, 2);
  // The objective is scanned before the scaling.
  EXPECT_EQ(r->minabsobj, 1.0);
  EXPECT_EQ(r->objindex, -1);
  EXPECT_EQ(r->objbound, -1e100);
  EXPECT_EQ(r->primdualswitch, env()->TORV_PAR_PRIMDUALSWITCH);
  EXPECT_EQ(r->partialsize, 1);
  EXPECT_EQ(r->luinterval, 20);
  // 50 for the set-up, the scaling and the rest of a new record.
  EXPECT_EQ(work, 50 + 2 * 6 * r->workfactor + 3 * 5 * r->workfactor);
  // With six entries and n + m = 5 the counted work is 50 + 12 * 1.3 + 15 * 1.3 = 85.1.
  EXPECT_EQ(r->workfactor, 1.3);
}

TEST_F(Work, RecordWithoutRowsHasNoRowArrays) {
  LpData d;
  d.col(1, 0, 4);
  d.col(-1, -1, 1);
  load(d);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->m, 0);
  EXPECT_EQ(lp()->rowtmp, nullptr);
  EXPECT_EQ(lp()->rowmark, nullptr);
  EXPECT_EQ(lp()->rowlen, nullptr);
  // Arrays sized by m + 1 or n + m still exist without rows; only those sized by the rows alone
  // stay null.
  ASSERT_NE(lp()->dv.pivotcol, nullptr);
  ASSERT_NE(lp()->vstat, nullptr);
  EXPECT_EQ(lp()->status, 1);
}

TEST_F(Work, CrossedBoundsGiveInfeasibleWithTheWarning) {
  LpData d = small();
  d.col(0, 5, 4);
  load(d);
  // Bad bounds are no error of the call: it returns 0, and the verdict is left in status and
  // badindex.
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->status, 3);
  EXPECT_EQ(lp()->badindex, 2);
  EXPECT_EQ(lp()->boundscheckdue, 0);
  EXPECT_EQ(count("Warning: variable C2 has bad bounds, lower = 5 and upper = 4\n"), 1);
  // A named column is named; bounds within the tolerance are fine.
  char n0[] = "x", n1[] = "y", n2[] = "z";
  char *names[] = {n0, n1, n2};
  load(d, names);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(count("Warning: variable z has bad bounds, lower = 5 and upper = 4\n"), 1);
  // The bounds now cross by only 1e-7, which is within the tolerance, so the record starts as a
  // normal one.
  d.lb[2] = 4 + 1e-7;
  load(d);
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->status, 1);
}

TEST_F(Work, InfiniteBoundsDecideByTheCost) {
  // With both bounds at +1e30, a cost of -1 gains without limit and gives status 5, while a cost
  // of 1 gives 3, the code also used for crossed bounds. At -1e30 the signs swap.
  struct Case {
    double lb, ub, cost;
    int status;
  } cases[] = {{1e30, 1e30, -1, 5}, {1e30, 1e30, 1, 3}, {-1e30, -1e30, 1, 5}, {-1e30, -1e30, -1, 3}};
  for (const Case &c : cases) {
    LpData d = small();
    d.col(c.cost, c.lb, c.ub);
    load(d);
    // Without scaling the bounds are stored as given.
    env()->ScaleFlag = 0;
    ASSERT_EQ(setup(), 0);
    EXPECT_EQ(lp()->status, c.status) << c.lb << " " << c.cost;
    EXPECT_EQ(lp()->badindex, 2);
  }
}

TEST_F(Work, QuadParameterSwitchesAnExistingRecordOnce) {
  load(small());
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->precision, 0);
  ASSERT_NE(lp()->dv.dj, nullptr);
  EXPECT_EQ(lp()->qv.dj, nullptr);
  // A slack basis: the two columns are nonbasic with -1, and the slack of row i holds i, so entry
  // 3 is 1. That value must survive both switches.
  for (int k = 0; k < 5; k++) lp()->vstat[k] = k < 2 ? -1 : k - 2;
  LpWork *same = lp();
  env()->Quad = 1;
  ASSERT_EQ(setup(), 0);
  // The second call finds the record already in quad precision and must neither rebuild the
  // vectors nor log again.
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp(), same);
  EXPECT_EQ(count("Switch to quad precision\n"), 1);
  EXPECT_EQ(lp()->precision, 1);
  EXPECT_EQ(lp()->dv.dj, nullptr);
  ASSERT_NE(lp()->qv.dj, nullptr);
  // The expected value is the double 1e-200 widened. A binary128 literal would differ in its low
  // digits and fail the exact comparison.
  EXPECT_EQ(lp()->qv.tinyfill[4], static_cast<quad>(1e-200));
  EXPECT_EQ(lp()->vstat[3], 1);
  // This is 1.3 * 1.5 as rounded in double precision; the literal 1.95 is a different double.
  EXPECT_EQ(lp()->workfactor, 1.9500000000000002);
  // -1 leaves the choice to the set-up, which keeps the precision the record has. Only an explicit
  // 0 takes it back to double.
  env()->Quad = -1;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->precision, 1);
  env()->Quad = 0;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(count("Switch to double precision\n"), 1);
  EXPECT_EQ(lp()->precision, 0);
  EXPECT_EQ(lp()->vstat[3], 1);
}

TEST_F(Work, VectorSetsHaveTheirSizes) {
  load(small());
  env()->Quad = 1;
  ASSERT_EQ(setup(), 0);
  ASSERT_EQ(lp()->precision, 1);
  // Allocating the double set also releases the quad set, so a record never holds both at once.
  ASSERT_EQ(allocdoublevectors(lp()), 0);
  EXPECT_EQ(lp()->qv.dj, nullptr);
  EXPECT_EQ(lp()->qv.pivotrow, nullptr);
  SimplexVecs<double> &v = lp()->dv;
  for (int k = 0; k < 5; k++) {
    EXPECT_EQ(v.tinyfill[k], 1e-200);
    EXPECT_EQ(v.zerofill[k], 0.0);
  }
  EXPECT_EQ(v.pivotrow->count, 0);
  // The pivot row has n + m + 1 entries, the others m + 1.
  v.pivotrow->ind[5] = 5;
  // These writes have no expectation after them. They touch the last valid index of each array, 2
  // + 3 = 5 for the pivot row and 3 for the others, so that a memory checker can catch a short
  // allocation.
  v.rho->ind[3] = 3;
  v.xbasic[3] = 1;
}

TEST_F(Work, WorkFactorGrowsWithTheRows) {
  // A zeroed record is enough, since the factor depends only on the row count and the precision.
  LpWork r{};
  r.m = 10000;
  EXPECT_EQ(primalworkfactor(&r), 1.3);
  r.m = 100000;
  // Ten times the rows raise the factor only by sqrt(2), to about 1.84; quad precision multiplies
  // that by 1.5, to about 2.76.
  EXPECT_DOUBLE_EQ(primalworkfactor(&r), 1.3 * std::sqrt(2.0));
  r.precision = 1;
  EXPECT_DOUBLE_EQ(primalworkfactor(&r), 1.3 * 1.5 * std::sqrt(2.0));
}

TEST_F(Work, DualPerturbationDependsOnTheRowCount) {
  for (int m : {10000, 10001}) {
    load(wide(2, m));
    // The larger perturbation needs this mark as well as the dual method: the last case below
    // leaves it out and stays at 2e-4.
    pd()->scaleword = 1;
    ASSERT_EQ(setup(1), 0);
    // The base of 2e-4 is multiplied by 10 up to and including 10000 rows and by 25 above, while
    // perturbvalue keeps the base itself.
    EXPECT_DOUBLE_EQ(lp()->perturbation, m <= 10000 ? 2e-3 : 5e-3) << m;
    EXPECT_EQ(lp()->perturbvalue, 2e-4);
  }
  // Not for the primal simplex, nor for other data.
  ASSERT_EQ(setup(0), 0);
  EXPECT_EQ(lp()->perturbation, 2e-4);
  load(wide(2, 10000));
  ASSERT_EQ(setup(1), 0);
  EXPECT_EQ(lp()->perturbation, 2e-4);
}

TEST_F(Work, RefactorisationIntervalFollowsNumericFocus) {
  load(wide(2, 40000));
  env()->NumericFocus = 2;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->luinterval, 100);
  load(wide(2, 10000));
  ASSERT_EQ(setup(), 0);
  // The power is cut to an integer: 10000^0.7 is about 630.96 and gives 630. With NumericFocus 1
  // the exponent 0.6 gives 251.
  EXPECT_EQ(lp()->luinterval, static_cast<int>(std::pow(10000.0, 0.7)));
  load(wide(2, 10000));
  env()->NumericFocus = 1;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->luinterval, static_cast<int>(std::pow(10000.0, 0.6)));
  load(wide(2, 100));
  // A positive parameter replaces the rule and is taken as it is, even below the 20 that the
  // three-row model gets.
  env()->TORV_PAR_LUINTERVAL = 7;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->luinterval, 7);
}

TEST_F(Work, SiftingChoiceNeedsManyColumns) {
  // The automatic setting picks sifting only once sifting is in the library.
  const int autosift = SIFTING_BUILT ? 1 : 0;
  // Each case moves one condition across its limit: a setting of 1 needs 1000 columns, the
  // automatic -1 needs 20000, and neither the primal simplex nor a single row allows sifting, even
  // with a setting of 2.
  struct Case {
    int n, m, method, param, choice;
  } cases[] = {{1000, 2, 1, 1, 1}, {999, 2, 1, 1, 0}, {1000, 2, 0, 1, 0},  {1000, 2, 1, 0, 0},
               {1000, 1, 1, 2, 0}, {1000, 2, 1, -1, 0}, {19999, 2, 1, -1, 0}, {20000, 2, 1, -1, autosift},
               {60001, 2, 1, -1, autosift}};
  for (const Case &c : cases) {
    load(wide(c.n, c.m));
    env()->Sifting = c.param;
    ASSERT_EQ(setup(c.method), 0);
    EXPECT_EQ(lp()->sifting, c.choice) << c.n << " " << c.m << " " << c.param;
  }
}

TEST_F(Work, RefreshKeepsTheBasisAndResetsTheRun) {
  load(small());
  ASSERT_EQ(setup(), 0);
  LpWork *r = lp();
  for (int k = 0; k < 5; k++) r->vstat[k] = k < 2 ? -1 : k - 2;
  r->status = 2;
  r->runiters = 17;
  r->objbound = 4;
  // All three flags are set so that the refresh has something to drop. With method 0 the dual flag
  // goes, while the basis and primal flags stay.
  r->flags = LPW_BASIS | LPW_PRIMAL | LPW_DUAL;
  r->numtrouble = 3;
  r->troublescore = 12;
  r->troublecount = 2;
  r->overflowcount = 1;
  // The log of the last result is continued.
  model->solquality->logcarry = 1;
  model->solquality->itercount = 41.7;
  model->solquality->runtime = 3.5;
  model->solquality->headerdone = 1;
  env()->OptimalityTol = 1e-7;
  ASSERT_EQ(setup(0), 0);
  EXPECT_EQ(lp(), r);
  EXPECT_EQ(r->vstat[4], 2);
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->runiters, 0);
  EXPECT_EQ(r->objbound, -1e100);
  EXPECT_EQ(r->numtrouble, 0);
  EXPECT_EQ(r->overflowcount, 0);
  // The trouble score and its count outlive a refresh, unlike numtrouble and overflowcount, which
  // belong to one run.
  EXPECT_EQ(r->troublescore, 12);
  EXPECT_EQ(r->troublecount, 2);
  // The carried count is a double and is truncated, so 41.7 continues at 41.
  EXPECT_EQ(r->itercount, 41);
  EXPECT_EQ(r->headerdone, 1);
  EXPECT_EQ(r->lastlogtime, -1);
  EXPECT_EQ(r->lastlogiter, -1);
  // The carry request is used up by this set-up, so a later refresh does not continue the same log
  // again.
  EXPECT_EQ(model->solquality->logcarry, 0);
  EXPECT_EQ(r->flags, LPW_BASIS | LPW_PRIMAL);
  EXPECT_EQ(r->opttol, 1e-7);
  EXPECT_EQ(r->method, 0);
}

TEST_F(Work, ParametersReachTheRecord) {
  load(small());
  env()->TORV_PAR_FIXTOL = 1e-4;
  env()->TORV_PAR_LU2X2BLOCK = 1;
  env()->PerturbValue = 0;
  env()->TORV_PAR_STMPFIXES = 3;
  env()->TORV_PAR_SDISPINTERVAL = 0;
  ASSERT_EQ(setup(), 0);
  // The fixing tolerance is kept within [0, FeasibilityTol]: 1e-4 is cut to the upper end, and the
  // -1 further down becomes 0.
  EXPECT_EQ(lp()->fixtol, env()->FeasibilityTol);
  EXPECT_EQ(lp()->lu2x2, 2000000000);
  EXPECT_EQ(lp()->perturbiter, -1);
  EXPECT_EQ(lp()->stmpfixes, 3);
  ASSERT_NE(lp()->stmpfixlist, nullptr);
  // The last display starts one interval before zero, so 4 gives -4; an interval of 0 gives -100.
  EXPECT_EQ(lp()->sdisplast, -100);
  EXPECT_EQ(lp()->firstcutrow, 2000000000);
  env()->TORV_PAR_FIXTOL = -1;
  env()->TORV_PAR_LU2X2BLOCK = 0;
  env()->TORV_PAR_STMPFIXES = 0;
  env()->TORV_PAR_SDISPINTERVAL = 4;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->fixtol, 0.0);
  EXPECT_EQ(lp()->lu2x2, -1);
  EXPECT_EQ(lp()->stmpfixlist, nullptr);
  EXPECT_EQ(lp()->sdisplast, -4);
}

TEST_F(Work, SwitchToQuadCarriesTheListedReducedCosts) {
  load(small());
  ASSERT_EQ(setup(), 0);
  LpWork *r = lp();
  for (int k = 0; k < 5; k++) {
    r->vstat[k] = k < 2 ? -1 : k - 2;
    // The factors are chosen for exact checks: for k = 1 and k = 4 the products are exactly the
    // doubles 0.2 and 0.5.
    r->dv.dj[k] = 0.1 * (k + 1);
  }
  r->carrylist = envalloc<int32_t>(env(), 5);
  r->carrylist[0] = 1;
  r->carrylist[1] = 4;
  r->ncarry = 2;
  r->flags = LPW_BASIS | LPW_PRIMAL | LPW_DUAL;
  r->status = LPS_TOQUAD;
  ASSERT_EQ(switchtoquad(r), 0);
  EXPECT_EQ(count("Warning: switch to quad precision\n"), 1);
  EXPECT_EQ(r->precision, 1);
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->flags, LPW_BASIS);
  EXPECT_EQ(r->dv.dj, nullptr);
  EXPECT_EQ(r->qv.dj[1], static_cast<quad>(0.2));
  EXPECT_EQ(r->qv.dj[4], static_cast<quad>(0.5));
  // Column 0 had 0.1 in the double vector but is not in the list, so its quad entry stays zero.
  EXPECT_EQ(r->qv.dj[0], 0);
  EXPECT_EQ(r->workfactor, 1.9500000000000002);
}

TEST_F(Work, FactorSetupFailureDropsTheNewRecord) {
  load(small());
  LpInstanceHooks hooks{};
  hooks.setuplufactor = [](LpWork *) { return static_cast<int>(TVK_ERROR_OUT_OF_MEMORY); };
  setlpinstancehooks(&hooks);
  EXPECT_EQ(setup(), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(lp(), nullptr);
  // The hooks are set without naming a model, so they must be cleared or the failing factor set-up
  // would reach later tests.
  setlpinstancehooks(nullptr);
}

TEST(WorkMemory, EveryFailureDropsTheRecord) {
  tvktest::FailEnv fe;
  LpInstanceHooks hooks{};
  // The factor set-up is replaced by one that allocates nothing, so the failures fall on the
  // record's own allocations.
  hooks.setuplufactor = [](LpWork *) { return 0; };
  setlpinstancehooks(&hooks);
  LpData d = small();
  bool done = false;
  for (int grant = 0; grant < 200 && !done; grant++) {
    int live = fe.alloc.live;
    Model *m = loadlp(fe.env, d, 0);
    ASSERT_NE(m, nullptr);
    m->env->OutputFlag = 0;
    // Each pass lets one more allocation through before the failure, which walks the failure
    // through the whole set-up. The limit is set only after the model is loaded and lifted with -1
    // right after the call.
    fe.alloc.remaining = grant;
    int rc = setuplpwork(m, 1, nullptr);
    fe.alloc.remaining = -1;
    if (rc == 0) {
      done = true;
      EXPECT_NE(m->lpwork, nullptr);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << grant;
      EXPECT_EQ(m->lpwork, nullptr) << grant;
    }
    freemodelinternal(&m);
    // Freeing the model must bring the live count back to its value before the load, so a failed
    // set-up may not leave a partly built record behind.
    EXPECT_EQ(fe.alloc.live, live) << grant;
  }
  setlpinstancehooks(nullptr);
  EXPECT_TRUE(done);
}

TEST_F(Work, AdaptiveRowsOfTheMipAreFlaggedOverTheirRange) {
  LpData d;
  for (int i = 0; i < 5; i++) d.row('<', 1);
  d.col(1, 0, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
  // Rows 1 and 3 belong to entries of the map, the others to none.
  int32_t rowmap[5] = {-1, 0, -1, 1, -1};
  AdaptRowMap map{};
  map.count = 2;
  map.rowmapsize = 5;
  map.rowmap = rowmap;
  struct Case {
    int param;
    bool linked;
    // The range is half open and spans the first to the last adaptive row: rows 1 and 3 give [1,
    // 4), with row 2 inside it but not flagged. An end of 0 means no flags.
    int first, end;
  } cases[] = {{1, true, 1, 4}, {0, true, 0, 0}, {-1, true, 0, 0}, {1, false, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.param);
    load(d);
    env()->TORV_PAR_ADAPTCONSBAS = c.param;
    model->adaptmap = c.linked ? &map : nullptr;
    ASSERT_EQ(setup(), 0);
    EXPECT_EQ(lp()->adaptfirst, c.first);
    EXPECT_EQ(lp()->adaptend, c.end);
    if (c.end == 0) {
      EXPECT_EQ(lp()->adaptflags, nullptr);
      continue;
    }
    ASSERT_NE(lp()->adaptflags, nullptr);
    // Flags are indexed from adaptfirst, not from row 0. The length 3 is given because the zero in
    // the middle would otherwise end the string.
    EXPECT_EQ(std::string(lp()->adaptflags, 3), std::string("\1\0\1", 3));
  }
  // A map without adaptive rows leaves the record without flags.
  rowmap[1] = rowmap[3] = -1;
  load(d);
  env()->TORV_PAR_ADAPTCONSBAS = 1;
  model->adaptmap = &map;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->adaptflags, nullptr);
  EXPECT_EQ(lp()->adaptend, 0);
}

TEST_F(Work, SetupNamesTheModelBeingSolvedAndTakesItsStoreGrowths) {
  load(small());
  // The environment's callback record is where callbacks look for it.
  auto quiet = [](TVKmodel *, void *, int, void *) { return 0; };
  ASSERT_EQ(TVKsetcallbackfunc(reinterpret_cast<TVKmodel *>(model), quiet, nullptr), 0);
  ASSERT_NE(env()->cbdata, nullptr);
  // Cleared by hand so that the value found below can only come from the set-up.
  env()->cbdata->curmodel = nullptr;
  pd()->lugrowths = 3;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(env()->cbdata->curmodel, model);
  EXPECT_EQ(lp()->lugrowths, 3);
  // A refresh reads the problem's count again.
  pd()->lugrowths = 4;
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(lp()->lugrowths, 4);
}
