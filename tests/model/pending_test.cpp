// The pending-change record: opening, reuse and re-making, lazy flag
// arrays, the pending test, emptying on failure and the update-mode rule.
#include <cstring>

#include "model/attrset.h"
#include "model/lpchg.h"
#include "queuefixture.h"

using namespace tvk;

namespace {

using PendingRecord = QueueModel;

TEST_F(PendingRecord, OpeningMakesAnOpenRecordAtTheModelCounts) {
  make(3, 2);
  EXPECT_EQ(model->pending, nullptr);
  ASSERT_EQ(openpendingchanges(model), 0);
  PendingChanges *p = pc();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags, PC_OPEN);
  EXPECT_EQ(p->numvars, 3);
  EXPECT_EQ(p->numconstrs, 2);
  EXPECT_EQ(p->varcap, 3);
  EXPECT_EQ(p->constrcap, 2);
  EXPECT_EQ(p->newobjcon, 1e100);
  EXPECT_EQ(p->newsense, 0);
  EXPECT_EQ(p->dropq, 0);
  EXPECT_EQ(p->updatemode, 1);
  EXPECT_FALSE(pending());

  // An open record is left alone, even when the model grew meanwhile.
  p->newsense = -1;
  model->pdata->numvars = 7;
  ASSERT_EQ(openpendingchanges(model), 0);
  EXPECT_EQ(pc(), p);
  EXPECT_EQ(p->newsense, -1);
  EXPECT_EQ(p->numvars, 3);
}

TEST_F(PendingRecord, ClosedRecordIsReusedWhileItsCapacityCoversTheModel) {
  make(10, 4);
  double obj[10] = {};
  ASSERT_EQ(set("Obj", 0, 10, nullptr, obj), 0);
  PendingChanges *p = pc();
  double *objarray = p->obj;
  clearpendingchanges(env(), p);  // what the update does after applying
  EXPECT_FALSE(pending());

  ASSERT_EQ(env()->UpdateMode, 1);
  ASSERT_EQ(setintparamenv(env(), "UpdateMode", 0, 1, 0), 0);
  ASSERT_EQ(openpendingchanges(model), 0);
  EXPECT_EQ(pc(), p);
  EXPECT_EQ(p->obj, objarray);  // storage survives
  EXPECT_EQ(p->flags, PC_OPEN);  // flag arrays are stale until cleared again
  EXPECT_EQ(p->updatemode, 0);   // the mode of the new opening
  EXPECT_EQ(p->varcap, 10);

  clearpendingchanges(env(), p);
  model->pdata->numvars = 11;
  ASSERT_EQ(openpendingchanges(model), 0);
  p = pc();
  EXPECT_EQ(p->varcap, 11);
  EXPECT_EQ(p->numvars, 11);
  EXPECT_EQ(p->obj, nullptr);  // a fresh record
  EXPECT_EQ(p->newobjcon, 1e100);
  model->pdata->numvars = 10;
}

TEST_F(PendingRecord, FlagArraysAreClearedOncePerOpening) {
  make(4, 3);
  ASSERT_EQ(openpendingchanges(model), 0);
  PendingChanges *p = pc();
  ASSERT_EQ(initpendingvarflags(env(), p), 0);
  ASSERT_NE(p->varflags, nullptr);
  EXPECT_EQ(p->flags, PC_OPEN | PC_VARFLAGS);
  p->varflags[2] = VF_OBJ;
  ASSERT_EQ(initpendingvarflags(env(), p), 0);
  EXPECT_EQ(p->varflags[2], VF_OBJ);  // already in use: kept
  EXPECT_EQ(p->constrflags, nullptr);  // the other kind is untouched

  clearpendingchanges(env(), p);
  ASSERT_EQ(openpendingchanges(model), 0);
  int32_t *same = p->varflags;
  EXPECT_EQ(same[2], VF_OBJ);  // stale, but ignored: bit 2 is clear
  EXPECT_FALSE(pending());
  ASSERT_EQ(initpendingvarflags(env(), p), 0);
  EXPECT_EQ(p->varflags, same);
  for (int j = 0; j < 4; j++) EXPECT_EQ(p->varflags[j], 0) << j;

  ASSERT_EQ(initpendingconstrflags(env(), p), 0);
  EXPECT_EQ(p->flags, PC_OPEN | PC_VARFLAGS | PC_CONSTRFLAGS);
  for (int i = 0; i < 3; i++) EXPECT_EQ(p->constrflags[i], 0) << i;
}

