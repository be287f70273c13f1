// Callback actions: parameter changes, solutions, user cuts and lazy
// constraints, called from a host callback that the invoker runs, or from
// a call in progress set up by hand where the invoker needs a MIP search.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/errors.h"
#include "model/callback.h"
#include "model/cbaction.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

double fakenow = 0;
double fakeclock() { return fakenow; }

const double NaN = std::nan("");

struct CbAction : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *hm = nullptr;
  Model *model = nullptr;
  Env *menv = nullptr;
  std::function<void(void *)> body;
  int calls = 0;

  static int hostcb(TVKmodel *, void *cbdata, int, void *usr) {
    auto *t = static_cast<CbAction *>(usr);
    t->calls++;
    if (t->body) t->body(cbdata);
    return 0;
  }
  void SetUp() override {
    fakenow = 1000;
    setwallclockhook(fakeclock);
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    const double lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
    ASSERT_EQ(TVKnewmodel(henv, &hm, "cb", 3, nullptr, lb, ub, nullptr, nullptr), 0);
    model = reinterpret_cast<Model *>(hm);
    menv = model->env;
    listen(CB_MASK_ALL);
  }
  void TearDown() override {
    setwallclockhook(nullptr);
    TVKfreemodel(hm);
    TVKfreeenv(henv);
  }
  // Registers the host callback for the where codes of mask and makes it
  // active, as an optimisation of the model does.
  void listen(int mask) {
    ASSERT_EQ(TVKsetcallbackfuncadv(hm, hostcb, this, mask), 0);
    setactivecallback(menv, registeredcallback(menv));
  }
  CallbackData *cb() const { return menv->cbdata; }
  // Runs f inside the host callback of a call at where, made by the invoker.
  int invoke(int where, std::function<void(void *)> f) {
    body = std::move(f);
    calls = 0;
    fakenow += 1;  // past the polling throttle
    static const double x[] = {1, 0, 1};
    int rc = where == CB_MIPSOL ? invokecbmipsol(menv, nullptr, nullptr, x, 1, 0, nullptr)
                                : invokecb(menv, nullptr, where, nullptr, 0, nullptr);
    body = nullptr;
    return rc;
  }
  // The record as the dispatch sets it for a call at where.
  void *at(int where, void *node = nullptr, MipWork *solver = nullptr) {
    cb()->where = where;
    cb()->wheredata = node;
    cb()->solver = solver;
    cb()->rowsadded = 0;
    return cb();
  }
  std::string msg() const { return menv->message; }
};

// Parameter changes.

TEST_F(CbAction, ParameterChangesAtEveryWhereCode) {
  for (int where = 0; where < 12; where++) {
    bool refused = where == CB_POLLING || where == CB_MESSAGE || where == CB_IIS;
    int rc = -1;
    std::string text;
    auto act = [&](void *cbdata) {
      rc = TVKcbsetdblparam(cbdata, "TimeLimit", 10 + where);
      text = msg();
    };
    if (where == CB_MIPNODE) {
      // The invoker reaches the host at MIPNODE only inside a MIP search.
      act(at(where));
    } else {
      ASSERT_EQ(invoke(where, act), 0) << where;
      ASSERT_EQ(calls, 1) << where;
    }
    if (refused) {
      EXPECT_EQ(rc, TVK_ERROR_CALLBACK) << where;
      EXPECT_EQ(text, "Parameter changes are not allowed if where == " + std::to_string(where));
      EXPECT_NE(menv->TimeLimit, 10 + where);
    } else {
      EXPECT_EQ(rc, 0) << where;
      EXPECT_EQ(menv->TimeLimit, 10 + where);
    }
  }
}

