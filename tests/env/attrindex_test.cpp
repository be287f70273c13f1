// The per-model attribute index: entries, build-time bindings, result
// bindings after LP, barrier/PDHG and MIP solves, and their release.
#include <gtest/gtest.h>

#include <cstring>

#include "../runtime/failalloc.h"
#include "attrfixture.h"
#include "env/attributes.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "simplex/simplex.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Checks how a model's attribute index ties attribute names to memory. The fixture fills problem
// data, builds the index and then looks at the addresses its entries hold. Counts and names are
// bound when the index is built. The calls for LP, barrier/PDHG, MIP and tuning results later
// point further entries at their own sources, so the index must exist before any of them is used.
// Freeing a solution record unbinds the result entries again. Later fixtures extend this one with
// one kind of solution record each and share its readers, which expect a name from the table and a
// built index.
struct AttrIndexTest : AttrModel {
  // Three variables (C, B, I), two linear rows, one quadratic constraint.
  void fillproblem() {
    ProblemData *pd = model.pdata;
    pd->numvars = 3;
    pd->numconstrs = 2;
    pd->numqconstrs = 1;
    pd->numsos = 1;
    pd->numgenconstrs = 2;
    pd->numqnz = 4;
    pd->qcnumnz = 5;
    pd->numint = 2;
    pd->numbin = 1;
    pd->numpwl = 1;
    pd->modelsense = -1;
    ASSERT_EQ(setstrcopy(env, &pd->modelname, "toy"), 0);
    pd->vtype = chars("CBI");
    pd->sense = chars("<>");
    pd->qcsense = chars("<");
    pd->qcrhs = envalloc<double>(env, 1);
    pd->qcrhs[0] = 7.5;
    pd->varnames = texts({"x", "y", "z"});
    pd->vartags = texts({"tx", "ty", "tz"});
    pd->constrnames = texts({"r0", "r1"});
    pd->constrtags = texts({"t0", "t1"});
    pd->qconstrnames = texts({"q0"});
    pd->qconstrtags = texts({"tq0"});
  }
  // Copies the letters without a closing zero: "CBI" becomes exactly three bytes. The result is an
  // array with one code per element, so it has to be read with the matching count and never as a C
  // string.
  char *chars(const char *s) {
    char *p = envalloc<char>(env, std::strlen(s));
    std::memcpy(p, s, std::strlen(s));
    return p;
  }
  // Only the pointer array comes from the environment. Its elements point at string literals,
  // which live as long as the program, so they must be neither written to nor freed.
  char **texts(std::initializer_list<const char *> names) {
    char **p = envalloc<char *>(env, names.size());
    int i = 0;
    for (const char *n : names) p[i++] = const_cast<char *>(n);  // freed as an array only
    return p;
  }
  // The entry is not checked: an unknown name, or a model without an index, gives a null entry
  // here. Use it only after buildattrindex has succeeded.
  void *loc(const char *name) { return entry(name)->value; }
  // Null for a scalar. For an array it points at the count in the problem data, so the length
  // follows later changes of that count.
  int32_t *len(const char *name) { return entry(name)->length; }
  int32_t ival(const char *name) { return *static_cast<int32_t *>(loc(name)); }
  double dval(const char *name) { return *static_cast<double *>(loc(name)); }
  // An array entry holds the address of the record's pointer field, not of the first element. That
  // takes one more dereference than a scalar and gives whatever array the field holds now.
  template <class T> T *arr(const char *name) { return *static_cast<T **>(loc(name)); }
  bool bound(const char *name) { return loc(name) != nullptr; }
};