TEST_F(PendingRecord, OnlyChangesThatAlterTheModelArePending) {
  make(3, 2);
  EXPECT_FALSE(pending());  // no record
  ASSERT_EQ(setstr("ModelName", "renamed"), 0);
  EXPECT_FALSE(pending());
  EXPECT_STREQ(pc()->newname, "renamed");

  ASSERT_EQ(setint("ModelSense", 1), 0);  // minimise already
  EXPECT_FALSE(pending());
  ASSERT_EQ(setint("ModelSense", -1), 0);
  EXPECT_TRUE(pending());
  pc()->newsense = 0;

  ASSERT_EQ(setdbl("ObjCon", 0.0), 0);
  EXPECT_FALSE(pending());
  ASSERT_EQ(setdbl("ObjCon", 2.5), 0);
  EXPECT_TRUE(pending());
  pc()->newobjcon = 1e100;

  // A maximisation model stores its constant negated: user value 3.
  model->pdata->modelsense = -1;
  model->pdata->objcon = -3.0;
  ASSERT_EQ(setdbl("ObjCon", 3.0), 0);
  EXPECT_FALSE(pending());
  ASSERT_EQ(setdbl("ObjCon", -3.0), 0);
  EXPECT_TRUE(pending());
  pc()->newobjcon = 1e100;

  pc()->dropq = 1;  // no quadratic objective to drop
  EXPECT_FALSE(pending());
  model->pdata->numqnz = 2;
  EXPECT_TRUE(pending());
  model->pdata->numqnz = 0;
  pc()->dropq = 0;

  ASSERT_EQ(initpendingvarflags(env(), pc()), 0);
  ASSERT_EQ(initpendingconstrflags(env(), pc()), 0);
  pc()->varflags[1] = VF_PWL;  // shows through its own sub-record
  pc()->constrflags[0] = CF_EXCLUDE | CF_INCLUDE;
  EXPECT_FALSE(pending());
  pc()->constrflags[1] = CF_LAZY;
  EXPECT_TRUE(pending());
  pc()->constrflags[1] = 0;
  pc()->varflags[2] = VF_IISUBFORCE;
  EXPECT_TRUE(pending());

  clearpendingchanges(env(), pc());
  EXPECT_FALSE(pending());  // a closed record holds nothing
}

