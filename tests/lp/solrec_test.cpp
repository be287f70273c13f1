// The result records of a model: creation, reset values, copies and release,
// and the least LP working record.
#include <gtest/gtest.h>

#include "../runtime/counting_env.h"
#include "../runtime/failalloc.h"
#include "env/attributes.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "mip/savedsols.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Checks the solution quality, interior and MIP records against leaks, stale values and shared
// memory. The fixture builds a bare Model by hand with an environment and small problem data, then
// keeps the booked() count as a baseline that tests return to once their records are freed. Most
// tests dirty a record, directly or through fillmip, then reset, copy, clear or free it and check
// both the fields and the booked() count. The tests outside the fixture use a failing allocator
// and an LP record built on the stack.
struct SolRecords : CountingEnv {
  Model model{};
  int64_t baseline = 0;
  void SetUp() override {
    CountingEnv::SetUp();
    model.tag = MODEL_TAG;
    model.env = env;
    ASSERT_EQ(newproblemdata(env, &model.pdata), 0);
    model.pdata->numvars = 2;
    model.pdata->numconstrs = 1;
    // Taken after the problem data is made, so a test returns to this count by freeing its records
    // alone.
    baseline = booked();
  }
  void TearDown() override {
    // Runs after tests that have already freed their records too, which works because the free
    // functions accept a model without them. The base teardown comes last because these releases
    // still need env.
    freesolquality(&model);
    freeinteriorsol(&model);
    freemipresult(&model);
    freeproblemdata(env, &model.pdata);
    CountingEnv::TearDown();
  }
  // Allocates from env so that booked() sees the vector. The record it is stored in owns it and
  // has to free it.
  double *vec(int n = 2) { return envzalloc<double>(env, static_cast<size_t>(n)); }
};

TEST_F(SolRecords, NewSolQualityIsReset) {
  ASSERT_EQ(newsolquality(env, &model.solquality), 0);
  SolQuality *q = model.solquality;
  EXPECT_EQ(q->method, -1);
  EXPECT_EQ(q->level, 0);
  EXPECT_EQ(q->boundvio, -1.0);
  EXPECT_EQ(q->dualresidualsum, -1.0);
  EXPECT_EQ(q->constrsresidualindex, -1);
  EXPECT_EQ(q->objval, 0.0);
  EXPECT_EQ(q->farkasdual, nullptr);
}

TEST_F(SolRecords, SolQualityResetKeepsTheKeptFields) {
  ASSERT_EQ(newsolquality(env, &model.solquality), 0);
  SolQuality *q = model.solquality;
  // Includes the record but none of its vectors, so returning to this count means the reset freed
  // the vectors and kept the record.
  int64_t empty = booked();
  q->runtime = 3;
  q->farkasdual = vec(1);
  q->farkasproof = 2;
  q->unbdray = vec();
  q->barx = vec();
  q->barpi = vec(3);
  q->objval = q->objbound = q->itercount = q->pdhgiter = 9;
  q->bariter = q->logcarry = q->level = 2;
  q->method = 1;
  q->headerdone = 1;
  q->barstatus = 13;
  double *measures[] = {&q->boundvio, &q->boundsvio, &q->constrvio, &q->constrsvio, &q->constrresidual,
                        &q->constrsresidual, &q->dualvio, &q->dualsvio, &q->dualresidual, &q->constrviosum,
                        &q->constrsviosum, &q->constrresidualsum, &q->constrsresidualsum, &q->dualviosum,
                        &q->dualsviosum, &q->dualresidualsum, &q->dualsresidualsum};
  int32_t *indices[] = {&q->boundvioindex, &q->boundsvioindex, &q->constrvioindex, &q->constrsvioindex,
                        &q->constrresidualindex, &q->constrsresidualindex, &q->dualvioindex, &q->dualsvioindex,
                        &q->dualresidualindex, &q->dualsresidualindex};
  for (double *m : measures) *m = 0.5;
  for (int32_t *i : indices) *i = 4;
  // These survive a reset even where close relatives do not: dualsresidual stays while
  // dualsresidualsum and dualsresidualindex go back to -1, and boundviosum stays while
  // constrviosum does not.
  double *kept[] = {&q->maxvio, &q->dualsresidual, &q->complvio, &q->boundviosum, &q->boundsviosum, &q->complviosum};
  for (double *k : kept) *k = 0.75;
  q->complvioindex = 6;

  resetsolquality(env, q);
  EXPECT_EQ(booked(), empty);  // the four vectors freed
  EXPECT_EQ(q->farkasdual, nullptr);
  EXPECT_EQ(q->unbdray, nullptr);
  EXPECT_EQ(q->barx, nullptr);
  EXPECT_EQ(q->barpi, nullptr);
  EXPECT_EQ(q->runtime, 0.0);
  EXPECT_EQ(q->farkasproof, 0.0);
  EXPECT_EQ(q->objval, 0.0);
  EXPECT_EQ(q->objbound, 0.0);
  EXPECT_EQ(q->itercount, 0.0);
  EXPECT_EQ(q->pdhgiter, 0.0);
  EXPECT_EQ(q->bariter, 0);
  EXPECT_EQ(q->logcarry, 0);
  EXPECT_EQ(q->level, 0);
  EXPECT_EQ(q->method, -1);
  EXPECT_EQ(q->headerdone, 1);
  EXPECT_EQ(q->barstatus, 13);
  for (double *m : measures) EXPECT_EQ(*m, -1.0);
  for (int32_t *i : indices) EXPECT_EQ(*i, -1);
  for (double *k : kept) EXPECT_EQ(*k, 0.75);
  EXPECT_EQ(q->complvioindex, 6);
  // A null record has to be accepted; returning without a crash is the whole check.
  resetsolquality(env, nullptr);
}

