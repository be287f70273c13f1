// Attribute setters that queue changes, called through the model's
// attribute index as the typed attribute calls call them.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "../runtime/failalloc.h"
#include "env/errors.h"
#include "model/attrset.h"
#include "model/lpchg.h"
#include "queuefixture.h"

using namespace tvk;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

using AttrSetters = QueueModel;

// RHS and Obj limit their values to 1e100 in size, so 1e200 becomes 1e100 and minus infinity
// becomes -1e100. VarHintVal is queued as given.
TEST_F(AttrSetters, DoubleValuesAreClippedWhereTheAttributeSaysSo) {
  make(3, 3);
  ASSERT_EQ(set1("RHS", 1, 1e200), 0);
  ASSERT_EQ(set1("Obj", 2, -INF), 0);
  ASSERT_EQ(set1("VarHintVal", 0, 1e200), 0);
  PendingChanges *p = pc();
  EXPECT_EQ(p->rhs[1], 1e100);
  // The flag bit says which queued value of an element counts. Comparing for equality also shows
  // that no other bit was set.
  EXPECT_EQ(p->constrflags[1], CF_RHS);
  EXPECT_EQ(p->obj[2], -1e100);
  EXPECT_EQ(p->varflags[2], VF_OBJ);
  EXPECT_EQ(p->hintval[0], 1e200);
  EXPECT_EQ(p->varflags[0], VF_HINTVAL);
  EXPECT_EQ(model->pdata->rhs[1], 0.0);  // the problem data waits for the update
  EXPECT_EQ(model->pdata->obj[2], 0.0);
}

TEST_F(AttrSetters, ListRangeAndAllSelectTheElements) {
  make(4, 2);
  const int list[] = {3, 0};
  const double byList[] = {7.0, 8.0};
  ASSERT_EQ(set("Obj", 0, 2, list, byList), 0);
  const double byRange[] = {5.0, 6.0};
  ASSERT_EQ(set("Obj", 1, 2, nullptr, byRange), 0);
  PendingChanges *p = pc();
  // The list puts 7 at index 3 and 8 at index 0; the range starting at 1 puts 5 and 6 between
  // them.
  const double want[] = {8.0, 5.0, 6.0, 7.0};
  for (int j = 0; j < 4; j++) {
    EXPECT_EQ(p->obj[j], want[j]) << j;
    EXPECT_EQ(p->varflags[j], VF_OBJ) << j;
  }
  ASSERT_EQ(set1("Obj", 1, 9.0), 0);  // the last value set wins
  EXPECT_EQ(p->obj[1], 9.0);

  // With a variable queued in update mode 1 the record covers index 4, yet
  // a count below zero takes the variables as of the last update only.
  ASSERT_EQ(extendpendingvars(env(), p, 5), 0);
  const int pri[] = {1, 2, 3, 4, 99};
  // A negative count means all, so the first index 2 and the list are both ignored: pri[0] goes to
  // variable 0. The 99 would land on the queued variable if that one were included.
  ASSERT_EQ(set("BranchPriority", 2, -1, list, pri), 0);
  for (int j = 0; j < 4; j++) EXPECT_EQ(p->branchpri[j], pri[j]) << j;
  EXPECT_EQ(p->varflags[4] & VF_BRANCHPRI, 0);
  EXPECT_EQ(model->branchpriority, nullptr);  // reads keep the old values
}

TEST_F(AttrSetters, ObjReplacesAQueuedPiecewiseLinearObjective) {
  make(2, 1);
  // The flags are written directly below, so the record and its flag array must exist before any
  // setter has made them.
  ASSERT_EQ(openpendingchanges(model), 0);
  ASSERT_EQ(initpendingvarflags(env(), pc()), 0);
  pc()->varflags[1] = VF_PWL | VF_NAME;
  ASSERT_EQ(set1("Obj", 1, 2.0), 0);
  // Only the bit that conflicts with a linear objective is dropped; the queued name survives.
  EXPECT_EQ(pc()->varflags[1], VF_OBJ | VF_NAME);
}

// One row of the table below. The member pointer lets a single loop read the array that belongs to
// each attribute, and isvar chooses between variable and constraint flags.
struct IntRow {
  const char *name;
  bool isvar;
  int32_t bit;
  int32_t *PendingChanges::*field;
};