TEST_F(AttrIndexTest, EntriesCopyTheirRows) {
  ASSERT_EQ(buildattrindex(&model), 0);
  AttrIndex *idx = model.attrindex;
  ASSERT_NE(idx, nullptr);
  EXPECT_EQ(idx->map, env->attrmaps[0]);
  ASSERT_EQ(idx->count, 218);
  // Entry i belongs to table row i, so a row number found by name can be used directly as a
  // position in the index.
  for (int i = 0; i < idx->count; i++) {
    const AttrEntry &e = idx->entries[i];
    const AttrRow &r = attrinit[i];
    // Compares the two pointers, not the letters: the entry shares the table's string.
    EXPECT_EQ(e.name, r.name);
    EXPECT_EQ(e.row, i);
    EXPECT_EQ(e.type, r.type);
    EXPECT_EQ(e.kind, r.kind);
    EXPECT_EQ(e.settable, r.settable);
    EXPECT_EQ(e.result, r.result);
    EXPECT_EQ(e.stat, r.stat);
    EXPECT_EQ(e.getter, r.getter);
    EXPECT_EQ(e.setter, r.setter);
  }
  EXPECT_EQ(attrentry(&model, 0), &idx->entries[0]);
  // Valid positions are 0 to 217. Row 218 of the table is its closing row and has no entry.
  EXPECT_EQ(attrentry(&model, 218), nullptr);
  EXPECT_EQ(attrentry(&model, -1), nullptr);
}

TEST_F(AttrIndexTest, BuildTimeBindingsReadTheProblemData) {
  fillproblem();
  ASSERT_EQ(buildattrindex(&model), 0);
  struct { const char *name; int value; } counts[] = {
      {"NumVars", 3}, {"NumConstrs", 2}, {"NumQConstrs", 1}, {"NumSOS", 1},
      {"NumGenConstrs", 2}, {"NumQNZs", 4}, {"NumQCNZs", 5}, {"NumIntVars", 2},
      {"NumBinVars", 1}, {"NumPWLObjVars", 1}, {"ModelSense", -1},
  };
  for (const auto &c : counts) {
    ASSERT_TRUE(bound(c.name)) << c.name;
    EXPECT_EQ(ival(c.name), c.value) << c.name;
    // A null length is what tells a scalar from an array.
    EXPECT_EQ(len(c.name), nullptr) << c.name;
  }
  EXPECT_STREQ(*static_cast<char **>(loc("ModelName")), "toy");

  EXPECT_EQ(arr<char>("VType")[1], 'B');
  EXPECT_EQ(*len("VType"), 3);
  EXPECT_EQ(arr<char>("Sense")[1], '>');
  EXPECT_EQ(*len("Sense"), 2);
  EXPECT_EQ(arr<char>("QCSense")[0], '<');
  EXPECT_EQ(arr<double>("QCRHS")[0], 7.5);
  EXPECT_EQ(*len("QCRHS"), 1);
  struct { const char *name; int at; const char *text; int count; } names[] = {
      {"VarName", 2, "z", 3},  {"VTag", 0, "tx", 3},   {"ConstrName", 1, "r1", 2},
      {"CTag", 0, "t0", 2},    {"QCName", 0, "q0", 1}, {"QCTag", 0, "tq0", 1},
  };
  for (const auto &n : names) {
    EXPECT_STREQ(arr<char *>(n.name)[n.at], n.text) << n.name;
    EXPECT_EQ(*len(n.name), n.count) << n.name;
  }

  // Bound by address: later changes of the data show at once.
  model.pdata->numvars = 4;
  EXPECT_EQ(ival("NumVars"), 4);
  // The length of VarName is the variable count itself, so it turns from 3 to 4 too. The name
  // array still holds three pointers, so nothing here may read a fourth.
  EXPECT_EQ(*len("VarName"), 4);
  model.Runtime = 1.5;
  model.Work = 2.5;
  model.RunVTime = 3.5;
  EXPECT_EQ(dval("Runtime"), 1.5);
  EXPECT_EQ(dval("Work"), 2.5);
  EXPECT_EQ(dval("RunVTime"), 3.5);

  // Building the index leaves these unbound. ObjVal and IterCount wait for a solve and
  // TuneResultCount for its own bind call, while LB, for one, is served by a getter.
  for (const char *n : {"NumNZs", "ObjCon", "LB", "X", "ObjVal", "IterCount", "SolCount", "Status", "TuneResultCount"})
    EXPECT_FALSE(bound(n)) << n;
}

TEST_F(AttrIndexTest, AbsentArraysReadAsAbsent) {
  ASSERT_EQ(buildattrindex(&model), 0);  // empty problem data: no arrays
  // Two kinds of missing must be kept apart: an unbound entry has a null address, while this one
  // is bound to a field that holds a null array. A reader has to test both.
  ASSERT_TRUE(bound("VarName"));
  EXPECT_EQ(arr<char *>("VarName"), nullptr);
  EXPECT_EQ(*len("VarName"), 0);
}

