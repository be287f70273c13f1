// Model updates of remote models, second part: scenarios, multiple
// objectives, MIP starts, the piecewise-linear objective, general and
// nonlinear constraints with their later changes, update mode 1, the one
// batch an update travels in, a new model with variables, and the recorded
// form of the same updates played back by TVKreplay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "remote/callargs.h"
#include "remote/replayupdate.h"
#include "remotefixture.h"

namespace fs = std::filesystem;

namespace {

// Tests compare whole vectors with EXPECT_EQ, so this must be exactly the value that reading an
// unset scenario entry gives; a merely large number would not match.
constexpr double UNSET = 1e101;  // a scenario entry the scenario does not set

// x0, x1 in [0, 10], a binary x2; c0: x0 + x1 <= 8, c1: x0 - x2 >= 1.
int basemodel(TVKenv *env, TVKmodel **m) {
  // Later tests rely on this layout: variables 0 to 2, rows 0 and 1 and the objective 1, 2, 3, so
  // a variable added afterwards has index 3.
  double obj[3] = {1, 2, 3}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 1};
  char vtype[3] = {'C', 'C', 'B'};
  const char *names[3] = {"x0", "x1", "x2"};
  int rc = TVKnewmodel(env, m, "base", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The calls are chained with ||, so the first nonzero code stops the work and is returned. The
  // cast only fits the char ** parameter.
  if (rc || (rc = TVKaddvars(*m, 3, 0, nullptr, nullptr, nullptr, obj, lb, ub, vtype, const_cast<char **>(names))))
    return rc;
  int i0[2] = {0, 1}, i1[2] = {0, 2};
  double v0[2] = {1, 1}, v1[2] = {1, -1};
  if ((rc = TVKaddconstr(*m, 2, i0, v0, '<', 8, "c0")) || (rc = TVKaddconstr(*m, 2, i1, v1, '>', 1, "c1"))) return rc;
  // Without this update the variables and rows would still be pending, and the callers' next
  // changes would mix with them in one update.
  return TVKupdatemodel(*m);
}

// Reads the first n values of a double array attribute. The vector starts at -99, so a failed read
// also shows up in the caller's comparison. The check is an EXPECT because an ASSERT cannot be
// used in a function that returns a value.
std::vector<double> dbls(TVKmodel *m, const char *attr, int n) {
  std::vector<double> v(static_cast<size_t>(n), -99);
  EXPECT_EQ(TVKgetdblattrarray(m, attr, 0, n, v.data()), 0) << attr;
  return v;
}

// Copies the attribute into a std::string and turns a failed read or a null pointer into a marker
// text, so that comparing the result never builds a string from null.
std::string str(TVKmodel *m, const char *attr) {
  char *s = nullptr;
  if (TVKgetstrattr(m, attr, &s)) return "<error>";
  return s ? s : "<null>";
}

int intattr(TVKmodel *m, const char *attr) {
  int v = -99;
  EXPECT_EQ(TVKgetintattr(m, attr, &v), 0) << attr;
  return v;
}

double dblattr(TVKmodel *m, const char *attr) {
  double v = -99;
  EXPECT_EQ(TVKgetdblattr(m, attr, &v), 0) << attr;
  return v;
}

// Sets the index parameter on the model's own environment. The ScenN, ObjN and Start attributes
// then refer to that scenario, objective or start, so the call must come before them. The client's
// model and the worker's model each hold their own selection, which is why tests select again on
// the worker before reading.
int select(TVKmodel *m, const char *param, int k) { return TVKsetintparam(TVKgetenv(m), param, k); }

// The first record of the given number among the records, null when none.
const loopsrv::WireMsg *recordof(const std::vector<loopsrv::WireMsg> &recs, int cmd) {
  // The loop variable has to be a reference: the function returns its address, which must point
  // into the caller's vector and not at a copy that ends with the loop.
  for (const auto &r : recs)
    if (r.cmd == cmd) return &r;
  return nullptr;
}
// The records must outlive the pointer.
const loopsrv::WireMsg *recordof(std::vector<loopsrv::WireMsg> &&recs, int cmd) = delete;

// Unpacks an integer argument. An argument of another type fails the expectation and gives -99,
// which also fails the caller's comparison.
int32_t intof(const loopsrv::WireArg &a) {
  int32_t v = -99;
  EXPECT_TRUE(loopsrv::getint(a, &v));
  return v;
}

// Fixture for tests that change a model on the client, call TVKupdatemodel, and then look at two
// things: the change records the server received, and the state of the worker's model. The first
// shows the form of the message, the second its effect.
class RemoteUpdates2 : public RemoteModels {
 protected:
  // Connects and builds the base model, whose own update has already gone out on return. What a
  // test queues next therefore travels in a separate update.
  void base() {
    ASSERT_EQ(connect(), 0) << log;
    ASSERT_EQ(basemodel(env, &remote), 0) << TVKgeterrormsg(env);
    keep(remote);
  }
  // Takes the records of the newest job. With no job the list is empty, so recordof gives null and
  // the test stops at its null check instead of reading a record that is not there.
  std::vector<loopsrv::WireMsg> records() {
    auto ids = server().jobids();
    return ids.empty() ? std::vector<loopsrv::WireMsg>{} : server().jobchangerecords(ids.back());
  }
  // The tests that call this create one remote model on their connection and find its counterpart
  // under number 1.
  TVKmodel *worker() { return workermodel(1); }