TEST_F(PendingRecord, FailedCallAfterThreeSuccessfulOnesLeavesNothingPending) {
  make(5, 3);
  double obj = 4.0, rhs = 2.0, lb = 1.0;
  int j = 1;
  char sense = '>';
  ASSERT_EQ(set1("Obj", 0, obj), 0);
  ASSERT_EQ(set1("RHS", 2, rhs), 0);
  ASSERT_EQ(chgbounds(model, 1, &j, &lb, &sense), 0);
  EXPECT_TRUE(pending());

  ASSERT_EQ(set1("Sense", 0, 'x'), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Invalid constraint sense: 'x'");
  EXPECT_FALSE(pending());
  EXPECT_TRUE(closed());
  EXPECT_EQ(pc()->bounds->nlb, 0);

  // The dropped bound change does not hide the variable from its list.
  lb = 2.0;
  ASSERT_EQ(chgbounds(model, 1, &j, &lb, &sense), 0);
  ASSERT_EQ(pc()->bounds->nlb, 1);
  EXPECT_EQ(pc()->bounds->lbind[0], 1);
  EXPECT_EQ(pc()->bounds->newlb[1], 2.0);
  EXPECT_TRUE(pending());
}

// Queues k variables as an add call does, ending with the update-mode rule.
int addvars(Model *model, int k) {
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *p = model->pending;
  if (!p->vars && !(p->vars = newpendingvars(model->env, k + 50, 1000))) return TVK_ERROR_OUT_OF_MEMORY;
  rc = queuevars(model->env, p->vars, k, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 'C');
  if (rc) return rc;
  return updatemodeaddvars(model);
}

TEST_F(PendingRecord, ModeOneMakesQueuedVariablesAddressableAtOnce) {
  make(10, 2);
  double one = 1.0;
  int nine = 9;
  ASSERT_EQ(set1("Obj", 9, one), 0);  // flag array exists at capacity 10
  ASSERT_EQ(chgbounds(model, 1, &nine, &one, "<"), 0);
  ASSERT_EQ(addvars(model, 3), 0);
  PendingChanges *p = pc();
  EXPECT_EQ(p->numvars, 13);
  EXPECT_EQ(p->varcap, 22);  // max(13, 10 x 1.2 + 10)
  for (int j = 10; j < 22; j++) {
    EXPECT_EQ(p->varflags[j], 0) << j;
    EXPECT_EQ(p->bounds->newlb[j], -1e101) << j;
    EXPECT_EQ(p->bounds->newub[j], 1e101) << j;
  }
  EXPECT_EQ(p->varflags[9], VF_OBJ);
  ASSERT_EQ(set1("Obj", 12, 5.0), 0);
  EXPECT_EQ(p->obj[12], 5.0);
  EXPECT_EQ(set1("Obj", 13, 5.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(pending());  // the failure dropped the additions too
  EXPECT_EQ(p->vars->count, 0);
}

TEST_F(PendingRecord, ModeZeroKeepsTheModelCountsUntilTheUpdate) {
  make(10, 2);
  ASSERT_EQ(setintparamenv(env(), "UpdateMode", 0, 1, 0), 0);
  ASSERT_EQ(addvars(model, 3), 0);
  EXPECT_EQ(pc()->numvars, 10);
  EXPECT_EQ(pc()->vars->count, 3);
  EXPECT_EQ(set1("Obj", 10, 5.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(PendingRecord, ChangingTheModeBetweenTwoAddsFailsAndEmptiesTheRecord) {
  make(4, 2);
  capturelog();
  ASSERT_EQ(setintparamenv(env(), "UpdateMode", 0, 1, 0), 0);
  ASSERT_EQ(set1("RHS", 1, 3.0), 0);
  ASSERT_EQ(addvars(model, 2), 0);
  EXPECT_TRUE(pending());
  lines.clear();

  ASSERT_EQ(setintparamenv(env(), "UpdateMode", 1, 1, 0), 0);
  clearmsg();
  EXPECT_EQ(addvars(model, 1), TVK_ERROR_UPDATEMODE_CHANGE);
  EXPECT_EQ(env()->errorcode, TVK_ERROR_UPDATEMODE_CHANGE);
  EXPECT_EQ(msg(), "Model update mode change between the update calls");
  EXPECT_EQ(log(), "Model update mode is changed between the update calls\n");
  EXPECT_FALSE(pending());
  EXPECT_TRUE(closed());
  EXPECT_EQ(pc()->vars->count, 0);

  // Back in mode 0 an add never checks the recorded mode.
  ASSERT_EQ(openpendingchanges(model), 0);
  ASSERT_EQ(setintparamenv(env(), "UpdateMode", 0, 1, 0), 0);
  EXPECT_EQ(addvars(model, 1), 0);
}

TEST_F(PendingRecord, ConstraintAdditionsFollowTheSameRule) {
  make(2, 5);
  ASSERT_EQ(openpendingchanges(model), 0);
  PendingChanges *p = pc();
  p->constrs = newpendingconstrs(env(), 60, 1000);
  ASSERT_NE(p->constrs, nullptr);
  p->constrs->count = 2;  // two rows queued by an add call
  ASSERT_EQ(updatemodeaddconstrs(model), 0);
  EXPECT_EQ(p->numconstrs, 7);
  EXPECT_EQ(p->constrcap, 16);  // max(7, 5 x 1.2 + 10)
  ASSERT_EQ(set1("RHS", 6, 1.5), 0);
  EXPECT_EQ(p->rhs[6], 1.5);
}

}  // namespace