TEST_F(CbAction, OnlyLiveParametersChange) {
  struct Case {
    std::function<int(void *)> call;
    int rc;
    const char *text;  // null: not checked
  };
  const Case cases[] = {
      {[](void *c) { return TVKcbsetintparam(c, "Threads", 2); }, TVK_ERROR_CALLBACK,
       "Parameter not settable in callback"},
      {[](void *c) { return TVKcbsetintparam(c, "ThreadCount", 2); }, TVK_ERROR_UNKNOWN_PARAMETER,
       "Unknown parameter: ThreadCount"},
      {[](void *c) { return TVKcbsetdblparam(c, nullptr, 2); }, TVK_ERROR_UNKNOWN_PARAMETER, "Unknown parameter: "},
      {[](void *c) { return TVKcbsetstrparam(c, "LogFile", "x.log"); }, TVK_ERROR_CALLBACK,
       "Parameter not settable in callback"},
      // The checks pass, but no string value may change.
      {[](void *c) { return TVKcbsetstrparam(c, "TimeLimit", "5"); }, TVK_ERROR_CALLBACK, ""},
      // The ordinary checks of a set: type and range, NaN included.
      {[](void *c) { return TVKcbsetintparam(c, "TimeLimit", 5); }, TVK_ERROR_UNKNOWN_PARAMETER,
       "Wrong type for parameter: TimeLimit"},
      {[](void *c) { return TVKcbsetdblparam(c, "TimeLimit", -1); }, TVK_ERROR_VALUE_OUT_OF_RANGE, nullptr},
      {[](void *c) { return TVKcbsetdblparam(c, "TimeLimit", NaN); }, TVK_ERROR_VALUE_OUT_OF_RANGE, nullptr},
      {[](void *c) { return TVKcbsetparam(c, "TimeLimit", "soon"); }, TVK_ERROR_VALUE_OUT_OF_RANGE, nullptr},
      {[](void *c) { return TVKcbsetintparam(c, "PumpPasses", -2); }, TVK_ERROR_VALUE_OUT_OF_RANGE, nullptr},
  };
  for (const Case &c : cases) {
    menv->message[0] = '\0';
    EXPECT_EQ(c.call(at(CB_MIP)), c.rc) << msg();
    if (c.text) {
      EXPECT_EQ(msg(), c.text);
    }
  }
  EXPECT_EQ(menv->TimeLimit, 1e100);
  EXPECT_EQ(menv->PumpPasses, -1);
  // Every parameter that may change does.
  void *c = at(CB_SIMPLEX);
  EXPECT_EQ(TVKcbsetdblparam(c, "NodeLimit", 100), 0);
  EXPECT_EQ(TVKcbsetdblparam(c, "WorkLimit", 2.5), 0);
  EXPECT_EQ(TVKcbsetintparam(c, "BarIterLimit", 40), 0);
  EXPECT_EQ(TVKcbsetintparam(c, "PumpPasses", 3), 0);
  EXPECT_EQ(TVKcbsetparam(c, "TORV_PAR_VTIMELIMIT", "7.5"), 0);
  EXPECT_EQ(TVKcbsetparam(c, "timelimit", "12"), 0);
  EXPECT_EQ(menv->NodeLimit, 100);
  EXPECT_EQ(menv->WorkLimit, 2.5);
  EXPECT_EQ(menv->BarIterLimit, 40);
  EXPECT_EQ(menv->PumpPasses, 3);
  EXPECT_EQ(menv->TORV_PAR_VTIMELIMIT, 7.5);
  EXPECT_EQ(menv->TimeLimit, 12);
}

TEST_F(CbAction, OrdinarySettersStayRefusedInsideTheCallback) {
  int ordinary = -1, live = -1;
  ASSERT_EQ(invoke(CB_SIMPLEX,
                   [&](void *c) {
                     ordinary = TVKsetdblparam(TVKgetenv(hm), "TimeLimit", 3);
                     live = TVKcbsetdblparam(c, "TimeLimit", 4);
                   }),
            0);
  EXPECT_EQ(ordinary, TVK_ERROR_CALLBACK);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(menv->TimeLimit, 4);
}