TEST_F(AttrIndexTest, BuildOnceFreeClears) {
  ASSERT_EQ(buildattrindex(&model), 0);
  AttrIndex *first = model.attrindex;
  ASSERT_EQ(buildattrindex(&model), 0);
  // A second build succeeds and keeps the first index, so entry pointers taken earlier stay valid
  // and existing bindings are not lost.
  EXPECT_EQ(model.attrindex, first);
  freeattrindex(&model);
  EXPECT_EQ(model.attrindex, nullptr);
  // Freeing again, or with a null model, does nothing. The fixture's TearDown depends on this, as
  // it frees the index whether or not a test did so already.
  freeattrindex(&model);
  freeattrindex(nullptr);
  EXPECT_NE(env->attrmaps[0], nullptr);  // borrowed, not freed with the index
  ASSERT_EQ(buildattrindex(&model), 0);
  EXPECT_EQ(findattr(&model, "numvars"), 1);
}

TEST(AttrIndexMemory, OutOfMemoryLeavesNoIndex) {
  // With 0 grants the first allocation is refused, with 1 the second. Both must fail the build,
  // which therefore needs at least two allocations.
  for (int grant = 0; grant < 2; grant++) {
    tvktest::FailEnv fe;
    ASSERT_EQ(buildattrnamemap(fe.env), 0);
    Model m{};
    m.tag = MODEL_TAG;
    m.env = fe.env;
    ASSERT_EQ(newproblemdata(fe.env, &m.pdata), 0);
    // Taken after the name map and problem data exist, so the later comparison counts only what
    // the build itself took.
    int live = fe.alloc.live;
    fe.alloc.remaining = grant;
    EXPECT_EQ(buildattrindex(&m), TVK_ERROR_OUT_OF_MEMORY);
    // A value of -1 lifts the limit, so the allocator works normally again for the cleanup.
    fe.alloc.remaining = -1;
    EXPECT_EQ(m.attrindex, nullptr);
    EXPECT_EQ(fe.alloc.live, live);
    freeproblemdata(fe.env, &m.pdata);
  }
}

TEST_F(AttrIndexTest, BindAttrByName) {
  double mine = 4.25;
  bindattr(&model, "ObjVal", &mine);  // no index: nothing
  ASSERT_EQ(buildattrindex(&model), 0);
  // The name is normalised before the lookup, so case and the inner underscore make no difference.
  bindattr(&model, "obj_val", &mine);
  EXPECT_EQ(loc("ObjVal"), &mine);
  EXPECT_EQ(len("ObjVal"), nullptr);
  // Unknown and null names are ignored, and the binding made above must survive both calls.
  bindattr(&model, "NoSuchAttr", &mine);
  bindattr(&model, nullptr, &mine);
  EXPECT_EQ(dval("ObjVal"), 4.25);
}

TEST_F(AttrIndexTest, ResetClearsOnlyResultBindings) {
  fillproblem();
  ASSERT_EQ(buildattrindex(&model), 0);
  double v = 1.0;
  int32_t n = 3;
  bindattr(&model, "ObjVal", &v);
  bindattr(&model, "SolCount", &n);  // not a result row
  // Set by hand because bindattr leaves the length null, and the test needs a result row whose
  // address and length are both filled.
  entry("VBasis")->value = &v;
  entry("VBasis")->length = &n;
  resetresultattrs(&model);
  EXPECT_FALSE(bound("ObjVal"));
  EXPECT_FALSE(bound("VBasis"));
  EXPECT_EQ(len("VBasis"), nullptr);
  EXPECT_TRUE(bound("SolCount"));
  EXPECT_TRUE(bound("NumVars"));
  EXPECT_TRUE(bound("VarName"));
  EXPECT_TRUE(bound("Runtime"));
  Model bare{};
  resetresultattrs(&bare);  // no index: nothing
  resetresultattrs(nullptr);
}