TEST_F(SolRecords, InteriorSolReset) {
  ASSERT_EQ(newinteriorsol(env, &model.interiorsol), 0);
  InteriorSol *s = model.interiorsol;
  EXPECT_EQ(s->status, 1);
  EXPECT_EQ(s->method, -1);
  EXPECT_EQ(s->objbound, 1e101);
  s->status = 2;
  s->x = vec();
  s->slack = vec(3);
  // Points into the slack block, one entry past its start, as qcpi does into pi. Only the block's
  // start may be freed, yet the reset must null both pointers or the inner one would dangle.
  s->qcslack = s->slack + 1;
  s->pi = vec(3);
  s->qcpi = s->pi + 1;
  s->rc = vec();
  s->auxvec = vec(5);
  s->objval = s->dualobj = s->objbound = 4;
  // The two infeasibilities, like threads and inaccurate below, are set to values that differ from
  // zero so that the later checks can tell keeping from clearing.
  s->primalinf = 1500;
  s->dualinf = 0.25;
  s->bariter = 30;
  s->pdhgiter = 77;
  s->qcpdualdone = s->qcpdualwarned = 1;
  s->inaccurate = 1;
  s->method = 6;
  s->threads = 8;
  resetinteriorsol(env, s);
  for (double *p : {s->x, s->slack, s->pi, s->rc, s->auxvec, s->qcslack, s->qcpi}) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(s->status, 1);
  EXPECT_EQ(s->objval, 0.0);
  EXPECT_EQ(s->dualobj, 0.0);
  EXPECT_EQ(s->objbound, 1e101);
  EXPECT_EQ(s->bariter, 0);
  EXPECT_EQ(s->pdhgiter, 0.0);
  EXPECT_EQ(s->method, -1);
  // A new solution may try its quadratic-constraint duals again.
  EXPECT_EQ(s->qcpdualdone, 0);
  EXPECT_EQ(s->qcpdualwarned, 0);
  EXPECT_EQ(s->threads, 8);
  EXPECT_EQ(s->inaccurate, 1);
  EXPECT_EQ(s->primalinf, 1500);
  EXPECT_EQ(s->dualinf, 0.25);
  // The reset has already freed the vectors, so this release must cope with null pointers and give
  // back the record itself.
  freeinteriorsol(&model);
  EXPECT_EQ(model.interiorsol, nullptr);
  EXPECT_EQ(booked(), baseline);
  resetinteriorsol(env, nullptr);
}

