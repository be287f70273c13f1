// Multi-objective and multi-scenario attributes: the selector checks and
// their messages, objective rows and names, optimisation passes from a MIP
// result filled by hand, and scenario data queued and applied by the model
// update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "env/errors.h"
#include "lp/solrec.h"
#include "model/pending.h"
#include "modelfixture.h"
#include "runtime/arrayset.h"
#include "solve/multiobj.h"
#include "solve/objnchg.h"
#include "solve/scenarios.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Fills objective and scenario data of a sample model by hand and reads it through the attribute
// table, so reads can be checked without an update or a solve. Values written to pd count as
// applied data; what a setter stores goes to model->pending and stays invisible to reads. Passes
// adds a MIP result to this fixture. ScenarioQueue takes the other way: calls queue the changes
// and TVKupdatemodel moves them into the applied data.
struct MultiAttrs : DataModel {
  tvk::Env *menv = nullptr;
  void SetUp() override {
    DataModel::SetUp();
    loadsample();
    index();
    menv = model->env;
  }
  std::string msg() const { return menv->message; }
  // Calls the setter from the attribute table directly and returns its code, so refusals can be
  // tested. The value is passed by address, for a name as the address of a char pointer.
  int setscalar(const char *name, const void *value) {
    int row = findattr(model, name);
    AttrSetter s = model->attrindex->entries[row].setter;
    EXPECT_NE(s, nullptr) << name;
    return s(model, 0, -1, nullptr, value);
  }
  // Builds a set of rows by n columns. A list shorter than n leaves the default in the remaining
  // columns, and a row without a list reads as the default throughout: with default 1e101 and n =
  // 3, {1e101, -5} reads back as 1e101, -5, 1e101.
  ArraySet *set(int n, int rows, double def, std::initializer_list<std::initializer_list<double>> values) {
    ArraySet *a = nullptr;
    EXPECT_EQ(arraysetnew(model->env, &a, n, rows, def), 0);
    int r = 0;
    for (auto row : values) {
      double *d = nullptr;
      EXPECT_EQ(arraysetopenrow(model->env, a, r++, 1, &d), 0);
      int j = 0;
      for (double v : row) d[j++] = v;
      arraysetcloserow(a, &d);
    }
    return a;
  }
  //   objective 0: 4 x1 ("first"); objective 1: -x0 + 2 x2 (unnamed)
  void twoobjectives() {
    pd->numobj = 2;
    pd->objn = set(3, 2, 0.0, {{0, 4, 0}, {-1, 0, 2}});
    pd->objnames = names({"first", nullptr});
  }
};