// Adds an LP solution record to a model that is already indexed. The pointer q is only a shortcut
// to model.solquality: the model owns the record, and q dangles once freesolquality has run.
struct LpBindings : AttrIndexTest {
  SolQuality *q = nullptr;
  void SetUp() override {
    AttrIndexTest::SetUp();
    fillproblem();
    ASSERT_EQ(buildattrindex(&model), 0);
    ASSERT_EQ(newsolquality(env, &model.solquality), 0);
    q = model.solquality;
    q->itercount = 17;
    q->bariter = 3;
    q->pdhgiter = 5;
    q->objval = 12.5;
    q->objbound = 11;
  }
};

TEST_F(LpBindings, CountersAndObjectiveByStatus) {
  double old = 9;
  int32_t oldcount = 2;
  // Planted leftovers of an earlier solve. The LP binding has to remove them, or the model would
  // go on reporting values that do not belong to this run.
  bindattr(&model, "SolCount", &oldcount);
  bindattr(&model, "FirstSolNode", &old);
  for (int status : {2, 6, 7, 9, 13}) {
    model.status = status;
    bindlpresultattrs(&model);
    EXPECT_EQ(loc("IterCount"), &q->itercount);
    EXPECT_EQ(loc("BarIterCount"), &q->bariter);
    EXPECT_EQ(loc("PDHGIterCount"), &q->pdhgiter);
    // An LP run has no such counts, yet the attributes must still read as zero. The zero has to
    // match the row's type: an int here, a double for the three names below.
    EXPECT_EQ(ival("NLBarIterCount"), 0);
    for (const char *n : {"NodeCount", "OpenNodeCount", "TOpen"}) EXPECT_EQ(dval(n), 0.0) << n;
    EXPECT_FALSE(bound("SolCount"));
    EXPECT_FALSE(bound("FirstSolNode"));
    EXPECT_EQ(loc("ObjVal"), &q->objval) << status;
    EXPECT_EQ(loc("ObjBound"), &q->objbound);
    // The LP record has a single bound, so ObjBound and ObjBoundC share one field.
    EXPECT_EQ(loc("ObjBoundC"), &q->objbound);
  }
  // ObjVal and both bounds are still bound from the loop above, so these statuses must actively
  // unbind them. The counters stay available whatever the status.
  for (int status : {1, 3, 4, 5}) {
    model.status = status;
    bindlpresultattrs(&model);
    EXPECT_FALSE(bound("ObjVal")) << status;
    EXPECT_FALSE(bound("ObjBound"));
    EXPECT_FALSE(bound("ObjBoundC"));
    EXPECT_EQ(loc("IterCount"), &q->itercount);
  }
}

TEST_F(LpBindings, NothingWithoutIndexOrRecord) {
  double mine = 1;
  bindattr(&model, "IterCount", &mine);
  freesolquality(&model);  // also resets the result bindings
  // The entry pointed at a local variable, not into the freed record, and is cleared all the same:
  // the reset goes by the row's result flag and not by the address.
  EXPECT_FALSE(bound("IterCount"));
  bindattr(&model, "IterCount", &mine);
  bindlpresultattrs(&model);
  // The local variable serves as a marker. Without a solution record the call must leave existing
  // bindings alone, not clear them.
  EXPECT_EQ(loc("IterCount"), &mine);
  // The reverse case: a record but no index. The other three calls get a model that has neither an
  // index, a record nor an environment, and must simply return.
  Model bare{};
  SolQuality rec{};
  bare.solquality = &rec;
  bindlpresultattrs(&bare);
  bindbarresultattrs(&bare);
  bindmipresultattrs(&bare);
  bindtuneresultattrs(&bare);
}