TEST_F(AttrSetters, IntegerAttributesQueueInTheirOwnArrays) {
  const IntRow rows[] = {
      {"BranchPriority", true, VF_BRANCHPRI, &PendingChanges::branchpri},
      {"Partition", true, VF_PARTITION, &PendingChanges::partition},
      {"VarHintPri", true, VF_HINTPRI, &PendingChanges::hintpri},
      {"PoolIgnore", true, VF_POOLIGNORE, &PendingChanges::poolignore},
      {"IISLBForce", true, VF_IISLBFORCE, &PendingChanges::iislbforce},
      {"IISUBForce", true, VF_IISUBFORCE, &PendingChanges::iisubforce},
      {"Lazy", false, CF_LAZY, &PendingChanges::lazy},
      {"IISConstrForce", false, CF_IISFORCE, &PendingChanges::iisconstrforce},
  };
  make(3, 3);
  int value = 10;
  int32_t varbits = 0, constrbits = 0;
  for (const IntRow &r : rows) {
    // Every attribute gets a different value, from 11 in the first row to 18 in the last, so a
    // setter that wrote to another one's array would be noticed.
    ASSERT_EQ(set1(r.name, 1, ++value), 0) << r.name;
    (r.isvar ? varbits : constrbits) |= r.bit;
    EXPECT_EQ((pc()->*r.field)[1], value) << r.name;
  }
  // Bits of successive sets on one element add up, so the flags must equal the union over all
  // rows.
  EXPECT_EQ(pc()->varflags[1], varbits);
  EXPECT_EQ(pc()->constrflags[1], constrbits);
  EXPECT_EQ(pc()->varflags[0], 0);
  EXPECT_TRUE(pending());
}