TEST_F(MultiAttrs, PerObjectiveReadsOfASingleObjectiveModel) {
  double d = 0;
  std::vector<double> v(3);
  EXPECT_EQ(get("ObjN", 0, 3, nullptr, v.data()), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-objective model");
  for (const char *name : {"ObjNCon", "ObjNWeight", "ObjNRelTol", "ObjNAbsTol", "ObjNPriority", "ObjNName"}) {
    // Cleared so that the text of the previous attribute cannot satisfy the check below.
    menv->message[0] = '\0';
    EXPECT_EQ(getscalar(name, &d), TVK_ERROR_VALUE_OUT_OF_RANGE) << name;
    EXPECT_EQ(msg(), "It isn't a multi-objective model") << name;
  }
  // Writes name the count they compare against.
  double w = 2;
  EXPECT_EQ(setscalar("ObjNWeight", &w), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Value of parameter ObjNumber is larger than the number of objectives");
}

TEST_F(MultiAttrs, ObjectiveRowsAndNames) {
  twoobjectives();
  std::vector<double> v(3, -7);
  menv->ObjNumber = 1;
  ASSERT_EQ(get("ObjN", 0, -1, nullptr, v.data()), 0);
  EXPECT_EQ(v, (std::vector<double>{-1, 0, 2}));
  int list[] = {2, 1};
  ASSERT_EQ(get("ObjN", 0, 2, list, v.data()), 0);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 0);
  char *name = nullptr;
  // An objective without a name reads as an empty string, not as null.
  ASSERT_EQ(getscalar("ObjNName", &name), 0);
  EXPECT_STREQ(name, "");
  menv->ObjNumber = 0;
  ASSERT_EQ(get("ObjN", 1, 1, nullptr, v.data()), 0);
  EXPECT_EQ(v[0], 4);
  ASSERT_EQ(getscalar("ObjNName", &name), 0);
  EXPECT_STREQ(name, "first");
  menv->ObjNumber = 2;
  EXPECT_EQ(get("ObjN", 0, 1, nullptr, v.data()), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Value of parameter ObjNumber is larger than the number of objectives");
}

TEST_F(MultiAttrs, WritesMayAddressObjectivesOfAQueuedCount) {
  twoobjectives();
  menv->ObjNumber = 2;
  double w = 3;
  EXPECT_EQ(setscalar("ObjNWeight", &w), TVK_ERROR_VALUE_OUT_OF_RANGE);
  // Raises only the queued count. Writes are checked against it, so index 2 is now accepted, while
  // pd->numobj stays at 2 and the read further down is still refused.
  ASSERT_EQ(setnumobj(model, 3), 0);
  // Queued while reads still see two objectives.
  EXPECT_EQ(setscalar("ObjNWeight", &w), 0);
  EXPECT_EQ(model->pending->multiobj->weight[2], 3.0);
  double d = 0;
  EXPECT_EQ(getscalar("ObjNWeight", &d), TVK_ERROR_VALUE_OUT_OF_RANGE);
  // Names are not written at all while IgnoreNames is on.
  menv->IgnoreNames = 1;
  const char *text = "ignored";
  EXPECT_EQ(setscalar("ObjNName", &text), 0);
}

// The array objpass is indexed by objective and holds a pass, while the arrays in passresults are
// indexed by pass. The two orders are crossed here, so mixing them up returns the other pass's
// value.
struct Passes : MultiAttrs {
  MipResult *r = nullptr;
  // Two objectives solved in two passes: objective 0 in pass 1, objective
  // 1 in pass 0.
  void SetUp() override {
    MultiAttrs::SetUp();
    twoobjectives();
    ASSERT_EQ(newmipresult(model), 0);
    r = model->mipresult;
    r->numobjs = 2;
    r->numpasses = 2;
    r->objpass = arr<int32_t>({1, 0});
    r->passresults.objval = arr<double>({10, 20});
    r->passresults.itercount = arr<double>({5, 6});
    r->passresults.status = arr<int32_t>({2, 9});
  }
  double passval(const char *name) {
    double v = -1;
    EXPECT_EQ(getscalar(name, &v), 0) << name << ": " << msg();
    return v;
  }
  // Returns the code instead of expecting success, and clears the message first so that a stale
  // text cannot pass.
  int failing(const char *name) {
    double v = -1;
    menv->message[0] = '\0';
    return getscalar(name, &v);
  }
};

// ObjPassNumber wins when it is 0 or more; at -1 the pass is looked up through ObjNumber.
// Objective 1 gives objpass[1] = 0 and so objval[0] = 10, objective 0 gives pass 1 and so 20.
TEST_F(Passes, StageChosenByPassOrByObjective) {
  int n = 0;
  ASSERT_EQ(getscalar("NumObjPasses", &n), 0);
  EXPECT_EQ(n, 2);
  menv->ObjNumber = 1;
  ASSERT_EQ(getscalar("ObjNPass", &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(passval("ObjPassNObjVal"), 10);  // ObjPassNumber -1: the pass of objective 1
  menv->ObjNumber = 0;
  EXPECT_EQ(passval("ObjPassNObjVal"), 20);
  EXPECT_EQ(passval("ObjPassNIterCount"), 6);
  ASSERT_EQ(getscalar("ObjPassNStatus", &n), 0);
  EXPECT_EQ(n, 9);
  // ObjNumber is still 0, whose pass would give 20; the explicit pass 0 gives 10.
  menv->ObjPassNumber = 0;
  EXPECT_EQ(passval("ObjPassNObjVal"), 10);
  // A pass whose value was not recorded.
  EXPECT_EQ(failing("ObjPassNMIPGap"), TVK_ERROR_DATA_NOT_AVAILABLE);
  // SetUp fills no gap array, so pass 0 counts as not processed for this attribute although its
  // objective value is there.
  EXPECT_EQ(msg(), "Requested optimization pass was not processed");
}

TEST_F(Passes, MessagesOfPassesThatWereNotRun) {
  struct Case {
    int pass, objective;
    // False hides the MIP result during the call. The message then depends on how the pass was
    // chosen: by objective it speaks of the objective function, by number of the optimization
    // pass.
    bool record;
    const char *text;
  } cases[] = {
      {2, 0, true, "Requested optimization pass was not processed"},
      {-1, 5, true, "Value of parameter ObjNumber is larger than the number of objectives"},
      {-1, 1, false, "Requested objective function was not processed"},
      {0, 0, false, "Requested optimization pass was not processed"},
  };
  for (const Case &c : cases) {
    menv->ObjPassNumber = c.pass;
    menv->ObjNumber = c.objective;
    MipResult *kept = model->mipresult;
    if (!c.record) model->mipresult = nullptr;
    EXPECT_EQ(failing("ObjPassNObjVal"), TVK_ERROR_DATA_NOT_AVAILABLE) << c.pass << " " << c.objective;
    EXPECT_EQ(msg(), c.text) << c.pass << " " << c.objective;
    model->mipresult = kept;
  }
  // An objective that no pass optimised.
  r->objpass[0] = -1;
  menv->ObjPassNumber = -1;
  menv->ObjNumber = 0;
  EXPECT_EQ(failing("ObjPassNObjVal"), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Requested objective function was not processed");
  // ObjNPass checks the objective against the model's objectives.
  int n = 0;
  menv->ObjNumber = 2;
  // The same text as in the table above but another code: here the index is out of range, while
  // ObjPassNObjVal reports data that is not available.
  EXPECT_EQ(getscalar("ObjNPass", &n), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Value of parameter ObjNumber is larger than the number of objectives");
}

TEST_F(Passes, PassAttributesOfAModelWithoutObjectives) {
  // Only the count is changed; the MIP result is still there, so the refusals come from the check
  // of the objectives, not from a missing result.
  pd->numobj = 0;
  int n = 0;
  for (const char *name : {"NumObjPasses", "ObjNPass", "ObjPassNObjVal", "ObjPassNStatus"}) {
    menv->message[0] = '\0';
    EXPECT_EQ(getscalar(name, &n), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
    EXPECT_EQ(msg(), "It isn't a multi-objective model") << name;
  }
  pd->numobj = 2;
  freemipresult(model);
  // Without a result both reads succeed: zero passes, and -1 as the pass of an objective.
  ASSERT_EQ(getscalar("NumObjPasses", &n), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(getscalar("ObjNPass", &n), 0);
  EXPECT_EQ(n, -1);
}

TEST_F(MultiAttrs, PoolObjectiveValuesNeedAMipResult) {
  twoobjectives();
  for (const char *name : {"ObjNVal", "PoolObjVal", "PoolNObjVal"}) {
    double v = 0;
    EXPECT_EQ(getscalar(name, &v), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
    // A refused read still writes its output: 1e101 stands for no value.
    EXPECT_EQ(v, 1e101) << name;
    EXPECT_EQ(msg(), "No solution available") << name;
  }
  ASSERT_EQ(newmipresult(model), 0);
  menv->ObjNumber = 1;
  double v = 0;
  EXPECT_EQ(getscalar("ObjNVal", &v), TVK_ERROR_DATA_NOT_AVAILABLE);  // the pool is read: it is empty
  EXPECT_EQ(msg(), "No solution available");
  menv->ObjNumber = 2;
  EXPECT_EQ(getscalar("ObjNVal", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  // An index past the last objective has its own wording here, and it is checked before the search
  // for a solution.
  EXPECT_EQ(msg(), "Out of range for parameter value of ObjNumber");
  EXPECT_EQ(v, 1e101);
}

TEST_F(MultiAttrs, AppliedScenarioData) {
  pd->numscen = 2;
  // 1e101 means that the scenario leaves the model's own value as it is. Row 0 changes only the
  // lower bound of x1, row 1 only that of x0.
  pd->scenlb = set(3, 2, 1e101, {{1e101, -5}, {2}});
  pd->scenub = set(3, 2, 1e101, {});
  pd->scenobj = set(3, 2, 1e101, {{}, {1e101, 1e101, 7}});
  pd->scenrhs = set(2, 2, 1e101, {{3}});
  pd->scennames = names({"low", nullptr});
  std::vector<double> v(3, -7);
  ASSERT_EQ(get("ScenNLB", 0, -1, nullptr, v.data()), 0);
  EXPECT_EQ(v, (std::vector<double>{1e101, -5, 1e101}));
  ASSERT_EQ(get("ScenNUB", 0, 3, nullptr, v.data()), 0);
  EXPECT_EQ(v, (std::vector<double>(3, 1e101)));
  ASSERT_EQ(get("ScenNRHS", 0, 2, nullptr, v.data()), 0);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 1e101);
  char *name = nullptr;
  ASSERT_EQ(getscalar("ScenNName", &name), 0);
  EXPECT_STREQ(name, "low");
  menv->ScenarioNumber = 1;
  int list[] = {2, 0};
  ASSERT_EQ(get("ScenNObj", 0, 2, list, v.data()), 0);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 1e101);
  ASSERT_EQ(get("ScenNLB", 0, 1, nullptr, v.data()), 0);
  EXPECT_EQ(v[0], 2);
  ASSERT_EQ(getscalar("ScenNName", &name), 0);
  EXPECT_STREQ(name, "");
  // Results come from the scenario solve: none before it.
  double d = 0;
  EXPECT_EQ(getscalar("ScenNObjVal", &d), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Two scenarios make 1 the last valid index. The index is checked before the results:
  // ScenNObjVal reported missing data just before and now reports an index out of range.
  menv->ScenarioNumber = 2;
  for (const char *n : {"ScenNObjVal", "ScenNObjBound", "ScenNName"}) {
    EXPECT_EQ(getscalar(n, &d), TVK_ERROR_VALUE_OUT_OF_RANGE) << n;
    EXPECT_EQ(msg(), "Value of parameter ScenarioNumber is larger than the number of scenarios") << n;
  }
  EXPECT_EQ(get("ScenNX", 0, 1, nullptr, v.data()), TVK_ERROR_VALUE_OUT_OF_RANGE);
}

TEST_F(MultiAttrs, ScenarioReadsOfAModelWithoutScenarios) {
  std::vector<double> v(3);
  double d = 0;
  EXPECT_EQ(get("ScenNLB", 0, 1, nullptr, v.data()), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-scenario model");
  EXPECT_EQ(getscalar("ScenNObjVal", &d), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-scenario model");
  double lb = 1;
  int row = findattr(model, "ScenNLB");
  EXPECT_EQ(model->attrindex->entries[row].setter(model, 0, 1, nullptr, &lb), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "It isn't a multi-scenario model");
}

// Scenario changes through the host calls and the model update.
struct ScenarioQueue : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *h = nullptr;
  Model *model = nullptr;
  std::vector<std::string> lines;

  // Static because the host library takes a plain function pointer; data carries the fixture back
  // in.
  static int capture(char *msg, void *data) {
    static_cast<ScenarioQueue *>(data)->lines.emplace_back(msg);
    return 0;
  }
  //   min x0 + 2 x1 + 3 x2;  r0: x0 + 2 x1 <= 4;  r1: x1 + x2 >= 1;  0 <= x <= 10
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    // Column-wise storage: x1 starts at entry 1 and has two entries, coefficient 2 in r0 and 1 in
    // r1.
    int vbeg[] = {0, 1, 3}, vlen[] = {1, 2, 1}, vind[] = {0, 0, 1, 1};
    double vval[] = {1, 2, 1, 1}, obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10}, rhs[] = {4, 1};
    char sense[] = {'<', '>'};
    const char *vn[] = {"x0", "x1", "x2"}, *cn[] = {"r0", "r1"};
    ASSERT_EQ(TVKloadmodel(env, &h, "lp", 3, 2, 1, 0.0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, nullptr,
                           const_cast<char **>(vn), const_cast<char **>(cn)),
              0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    model = reinterpret_cast<Model *>(h);
  }
  void TearDown() override {
    // Queued scenario changes are left to the update; none remain here.
    EXPECT_TRUE(!model || !model->pending || !model->pending->scenarios);
    // The model is freed before the environment; h is already null when a test has freed the model
    // itself.
    TVKfreemodel(h);
    TVKfreeenv(env);
  }
  // Goes to the model's own environment: selecting a scenario in env would not reach a model that
  // already exists.
  void scenario(int s) { ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScenarioNumber", s), 0); }
  std::vector<double> read(const char *name, int n) {
    std::vector<double> v(n, -7);
    EXPECT_EQ(TVKgetdblattrarray(h, name, 0, n, v.data()), 0) << name << ": " << TVKgetmerrormsg(h);
    return v;
  }
  std::string name() {
    char *s = nullptr;
    EXPECT_EQ(TVKgetstrattr(h, "ScenNName", &s), 0) << TVKgetmerrormsg(h);
    // A std::string cannot be built from a null pointer, so null becomes a visible text.
    return s ? s : "(null)";
  }
  int count() {
    int n = -1;
    EXPECT_EQ(TVKgetintattr(h, "NumScenarios", &n), 0);
    return n;
  }
  void update() { ASSERT_EQ(TVKupdatemodel(h), 0) << TVKgetmerrormsg(h); }
};

// The value that says a scenario makes no change. It lies beyond the clipped limits of 1e30 for
// bounds and 1e100 for objective coefficients, so a clipped setting cannot be mistaken for it.
const double U = 1e101;

TEST_F(ScenarioQueue, ValuesAreClippedAndAppliedAtTheUpdate) {
  ASSERT_EQ(setnumscenarios(model, 2), 0);
  scenario(1);
  // Before the update the scenario does not exist for reads, while the
  // message counts the queued scenarios.
  double v = 0;
  EXPECT_EQ(TVKgetdblattrelement(h, "ScenNLB", 0, &v), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_STREQ(TVKgetmerrormsg(h), "Value of parameter ScenarioNumber is larger than the number of scenarios");
  // 1e25 and -3e20 are stored as infinite bounds, 1e30 and -1e30, and the coefficient 1e200 as
  // 1e100; the right-hand side -2.5 passes unchanged.
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNLB", 1, 1e25), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNUB", 2, -3e20), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNObj", 0, 1e200), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNRHS", 1, -2.5), 0);
  ASSERT_EQ(TVKsetstrattr(h, "ScenNName", "high"), 0);
  scenario(2);
  // Refused, but the queue stays: the values set for scenario 1 are all applied below.
  EXPECT_EQ(TVKsetdblattrelement(h, "ScenNLB", 0, 1), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_STREQ(TVKgetmerrormsg(h), "Value of parameter ScenarioNumber is larger than the number of scenarios");
  EXPECT_EQ(count(), 0);
  update();
  EXPECT_EQ(count(), 2);
  scenario(1);
  EXPECT_EQ(read("ScenNLB", 3), (std::vector<double>{U, 1e30, U}));
  EXPECT_EQ(read("ScenNUB", 3), (std::vector<double>{U, U, -1e30}));
  EXPECT_EQ(read("ScenNObj", 3), (std::vector<double>{1e100, U, U}));
  EXPECT_EQ(read("ScenNRHS", 2), (std::vector<double>{U, -2.5}));
  EXPECT_EQ(name(), "high");
  scenario(0);
  EXPECT_EQ(read("ScenNLB", 3), (std::vector<double>(3, U)));
  EXPECT_EQ(name(), "");
}

TEST_F(ScenarioQueue, ReadsShowTheAppliedValuesUntilTheUpdate) {
  ASSERT_EQ(setnumscenarios(model, 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNRHS", 0, 3), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNLB", 2, 1), 0);
  update();
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNLB", 2, 4), 0);
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNRHS", 0, U), 0);  // removes the entry
  EXPECT_EQ(read("ScenNLB", 3), (std::vector<double>{U, U, 1}));
  EXPECT_EQ(read("ScenNRHS", 2), (std::vector<double>{3, U}));
  update();
  EXPECT_EQ(read("ScenNLB", 3), (std::vector<double>{U, U, 4}));
  EXPECT_EQ(read("ScenNRHS", 2), (std::vector<double>{U, U}));
  // Reading 1e101 would not tell a removed entry from a stored 1e101; the row count shows that it
  // is gone.
  EXPECT_EQ(model->pdata->scenrhs->rowcount[0], 0);
}

TEST_F(ScenarioQueue, LoweringAndRaisingTheCount) {
  ASSERT_EQ(setnumscenarios(model, 5), 0);
  // Scenario 1 lies below the later count of 3 and survives, scenario 4 does not.
  for (int s : {1, 4}) {
    scenario(s);
    ASSERT_EQ(TVKsetdblattrelement(h, "ScenNObj", 0, 10 + s), 0);
    ASSERT_EQ(TVKsetstrattr(h, "ScenNName", s == 1 ? "one" : "four"), 0);
  }
  update();
  ASSERT_EQ(setnumscenarios(model, 3), 0);
  update();
  EXPECT_EQ(count(), 3);
  scenario(1);
  EXPECT_EQ(read("ScenNObj", 1)[0], 11);
  EXPECT_EQ(name(), "one");
  scenario(4);
  double v = 0;
  EXPECT_EQ(TVKgetdblattrelement(h, "ScenNObj", 0, &v), TVK_ERROR_VALUE_OUT_OF_RANGE);
  // Index 4 exists again but comes back blank; the coefficient 14 and the name were lost when the
  // count fell to 3.
  ASSERT_EQ(setnumscenarios(model, 5), 0);
  update();
  EXPECT_EQ(read("ScenNObj", 3), (std::vector<double>(3, U)));
  EXPECT_EQ(name(), "");
  // Zero scenarios free the data; the model is no longer multi-scenario.
  ASSERT_EQ(setnumscenarios(model, 0), 0);
  update();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(model->pdata->scenlb, nullptr);
  EXPECT_EQ(model->pdata->scennames, nullptr);
  scenario(0);
  EXPECT_EQ(TVKgetdblattrelement(h, "ScenNObj", 0, &v), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_STREQ(TVKgetmerrormsg(h), "It isn't a multi-scenario model");
}

TEST_F(ScenarioQueue, RefusedCountsAndNames) {
  // Both calls return 0; the only sign of the refusal is the logged warning.
  ASSERT_EQ(setnumscenarios(model, -3), 0);
  ASSERT_EQ(setnumscenarios(model, 2000000001), 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Warning: Setting attribute NumScenarios to a negative number, ignored\n");
  EXPECT_EQ(lines[1], "Warning: Setting attribute NumScenarios to a too big number 2000000001, ignore\n");
  EXPECT_TRUE(!model->pending || !model->pending->scenarios);
  ASSERT_EQ(setnumscenarios(model, 1), 0);
  std::string longname(256, 'n');
  EXPECT_EQ(TVKsetstrattr(h, "ScenNName", longname.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgetmerrormsg(h), "Name too long (maximum name length is 255 characters)");
  longname.pop_back();
  // Accepted at 255 characters. It also shows that the refused name left the queued count in
  // place, since scenario 0 does not exist without it.
  ASSERT_EQ(TVKsetstrattr(h, "ScenNName", longname.c_str()), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "IgnoreNames", 1), 0);
  // Returns 0 without storing, so the name set before is the one applied.
  ASSERT_EQ(TVKsetstrattr(h, "ScenNName", "other"), 0);
  update();
  EXPECT_EQ(name(), longname);
}

TEST_F(ScenarioQueue, CountThroughTheAttributeAndQueuesThatAreDropped) {
  ASSERT_EQ(TVKsetintattr(h, "NumScenarios", 2), 0);
  EXPECT_EQ(count(), 0);
  update();
  EXPECT_EQ(count(), 2);
  // A failed add drops the whole queue, the scenario changes with it.
  ASSERT_EQ(TVKsetintattr(h, "NumScenarios", 3), 0);
  int ind[] = {0};
  double val[] = {1};
  // The sense '?' makes the add fail, and the queued count of 3 goes with it, so the next update
  // leaves 2.
  EXPECT_EQ(TVKaddconstr(h, 1, ind, val, '?', 1, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_TRUE(!model->pending || !model->pending->scenarios);
  update();
  EXPECT_EQ(count(), 2);
  // Queued scenario changes count as pending (the fingerprint waits for the
  // update) and go with a model freed before its update; the leak checker of
  // the sanitizer build sees them otherwise.
  ASSERT_EQ(TVKsetdblattrelement(h, "ScenNRHS", 1, 6), 0);
  int fp = 0;
  EXPECT_EQ(TVKgetintattr(h, "Fingerprint", &fp), TVK_ERROR_DATA_NOT_AVAILABLE);
  TVKfreemodel(h);
  // TearDown uses both pointers, so they must not keep pointing at the freed model.
  h = nullptr;
  model = nullptr;
}

}  // namespace