// Sets up a small working LP that meets every condition for computing an objective at status 3 or
// 5. The tests below break one condition at a time or check the computed value. The working record
// and its arrays are members of the fixture, so the model only borrows them.
struct InfUnbd : LpBindings {
  LpWork lp{};
  double obj[2] = {2, -1};
  double xbasic[2] = {3, 4};
  int32_t vstat[2] = {0, 1};
  double scale[2] = {1, 1};
  DualPricingT<double> pricing{};
  void SetUp() override {
    LpBindings::SetUp();
    env->InfUnbdInfo = 1;
    lp.n = 2;
    lp.obj = obj;
    lp.vstat = vstat;
    lp.dv.xbasic = xbasic;
    lp.method = 1;
    // A negative index means that no column with bad bounds was recorded; 0 would already name the
    // first column.
    lp.badindex = -1;
    lp.dualpricing = &pricing;
    // The sense, constant and scale enter the expected objective in this order: the sum is divided
    // by objscale, objconst is added, and the sign is applied last.
    lp.objsense = -1;
    lp.objconst = 1;
    lp.colscale = scale;
    lp.objscale = 2;
    model.lpwork = &lp;
    model.status = 3;
  }
  void TearDown() override {
    // Both pointers are borrowed and must be detached before the base class frees the model's
    // records: lpwork points into this fixture, and one test makes workpdata an alias of the
    // problem data.
    model.lpwork = nullptr;
    model.workpdata = nullptr;
    LpBindings::TearDown();
  }
};

TEST_F(InfUnbd, NoObjectiveUnlessEveryConditionHolds) {
  // Each case spoils exactly one condition, so a failure names the check that is missing. The
  // lambdas capture nothing, which lets them convert to plain function pointers.
  struct Case { const char *what; void (*spoil)(InfUnbd *); } cases[] = {
      {"InfUnbdInfo off", [](InfUnbd *t) { t->env->InfUnbdInfo = 0; }},
      {"alternative data", [](InfUnbd *t) { t->model.workpdata = t->model.pdata; }},
      {"no working record", [](InfUnbd *t) { t->model.lpwork = nullptr; }},
      {"column with bad bounds recorded", [](InfUnbd *t) { t->lp.badindex = 0; }},
      {"no pricing record", [](InfUnbd *t) { t->lp.dualpricing = nullptr; }},
      {"status 4", [](InfUnbd *t) { t->model.status = 4; }},
      {"status 1", [](InfUnbd *t) { t->model.status = 1; }},
  };
  for (const Case &c : cases) {
    // Renews the state by hand for each case. The fixture object itself is not rebuilt, so
    // whatever a case spoils must be restored by TearDown or SetUp, as workpdata and badindex are.
    // The framework's own TearDown releases the last round.
    TearDown();
    SetUp();
    c.spoil(this);
    bindlpresultattrs(&model);
    EXPECT_FALSE(bound("ObjVal")) << c.what;
    EXPECT_FALSE(bound("ObjBound")) << c.what;
    // The record keeps the 12.5 from the setup, so nothing was computed and then merely left
    // unbound.
    EXPECT_EQ(q->objval, 12.5) << c.what;  // not overwritten
    // An unmet condition is a normal outcome and must not record an error.
    EXPECT_EQ(env->errorcode, 0) << c.what;
  }
}

TEST_F(InfUnbd, ObjectiveOfTheFinalPoint) {
  for (int status : {3, 5}) {
    model.status = status;
    // Cleared so that the second status cannot pass on the value computed for the first.
    q->objval = 0;
    bindlpresultattrs(&model);
    // -1 x ((2 x 3 - 1 x 4) / 2 + 1)
    EXPECT_EQ(dval("ObjVal"), -2.0) << status;
    EXPECT_EQ(loc("ObjVal"), &q->objval);
    EXPECT_EQ(loc("ObjBound"), &q->objbound);
    EXPECT_EQ(loc("ObjBoundC"), &q->objbound);
  }
}

// Adds a barrier/PDHG record with small arrays to an indexed model. The shortcut pointer does not
// own the record, which the base TearDown frees.
struct BarBindings : AttrIndexTest {
  InteriorSol *s = nullptr;
  void SetUp() override {
    AttrIndexTest::SetUp();
    fillproblem();
    ASSERT_EQ(buildattrindex(&model), 0);
    ASSERT_EQ(newinteriorsol(env, &model.interiorsol), 0);
    s = model.interiorsol;
    s->method = 2;
    s->bariter = 14;
    s->pdhgiter = 900;
    s->objval = 3.25;
    s->objbound = 3.0;
    s->x = envzalloc<double>(env, 3);
    // One block holds both kinds of slack: elements 0 and 1 for the two linear rows, element 2 for
    // the quadratic constraint. The pointer set below lies inside this block and must not be freed
    // on its own.
    s->slack = envzalloc<double>(env, 3);
    s->qcslack = s->slack + 2;
  }
};