// Fills every field of a MIP result with something a reset must change or keep.
void fillmip(Env *env, MipResult *r) {
  r->status = 2;
  r->x = envzalloc<double>(env, 2);
  r->slack = envzalloc<double>(env, 4);
  // Both inner pointers share the single slack allocation of four entries: qcslack starts at entry
  // 1 and bilinslack at entry 3. Neither may be freed by itself.
  r->qcslack = r->slack + 1;
  r->bilinslack = r->slack + 3;
  r->objval = 42;
  r->objbound = r->objboundc = 40;
  // Differs from the 40 of the other bounds, so a test can recognise that this value was kept.
  r->poolobjbound = 41;
  r->mipgap = 0.05;
  r->nodecount = r->opennodecount = r->topen = 12;
  r->firstsolnode = 3;
  r->solcount = 3;
  r->itercount = r->itercount0 = 100;
  r->bariter = 5;
  r->nlbariter = 6;
  r->pdhgiter = 7;
  r->threads = 4;
  r->concurrentjobs = r->concurrentwinner = r->distributedjobs = 2;
  r->saved.count = 2;
  // One more slot than the count: sols has room for three pointers, two are filled and the third
  // stays null.
  r->saved.capacity = 3;
  r->saved.sols = envzalloc<double *>(env, 3);
  r->saved.sols[0] = envzalloc<double>(env, 2);
  r->saved.sols[1] = envzalloc<double>(env, 2);
  r->saved.fingerprints = envzalloc<double>(env, 3);
  r->saved.objvals = envzalloc<double>(env, 3);
  r->saved.numscen = 1;
  r->saved.scensols = envzalloc<double *>(env, 1);
  r->saved.scensols[0] = envzalloc<double>(env, 2);
  r->saved.scenobjvals = envzalloc<double>(env, 1);
  r->numobjs = r->numpasses = 2;
  r->objpass = envzalloc<int32_t>(env, 2);
  PassResults &p = r->passresults;
  p.itercount = envzalloc<double>(env, 2);
  p.mipgap = envzalloc<double>(env, 2);
  p.nodecount = envzalloc<double>(env, 2);
  p.objbound = envzalloc<double>(env, 2);
  p.objval = envzalloc<double>(env, 2);
  p.opennodecount = envzalloc<double>(env, 2);
  p.runtime = envzalloc<double>(env, 2);
  p.status = envzalloc<int32_t>(env, 2);
  p.work = envzalloc<double>(env, 2);
  r->violations = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  r->poolsolnumber = 2;
  // Values differ from those in violations, so a reset that touched the wrong set would show.
  r->poolviolations = {2, 2, 2, 2, 2, 2, 2, 3, 3, 3};
}

TEST_F(SolRecords, MipResultResetBySense) {
  // The second round creates its record over the one left by the first, so newmipresult also has
  // to release that one.
  for (int sense : {1, -1}) {
    model.pdata->modelsense = sense;
    ASSERT_EQ(newmipresult(&model), 0);
    MipResult *r = model.mipresult;
    int64_t empty = booked();
    fillmip(env, r);
    resetmipresult(&model);
    EXPECT_EQ(booked(), empty);  // vectors, passes and saved solutions freed
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->x, nullptr);
    EXPECT_EQ(r->slack, nullptr);
    EXPECT_EQ(r->qcslack, nullptr);
    EXPECT_EQ(r->bilinslack, nullptr);
    // The start values are the worst for the sense: minimising gives objective 1e100 and bound
    // -1e100, maximising gives -1e100 and 1e100. Any real solution or bound improves on them.
    EXPECT_EQ(r->objval, sense * 1e100);
    EXPECT_EQ(r->objbound, -sense * 1e100);
    EXPECT_EQ(r->objboundc, -sense * 1e100);
    EXPECT_EQ(r->nodecount, 0.0);
    EXPECT_EQ(r->opennodecount, 0.0);
    EXPECT_EQ(r->topen, 0.0);
    // Unlike the objective and bounds, this start value does not change sign with the sense.
    EXPECT_EQ(r->firstsolnode, 1e100);
    EXPECT_EQ(r->solcount, 0);
    EXPECT_EQ(r->itercount, 0.0);
    EXPECT_EQ(r->itercount0, 0.0);
    EXPECT_EQ(r->bariter, 0);
    EXPECT_EQ(r->threads, 1);
    EXPECT_EQ(r->concurrentjobs, -1);
    EXPECT_EQ(r->concurrentwinner, -1);
    EXPECT_EQ(r->distributedjobs, -1);
    EXPECT_EQ(r->numobjs, 0);
    EXPECT_EQ(r->numpasses, 0);
    EXPECT_EQ(r->objpass, nullptr);
    EXPECT_EQ(r->passresults.work, nullptr);
    EXPECT_EQ(r->saved.count, 0);
    EXPECT_EQ(r->saved.capacity, 0);
    EXPECT_EQ(r->saved.sols, nullptr);
    EXPECT_EQ(r->saved.numscen, 0);
    EXPECT_EQ(r->violations.maxvio, -1.0);
    EXPECT_EQ(r->violations.intviosum, -1.0);
    EXPECT_EQ(r->violations.boundvioindex, -1);
    EXPECT_EQ(r->violations.intvioindex, -1);
    // Kept through a reset.
    EXPECT_EQ(r->poolobjbound, 41);
    EXPECT_EQ(r->mipgap, 0.05);
    EXPECT_EQ(r->nlbariter, 6);
    EXPECT_EQ(r->pdhgiter, 7);
    EXPECT_EQ(r->poolsolnumber, 2);
    EXPECT_EQ(r->poolviolations.maxvio, 2);
    EXPECT_EQ(r->poolviolations.intvioindex, 3);
  }
  // One call is enough for both rounds, since the first round's record was released when the
  // second was created.
  freemipresult(&model);
  EXPECT_EQ(booked(), baseline);
}