  TVKmodel *remote = nullptr;
  // Kept as a member because recordof returns pointers into it. Assigning a new list ends the life
  // of the old records, so a test must call recordof again after every recs = records().
  std::vector<loopsrv::WireMsg> recs;  // the last update's, read by records()
};

// ---------------------------------------------------------------------------
// Scenarios (record 109).

TEST_F(RemoteUpdates2, ScenariosReachTheWorkerWithTheirSparseRows) {
  // Two scenarios are filled before one update. Each holds a few values, so the record should
  // carry short index lists, while the worker should still answer with full vectors.
  base();
  ASSERT_EQ(TVKsetintattr(remote, "NumScenarios", 2), 0);
  // The new count is still pending here, yet scenarios 0 and 1 can already be selected and filled.
  ASSERT_EQ(select(remote, "ScenarioNumber", 0), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "ScenNLB", 0, 2), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKsetdblattrelement(remote, "ScenNObj", 2, -1), 0);
  ASSERT_EQ(TVKsetstrattr(remote, "ScenNName", "low"), 0);
  // From here on the ScenN attributes belong to scenario 1; what was set for scenario 0 stays
  // queued.
  ASSERT_EQ(select(remote, "ScenarioNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "ScenNUB", 1, 5), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "ScenNRHS", 1, 4), 0);
  ASSERT_EQ(TVKsetstrattr(remote, "ScenNName", "high"), 0);
  // A variable added in the same update may carry a scenario value.
  ASSERT_EQ(TVKaddvar(remote, 0, nullptr, nullptr, 0, 0, 3, 'C', "x3"), 0);
  // Index 3 is the pending x3: the base model has variables 0 to 2.
  ASSERT_EQ(TVKsetdblattrelement(remote, "ScenNLB", 3, 1), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);

  recs = records();

  const loopsrv::WireMsg *r = recordof(recs, 109);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->args.size(), 17u);
  EXPECT_EQ(intof(r->args[0]), 2);
  // Three variables of the base model plus x3 make 4; the next argument is the 2 rows.
  EXPECT_EQ(intof(r->args[1]), 4) << "the variable count includes the added variable";
  EXPECT_EQ(intof(r->args[2]), 2);
  // One changed flag per scenario. Both were touched, so both are 1; the shrinking test below
  // shows a 0.
  EXPECT_EQ(loopsrv::getints(r->args[3]), (std::vector<int32_t>{1, 1}));
  // A list is sent as one count per scenario, followed by the indices of all scenarios end to end.
  // Counts {1, 1} split the indices {0, 3} into variable 0 for scenario 0 and variable 3 for
  // scenario 1. For the upper bounds, counts {0, 1} with index {1} give scenario 0 nothing and
  // scenario 1 variable 1.
  EXPECT_EQ(loopsrv::getints(r->args[4]), (std::vector<int32_t>{1, 1}));  // lower bounds per scenario
  EXPECT_EQ(loopsrv::getints(r->args[5]), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(loopsrv::getints(r->args[7]), (std::vector<int32_t>{0, 1}));  // upper bounds
  EXPECT_EQ(loopsrv::getints(r->args[8]), (std::vector<int32_t>{1}));
  EXPECT_EQ(loopsrv::getints(r->args[13]), (std::vector<int32_t>{0, 1}));  // right-hand sides
  EXPECT_EQ(loopsrv::unpacknames(r->args[16]), (std::vector<std::string>{"low", "high"}));

  TVKmodel *w = worker();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(intattr(w, "NumScenarios"), 2);
  ASSERT_EQ(select(w, "ScenarioNumber", 0), 0);
  // The sparse rows are read back as dense vectors of 4. Lower bound 2 sits at variable 0 and the
  // rest is unset, so a value that landed in the wrong scenario or at the wrong index would show.
  EXPECT_EQ(dbls(w, "ScenNLB", 4), (std::vector<double>{2, UNSET, UNSET, UNSET}));
  EXPECT_EQ(dbls(w, "ScenNObj", 4), (std::vector<double>{UNSET, UNSET, -1, UNSET}));
  EXPECT_EQ(dbls(w, "ScenNUB", 4), (std::vector<double>(4, UNSET)));
  EXPECT_EQ(str(w, "ScenNName"), "low");
  ASSERT_EQ(select(w, "ScenarioNumber", 1), 0);
  EXPECT_EQ(dbls(w, "ScenNLB", 4), (std::vector<double>{UNSET, UNSET, UNSET, 1}));
  EXPECT_EQ(dbls(w, "ScenNUB", 4), (std::vector<double>{UNSET, 5, UNSET, UNSET}));
  EXPECT_EQ(dbls(w, "ScenNRHS", 2), (std::vector<double>{UNSET, 4}));
  EXPECT_EQ(str(w, "ScenNName"), "high");
}

TEST_F(RemoteUpdates2, ScenarioCountAloneShrinksAndClearsOnTheWorker) {
  // Follows the number of scenarios from 2 to 1 to 0, with an update at each step and no change to
  // any scenario's values after the first.
  base();
  ASSERT_EQ(TVKsetintattr(remote, "NumScenarios", 2), 0);
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(select(remote, "ScenarioNumber", s), 0);
    // Scenario 0 gets 10 and scenario 1 gets 11. The different values show later which of the two
    // survived the shrinking.
    ASSERT_EQ(TVKsetdblattrelement(remote, "ScenNObj", 0, 10 + s), 0);
  }
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  // Shrinking sends the count with no scenario marked changed; the kept
  // scenario keeps its values.
  ASSERT_EQ(TVKsetintattr(remote, "NumScenarios", 1), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  const loopsrv::WireMsg *r = recordof(recs, 109);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->args.size(), 17u);
  // The full form of 17 arguments is used, but with one flag for the one remaining scenario, and
  // that flag is 0.
  EXPECT_EQ(loopsrv::getints(r->args[3]), (std::vector<int32_t>{0}));
  TVKmodel *w = worker();
  EXPECT_EQ(intattr(w, "NumScenarios"), 1);
  ASSERT_EQ(select(w, "ScenarioNumber", 0), 0);
  // The value 10 identifies the old scenario 0, so shrinking drops scenarios from the end.
  EXPECT_EQ(dbls(w, "ScenNObj", 3), (std::vector<double>{10, UNSET, UNSET}));
  // Zero scenarios: the short form of three ints.
  ASSERT_EQ(TVKsetintattr(remote, "NumScenarios", 0), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  // The previous pointer went stale when recs was assigned, so the record is looked up again.
  r = recordof(recs, 109);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->args.size(), 3u);
  EXPECT_EQ(intattr(worker(), "NumScenarios"), 0);
}

// ---------------------------------------------------------------------------
// Multiple objectives (record 131).

TEST_F(RemoteUpdates2, MultipleObjectivesReachTheWorker) {
  // Sets up a second objective with all its scalars, then changes one scalar, then removes the
  // objectives, and checks record and worker after the first and last step.
  base();
  ASSERT_EQ(TVKsetintattr(remote, "NumObj", 2), 0);
  // Objective 1 is the second one. Objective 0 is not touched, so the test can tell a changed
  // objective from an unchanged one in the record.
  ASSERT_EQ(select(remote, "ObjNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "ObjN", 1, 3), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKsetdblattrelement(remote, "ObjN", 2, -2), 0);
  ASSERT_EQ(TVKsetdblattr(remote, "ObjNCon", 7), 0);
  ASSERT_EQ(TVKsetdblattr(remote, "ObjNWeight", 0.5), 0);
  ASSERT_EQ(TVKsetintattr(remote, "ObjNPriority", 4), 0);
  ASSERT_EQ(TVKsetdblattr(remote, "ObjNRelTol", 0.1), 0);
  ASSERT_EQ(TVKsetdblattr(remote, "ObjNAbsTol", 0.25), 0);
  ASSERT_EQ(TVKsetstrattr(remote, "ObjNName", "second"), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);

  recs = records();

  const loopsrv::WireMsg *r = recordof(recs, 131);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->args.size(), 12u);
  EXPECT_EQ(intof(r->args[0]), 2);
  EXPECT_EQ(intof(r->args[1]), 3);
  // Changed flags per objective: 0 for the untouched objective 0, 1 for objective 1.
  EXPECT_EQ(loopsrv::getints(r->args[2]), (std::vector<int32_t>{0, 1}));
  // Row lengths per objective, as in the scenario record: 0 entries for objective 0 and 2 for
  // objective 1, whose variables 1 and 2 follow in the next argument.
  EXPECT_EQ(loopsrv::getints(r->args[8]), (std::vector<int32_t>{0, 2})) << "only the changed objective's row";
  EXPECT_EQ(loopsrv::getints(r->args[9]), (std::vector<int32_t>{1, 2}));
  // Names are listed for both objectives, with an empty text for the one that has none, so that
  // the position tells whose name it is.
  EXPECT_EQ(loopsrv::unpacknames(r->args[11]), (std::vector<std::string>{"", "second"}));

  TVKmodel *w = worker();
  EXPECT_EQ(intattr(w, "NumObj"), 2);
  ASSERT_EQ(select(w, "ObjNumber", 0), 0);
  EXPECT_EQ(dbls(w, "ObjN", 3), (std::vector<double>{1, 2, 3})) << "objective 0 is the model's objective";
  ASSERT_EQ(select(w, "ObjNumber", 1), 0);
  // Variable 0 was never given a coefficient in this objective and reads as 0, not as an unset
  // marker like in scenarios.
  EXPECT_EQ(dbls(w, "ObjN", 3), (std::vector<double>{0, 3, -2}));
  EXPECT_EQ(dblattr(w, "ObjNCon"), 7);
  EXPECT_EQ(dblattr(w, "ObjNWeight"), 0.5);
  EXPECT_EQ(intattr(w, "ObjNPriority"), 4);
  EXPECT_EQ(dblattr(w, "ObjNRelTol"), 0.1);
  EXPECT_EQ(dblattr(w, "ObjNAbsTol"), 0.25);
  EXPECT_EQ(str(w, "ObjNName"), "second");

  // A later change of one scalar leaves the rest of the objective alone.
  ASSERT_EQ(TVKsetdblattr(remote, "ObjNWeight", 2), 0);
  // ObjNumber is still 1 on the client's model from the start of the test, so the weight just set
  // belongs to objective 1.
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  w = worker();
  ASSERT_EQ(select(w, "ObjNumber", 1), 0);
  EXPECT_EQ(dblattr(w, "ObjNWeight"), 2);
  EXPECT_EQ(dblattr(w, "ObjNCon"), 7);
  EXPECT_EQ(dbls(w, "ObjN", 3), (std::vector<double>{0, 3, -2}));
  ASSERT_EQ(TVKsetintattr(remote, "NumObj", 0), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  // Dropping to zero objectives is sent in a short form of two arguments, without flags, rows or
  // names.
  recs = records();
  r = recordof(recs, 131);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->args.size(), 2u);
  // A model of one objective answers NumObj 1; its data holds none.
  EXPECT_EQ(reinterpret_cast<tvk::Model *>(worker())->pdata->numobj, 0);
  EXPECT_EQ(dbls(worker(), "Obj", 3), (std::vector<double>{0, 0, 0})) << "no objective left";
}

// ---------------------------------------------------------------------------
// MIP starts (136) and the piecewise-linear objective (126).

TEST_F(RemoteUpdates2, MipStartsTravelEntryByEntry) {
  // Entries are set for two starts, in the second one deliberately from the higher variable to the
  // lower.
  base();
  ASSERT_EQ(TVKsetintattr(remote, "NumStart", 2), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(select(remote, "StartNumber", 0), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "Start", 0, 1), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(select(remote, "StartNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "Start", 2, 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "Start", 1, 4), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  const loopsrv::WireMsg *r = recordof(recs, 136);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->args.size(), 4u);
  EXPECT_EQ(intof(r->args[0]), 2);
  // Entries are pairs of start number and variable. Reading both lists together gives (0, 0), (1,
  // 1) and (1, 2). Start 1 was filled at variable 2 first and then at variable 1, yet the record
  // lists variable 1 first.
  EXPECT_EQ(loopsrv::getints(r->args[1]), (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(loopsrv::getints(r->args[2]), (std::vector<int32_t>{0, 1, 2}));
  TVKmodel *w = worker();
  EXPECT_EQ(intattr(w, "NumStart"), 2);
  ASSERT_EQ(select(w, "StartNumber", 0), 0);
  EXPECT_EQ(dbls(w, "Start", 3), (std::vector<double>{1, 1e101, 1e101}));
  ASSERT_EQ(select(w, "StartNumber", 1), 0);
  EXPECT_EQ(dbls(w, "Start", 3), (std::vector<double>{1e101, 4, 1}));
}

TEST_F(RemoteUpdates2, PiecewiseLinearObjectiveOfOneVariable) {
  base();
  // The points (0, 0), (4, 2) and (10, 20) give slopes 0.5 and 3. The model has three variables
  // and the function has three points, so a 3 in the record can stand for either.
  double x[3] = {0, 4, 10}, y[3] = {0, 2, 20};
  ASSERT_EQ(TVKsetpwlobj(remote, 1, 3, x, y), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  const loopsrv::WireMsg *r = recordof(recs, 126);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->args.size(), 5u);
  EXPECT_EQ(intof(r->args[0]), 3);
  EXPECT_EQ(loopsrv::getints(r->args[1]), (std::vector<int32_t>{0, 0, 0}));
  // Number of points per variable: three for x1, none for the other two.
  EXPECT_EQ(loopsrv::getints(r->args[2]), (std::vector<int32_t>{0, 3, 0}));
  TVKmodel *w = worker();
  int n = -1;
  double wx[3] = {}, wy[3] = {};
  // The output arrays have room for exactly three points, the number that was set. The count is
  // asserted before the loop compares them.
  ASSERT_EQ(TVKgetpwlobj(w, 1, &n, wx, wy), 0);
  ASSERT_EQ(n, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(wx[k], x[k]);
    EXPECT_EQ(wy[k], y[k]);
  }
  EXPECT_EQ(intattr(w, "NumPWLObjVars"), 1);
}

// ---------------------------------------------------------------------------
// General constraints: several kinds added, then deleted, renamed, given
// options and IIS force flags in a later update.

// What a worker's general constraint holds; options read -1 on kinds that
// have none.
struct GcView {
  // The defaults differ from what a read normally gives for type and force flag, while pieces and
  // error keep -1 for kinds that are not asked for them.
  int type = -1;
  std::string name;
  int pieces = -1;
  double error = -1;
  int force = -99;
  // Doubles are compared exactly. That is right here because the values are carried over, not
  // computed.
  bool operator==(const GcView &o) const {
    return type == o.type && name == o.name && pieces == o.pieces && error == o.error && force == o.force;
  }
};

// Reads one constraint by its current index, so views taken before and after a deletion have to be
// matched by the caller.
GcView gcview(TVKmodel *m, int i) {
  GcView v;
  char *n = nullptr;
  EXPECT_EQ(TVKgetintattrelement(m, "GenConstrType", i, &v.type), 0);
  EXPECT_EQ(TVKgetstrattrelement(m, "GenConstrName", i, &n), 0);
  v.name = n ? n : "";
  EXPECT_EQ(TVKgetintattrelement(m, "IISGenConstrForce", i, &v.force), 0);
  // Relies on the numbering of the kinds: those from TVK_GENCONSTR_POLY upward are asked for
  // function options. Below it, as for min, abs and indicator, the -1 defaults remain.
  if (v.type >= TVK_GENCONSTR_POLY) {
    EXPECT_EQ(TVKgetintattrelement(m, "FuncPieces", i, &v.pieces), 0);
    EXPECT_EQ(TVKgetdblattrelement(m, "FuncPieceError", i, &v.error), 0);
  }
  return v;
}

// Lets gtest print both views when a comparison fails. It is found through the namespace of
// GcView, so it has to stay in the same one.
std::ostream &operator<<(std::ostream &o, const GcView &v) {
  return o << "{type " << v.type << " " << v.name << " pieces " << v.pieces << " error " << v.error << " force "
           << v.force << "}";
}

TEST_F(RemoteUpdates2, GeneralConstraintsAndTheirLaterChanges) {
  // Adds five constraints of different kinds in one update, changes them in a second and a third,
  // and compares the worker's final constraints with views taken after the first.
  base();
  int both[2] = {0, 1}, one[1] = {1};
  double coef[1] = {1};
  ASSERT_EQ(TVKaddgenconstrMin(remote, "mn", 0, 2, both, 5), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKaddgenconstrAbs(remote, "ab", 1, 0), 0);
  ASSERT_EQ(TVKaddgenconstrIndicator(remote, "ind", 2, 1, 1, one, coef, '<', 3), 0);
  // The last argument is an option string. This constraint names an option in it and the next one
  // passes an empty string, so both forms go through.
  ASSERT_EQ(TVKaddgenconstrExp(remote, "ex", 0, 1, "FuncPieces=-1"), 0);
  ASSERT_EQ(TVKaddgenconstrPow(remote, "pw", 0, 1, 2.0, ""), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  int adds = 0;
  // Each constraint has its own record 132, so five additions must count to five.
  for (const auto &r : records()) adds += r.cmd == 132;
  EXPECT_EQ(adds, 5);
  TVKmodel *w = worker();
  EXPECT_EQ(intattr(w, "NumGenConstrs"), 5);
  const int types[5] = {TVK_GENCONSTR_MIN, TVK_GENCONSTR_ABS, TVK_GENCONSTR_INDICATOR, TVK_GENCONSTR_EXP,
                        TVK_GENCONSTR_POW};
  std::vector<GcView> before;
  for (int i = 0; i < 5; ++i) {
    // Recorded before anything is changed, these views are the base from which the expected result
    // is built below.
    before.push_back(gcview(w, i));
    EXPECT_EQ(before[i].type, types[i]) << i;
  }

  // Delete the abs constraint, rename the last, change options and force
  // flags; the indices are those before the deletion.
  int del[1] = {1}, last[1] = {4}, exp[1] = {3};
  // The deletion is queued first, but nothing moves until the update. Index 3 still means "ex" and
  // index 4 still means "pw" in the calls that follow.
  ASSERT_EQ(TVKdelgenconstrs(remote, 1, del), 0);
  ASSERT_EQ(TVKsetstrattrelement(remote, "GenConstrName", 4, "power"), 0);
  ASSERT_EQ(TVKsetintattrlist(remote, "FuncPieces", 1, exp, std::vector<int>{7}.data()), 0);
  ASSERT_EQ(TVKsetdblattrlist(remote, "FuncPieceError", 1, last, std::vector<double>{0.05}.data()), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  std::vector<int> cmds;
  for (const auto &r : recs) cmds.push_back(r.cmd);
  // The order matters as well as the content: deletion, names, then one option record for
  // FuncPieces and one for FuncPieceError.
  EXPECT_EQ(cmds, (std::vector<int>{133, 134, 142, 142}));
  const loopsrv::WireMsg *names = recordof(recs, 134);
  ASSERT_NE(names, nullptr);
  // The record names the constraint by its old index 4, although the deletion stands before it and
  // only four constraints remain afterwards.
  EXPECT_EQ(loopsrv::getints(names->args[1]), (std::vector<int32_t>{4}));
  EXPECT_EQ(loopsrv::unpacknames(names->args[2]), (std::vector<std::string>{"power"})) << "names of the listed only";
  // The force flag in an update of its own: the indicator is now 1.
  ASSERT_EQ(TVKsetintattrelement(remote, "IISGenConstrForce", 1, 1), 0);
  // The earlier update has removed index 1, so the order is now mn 0, ind 1, ex 2, pw 3, and the
  // flag is set with the new numbering.
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  const loopsrv::WireMsg *force = recordof(recs, 149);
  ASSERT_NE(force, nullptr);
  EXPECT_EQ(loopsrv::getints(force->args[1]), (std::vector<int32_t>{1}));
  EXPECT_EQ(loopsrv::getints(force->args[2]), (std::vector<int32_t>{1}));
  w = worker();
  EXPECT_EQ(intattr(w, "NumGenConstrs"), 4);
  // The abs constraint is gone; the others kept what they had, but for
  // the changes of this update.
  std::vector<GcView> want = {before[0], before[2], before[3], before[4]};
  // The expected list uses the new positions: old 2 (ind) is at 1, old 3 (ex) at 2 and old 4 (pw)
  // at 3. The flag, the 7 pieces, and the name with the error 0.05 go there in turn.
  want[1].force = 1;
  want[2].pieces = 7;
  want[3].name = "power";
  want[3].error = 0.05;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gcview(w, i), want[static_cast<size_t>(i)]) << i;
}

TEST_F(RemoteUpdates2, OptionRecordGoesOutWithCountZero) {
  // Builds by hand a state where an option's value array is present but no constraint is marked
  // for it, and checks that the record is still sent, with nothing in it.
  base();
  ASSERT_EQ(TVKaddgenconstrExp(remote, "ex", 0, 1, ""), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKsetdblattrelement(remote, "FuncPieceRatio", 0, 0.25), 0) << TVKgeterrormsg(env);
  // The value array exists while no constraint is flagged for it.
  tvk::PendingGenConstrs *q = reinterpret_cast<tvk::Model *>(remote)->pending->genconstrs;
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q->newfuncpieceratio, nullptr);
  // Clears this one flag bit and leaves the other flags and the array with its 0.25 in place.
  for (int i = 0; i < q->nflags; ++i) q->flags[i] &= ~tvk::GCF_FUNCPIECERATIO;
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  const loopsrv::WireMsg *r = recordof(recs, 142);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->args.size(), 4u);
  EXPECT_EQ(intof(r->args[0]), 3);
  // The count of listed constraints is 0, so the worker has nothing to apply; the check on the
  // worker's ratio below confirms it.
  EXPECT_EQ(intof(r->args[1]), 0);
  double ratio = -99;
  ASSERT_EQ(TVKgetdblattrelement(worker(), "FuncPieceRatio", 0, &ratio), 0);
  EXPECT_NE(ratio, 0.25) << "nothing flagged, nothing changed";
}

// ---------------------------------------------------------------------------
// A nonlinear general constraint: y = sin(x0) + x1.

TEST_F(RemoteUpdates2, NonlinearGeneralConstraintReachesTheWorker) {
  base();
  // y becomes variable 3. It is still pending when the constraint below names it as its result, so
  // both must arrive in the right order within one update.
  ASSERT_EQ(TVKaddvar(remote, 0, nullptr, nullptr, 0, -10, 10, 'C', "y"), 0);
  // The expression is a tree in three parallel arrays. Node 0 is the plus and has parent -1, the
  // root. Node 1 is the sine under node 0. Node 2 is a variable under node 1 with data 0, so x0.
  // Node 3 is a variable under node 0 with data 1, so x1.
  int op[4] = {TVK_OPCODE_PLUS, TVK_OPCODE_SIN, TVK_OPCODE_VARIABLE, TVK_OPCODE_VARIABLE};
  double data[4] = {-1, -1, 0, 1};
  int parent[4] = {-1, 0, 1, 0};
  ASSERT_EQ(TVKaddgenconstrNL(remote, "nl", 3, 4, op, data, parent), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  const loopsrv::WireMsg *r = recordof(recs, 132);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(intof(r->args[1]), TVK_GENCONSTR_NL);
  TVKmodel *w = worker();
  EXPECT_EQ(intattr(w, "NumGenConstrs"), 1);
  int t = -1;
  ASSERT_EQ(TVKgetintattrelement(w, "GenConstrType", 0, &t), 0);
  EXPECT_EQ(t, TVK_GENCONSTR_NL);
  int res = -1, nn = 0;
  // The first call passes null arrays and gets the node count; the arrays are then sized for it
  // and filled by the second call.
  ASSERT_EQ(TVKgetgenconstrNL(w, 0, &res, &nn, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(res, 3);
  ASSERT_EQ(nn, 4);
  std::vector<int> wop(4), wpar(4);
  std::vector<double> wdata(4);
  ASSERT_EQ(TVKgetgenconstrNL(w, 0, &res, &nn, wop.data(), wdata.data(), wpar.data()), 0);
  EXPECT_EQ(wop, std::vector<int>(op, op + 4));
  EXPECT_EQ(wpar, std::vector<int>(parent, parent + 4));
  // Data is compared for the two variable nodes, where it holds the variable's index. What the
  // worker keeps as data of the plus and the sine is not checked.
  EXPECT_EQ(wdata[2], 0);
  EXPECT_EQ(wdata[3], 1);
}

// ---------------------------------------------------------------------------
// Update mode 1: added variables count at once.

TEST_F(RemoteUpdates2, UpdateModeOneLetsChangesNameNewVariables) {
  // The mode is given with the connection, before the model exists.
  ASSERT_EQ(connect({{"UpdateMode", "1"}}), 0) << log;
  std::vector<double> obj(10, 1.0);
  ASSERT_EQ(TVKnewmodel(env, &remote, "ten", 10, obj.data(), nullptr, nullptr, nullptr, nullptr), 0)
      << TVKgeterrormsg(env);
  keep(remote);
  // Sends the first ten variables on their own, so that the next update holds nothing but the
  // additions and their coefficients.
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKaddvars(remote, 5, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Variables 10 to 14 have not been through an update yet. Each gets its own index as
  // coefficient, so a shifted index would give a wrong value below.
  for (int j = 10; j < 15; ++j) ASSERT_EQ(TVKsetdblattrelement(remote, "Obj", j, j), 0) << j << TVKgeterrormsg(env);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  recs = records();
  const loopsrv::WireMsg *r = recordof(recs, 108);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(loopsrv::getints(r->args[1]), (std::vector<int32_t>{10, 11, 12, 13, 14}));
  TVKmodel *w = worker();
  std::vector<double> want(10, 1.0);
  for (int j = 10; j < 15; ++j) want.push_back(j);
  EXPECT_EQ(dbls(w, "Obj", 15), want);
}

// Fixture that works on a local model without a server. The test builds change records by hand and
// passes them to the replay functions directly, which makes it possible to try records a client
// would not send.
class UpdateDecoder : public ::testing::Test {
 protected:
  // The environment is created but not started, so the test body starts it itself.
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    TVKsetintparam(env, "OutputFlag", 0);
  }
  void TearDown() override {
    // The model goes before its environment. A test that frees the model itself must set m to
    // null, or it would be freed twice.
    if (m) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  tvk::Model *model() { return reinterpret_cast<tvk::Model *>(m); }
  TVKenv *env = nullptr;
  TVKmodel *m = nullptr;
};

// Records 101 (five variables on a model of ten) and 108 naming 10..14:
// accepted in update mode 1, refused with the column line in mode 0.
TEST_F(UpdateDecoder, AddedVariablesCountAtOnceOnlyInUpdateModeOne) {
  ASSERT_EQ(TVKstartenv(env), 0);
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(TVKsetintparam(env, "UpdateMode", mode), 0);
    ASSERT_EQ(TVKnewmodel(env, &m, "ten", 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0);
    // st carries the state of one replay: the same object goes through begin, every record and
    // end.
    tvk::UpdateReplay st{};
    ASSERT_EQ(tvk::beginupdatereplay(model(), 0, &st), 0);
    int32_t n = 5;
    int64_t nz = 0;
    // Five variables need six start positions. All are 0 because the new columns have no entries,
    // and so the index and value arguments below are empty.
    std::vector<int64_t> beg(6, 0);
    std::vector<char> types(5, 'C');
    std::vector<double> zero(5, 0.0), up(5, 1e100);
    // Names are packed one after another, each closed by a NUL, so five NUL bytes are five empty
    // names.
    std::string names(5, '\0');
    tvk::CallArgs add{};
    // Arguments are told apart by position, so the order of these calls must match the layout of
    // record 101.
    tvk::addcallarg(&add, tvk::ARG_INT, 1, &n);
    tvk::addcallarg(&add, tvk::ARG_SIZE, 1, &nz);
    tvk::addcallarg(&add, tvk::ARG_SIZES, 6, beg.data());
    tvk::addcallarg(&add, tvk::ARG_INTS, 0, nullptr);
    tvk::addcallarg(&add, tvk::ARG_DOUBLES, 0, nullptr);
    tvk::addcallarg(&add, tvk::ARG_CHARS, 5, types.data());
    tvk::addcallarg(&add, tvk::ARG_DOUBLES, 5, zero.data());
    tvk::addcallarg(&add, tvk::ARG_DOUBLES, 5, zero.data());
    tvk::addcallarg(&add, tvk::ARG_DOUBLES, 5, up.data());
    tvk::addcallarg(&add, tvk::ARG_CHARS, 5, names.data());
    ASSERT_EQ(tvk::replaychangerecord(model(), &st, 101, &add), 0) << TVKgeterrormsg(env);
    // The model had variables 0 to 9, so these indices exist only through the additions of the
    // record before.
    int32_t idx[5] = {10, 11, 12, 13, 14};
    double val[5] = {1, 2, 3, 4, 5};
    tvk::CallArgs obj{};
    tvk::addcallarg(&obj, tvk::ARG_INT, 1, &n);
    tvk::addcallarg(&obj, tvk::ARG_INTS, 5, idx);
    tvk::addcallarg(&obj, tvk::ARG_DOUBLES, 5, val);
    // The capture spans just the one call and is closed before any assertion can leave the test.
    testing::internal::CaptureStdout();
    int rc = tvk::replaychangerecord(model(), &st, 108, &obj);
    std::string out = testing::internal::GetCapturedStdout();
    // The end is called after a refused record too. Its last argument tells whether the update is
    // kept: it is true on success, and with false the five added variables are dropped, as the
    // count of 10 below shows.
    EXPECT_EQ(tvk::endupdatereplay(model(), &st, rc == 0), 0);
    if (mode == 1) {
      ASSERT_EQ(rc, 0);
      // Ten old variables with coefficient 0, then the values 1 to 5 at indices 10 to 14.
      EXPECT_EQ(dbls(m, "Obj", 15), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}));
    } else {
      EXPECT_EQ(rc, 10006);
      EXPECT_EQ(intattr(m, "NumVars"), 10) << "a failed update leaves nothing";
    }
    TVKfreemodel(m);
    // The loop creates a new model in the next round, and TearDown must not free this one again.
    m = nullptr;
  }
}

// Record 116 on a model that keeps no names (a remote model whose
// environment ignores names keeps none locally): the message, no change.
TEST_F(RemoteUpdates2, QuadraticNamesOnAModelWithoutNamesChangeNothing) {
  ASSERT_EQ(connect({{"IgnoreNames", "1"}}), 0) << log;
  ASSERT_EQ(TVKnewmodel(env, &remote, "q", 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << TVKgeterrormsg(env);
  keep(remote);
  int qr[1] = {0}, qc[1] = {1};
  double qv[1] = {1};
  ASSERT_EQ(TVKaddqconstr(remote, 0, nullptr, nullptr, 1, qr, qc, qv, '<', 4, "q0"), 0);
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(remote);
  // The precondition of the test: without it the record would take the ordinary path and the
  // checks below would mean nothing.
  ASSERT_EQ(model->pdata->namearena, nullptr) << "the model keeps no names";
  ASSERT_EQ(model->pdata->numqconstrs, 1);
  tvk::UpdateReplay st{};
  ASSERT_EQ(tvk::beginupdatereplay(model, 1, &st), 0);
  int32_t n = 1, idx[1] = {0};
  char packed[] = "renamed";
  tvk::CallArgs a{};
  tvk::addcallarg(&a, tvk::ARG_INT, 1, &n);
  tvk::addcallarg(&a, tvk::ARG_INTS, 1, idx);
  // sizeof counts the closing NUL, so 8 bytes are passed for the seven letters; the packed form
  // needs it to end the name.
  tvk::addcallarg(&a, tvk::ARG_CHARS, sizeof packed, packed);
  testing::internal::CaptureStdout();
  int rc = tvk::replaychangerecord(model, &st, 116, &a);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("*Replay* Change 1 QC names\n"), std::string::npos) << out;
  const tvk::PendingQConstrs *q = model->pending ? model->pending->qconstrs : nullptr;
  // Nothing queued can take several forms: no pending changes, none for quadratic constraints, no
  // flag array, or a flag array with the name bit clear. All of them are accepted.
  EXPECT_TRUE(!q || !q->chgflags || !(q->chgflags[0] & 0x8)) << "no name change is queued";
  EXPECT_EQ(model->pdata->namearena, nullptr);
  // Ends the replay with 0, so nothing from it is applied to the model.
  tvk::endupdatereplay(model, &st, 0);
}

// ---------------------------------------------------------------------------
// One update, one request.

TEST_F(RemoteUpdates2, UpdateOfManyRecordsLeavesAsOneBatch) {
  // Queues six changes of different kinds and checks that the update sends them in a single
  // request.
  base();
  ASSERT_EQ(TVKsetdblattrelement(remote, "LB", 0, 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "Obj", 1, 5), 0);
  ASSERT_EQ(TVKsetdblattrelement(remote, "RHS", 0, 9), 0);
  ASSERT_EQ(TVKsetcharattrelement(remote, "Sense", 1, '='), 0);
  ASSERT_EQ(TVKsetstrattrelement(remote, "VarName", 2, "z"), 0);
  ASSERT_EQ(TVKsetintattrelement(remote, "BranchPriority", 0, 3), 0);
  // Both counts are taken after the changes are queued and before the update, so what is compared
  // below comes from the update alone.
  size_t before = server().requests().size();
  size_t cmdsbefore = commands().size();
  ASSERT_EQ(TVKupdatemodel(remote), 0) << TVKgeterrormsg(env);
  auto reqs = server().requests();
  std::vector<std::string> puts;
  // Other requests may run beside the update; only PUT requests to the worker path are counted.
  for (size_t k = before; k < reqs.size(); ++k)
    if (reqs[k].method == "PUT" && reqs[k].path.find("worker") != std::string::npos) puts.push_back(reqs[k].query);
  ASSERT_EQ(puts.size(), 1u) << "one batch request, got " << puts.size();
  EXPECT_NE(puts[0].find("cmd=67"), std::string::npos) << puts[0];
  std::vector<int> cmds = commands();
  std::vector<int> sent(cmds.begin() + static_cast<long>(cmdsbefore), cmds.end());
  // 67 is the command of the batch request itself. It is removed so that what remains is the
  // batch's content.
  sent.erase(std::remove(sent.begin(), sent.end(), 67), sent.end());
  // Six changes give six records, framed by 7 and 8. They leave in the order of their record
  // numbers.
  EXPECT_EQ(sent, (std::vector<int>{7, 106, 107, 108, 110, 113, 118, 8}));
  TVKmodel *w = worker();
  EXPECT_EQ(dbls(w, "LB", 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(dbls(w, "Obj", 3), (std::vector<double>{1, 5, 3}));
  EXPECT_EQ(dbls(w, "RHS", 2), (std::vector<double>{9, 1}));
}

// ---------------------------------------------------------------------------
// A new model with variables and no constraints.

TEST_F(RemoteUpdates2, NewModelWithVariablesOnly) {
  // The variables are passed to TVKnewmodel itself and no update is called, so the creation alone
  // must bring them to the worker.
  ASSERT_EQ(connect(), 0) << log;
  double obj[3] = {1, -2, 0.5}, lb[3] = {0, -1, 0}, ub[3] = {4, 1, 1};
  char vtype[3] = {'C', 'I', 'B'};
  const char *names[3] = {"a", "b", "c"};
  ASSERT_EQ(TVKnewmodel(env, &remote, "vars", 3, obj, lb, ub, vtype, const_cast<char **>(names)), 0)
      << TVKgeterrormsg(env);
  keep(remote);
  TVKmodel *w = worker();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(intattr(w, "NumVars"), 3);
  EXPECT_EQ(intattr(w, "NumConstrs"), 0);
  EXPECT_EQ(dbls(w, "Obj", 3), std::vector<double>(obj, obj + 3));
  EXPECT_EQ(dbls(w, "LB", 3), std::vector<double>(lb, lb + 3));
  EXPECT_EQ(dbls(w, "UB", 3), std::vector<double>(ub, ub + 3));
  for (int j = 0; j < 3; ++j) {
    char t = '?';
    char *n = nullptr;
    ASSERT_EQ(TVKgetcharattrelement(w, "VType", j, &t), 0);
    ASSERT_EQ(TVKgetstrattrelement(w, "VarName", j, &n), 0);
    // The three variables have different types, bounds and names, so a mixed-up order cannot go
    // unnoticed.
    EXPECT_EQ(t, vtype[j]);
    EXPECT_STREQ(n, names[j]);
  }
  EXPECT_EQ(intattr(remote, "NumVars"), 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// The recorded form: a recording whose updates hold many kinds of change
// records plays back into a model equal to the original, compared through
// the files both write (the model file and the attribute file, whose
// fingerprint covers the whole model).

namespace {

// Reads in binary so that files are compared byte for byte. A file that cannot be opened gives an
// empty string, which the searches for section names at the end of the test would reject.
std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Builds the base model and then makes four more updates, each with its own mix of changes, so
// that the recording holds many record kinds. Returns 0 or the first error code.
int recordedupdates(TVKmodel **out, TVKenv *env) {
  TVKmodel *m = nullptr;
  int rc = basemodel(env, &m);
  *out = m;
  // The model has already been handed out at this point, so the caller can free it even when a
  // step fails.
  if (rc) return rc;
  int both[2] = {0, 1}, one[1] = {1}, del[1] = {1};
  double coef[1] = {1}, x[3] = {0, 4, 10}, y[3] = {0, 2, 20};
  int qr[1] = {0}, qc[1] = {1};
  double qv[1] = {1};
  int types[1] = {1}, beg[1] = {0};
  double w[2] = {1, 2};
  // The chain stops at the first failure. The order also counts: NumStart must come before the
  // start value, and the update comes last.
  if ((rc = TVKaddgenconstrMin(m, "mn", 0, 2, both, 5)) || (rc = TVKaddgenconstrAbs(m, "ab", 1, 0)) ||
      (rc = TVKaddgenconstrIndicator(m, "ind", 2, 1, 1, one, coef, '<', 3)) ||
      (rc = TVKaddgenconstrExp(m, "ex", 0, 1, "")) || (rc = TVKaddqconstr(m, 0, nullptr, nullptr, 1, qr, qc, qv, '<', 4, "q0")) ||
      (rc = TVKaddsos(m, 1, 2, types, beg, both, w)) || (rc = TVKsetpwlobj(m, 1, 3, x, y)) ||
      (rc = TVKsetintattr(m, "NumStart", 1)) || (rc = TVKsetdblattrelement(m, "Start", 0, 1)) ||
      (rc = TVKsetintattrelement(m, "BranchPriority", 2, 5)) || (rc = TVKsetdblattrelement(m, "VarHintVal", 0, 3)) ||
      (rc = TVKsetintattrelement(m, "Partition", 1, 2)) || (rc = TVKsetintattrelement(m, "Lazy", 0, 1)) ||
      (rc = TVKsetintattrelement(m, "IISLBForce", 0, 1)) || (rc = TVKupdatemodel(m)))
    return rc;
  // ex is the fourth constraint added, index 3. As long as the deletion of index 1 is pending,
  // that number stays valid for the rename and the option.
  int exp[1] = {3};
  if ((rc = TVKdelgenconstrs(m, 1, del)) || (rc = TVKsetstrattrelement(m, "GenConstrName", 3, "e")) ||
      (rc = TVKsetintattrlist(m, "FuncPieces", 1, exp, std::vector<int>{7}.data())) ||
      (rc = TVKsetstrattrelement(m, "VarName", 2, "z")) || (rc = TVKsetdblattrelement(m, "RHS", 1, 2)) ||
      (rc = TVKupdatemodel(m)))
    return rc;
  // After the deletion the indicator has moved from index 2 to 1. The count of objectives is set
  // before objective 1 is selected and filled.
  if ((rc = TVKsetintattrelement(m, "IISGenConstrForce", 1, 1)) || (rc = TVKsetintattr(m, "NumObj", 2)) ||
      (rc = select(m, "ObjNumber", 1)) || (rc = TVKsetdblattrelement(m, "ObjN", 1, 3)) ||
      (rc = TVKsetdblattr(m, "ObjNWeight", 0.5)) || (rc = TVKsetstrattr(m, "ObjNName", "second")) ||
      (rc = TVKupdatemodel(m)))
    return rc;
  // Scenarios in an update of their own (a model holds them or several
  // objectives in its files, not both).
  if ((rc = TVKsetintattr(m, "NumObj", 0)) || (rc = TVKsetintattr(m, "NumScenarios", 2)) ||
      (rc = select(m, "ScenarioNumber", 1)) || (rc = TVKsetdblattrelement(m, "ScenNUB", 1, 5)) ||
      (rc = TVKsetstrattr(m, "ScenNName", "high")) || (rc = TVKupdatemodel(m)))
    return rc;
  return 0;
}

}  // namespace

// Records the changes into a file, writes the resulting model, plays the recording in another
// directory and compares the files written there with the originals.
TEST(RecordedUpdates, ReplayRebuildsTheRecordedModel) {
  // Removes settings of the surrounding shell that could steer how the environment starts.
  for (const char *v : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "TVK_COMPUTESERVER"}) unsetenv(v);
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/tvkupdXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // The old directory is remembered before the first change, because the recording is written into
  // the current directory and the test has to return at the end.
  fs::path dir = tmpl, old = fs::current_path();
  fs::current_path(dir);
  fs::create_directory("out");
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  // Recording is switched on before the environment starts, so that the calls on the model below
  // are captured.
  ASSERT_EQ(TVKsetintparam(env, "Record", 1), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *m = nullptr;
  EXPECT_EQ(recordedupdates(&m, env), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(TVKwrite(m, "out/orig.mps"), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(TVKwrite(m, "out/orig.attr"), 0) << TVKgeterrormsg(env);
  TVKfreemodel(m);
  TVKfreeenv(env);
  // The copy is made after model and environment are freed, when no further call can add to the
  // recording. Playing it in its own directory keeps its output apart from the originals.
  fs::create_directory("play");
  fs::copy_file("recording000.tvkr", "play/rec.tvkr");
  fs::current_path("play");
  testing::internal::CaptureStdout();
  int rc = TVKreplay("rec.tvkr");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
  // The objectives are taken back by the last recorded update and so leave no trace in the files;
  // the printed line is the evidence that they were replayed.
  EXPECT_NE(out.find("*Replay* Set 2 multi-objectives"), std::string::npos) << out;
  EXPECT_NE(out.find("*Replay* Change 1 MIP start values"), std::string::npos) << out;
  EXPECT_EQ(slurp("result.mps"), slurp("../out/orig.mps"));
  EXPECT_EQ(slurp("result.attr"), slurp("../out/orig.attr"));
  EXPECT_NE(out.find("*Replay* Set 2 scenarios"), std::string::npos) << out;
  std::string mps = slurp("result.mps"), attr = slurp("result.attr");
  // Equal files would also result if both models had lost the same part, so the expected contents
  // are searched for as well: the scenario's name, the general constraints, the MIP start and the
  // fingerprint.
  EXPECT_NE(mps.find("high"), std::string::npos) << mps;
  EXPECT_NE(mps.find("GENCONS"), std::string::npos) << mps;
  EXPECT_NE(attr.find("SECTION MIPSTART"), std::string::npos) << attr;
  EXPECT_NE(attr.find("SECTION FINGERPRINT"), std::string::npos) << attr;
  // Leaves the temporary directory before deleting it. The error code overload keeps a failed
  // removal from throwing.
  fs::current_path(old);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