TEST_F(AttrSetters, SettersRefuseBitsTheyDoNotServe) {
  make(2, 2);
  int v = 1;
  double d = 1.0;
  // The setters serve several attributes and use the flag bit to choose the array. A bit of a
  // double attribute is therefore refused by the int setter, and the other way round.
  EXPECT_EQ(chgvarintarray(model, VF_HINTVAL, 0, 1, nullptr, &v), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(chgvardblarray(model, VF_BRANCHPRI, 0, 1, nullptr, &d), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(chgiisconstrforce(model, CF_LAZY, 0, 1, nullptr, &v), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "");  // no message of their own
  EXPECT_FALSE(pending());
}

TEST_F(AttrSetters, TypeAndSenseLettersAreNormalised) {
  make(3, 3);
  ASSERT_EQ(set("VType", 0, 3, nullptr, "cbi"), 0);
  EXPECT_EQ(std::string(pc()->vtype, 3), "CBI");
  EXPECT_EQ(pc()->varflags[2], VF_TYPE);
  ASSERT_EQ(set("Sense", 0, 3, nullptr, "Lg="), 0);
  // Letters are accepted in either case and L and g are stored as < and >, so code that reads the
  // queue meets one spelling only.
  EXPECT_EQ(std::string(pc()->sense, 3), "<>=");
  EXPECT_EQ(pc()->constrflags[0], CF_SENSE);
}

TEST_F(AttrSetters, BadLetterQueuesNoneAndDropsEarlierChanges) {
  make(3, 3);
  ASSERT_EQ(set1("RHS", 0, 4.0), 0);
  // All letters are checked before the first is queued, so the 'x' in second place also keeps the
  // 'C' out.
  EXPECT_EQ(set("VType", 0, 3, nullptr, "Cxi"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Invalid variable type 'x'");
  EXPECT_EQ(pc()->varflags[0], 0);  // the valid first letter was not queued
  EXPECT_FALSE(pending());

  // Queued again because the failure above emptied the record, the RHS change included.
  ASSERT_EQ(set1("RHS", 0, 4.0), 0);
  EXPECT_EQ(set("Sense", 0, 2, nullptr, "<!"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Invalid constraint sense: '!'");
  EXPECT_FALSE(pending());
}

TEST_F(AttrSetters, BadIndexOrNanDropsEverythingQueued) {
  make(3, 2);
  ASSERT_EQ(set1("Lazy", 1, 1), 0);
  // The model has two constraints, so index 2 is one too far. The earlier Lazy change is lost
  // along with this one.
  EXPECT_EQ(set1("RHS", 2, 1.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(env()->errorcode, TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(pending());
  const int bad[] = {0, -1};
  const int pri[] = {1, 2};
  EXPECT_EQ(set("Partition", 0, 2, bad, pri), TVK_ERROR_INDEX_OUT_OF_RANGE);

  // The index error left its text behind, which would hide the one expected below.
  clearmsg();
  ASSERT_EQ(set1("Lazy", 1, 1), 0);
  const double withNan[] = {1.0, std::nan("")};
  EXPECT_EQ(set("Obj", 0, 2, nullptr, withNan), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 1 of a double array is Nan.");
  EXPECT_FALSE(pending());
  EXPECT_TRUE(closed());
}

TEST_F(AttrSetters, ModelSenseAndObjConQueueScalars) {
  make(1, 1);
  ASSERT_EQ(setint("ModelSense", 0), 0);
  // Only the sign is queued: 0 counts as -1, and 5 becomes 1.
  EXPECT_EQ(pc()->newsense, -1);
  ASSERT_EQ(setint("ModelSense", 5), 0);
  EXPECT_EQ(pc()->newsense, 1);
  ASSERT_EQ(setdbl("ObjCon", 2.5), 0);
  EXPECT_EQ(pc()->newobjcon, 2.5);
}

TEST_F(AttrSetters, ObjConRefusesNonFiniteValuesAndKeepsTheQueue) {
  make(2, 1);
  ASSERT_EQ(set1("Obj", 0, 3.0), 0);
  clearmsg();
  EXPECT_EQ(setdbl("ObjCon", INF), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Double value is Nan or Inf.");
  EXPECT_EQ(setdbl("ObjCon", std::nan("")), TVK_ERROR_INVALID_ARGUMENT);
  // Still the value that stands for no queued constant, so neither refused set left a trace.
  EXPECT_EQ(pc()->newobjcon, 1e100);
  // Unlike a NaN in an array set, a refused scalar does not discard what was queued before.
  EXPECT_TRUE(pending());

  // The message never replaces one that is already recorded.
  setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "earlier");
  EXPECT_EQ(setdbl("ObjCon", -INF), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "earlier");
}

TEST_F(AttrSetters, ModelNameIsCopiedAndLongNamesKeepTheQueue) {
  make(2, 1);
  ASSERT_EQ(set1("Obj", 0, 3.0), 0);
  // One character over the limit of 255.
  std::string longname(256, 'm');
  EXPECT_EQ(setstr("ModelName", longname.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
  EXPECT_TRUE(pending());
  EXPECT_EQ(pc()->newname, nullptr);

  std::string name = "plant";
  ASSERT_EQ(setstr("ModelName", name.c_str()), 0);
  name[0] = 'X';
  EXPECT_STREQ(pc()->newname, "plant");  // a private copy
  ASSERT_EQ(setstr("ModelName", nullptr), 0);
  // A null name is queued as empty text, since a null newname means that no new name is queued.
  ASSERT_NE(pc()->newname, nullptr);
  EXPECT_STREQ(pc()->newname, "");
  // The temporary string is gone after this statement, which is fine because the setter copies the
  // text.
  ASSERT_EQ(setstr("ModelName", std::string(255, 'n').c_str()), 0);
}

TEST_F(AttrSetters, EmptyOrMissingNamesGetTheRowStyleDefault) {
  make(5, 5);
  const char *const varnames[] = {"x", ""};
  const int vlist[] = {1, 3};
  ASSERT_EQ(set("VarName", 0, 2, vlist, varnames), 0);
  EXPECT_STREQ(pc()->varnames[1], "x");
  // The default is R followed by the index, for variables as for constraints.
  EXPECT_STREQ(pc()->varnames[3], "R3");
  EXPECT_EQ(pc()->varflags[3], VF_NAME);
  // One block of the name store holds every name of the call.
  EXPECT_EQ(pc()->varnames[3], pc()->varnames[1] + 2);

  const char *const constrnames[] = {nullptr};
  ASSERT_EQ(set("ConstrName", 3, 1, nullptr, constrnames), 0);
  EXPECT_STREQ(pc()->constrnames[3], "R3");
  EXPECT_EQ(pc()->constrflags[3], CF_NAME);
  EXPECT_EQ(model->pdata->constrnames, nullptr);
}

TEST_F(AttrSetters, OverlongNameDropsTheQueue) {
  make(2, 2);
  ASSERT_EQ(set1("Obj", 0, 3.0), 0);
  std::string ok(255, 'a'), tooLong(256, 'b');
  const char *const names[] = {ok.c_str(), tooLong.c_str()};
  EXPECT_EQ(set("VarName", 0, 2, nullptr, names), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
  // The first name was valid, yet nothing of the call is kept and the Obj change goes too. An
  // overlong model name, by contrast, leaves the queue alone.
  EXPECT_FALSE(pending());
  ASSERT_EQ(set("VarName", 0, 1, nullptr, names), 0);
  EXPECT_EQ(std::strlen(pc()->varnames[0]), 255u);
}

TEST_F(AttrSetters, ModelWithoutNameStoreQueuesNoNames) {
  make(2, 2);
  // Freeing the store makes this a model that keeps no names. The setters then report success
  // without even creating a record.
  arenafree(env(), &model->pdata->namearena);
  const char *const names[] = {"a"};
  EXPECT_EQ(set("VarName", 0, 1, nullptr, names), 0);
  EXPECT_EQ(set("ConstrName", 0, 1, nullptr, names), 0);
  EXPECT_EQ(model->pending, nullptr);
}

TEST_F(AttrSetters, IgnoreNamesMakesNameSettersDoNothing) {
  make(2, 2);
  ASSERT_EQ(setintparamenv(env(), "IgnoreNames", 1, 1, 0), 0);
  const char *const names[] = {"a"};
  EXPECT_EQ(set("VarName", 0, 1, nullptr, names), 0);
  EXPECT_EQ(set("ConstrName", 0, 1, nullptr, names), 0);
  // 300 characters would normally be refused, so the 0 shows that the parameter is tested before
  // the length.
  EXPECT_EQ(setstr("ModelName", std::string(300, 'z').c_str()), 0);
  EXPECT_EQ(model->pending, nullptr);
}

TEST_F(AttrSetters, TagsFollowTheTagTextRule) {
  make(3, 3);
  EXPECT_EQ(model->pdata->tagarena, nullptr);
  // 10240 characters are the longest tag accepted; the second text is one longer.
  std::string longest(10240, 't'), tooLong(10241, 't');
  const char *const tags[] = {longest.c_str(), "", nullptr};
  ASSERT_EQ(set("VTag", 0, 3, nullptr, tags), 0);
  EXPECT_NE(model->pdata->tagarena, nullptr);  // made on first use
  EXPECT_EQ(std::strlen(pc()->vartags[0]), 10240u);
  // Empty and null texts are both queued as null. The flag bit is what tells a removal from a tag
  // that was not touched.
  EXPECT_EQ(pc()->vartags[1], nullptr);  // removal of the tag
  EXPECT_EQ(pc()->varflags[1], VF_TAG);
  EXPECT_EQ(pc()->varflags[2], VF_TAG);

  // One text for each rule: a control character, a byte outside ASCII, and a length over the
  // limit.
  const std::string bad[] = {"with\ttab", std::string("high") + static_cast<char>(200), tooLong};
  for (const std::string &b : bad) {
    // Queued anew in each round, so that there is something for the refused tag to drop.
    ASSERT_EQ(set1("Obj", 0, 1.0), 0);
    clearmsg();
    const char *const one[] = {b.c_str()};
    EXPECT_EQ(set("CTag", 0, 1, nullptr, one), TVK_ERROR_INVALID_ARGUMENT) << b.size();
    EXPECT_EQ(msg(), "");
    EXPECT_FALSE(pending());
  }
}

TEST_F(AttrSetters, TagCountBelowZeroDiffersByKind) {
  make(2, 2);
  const char *const tags[] = {"a", "b"};
  EXPECT_EQ(set("VTag", 0, -1, nullptr, tags), 0);
  EXPECT_EQ(model->pending, nullptr);  // does nothing for variables
  // For constraints a negative count means all of them, so both tags are queued.
  ASSERT_EQ(set("CTag", 0, -1, nullptr, tags), 0);
  EXPECT_STREQ(pc()->constrtags[0], "a");
  EXPECT_STREQ(pc()->constrtags[1], "b");
  EXPECT_EQ(set("CTag", 0, 0, nullptr, tags), 0);
}

TEST_F(AttrSetters, ValueArraysAreMadeOncePerRecord) {
  make(3, 1);
  ASSERT_EQ(set1("VarHintPri", 0, 1), 0);
  int32_t *array = pc()->hintpri;
  ASSERT_EQ(set1("VarHintPri", 2, 5), 0);
  // The same address shows that the second set reused the array. A new one would have lost the
  // value queued for variable 0.
  EXPECT_EQ(pc()->hintpri, array);
}

TEST(AttrSettersMemory, AllocationFailureEmptiesTheRecord) {
  tvktest::FailEnv fe;
  fe.env->state = ENV_STARTED;
  Model *model = allocmodel(fe.env, 0, 0);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(newproblemdata(fe.env, &model->pdata), 0);
  // Sizes without any problem data arrays are enough, as the setters write to the pending record
  // only.
  model->pdata->numvars = 2;
  model->pdata->numconstrs = 2;
  double v = 1.0;
  // This change must succeed first, so that the failure has something to discard.
  ASSERT_EQ(chgobj(model, 0, 1, nullptr, &v), 0);
  ASSERT_TRUE(haspendingchanges(model));
  fe.alloc.remaining = 0;  // the constraint flags and RHS array need memory
  EXPECT_EQ(chgrhs(model, 0, 1, nullptr, &v), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_FALSE(haspendingchanges(model));
  // Lifts the limit again before the model is freed.
  fe.alloc.remaining = -1;
  freemodelinternal(&model);
}

TEST(TagText, PrintableAsciiUpToTheLimit) {
  EXPECT_TRUE(istagtext(nullptr));
  EXPECT_TRUE(istagtext(""));
  // Space and tilde are the first and last printable ASCII characters; 0x7f, tested next, lies
  // just past the tilde.
  EXPECT_TRUE(istagtext(" ~"));
  EXPECT_FALSE(istagtext("\x7f"));
  EXPECT_FALSE(istagtext("a\nb"));
  EXPECT_TRUE(istagtext(std::string(10240, '~').c_str()));
  EXPECT_FALSE(istagtext(std::string(10241, '~').c_str()));
}

}  // namespace