TEST_F(SolRecords, NewMipResultReplacesTheOldOne) {
  ASSERT_EQ(newmipresult(&model), 0);
  fillmip(env, model.mipresult);
  // The filled record is still attached here. Its nested arrays must be freed with it, or the
  // final count would stay above the baseline.
  ASSERT_EQ(newmipresult(&model), 0);
  EXPECT_EQ(model.mipresult->objval, 1e100);
  EXPECT_EQ(model.mipresult->poolobjbound, 0.0);  // a fresh record
  freemipresult(&model);
  EXPECT_EQ(booked(), baseline);
}

TEST_F(SolRecords, SetMipResultFromItsOwnRecordKeepsOnlyWhatTheResetLeft) {
  ASSERT_EQ(setmipresult(&model, nullptr), 0);  // creates the record
  MipResult *r = model.mipresult;
  ASSERT_NE(r, nullptr);
  fillmip(env, r);
  // Source and target are the same record. The target is reset before the scalars are copied, so
  // the copy reads reset values: objval ends at 1e100, not 42, while poolobjbound keeps its 41.
  ASSERT_EQ(setmipresult(&model, r), 0);
  EXPECT_EQ(model.mipresult, r);
  EXPECT_EQ(r->objval, 1e100);
  EXPECT_EQ(r->solcount, 0);
  EXPECT_EQ(r->poolobjbound, 41);  // kept by the reset
  EXPECT_EQ(r->x, nullptr);
  EXPECT_EQ(r->saved.sols, nullptr);
  freemipresult(&model);
  EXPECT_EQ(booked(), baseline);
}

TEST_F(SolRecords, SetMipResultCopiesScalarsAndSharesNothing) {
  MipResult source{};
  fillmip(env, &source);
  // The arrays stay with the source; copied pointers would be freed twice. Counts that describe
  // arrays drop to zero with them, so numpasses is 0 and saved.count is 0, while numobjs stays 2
  // and solcount stays 3.
  ASSERT_EQ(setmipresult(&model, &source), 0);
  MipResult *r = model.mipresult;
  EXPECT_EQ(r->status, 2);
  EXPECT_EQ(r->objval, 42);
  EXPECT_EQ(r->solcount, 3);
  EXPECT_EQ(r->numobjs, 2);
  EXPECT_EQ(r->poolsolnumber, 2);
  EXPECT_EQ(r->x, nullptr);
  EXPECT_EQ(r->slack, nullptr);
  EXPECT_EQ(r->qcslack, nullptr);
  EXPECT_EQ(r->bilinslack, nullptr);
  EXPECT_EQ(r->numpasses, 0);
  EXPECT_EQ(r->objpass, nullptr);
  EXPECT_EQ(r->passresults.itercount, nullptr);
  EXPECT_EQ(r->saved.count, 0);
  EXPECT_EQ(r->saved.sols, nullptr);
  EXPECT_EQ(r->saved.scensols, nullptr);
  // Releasing the source leaves the model's record whole.
  Model holder{};
  holder.env = env;
  // freemipresult frees the record as well as its arrays, so the stack source cannot be passed to
  // it. A heap copy takes over the arrays, and source must not be used after the release.
  holder.mipresult = envzalloc<MipResult>(env, 1);
  *holder.mipresult = source;
  freemipresult(&holder);
  EXPECT_EQ(r->objval, 42);
  freemipresult(&model);
  EXPECT_EQ(booked(), baseline);
}