TEST_F(BarBindings, BarrierCountersVectorsAndObjective) {
  model.status = 2;
  bindbarresultattrs(&model);
  EXPECT_EQ(loc("BarIterCount"), &s->bariter);
  EXPECT_EQ(ival("BarIterCount"), 14);
  // The record holds 900 PDHG iterations, but method 2 selects the barrier counter, so the other
  // one reads as zero.
  EXPECT_EQ(dval("PDHGIterCount"), 0.0);
  for (const char *n : {"IterCount", "NodeCount", "OpenNodeCount", "TOpen"}) EXPECT_EQ(dval(n), 0.0) << n;
  EXPECT_EQ(ival("NLBarIterCount"), 0);
  EXPECT_FALSE(bound("SolCount"));
  EXPECT_FALSE(bound("FirstSolNode"));
  // Bound to the pointer field, so an array put there later is seen without binding again.
  EXPECT_EQ(loc("X"), &s->x);
  EXPECT_EQ(*len("X"), 3);
  EXPECT_EQ(loc("Slack"), &s->slack);
  EXPECT_EQ(*len("Slack"), 2);
  EXPECT_EQ(loc("QCSlack"), &s->qcslack);
  EXPECT_EQ(*len("QCSlack"), 1);
  EXPECT_EQ(dval("ObjVal"), 3.25);
  EXPECT_EQ(dval("ObjBound"), 3.0);
  EXPECT_EQ(dval("ObjBoundC"), 3.0);
}

TEST_F(BarBindings, PdhgCounters) {
  // Method 6 swaps the roles: the PDHG counter is bound, and the barrier count reads 0 although
  // the record holds 14.
  s->method = 6;
  model.status = 2;
  bindbarresultattrs(&model);
  EXPECT_EQ(loc("PDHGIterCount"), &s->pdhgiter);
  EXPECT_EQ(dval("PDHGIterCount"), 900.0);
  EXPECT_EQ(ival("BarIterCount"), 0);
}

TEST_F(BarBindings, ObjectiveByStatus) {
  model.status = 6;  // Cutoff: the objective reads the bound
  bindbarresultattrs(&model);
  EXPECT_EQ(dval("ObjVal"), dval("ObjBound"));
  // 3.0 is the record's bound; its own objective, 3.25, must not show.
  EXPECT_EQ(dval("ObjVal"), 3.0);
  for (int status : {1, 3, 4, 5}) {
    model.status = status;
    bindbarresultattrs(&model);
    EXPECT_FALSE(bound("ObjVal")) << status;
    EXPECT_FALSE(bound("ObjBound"));
    EXPECT_FALSE(bound("ObjBoundC"));
    // The status decides only about the objective and bounds; the solution vector stays bound.
    EXPECT_TRUE(bound("X"));
  }
}

TEST_F(BarBindings, NoQuadraticSlacksWithoutQuadraticConstraints) {
  // The index is already built, so the count is looked at when results are bound. The record still
  // has its quadratic slack pointer, which shows that the count decides and not the pointer.
  model.pdata->numqconstrs = 0;
  model.status = 2;
  bindbarresultattrs(&model);
  EXPECT_FALSE(bound("QCSlack"));
  EXPECT_TRUE(bound("Slack"));
}

// Adds a MIP record to an indexed model. Its base TearDown frees the record, and r is only a
// shortcut to it.
struct MipBindings : AttrIndexTest {
  MipResult *r = nullptr;
  void SetUp() override {
    AttrIndexTest::SetUp();
    fillproblem();
    // fillproblem sets -1. With 1 the objective is minimised, so a bound of 90 under an objective
    // of 100 leaves a real gap.
    model.pdata->modelsense = 1;
    ASSERT_EQ(buildattrindex(&model), 0);
    ASSERT_EQ(newmipresult(&model), 0);
    r = model.mipresult;
    r->itercount = 40;
    r->itercount0 = 12;
    r->bariter = 2;
    r->nlbariter = 1;
    r->pdhgiter = 6;
    r->nodecount = 7;
    r->opennodecount = 3;
    r->topen = 4;
    r->x = envzalloc<double>(env, 3);
    r->slack = envzalloc<double>(env, 3);
    r->qcslack = r->slack + 2;
  }
};