TEST_F(CbAction, ParameterTargetAndMultiObjectiveHosts) {
  // A multi-scenario optimisation: its working model's environment changes.
  TVKmodel *scen = nullptr;
  ASSERT_EQ(TVKnewmodel(henv, &scen, "scen", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Model *sm = reinterpret_cast<Model *>(scen);
  model->scenariomodel = sm;
  EXPECT_EQ(TVKcbsetdblparam(at(CB_MIP), "TimeLimit", 9), 0);
  EXPECT_EQ(sm->env->TimeLimit, 9);
  EXPECT_EQ(menv->TimeLimit, 1e100);
  model->scenariomodel = nullptr;
  TVKfreemodel(scen);
  // A multi-objective host hands the change to its driver, which has no
  // run to take it here.
  model->pdata->numobj = 2;
  EXPECT_EQ(TVKcbsetdblparam(at(CB_MIP), "TimeLimit", 9), TVK_ERROR_CALLBACK);
  EXPECT_EQ(menv->TimeLimit, 1e100);
  // ... which a remote host cannot do.
  model->remote = 1;
  EXPECT_EQ(TVKcbsetdblparam(at(CB_MIP), "TimeLimit", 9), TVK_ERROR_CALLBACK);
  EXPECT_EQ(msg(), "Parameter change in callback not supported for multi-objective model in Vazuvoz Arurid setup");
  model->remote = 0;
  model->pdata->numobj = 0;
  EXPECT_EQ(menv->TimeLimit, 1e100);
}

// Solutions.

TEST_F(CbAction, SolutionsWaitOutsideMipNodeCalls) {
  const double x[] = {1, 0.5, 1e101};
  double obj = 0;
  int rc = -1;
  ASSERT_EQ(invoke(CB_SIMPLEX, [&](void *c) { rc = TVKcbsolution(c, x, &obj); }), 0);
  EXPECT_EQ(rc, TVK_ERROR_CALLBACK);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(cb()->numsolutions, 0);
  ASSERT_EQ(invoke(CB_MIP, [&](void *c) { rc = TVKcbsolution(c, x, &obj); }), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(obj, 1e101);
  ASSERT_EQ(invoke(CB_MIPSOL, [&](void *c) { rc = TVKcbsolution(c, x, nullptr); }), 0);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(cb()->numsolutions, 2);
  EXPECT_EQ(cb()->solutioncap, 16);
  for (int k = 0; k < 2; k++) {
    EXPECT_NE(cb()->solutions[k], x);
    EXPECT_EQ(std::vector<double>(cb()->solutions[k], cb()->solutions[k] + 3), std::vector<double>(x, x + 3));
  }
  // A full queue doubles.
  for (int k = 2; k < 17; k++) ASSERT_EQ(TVKcbsolution(at(CB_MIP), x, nullptr), 0);
  EXPECT_EQ(cb()->numsolutions, 17);
  EXPECT_EQ(cb()->solutioncap, 32);
  EXPECT_EQ(cb()->solutions[31], nullptr);
}

TEST_F(CbAction, SolutionsStayQueuedWithoutAMipNodeDispatch) {
  const double x[] = {1, 1, 1};
  ASSERT_EQ(invoke(CB_MIP, [&](void *c) { TVKcbsolution(c, x, nullptr); }), 0);
  // The host listens to MIP calls only: a MIPNODE point does not dispatch,
  // and the solution stays where it is.
  listen(1 << CB_MIP);
  int node = 0;
  ASSERT_EQ(invokecb(menv, nullptr, CB_MIPNODE, &node, 0, nullptr), 0);
  EXPECT_EQ(cb()->numsolutions, 1);
  // At a MIPNODE call the queued solution goes to the search, which needs
  // the call's search record.
  at(CB_MIPNODE, &node);
  EXPECT_EQ(cbinjectsolution(cb(), cb()->solutions[0]), TVK_ERROR_CALLBACK);
}

TEST_F(CbAction, SolutionsAreChecked) {
  double obj = 0;
  const double bad[] = {1, NaN, 0};
  EXPECT_EQ(TVKcbsolution(at(CB_MIP), nullptr, &obj), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKcbsolution(at(CB_MIP), bad, &obj), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(obj, 1e100);
  int node = 0;
  EXPECT_EQ(TVKcbsolution(at(CB_MIPNODE, &node), bad, &obj), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(cb()->numsolutions, 0);
  // A model without variables queues an empty slot.
  model->pdata->numvars = 0;
  EXPECT_EQ(TVKcbsolution(at(CB_MIPSOL), nullptr, &obj), 0);
  model->pdata->numvars = 3;
  ASSERT_EQ(cb()->numsolutions, 1);
  EXPECT_EQ(cb()->solutions[0], nullptr);
}

TEST_F(CbAction, MipNodeSolutionsGoToTheSearch) {
  const double x[] = {1, 0, 1e101};
  double obj = 0;
  // A MIPNODE call needs its node.
  EXPECT_EQ(TVKcbsolution(at(CB_MIPNODE), x, &obj), TVK_ERROR_CALLBACK);
  EXPECT_EQ(obj, 1e100);
  int node = 0;
  EXPECT_EQ(TVKcbsolution(at(CB_MIPNODE, &node), x, &obj), TVK_ERROR_CALLBACK);  // no search record
  EXPECT_EQ(cb()->numsolutions, 0);
  // A scenario working model with more variables gets an extended copy.
  TVKmodel *scen = nullptr;
  ASSERT_EQ(TVKnewmodel(henv, &scen, "scen", 5, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  model->scenariomodel = reinterpret_cast<Model *>(scen);
  EXPECT_EQ(TVKcbsolution(at(CB_MIPNODE, &node), x, &obj), TVK_ERROR_CALLBACK);
  model->scenariomodel = nullptr;
  TVKfreemodel(scen);
  // Multi-objective hosts hand it to their driver, remote ones to the server.
  model->pdata->numobj = 2;
  EXPECT_EQ(TVKcbsolution(at(CB_MIPNODE, &node), x, &obj), TVK_ERROR_CALLBACK);  // no run to take it
  model->pdata->numobj = 0;
  // A remote host sends it to the server; without a session it cannot.
  model->remote = 1;
  EXPECT_EQ(TVKcbsolution(at(CB_MIP), x, &obj), TVK_ERROR_NETWORK);
  EXPECT_EQ(obj, 1e101);
  EXPECT_EQ(msg(), "No connection to the compute server");
  model->remote = 0;
  EXPECT_EQ(cb()->numsolutions, 0);
}

// User cuts and lazy constraints.

TEST_F(CbAction, UserCutsOnlyAtMipNode) {
  const int ind[] = {0, 2};
  const double val[] = {1, 1};
  int rc = -1;
  std::string text;
  ASSERT_EQ(invoke(CB_MIPSOL,
                   [&](void *c) {
                     rc = TVKcbcut(c, 2, ind, val, '<', 1);
                     text = msg();
                   }),
            0);
  EXPECT_EQ(rc, TVK_ERROR_CALLBACK);
  EXPECT_EQ(text, "User cuts only allowed from MIPNODE callback");
  EXPECT_EQ(cb()->rowsadded, 0);
  // Outside a MIP search the row is counted and nothing is stored.
  int node = 0;
  EXPECT_EQ(TVKcbcut(at(CB_MIPNODE, &node), 2, ind, val, '<', 1), 0);
  EXPECT_EQ(cb()->rowsadded, 1);
}

TEST_F(CbAction, RowsAreCheckedAndCountedFirst) {
  struct Case {
    int len;
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
    int rc;
    const char *text;  // null: not checked
  };
  const Case cases[] = {
      {1, {3}, {1}, '<', 1, TVK_ERROR_CALLBACK, "Unknown variable"},
      {2, {0, -1}, {1, 1}, '<', 1, TVK_ERROR_CALLBACK, "Unknown variable"},
      {1, {1}, {NaN}, '<', 1, TVK_ERROR_INVALID_ARGUMENT, nullptr},
      {1, {1}, {INFINITY}, '<', 1, TVK_ERROR_INVALID_ARGUMENT, nullptr},
      {1, {1}, {1}, '<', NaN, TVK_ERROR_INVALID_ARGUMENT, nullptr},
      {1, {1}, {1}, 'X', 1, TVK_ERROR_INVALID_ARGUMENT, "Invalid constraint sense: 'X'"},
      {-1, {}, {}, '<', 1, TVK_ERROR_INVALID_ARGUMENT, nullptr},
      {2, {}, {}, '<', 1, TVK_ERROR_NULL_ARGUMENT, nullptr},
      // Letters for the senses, an empty row: through to the cut pool.
      {1, {1}, {1}, 'G', 1, 0, nullptr},
      {0, {}, {}, '=', 0, 0, nullptr},
  };
  int node = 0;
  for (const Case &c : cases) {
    menv->message[0] = '\0';
    void *cbdata = at(CB_MIPNODE, &node);
    const int *ind = c.ind.empty() ? nullptr : c.ind.data();
    const double *val = c.val.empty() ? nullptr : c.val.data();
    EXPECT_EQ(TVKcbcut(cbdata, c.len, ind, val, c.sense, c.rhs), c.rc) << msg();
    if (c.text) {
      EXPECT_EQ(msg(), c.text);
    }
    EXPECT_EQ(cb()->rowsadded, 1);
  }
}

TEST_F(CbAction, LazyConstraintsNeedTheParameterAndTheRightCall) {
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  EXPECT_EQ(TVKcblazy(at(CB_MIPSOL), 2, ind, val, '<', 1), TVK_ERROR_CALLBACK);
  EXPECT_EQ(msg(), "Must set LazyConstraints parameter to use lazy constraints");
  model->pdata->numobj = 2;
  EXPECT_EQ(TVKcblazy(at(CB_MIPSOL), 2, ind, val, '<', 1), TVK_ERROR_CALLBACK);
  EXPECT_EQ(msg(),
            "Must set LazyConstraints parameter to use lazy constraints in the corresponding multi-objective "
            "environment");
  model->pdata->numobj = 0;
  menv->LazyConstraints = 1;
  EXPECT_EQ(TVKcblazy(at(CB_MIP), 2, ind, val, '<', 1), TVK_ERROR_CALLBACK);
  EXPECT_EQ(msg(), "Lazy constraints only allowed from MIPNODE or MIPSOL callback");
  EXPECT_EQ(cb()->rowsadded, 0);
  // The model being solved must be the host or one of its working models.
  TVKmodel *other = nullptr;
  ASSERT_EQ(TVKnewmodel(henv, &other, "other", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Model *om = reinterpret_cast<Model *>(other);
  cb()->curmodel = om;
  EXPECT_EQ(TVKcblazy(at(CB_MIPSOL), 2, ind, val, '<', 1), TVK_ERROR_CALLBACK);
  EXPECT_EQ(msg(), "Lazy constraints not supported in concurrent MIP");
  model->scenariomodel = om;
  EXPECT_EQ(TVKcblazy(at(CB_MIPSOL), 2, ind, val, '<', 1), 0);
  EXPECT_EQ(cb()->rowsadded, 1);
  model->scenariomodel = nullptr;
  cb()->curmodel = nullptr;
  TVKfreemodel(other);
  EXPECT_EQ(TVKcblazy(at(CB_MIPSOL), 2, ind, val, '<', 1), 0);
  EXPECT_EQ(cb()->rowsadded, 1);
  // A remote host buffers the row for the server's optimize; it is not
  // counted here, and with no remote optimize running there is no buffer.
  model->remote = 1;
  EXPECT_EQ(TVKcblazy(at(CB_MIPSOL), 2, ind, val, '<', 1), TVK_ERROR_CALLBACK);
  EXPECT_EQ(cb()->rowsadded, 0);
  model->remote = 0;
}

TEST_F(CbAction, RefusedLazyRowStillRejectsTheCandidate) {
  ASSERT_EQ(TVKsetintparam(TVKgetenv(hm), "LazyConstraints", 1), 0);
  ASSERT_EQ(TVKsetstrparam(TVKgetenv(hm), "SolFiles", (testing::TempDir() + "cbaction").c_str()), 0);
  const int ind[] = {3};  // == NumVars
  const double val[] = {1};
  int rc = -1;
  std::string text;
  ASSERT_EQ(invoke(CB_MIPSOL,
                   [&](void *c) {
                     rc = TVKcblazy(c, 1, ind, val, '<', 0);
                     text = msg();
                   }),
            0);
  EXPECT_EQ(rc, TVK_ERROR_CALLBACK);
  EXPECT_EQ(text, "Unknown variable");
  // The row was counted: the candidate is not written as an intermediate
  // solution.
  EXPECT_EQ(model->solfilecount, 0);
  // A call that adds nothing does write it.
  invoke(CB_MIPSOL, [](void *) {});
  EXPECT_EQ(model->solfilecount, 1);
}

TEST_F(CbAction, ForeignRecordsAndRecordsWithoutHost) {
  double obj = 0;
  alignas(16) unsigned char foreign[sizeof(CallbackData)] = {};
  for (void *c : {static_cast<void *>(nullptr), static_cast<void *>(foreign)}) {
    EXPECT_EQ(TVKcbsetintparam(c, "BarIterLimit", 1), TVK_ERROR_CALLBACK);
    EXPECT_EQ(TVKcbsetdblparam(c, "TimeLimit", 1), TVK_ERROR_CALLBACK);
    EXPECT_EQ(TVKcbsetstrparam(c, "TimeLimit", "1"), TVK_ERROR_CALLBACK);
    EXPECT_EQ(TVKcbsetparam(c, "TimeLimit", "1"), TVK_ERROR_CALLBACK);
    obj = 0;
    EXPECT_EQ(TVKcbsolution(c, nullptr, &obj), TVK_ERROR_CALLBACK);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(TVKcbcut(c, 0, nullptr, nullptr, '<', 0), TVK_ERROR_CALLBACK);
    EXPECT_EQ(TVKcblazy(c, 0, nullptr, nullptr, '<', 0), TVK_ERROR_CALLBACK);
  }
  // A record whose host model is gone.
  Model *host = cb()->model;
  cb()->model = nullptr;
  EXPECT_EQ(TVKcbsetdblparam(at(CB_MIP), "TimeLimit", 1), TVK_ERROR_CALLBACK);
  EXPECT_EQ(TVKcbcut(at(CB_MIPNODE), 0, nullptr, nullptr, '<', 0), TVK_ERROR_CALLBACK);
  EXPECT_EQ(cb()->rowsadded, 0);
  cb()->model = host;
  EXPECT_EQ(menv->TimeLimit, 1e100);
}

}  // namespace