TEST(SolRecordsMemory, SetMipResultOutOfMemory) {
  tvktest::FailEnv fe;
  Model m{};
  m.env = fe.env;
  // Makes the allocations below fail. Each call must report the error and leave a null pointer,
  // not a half-built record.
  fe.alloc.remaining = 0;
  MipResult source{};
  EXPECT_EQ(setmipresult(&m, &source), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(m.mipresult, nullptr);
  EXPECT_EQ(newmipresult(&m), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(m.mipresult, nullptr);
  // A non-null junk pointer that is never dereferenced. It proves that the failing call writes
  // null itself instead of leaving the caller's value.
  SolQuality *q = reinterpret_cast<SolQuality *>(&m);
  EXPECT_EQ(newsolquality(fe.env, &q), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(q, nullptr);
  InteriorSol *s = reinterpret_cast<InteriorSol *>(&m);
  EXPECT_EQ(newinteriorsol(fe.env, &s), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(s, nullptr);
  fe.alloc.remaining = -1;
}

TEST_F(SolRecords, FreeingAbsentRecordsDoesNothing) {
  freesolquality(&model);
  freeinteriorsol(&model);
  freemipresult(&model);
  // The model is valid here but has no MIP record, a separate case from the null model passed
  // further down.
  resetmipresult(&model);
  clearsavedsols(&model);
  freesolquality(nullptr);
  freeinteriorsol(nullptr);
  freemipresult(nullptr);
  resetmipresult(nullptr);
  clearsavedsols(nullptr);
  EXPECT_EQ(booked(), baseline);
}

TEST_F(SolRecords, FreeingTheQualityRecordReleasesItsVectors) {
  ASSERT_EQ(newsolquality(env, &model.solquality), 0);
  model.solquality->farkasdual = vec(1);
  model.solquality->unbdray = vec();
  model.solquality->barx = vec();
  model.solquality->barpi = vec(3);
  // No reset comes first, so the release itself has to free the four vectors.
  freesolquality(&model);
  EXPECT_EQ(model.solquality, nullptr);
  EXPECT_EQ(booked(), baseline);
}

TEST_F(SolRecords, ClearingSavedSolutions) {
  ASSERT_EQ(newmipresult(&model), 0);
  int64_t empty = booked();
  fillmip(env, model.mipresult);
  // Index 2 lies past the count of 2 but within the capacity of 3. Clearing must go through the
  // whole capacity, since stopping at the count would leak this vector.
  model.mipresult->saved.sols[2] = vec();  // a slot beyond the count
  clearsavedsols(&model);
  const SavedSols &s = model.mipresult->saved;
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.capacity, 0);
  EXPECT_EQ(s.sols, nullptr);
  EXPECT_EQ(s.fingerprints, nullptr);
  EXPECT_EQ(s.objvals, nullptr);
  EXPECT_EQ(s.numscen, 0);
  EXPECT_EQ(s.scensols, nullptr);
  EXPECT_EQ(s.scenobjvals, nullptr);
  // Runs on saved arrays that are already null and must not free them again.
  resetmipresult(&model);  // frees the rest of what fillmip made
  EXPECT_EQ(booked(), empty);
}

TEST(LpWorkRecord, ObjectiveOfTheCurrentPoint) {
  double obj[3] = {2, -1, 5};  // the slack entry (index 2) does not count
  double xbasic[2] = {3, 4};
  // A value of zero or more is the variable's position in xbasic, so column 0 takes 3 and column 1
  // takes 4. A negative value marks a nonbasic variable.
  int32_t vstat[3] = {0, 1, -1};  // both columns basic
  double scale[2] = {0.5, 4};
  LpWork lp{};
  lp.n = 2;
  lp.m = 1;
  lp.obj = obj;
  lp.vstat = vstat;
  lp.dv.xbasic = xbasic;
  lp.method = 1;
  lp.objconst = 1.5;
  lp.objscale = 4;
  lp.objsense = 1;
  // Gives 6 - 4 + 1.5 = 3.5. The objscale of 4 is ignored as long as colscale is null.
  EXPECT_EQ(lpworkobjval(&lp), 2 * 3 - 4 + 1.5);  // unscaled data: no division
  lp.colscale = scale;
  // With colscale set, only the variable part is divided: 2 / 4 + 1.5 = 2. The constant is already
  // in user units.
  EXPECT_EQ(lpworkobjval(&lp), (2 * 3 - 4) / 4.0 + 1.5);
  lp.objsense = -1;
  // The sense is applied last and covers the constant too, giving -2.
  EXPECT_EQ(lpworkobjval(&lp), -((2 * 3 - 4) / 4.0 + 1.5));
  lp.dv.xbasic = nullptr;  // no point: the constant alone
  EXPECT_EQ(lpworkobjval(&lp), -1.5);
}

TEST_F(SolRecords, FreeingTheLpWorkRecord) {
  LpWork *lp = envzalloc<LpWork>(env, 1);
  ASSERT_NE(lp, nullptr);
  lp->dv.xbasic = vec(3);
  lp->vstat = envzalloc<int32_t>(env, 3);
  // Takes the address of the pointer so that it can null it, which makes the repeated call below
  // harmless.
  freelpwork(env, &lp);
  EXPECT_EQ(lp, nullptr);
  EXPECT_EQ(booked(), baseline);
  freelpwork(env, &lp);
  freelpwork(env, nullptr);
}

}  // namespace