TEST_F(MipBindings, CountersAndIncumbent) {
  r->status = 2;
  bindmipresultattrs(&model);
  // The fields have different types, so their addresses are compared as plain pointers.
  struct { const char *name; void *field; } fields[] = {
      {"IterCount", &r->itercount},     {"IterCount0", &r->itercount0}, {"BarIterCount", &r->bariter},
      {"NLBarIterCount", &r->nlbariter}, {"PDHGIterCount", &r->pdhgiter}, {"NodeCount", &r->nodecount},
      {"OpenNodeCount", &r->opennodecount}, {"TOpen", &r->topen},
  };
  for (const auto &f : fields) EXPECT_EQ(loc(f.name), f.field) << f.name;
  EXPECT_FALSE(bound("SolCount"));
  EXPECT_FALSE(bound("FirstSolNode"));
  EXPECT_EQ(loc("X"), &r->x);
  EXPECT_EQ(*len("X"), 3);
  EXPECT_EQ(loc("Slack"), &r->slack);
  EXPECT_EQ(*len("Slack"), 2);
  EXPECT_EQ(loc("QCSlack"), &r->qcslack);
}

TEST_F(MipBindings, SolvedRunRecomputesTheGap) {
  r->status = 2;
  r->objval = 100;
  r->objbound = 90;
  r->objboundc = 89.5;
  r->poolobjbound = 80;
  // An impossible stored gap, which must be replaced: (100 - 90) / 100 gives 0.1, written back
  // into the record.
  r->mipgap = -5;
  bindmipresultattrs(&model);
  EXPECT_DOUBLE_EQ(dval("MIPGap"), 0.1);
  EXPECT_EQ(loc("MIPGap"), &r->mipgap);
  EXPECT_EQ(dval("ObjVal"), 100);
  EXPECT_EQ(dval("ObjBound"), 90);
  // Unlike the LP record, the MIP record has a separate field for each bound, hence four different
  // values.
  EXPECT_EQ(dval("ObjBoundC"), 89.5);
  EXPECT_EQ(dval("PoolObjBound"), 80);
}

TEST_F(MipBindings, InfeasibleReportsInfiniteBoundsBySense) {
  for (int sense : {1, -1}) {
    model.pdata->modelsense = sense;
    r->status = 3;
    // Finite values that must not show through for an infeasible model.
    r->objbound = r->objboundc = r->poolobjbound = 5;
    bindmipresultattrs(&model);
    EXPECT_FALSE(bound("ObjVal"));
    // The infinite bound takes the sign of the sense: 1e100 when minimising, -1e100 when
    // maximising. The gap below is positive for both.
    for (const char *n : {"ObjBound", "ObjBoundC", "PoolObjBound"}) EXPECT_EQ(dval(n), sense * 1e100) << n << sense;
    EXPECT_EQ(r->objbound, sense * 1e100);
    EXPECT_EQ(dval("MIPGap"), 1e100);
  }
}

TEST_F(MipBindings, UnfinishedRunsOfferTheIncumbentOnlyWithASolution) {
  r->status = 2;
  bindmipresultattrs(&model);  // MIPGap now bound to the record
  for (int status : {1, 4, 5}) {
    r->status = status;
    // The solution count decides here, not the status. From the second status on, ObjVal is still
    // bound from the previous round and has to be unbound again.
    r->solcount = 0;
    bindmipresultattrs(&model);
    EXPECT_FALSE(bound("ObjVal")) << status;
    for (const char *n : {"ObjBound", "ObjBoundC", "PoolObjBound"}) EXPECT_EQ(dval(n), 1e100) << n;
    EXPECT_EQ(loc("MIPGap"), &r->mipgap);  // left as it was
    r->solcount = 1;
    bindmipresultattrs(&model);
    EXPECT_EQ(loc("ObjVal"), &r->objval) << status;
  }
}

TEST_F(MipBindings, FreeingTheRecordUnbindsItsAttributes) {
  r->status = 2;
  bindmipresultattrs(&model);
  ASSERT_TRUE(bound("ObjVal"));
  // Entries left pointing into the freed record would dangle, so freeing it must also clear them.
  // Bindings to the problem data and to the model itself are not touched.
  freemipresult(&model);
  EXPECT_EQ(model.mipresult, nullptr);
  for (const char *n : {"ObjVal", "X", "MIPGap", "ObjBound", "NodeCount", "Slack", "QCSlack"})
    EXPECT_FALSE(bound(n)) << n;
  EXPECT_EQ(len("X"), nullptr);
  EXPECT_TRUE(bound("NumVars"));
  EXPECT_TRUE(bound("Runtime"));
}

TEST_F(MipBindings, ResettingTheRecordLeavesArraysAbsent) {
  r->status = 2;
  bindmipresultattrs(&model);
  resetmipresult(&model);
  // The record survives a reset, so the entry stays bound to a valid field, and only the array in
  // it is gone. QCSlack must be cleared along with Slack, since it points into the same block.
  ASSERT_TRUE(bound("X"));
  EXPECT_EQ(arr<double>("X"), nullptr);
  EXPECT_EQ(arr<double>("QCSlack"), nullptr);
}

TEST_F(AttrIndexTest, FreeingLpAndInteriorRecordsUnbinds) {
  fillproblem();
  ASSERT_EQ(buildattrindex(&model), 0);
  ASSERT_EQ(newsolquality(env, &model.solquality), 0);
  model.status = 2;
  bindlpresultattrs(&model);
  ASSERT_TRUE(bound("ObjVal"));
  freesolquality(&model);
  EXPECT_EQ(model.solquality, nullptr);
  for (const char *n : {"ObjVal", "IterCount", "BarIterCount", "NodeCount"}) EXPECT_FALSE(bound(n)) << n;

  ASSERT_EQ(newinteriorsol(env, &model.interiorsol), 0);
  bindbarresultattrs(&model);
  // The new record has no arrays yet, but X counts as bound because the entry holds the address of
  // the field.
  ASSERT_TRUE(bound("X"));
  freeinteriorsol(&model);
  EXPECT_EQ(model.interiorsol, nullptr);
  for (const char *n : {"ObjVal", "X", "Slack", "BarIterCount"}) EXPECT_FALSE(bound(n)) << n;
  EXPECT_TRUE(bound("VarName"));
}

TEST_F(AttrIndexTest, TuneResultCount) {
  ASSERT_EQ(buildattrindex(&model), 0);
  // The count belongs to the environment, not to a solution record of the model.
  env->numtuneresults = 3;
  bindtuneresultattrs(&model);
  EXPECT_EQ(ival("TuneResultCount"), 3);
  resetresultattrs(&model);  // not a result row
  EXPECT_TRUE(bound("TuneResultCount"));
}

TEST(MipGap, Cases) {
  // The first rows use infinite values: a bound of 1e101 comes back unchanged, while an infinite
  // objective, or a bound of -2e100 when maximising, gives 1e100. An objective of 0 or 2e-7 also
  // gives 1e100, as a relative gap has no useful divisor there. A bound past the objective, such
  // as 11 against 10 when minimising, gives 0, and so does a difference of 1e-11. The last row
  // divides by the absolute objective: (-2 + 3) / 2 = 0.5.
  struct { int sense; double bound, obj, gap; } cases[] = {
      {1, 1e101, 5, 1e101},     {1, 1e100, 5, 1e100},   {1, 5, -1e100, 1e100},
      {-1, -2e100, 5, 1e100},   {1, -1e-3, 0, 1e100},   {1, 11, 10, 0},
      {1, 10, 10, 0},           {-1, 9, 10, 0},         {1, 90, 100, 0.1},
      {-1, 110, 100, 0.1},      {1, -4, 2e-7, 1e100},   {1, 10 - 1e-11, 10, 0},
      {1, -3, -2, 0.5},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(computemipgap(c.sense, c.bound, c.obj), c.gap) << c.sense << " " << c.bound << " " << c.obj;
}

}  // namespace
