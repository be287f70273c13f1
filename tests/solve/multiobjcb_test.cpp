// Callbacks of a multi-objective run: the host's queries answered from a
// run record set up by hand, the relay of the working copy's calls to the
// host's callback, the host's actions on the pass, and the request to stop
// one pass; end to end through the optimisation once the passes run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "derived/derived.h"
#include "env/env.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "solve/multiobjcb.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

constexpr int MESSAGE_BIT = 1 << CB_MESSAGE;

// What the host's callback saw and does.
struct HostLog {
  std::vector<int> wheres;
  std::vector<TVKmodel *> models;
  std::vector<void *> cbdatas;
  // Where 8: the answer of every what code (status of the query, value).
  std::vector<std::vector<std::pair<int, double>>> passes;
  std::vector<std::vector<double>> passsols;
  std::vector<double> mipsol;  // where 4: 4001 as answered
  int mipsolrc = -1;
  int incallback = -1;       // the model's in-callback mark during the call
  double timelimit = -1;     // the host environment's TimeLimit during the call
  int setint = -1, setdbl = -1;  // results of the parameter setters, when asked
  int stoprc = -1;           // TVKcbstoponemultiobj from the callback, when asked
  int stopat = -1;           // where code at which to ask for the stop
  bool setparams = false;
  bool askstop = false;
  tvk::Model *host = nullptr;
  int ncols = 0;
};

int hostcallback(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  auto *log = static_cast<HostLog *>(usrdata);
  log->wheres.push_back(where);
  log->models.push_back(model);
  log->cbdatas.push_back(cbdata);
  if (log->host) {
    log->incallback = log->host->incallback;
    log->timelimit = log->host->env->TimeLimit;
  }
  if (where == CB_MULTIOBJ) {
    std::vector<std::pair<int, double>> answers;
    for (int what = 8001; what <= 8013; what++) {
      if (what == 8003) continue;
      int type = 2, size = 0;
      TVKgetcbwhatinfo(nullptr, what, &type, &size);
      double d = -7;
      int i = -7;
      int rc = TVKcbget(cbdata, where, what, type == 1 ? static_cast<void *>(&i) : static_cast<void *>(&d));
      answers.emplace_back(rc, type == 1 ? i : d);
    }
    log->passes.push_back(answers);
    std::vector<double> x(static_cast<size_t>(log->ncols) + 1, -7.0);
    int rc = TVKcbget(cbdata, where, 8003, x.data());
    if (rc) x.assign(1, static_cast<double>(rc));
    log->passsols.push_back(x);
  }
  if (where == CB_MIPSOL && cbdata) {
    log->mipsol.assign(static_cast<size_t>(log->ncols) + 2, -7.0);
    log->mipsolrc = TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, log->mipsol.data());
  }
  if (log->setparams && cbdata) {
    log->setint = TVKcbsetintparam(cbdata, "BarIterLimit", 77);
    log->setdbl = TVKcbsetdblparam(cbdata, "TimeLimit", 55.0);
  }
  if (log->askstop && where == log->stopat && cbdata) {
    log->stoprc = TVKcbstoponemultiobj(model, cbdata, -1);
    log->askstop = false;
  }
  return 0;
}

// A host model with two objectives, its working copy in a private
// environment, and a run record of two passes linked as the driver links
// them: the host's callback is active on the host environment, whose
// record points to the run, and the relay is the working copy's callback.
struct MultiObjRunFixture : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  Model *model = nullptr;
  Model *copy = nullptr;
  MultiObjRun run{};
  HostLog log;
  std::vector<std::string> lines;
  double passsol[3] = {1.5, 0, 2.5};
  int32_t objpass[2] = {0, 1};
  double itercount[2] = {11, 12}, objbound[2] = {3.25, 4.25}, objval[2] = {3.5, 4.5}, opennodes[2] = {0, 6};
  double mipgap[2] = {1e101, 0.125}, nodecount[2] = {1, 9}, runtime[2] = {0.5, 0.75}, work[2] = {0.25, 0.375};
  int32_t status[2] = {2, 13};

  static int capture(char *msg, void *data) {
    static_cast<MultiObjRunFixture *>(data)->lines.emplace_back(msg);
    return 0;
  }

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    // min x0 + x1 + x2 over 0 <= x <= 10, x0 + x1 + x2 >= 1; second objective x2.
    double obj[] = {1, 1, 1}, ub[] = {10, 10, 10};
    ASSERT_EQ(TVKnewmodel(henv, &h, "mo", 3, obj, nullptr, ub, nullptr, nullptr), 0);
    int ind[] = {0, 1, 2};
    double val[] = {1, 1, 1};
    ASSERT_EQ(TVKaddconstr(h, 3, ind, val, '>', 1.0, nullptr), 0);
    ASSERT_EQ(TVKsetintattr(h, "NumObj", 2), 0);
    int one[] = {2};
    double coef[] = {1};
    ASSERT_EQ(TVKsetobjectiven(h, 1, 0, nullptr, 1, one, coef, 1.0, 1e-6, 0.0, 0.0), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    model = reinterpret_cast<Model *>(h);
    log.host = model;
    log.ncols = 3;
    ASSERT_EQ(dupmodel(model, nullptr, &copy), 0);
    ASSERT_NE(copy->env, model->env);
    model->multiobjmodel = copy;
    atomicset(model->multiobjstop, -1);

    run.pass = 1;
    run.keptcount = 3;
    run.numobj = 2;
    run.numpasses = 2;
    run.objpass = objpass;
    run.passitercount = itercount;
    run.passobjbound = objbound;
    run.passobjval = objval;
    run.passopennodes = opennodes;
    run.passmipgap = mipgap;
    run.passnodecount = nodecount;
    run.passruntime = runtime;
    run.passstatus = status;
    run.passwork = work;
    run.passsol = passsol;
    run.model = model;
    link(CB_MASK_ALL);
  }

  // The host's callback for the where codes of mask, active as during an
  // optimisation, and the relay on the working copy as the driver installs it.
  void link(int mask) {
    ASSERT_EQ(TVKsetcallbackfuncadv(h, hostcallback, &log, mask), 0);
    setactivecallback(model->env, registeredcallback(model->env));
    model->env->cbdata->multiobj = &run;
    ASSERT_EQ(installcb(copy->env, copy, multiobjcallback, nullptr, &run, 1, mask | MESSAGE_BIT), 0);
  }

  void TearDown() override {
    if (model && model->env->cbdata) model->env->cbdata->multiobj = nullptr;
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }

  CallbackData *hostcb() const { return model->env->cbdata; }
  CallbackData *subcb() const { return copy->env->cbdata; }

  // A MIPSOL call of the pass, as the search of the working copy makes it.
  int mipsol(const double *x) {
    CbMipSol sol{nullptr, x, 3};
    return invokecb(copy->env, nullptr, CB_MIPSOL, &sol, 0, nullptr);
  }
  // The MULTIOBJ call the driver makes after a pass.
  int passdone() { return invokecb(model->env, nullptr, CB_MULTIOBJ, nullptr, 0, nullptr); }
};

// ---------------------------------------------------------------------------
// Where 8 answers from the run record.

TEST_F(MultiObjRunFixture, MultiObjQueriesAnswerFromThePassRecord) {
  ASSERT_EQ(passdone(), 0);
  ASSERT_EQ(log.passes.size(), 1u);
  struct Expect {
    int what, rc;
    double value;
  };
  // Pass index 1: number 2; the values set for the second pass; its gap is
  // known, the first pass's is not (checked below).
  const Expect expect[] = {
      {8001, 0, 2},    {8002, 0, 3},     {8004, 0, 12},   {8005, 0, 4.5},    {8006, 0, 4.25}, {8007, 0, 13},
      {8008, 0, 0.125}, {8009, 0, 9},    {8010, 0, 6},    {8011, 0, 0.75},   {8012, 0, 0.375},
      {8013, TVK_ERROR_CALLBACK, -7},
  };
  const auto &got = log.passes[0];
  ASSERT_EQ(got.size(), std::size(expect));
  for (size_t k = 0; k < got.size(); k++) {
    EXPECT_EQ(got[k].first, expect[k].rc) << expect[k].what;
    EXPECT_EQ(got[k].second, expect[k].value) << expect[k].what;
  }
  // The pass solution: the model's three columns, nothing written beyond.
  EXPECT_EQ(log.passsols[0], (std::vector<double>{1.5, 0, 2.5, -7.0}));
  EXPECT_EQ(log.models[0], h);
  EXPECT_EQ(log.cbdatas[0], hostcb());
}

TEST_F(MultiObjRunFixture, MultiObjQueriesReportWhatDoesNotExistYet) {
  run.pass = 0;      // the first pass has no gap
  run.passsol = nullptr;
  ASSERT_EQ(passdone(), 0);
  const auto &got = log.passes[0];
  EXPECT_EQ(got[0], std::make_pair(0, 1.0));                                  // 8001
  EXPECT_EQ(got[6].first, TVK_ERROR_DATA_NOT_AVAILABLE);                      // 8008
  EXPECT_EQ(got[5], std::make_pair(0, 2.0));                                  // 8007
  EXPECT_EQ(log.passsols[0], std::vector<double>{TVK_ERROR_DATA_NOT_AVAILABLE});  // 8003
  // Before the first pass there are no pass values at all.
  run.pass = -1;
  ASSERT_EQ(passdone(), 0);
  EXPECT_EQ(log.passes[1][0], std::make_pair(0, 0.0));
  EXPECT_EQ(log.passes[1][3].first, TVK_ERROR_DATA_NOT_AVAILABLE);  // 8005
}

TEST_F(MultiObjRunFixture, QueriesWithoutRunOrSubSolveAreRefused) {
  double x[4];
  // Where 4 outside a relayed call: no running sub-solve to answer.
  hostcb()->where = CB_MIPSOL;
  EXPECT_EQ(TVKcbget(hostcb(), CB_MIPSOL, TVK_CB_MIPSOL_SOL, x), TVK_ERROR_CALLBACK);
  // A where-8 query of a record that no run links.
  hostcb()->multiobj = nullptr;
  hostcb()->where = CB_MULTIOBJ;
  int i = -1;
  EXPECT_EQ(TVKcbget(hostcb(), CB_MULTIOBJ, 8001, &i), TVK_ERROR_CALLBACK);
  EXPECT_EQ(TVKcbget(hostcb(), CB_MULTIOBJ, 8001, nullptr), TVK_ERROR_NULL_ARGUMENT);
}

// ---------------------------------------------------------------------------
// The relay of the working copy's calls.

TEST_F(MultiObjRunFixture, RelayCallsTheHostCallbackWithTheHostModel) {
  copy->env->TimeLimit = 30;  // the pass's limit, lent to the host meanwhile
  model->env->TimeLimit = 100;
  const double x[] = {4, 5, 6};
  ASSERT_EQ(mipsol(x), 0);
  ASSERT_EQ(log.wheres, std::vector<int>{CB_MIPSOL});
  EXPECT_EQ(log.models[0], h);
  EXPECT_EQ(log.cbdatas[0], hostcb());
  EXPECT_EQ(log.incallback, 1);
  EXPECT_EQ(log.timelimit, 30);
  EXPECT_EQ(log.mipsolrc, 0);
  EXPECT_EQ(log.mipsol, (std::vector<double>{4, 5, 6, -7, -7}));
  EXPECT_EQ(run.subcb, subcb());
  EXPECT_EQ(hostcb()->calls, 1);
  // Everything lent is given back.
  EXPECT_EQ(model->incallback, 0);
  EXPECT_EQ(model->env->TimeLimit, 100);
  EXPECT_EQ(run.stop.load(), 0);
}

TEST_F(MultiObjRunFixture, RelayWithoutSubSolveRecordAndOutsideTheMask) {
  // A call without the sub-solve's record reaches the host without one.
  ASSERT_EQ(multiobjcallback(reinterpret_cast<TVKmodel *>(copy), nullptr, CB_MIP, &run), 0);
  ASSERT_EQ(log.wheres, std::vector<int>{CB_MIP});
  EXPECT_EQ(log.models[0], h);
  EXPECT_EQ(log.cbdatas[0], nullptr);
  // The host's callback is called only at the where codes it asked for.
  link(1 << CB_MIP);
  log.wheres.clear();
  const double x[] = {1, 2, 3};
  ASSERT_EQ(multiobjcallback(reinterpret_cast<TVKmodel *>(copy), subcb(), CB_SIMPLEX, &run), 0);
  ASSERT_EQ(mipsol(x), 0);
  EXPECT_TRUE(log.wheres.empty());
  EXPECT_EQ(hostcb()->calls, 0);
}

TEST_F(MultiObjRunFixture, RelayedMipSolutionsWriteTheHostsSolutionFiles) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("mocb" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string prefix = (dir / "sol").string();
  ASSERT_EQ(TVKsetstrparam(TVKgetenv(h), "SolFiles", prefix.c_str()), 0);
  const double x[] = {4, 5, 6};
  ASSERT_EQ(mipsol(x), 0);
  std::ifstream in(prefix + "_0.sol");
  ASSERT_TRUE(in.good());
  std::vector<double> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    values.push_back(std::stod(line.substr(line.find_last_of(' ') + 1)));
  }
  EXPECT_EQ(values, (std::vector<double>{4, 5, 6}));
  EXPECT_FALSE(std::filesystem::exists(prefix + "_1.sol"));  // written once
  std::filesystem::remove_all(dir);
}

TEST_F(MultiObjRunFixture, RelayedMessagesReachTheHostLog) {
  CallbackData *sub = subcb();
  sub->where = CB_MESSAGE;
  std::strcpy(sub->message, "pass log line\n");
  ASSERT_EQ(multiobjcallback(reinterpret_cast<TVKmodel *>(copy), sub, CB_MESSAGE, &run), 0);
  int seen = 0;
  for (const auto &l : lines) seen += l == "pass log line\n";
  EXPECT_EQ(seen, 1);
  // The host's callback sees it once, as a message of the host's log.
  int messages = 0;
  for (int w : log.wheres) messages += w == CB_MESSAGE;
  EXPECT_EQ(messages, 1);
}

TEST_F(MultiObjRunFixture, StopRequestOfTheRunningPassSkipsTheHostCallback) {
  const double x[] = {1, 2, 3};
  atomicset(model->multiobjstop, 1);
  ASSERT_EQ(mipsol(x), 0);
  EXPECT_TRUE(log.wheres.empty());
  EXPECT_EQ(run.stop.load(), 1);
  EXPECT_EQ(ismultiobjpassstopped(&run), 1);
  // A request for an earlier pass does not touch this one.
  run.stop.store(0);
  atomicset(model->multiobjstop, 0);
  ASSERT_EQ(mipsol(x), 0);
  EXPECT_EQ(log.wheres, std::vector<int>{CB_MIPSOL});
  EXPECT_EQ(run.stop.load(), 0);
  EXPECT_EQ(ismultiobjpassstopped(&run), 0);
}

TEST_F(MultiObjRunFixture, CallsThatOnlyPoll) {
  const double x[] = {1, 2, 3};
  struct Case {
    const char *what;
    int where;
    void (*arrange)(MultiObjRunFixture *);
  };
  static int marker;
  const Case cases[] = {
      {"a concurrent run inside the pass", CB_MIPSOL, [](MultiObjRunFixture *f) { f->run.concurrent = &marker; }},
      {"presolve inside a pass", CB_PRESOLVE, [](MultiObjRunFixture *) {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.wheres.clear();
    run.concurrent = nullptr;
    c.arrange(this);
    hostcb()->lastcalltime = 0;  // past the polling throttle
    if (c.where == CB_MIPSOL) {
      ASSERT_EQ(mipsol(x), 0);
    } else {
      ASSERT_EQ(multiobjcallback(reinterpret_cast<TVKmodel *>(copy), subcb(), c.where, &run), 0);
    }
    EXPECT_EQ(log.wheres, std::vector<int>{CB_POLLING});
  }
  // Presolve before the first pass is relayed as it is.
  run.concurrent = nullptr;
  run.pass = -1;
  log.wheres.clear();
  ASSERT_EQ(multiobjcallback(reinterpret_cast<TVKmodel *>(copy), subcb(), CB_PRESOLVE, &run), 0);
  EXPECT_EQ(log.wheres, std::vector<int>{CB_PRESOLVE});
}

TEST_F(MultiObjRunFixture, HostCallbackErrorEndsTheCall) {
  auto failing = [](TVKmodel *, void *, int, void *) { return 10011; };
  ASSERT_EQ(TVKsetcallbackfuncadv(h, failing, nullptr, CB_MASK_ALL), 0);
  setactivecallback(model->env, registeredcallback(model->env));
  model->env->cbdata->multiobj = &run;
  model->env->TimeLimit = 100;
  copy->env->TimeLimit = 30;
  const double x[] = {1, 2, 3};
  EXPECT_EQ(mipsol(x), 10011);
  EXPECT_EQ(model->env->TimeLimit, 100);
  EXPECT_EQ(model->incallback, 0);
}

// ---------------------------------------------------------------------------
// The host's actions on the pass.

TEST_F(MultiObjRunFixture, ParameterChangesInARelayedCallReachThePass) {
  log.setparams = true;
  model->env->TimeLimit = 100;
  const double x[] = {1, 2, 3};
  ASSERT_EQ(mipsol(x), 0);
  EXPECT_EQ(log.setint, 0);
  EXPECT_EQ(log.setdbl, 0);
  // The relay copies the host's values back to the pass when the call
  // ends: the changes must survive that copy.
  EXPECT_EQ(copy->env->BarIterLimit, 77);
  EXPECT_EQ(copy->env->TimeLimit, 55);
  EXPECT_EQ(model->env->TimeLimit, 100);
}

TEST_F(MultiObjRunFixture, ParameterChangesAtMultiObjGoToTheWorkingCopy) {
  log.setparams = true;
  ASSERT_EQ(passdone(), 0);
  EXPECT_EQ(log.setint, 0);
  EXPECT_EQ(log.setdbl, 0);
  EXPECT_EQ(copy->env->BarIterLimit, 77);
  EXPECT_EQ(copy->env->TimeLimit, 55);
  // Changes the callback layer refuses.
  hostcb()->where = CB_MULTIOBJ;
  EXPECT_EQ(TVKcbsetintparam(hostcb(), "NoSuchParameter", 1), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(TVKcbsetintparam(hostcb(), "Presolve", 1), TVK_ERROR_CALLBACK);
}

TEST_F(MultiObjRunFixture, ProceedGoesToTheWorkingModel) {
  hostcb()->where = CB_MIP;
  ASSERT_EQ(TVKcbproceed(hostcb()), 0);
  EXPECT_EQ(copy->env->proceed, 1);
  EXPECT_EQ(model->env->proceed, 0);
  // Without a valid model behind the run.
  run.model = nullptr;
  EXPECT_EQ(TVKcbproceed(hostcb()), TVK_ERROR_INVALID_ARGUMENT);
}

TEST_F(MultiObjRunFixture, SolutionsAndRowsNeedTheSearchOfThePass) {
  const double x[] = {1, 2, 3};
  int ind[] = {0};
  double val[] = {1};
  ASSERT_EQ(mipsol(x), 0);  // the pass's record is known, it has no search
  hostcb()->where = CB_MIPNODE;
  double obj = 0;
  EXPECT_EQ(TVKcbsolution(hostcb(), x, &obj), TVK_ERROR_CALLBACK);
  run.subcb = nullptr;
  EXPECT_EQ(TVKcbcut(hostcb(), 1, ind, val, '<', 1.0), TVK_ERROR_CALLBACK);
}

TEST_F(MultiObjRunFixture, ConcurrentMarkerOnlyOnTheRelayEnvironment) {
  int marker = 0;
  markmultiobjconcurrent(model->env, &marker);  // the host's own callback
  EXPECT_EQ(run.concurrent, nullptr);
  markmultiobjconcurrent(copy->env, &marker);
  EXPECT_EQ(run.concurrent, &marker);
  markmultiobjconcurrent(copy->env, nullptr);
  EXPECT_EQ(run.concurrent, nullptr);
}

// ---------------------------------------------------------------------------
// Stopping one pass.

TEST_F(MultiObjRunFixture, StopOnePassByNumber) {
  struct Case {
    int objnum, pass;
    int stopfield, stopflag;
  };
  const Case cases[] = {
      {-1, 1, 1, 1},  // whatever pass runs
      {1, 1, 1, 1},   // the running pass
      {0, 1, -1, 0},  // a finished pass: nothing
      {2, 1, -1, 0},  // a later pass: nothing
      {-1, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.objnum);
    atomicset(model->multiobjstop, -1);
    run.stop.store(0);
    run.pass = c.pass;
    EXPECT_EQ(TVKcbstoponemultiobj(h, hostcb(), c.objnum), 0);
    EXPECT_EQ(atomicget(model->multiobjstop), c.stopfield);
    EXPECT_EQ(run.stop.load(), c.stopflag);
    EXPECT_EQ(ismultiobjpassstopped(&run), c.stopflag);
  }
  // Without a cbdata, from outside any callback.
  atomicset(model->multiobjstop, -1);
  run.stop.store(0);
  EXPECT_EQ(TVKcbstoponemultiobj(h, nullptr, -1), 0);
  EXPECT_EQ(run.stop.load(), 1);
}

TEST_F(MultiObjRunFixture, StopWithoutRuningPassesDoesNothing) {
  // The working copy's callback is not the relay: no run to stop.
  ASSERT_EQ(installcb(copy->env, copy, hostcallback, nullptr, &log, 0, CB_MASK_ALL), 0);
  EXPECT_EQ(TVKcbstoponemultiobj(h, nullptr, -1), 0);
  EXPECT_EQ(atomicget(model->multiobjstop), -1);
  EXPECT_EQ(run.stop.load(), 0);
}

TEST_F(MultiObjRunFixture, StopRefusesBadArguments) {
  EXPECT_EQ(TVKcbstoponemultiobj(nullptr, nullptr, 0), TVK_ERROR_CALLBACK);
  alignas(16) unsigned char foreign[1024] = {};
  EXPECT_EQ(TVKcbstoponemultiobj(reinterpret_cast<TVKmodel *>(foreign), nullptr, 0), TVK_ERROR_CALLBACK);
  // Another model's callback record.
  TVKmodel *other = nullptr;
  ASSERT_EQ(TVKnewmodel(henv, &other, "other", 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetcallbackfunc(other, hostcallback, &log), 0);
  void *othercb = reinterpret_cast<Model *>(other)->env->cbdata;
  ASSERT_NE(othercb, nullptr);
  struct Case {
    const char *what;
    TVKmodel *model;
    void *cbdata;
  };
  int notarecord[64] = {};
  const Case cases[] = {
      {"cbdata of another model", h, othercb},
      {"cbdata that is no callback record", h, notarecord},
      {"a model with one objective", other, nullptr},
      {"a model with one objective and its own record", other, othercb},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TVKcbstoponemultiobj(c.model, c.cbdata, -1), TVK_ERROR_CALLBACK);
    EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(c.model)), "Model doesn't match cbdata");
  }
  EXPECT_EQ(atomicget(model->multiobjstop), -1);
  EXPECT_EQ(run.stop.load(), 0);
  TVKfreemodel(other);
}

TEST_F(MultiObjRunFixture, StopOfRemoteModels) {
  // A server-side model records the request for its run as given.
  model->remote = -1;
  EXPECT_EQ(TVKcbstoponemultiobj(h, hostcb(), 4), 0);
  EXPECT_EQ(atomicget(model->multiobjstop), 4);
  // A model on a server cannot name "any pass".
  model->remote = 1;
  EXPECT_EQ(TVKcbstoponemultiobj(h, hostcb(), -1), TVK_ERROR_CALLBACK);
  EXPECT_STREQ(TVKgeterrormsg(henv), "Negative objnum for compute server");
  EXPECT_EQ(run.stop.load(), 0);
  model->remote = 0;
}

// ---------------------------------------------------------------------------
// Passes on a presolved working model.

// A MIP whose presolve drops the fixed column x0 = 3 and keeps x1..x3:
//   x1 + 2 x2 + 3 x3 <= 10 - x0,  3 x1 + x2 + 2 x3 <= 9,  x integer in [0, 5].
struct PresolvedRunFixture : MultiObjRunFixture {
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    double lb[] = {3, 0, 0, 0}, ub[] = {3, 5, 5, 5};
    char vt[] = {'I', 'I', 'I', 'I'};
    ASSERT_EQ(TVKnewmodel(henv, &h, "pre", 4, nullptr, lb, ub, vt, nullptr), 0);
    int i1[] = {0, 1, 2, 3}, i2[] = {1, 2, 3};
    double v1[] = {1, 1, 2, 3}, v2[] = {3, 1, 2};
    ASSERT_EQ(TVKaddconstr(h, 4, i1, v1, '<', 10, nullptr), 0);
    ASSERT_EQ(TVKaddconstr(h, 3, i2, v2, '<', 9, nullptr), 0);
    ASSERT_EQ(TVKsetintattr(h, "NumObj", 2), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    model = reinterpret_cast<Model *>(h);
    log.host = model;
    log.ncols = 4;
    ASSERT_EQ(dupmodel(model, nullptr, &copy), 0);
    model->multiobjmodel = copy;
    atomicset(model->multiobjstop, -1);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(copy)), "OutputFlag", 0), 0);
    int outcome = -1;
    WorkCounter counter{0.0, -1.0, 0.0, 0.0};
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(copy)), "DualReductions", 0), 0);
    ASSERT_EQ(presolvemip(copy, 0, nullptr, &counter, &outcome), 0);
    ASSERT_EQ(outcome, 0);
    ASSERT_NE(copy->presolved, nullptr);
    run.pass = 0;
    run.numpasses = 2;
    run.model = model;
    run.presolved = copy->presolved;
    link(CB_MASK_ALL);
  }
  void TearDown() override {
    MultiObjRun &r = run;
    envfree(model->env, r.crushind);
    envfree(model->env, r.crushval);
    envfree(model->env, r.crushpreind);
    envfree(model->env, r.crushpreval);
    envfree(model->env, r.crushdense);
    MultiObjRunFixture::TearDown();
  }
};

TEST_F(PresolvedRunFixture, MipSolutionIsReportedInTheModelsColumns) {
  ASSERT_EQ(copy->presolved->pdata->numvars, 3);
  // A solution of the presolved model (x1, x2, x3) = (1, 2, 0); the host
  // sees the model's four columns with the fixed x0 = 3 back in place.
  const double y[] = {1, 2, 0};
  ASSERT_EQ(mipsol(y), 0);
  ASSERT_EQ(log.mipsolrc, 0);
  EXPECT_EQ(log.mipsol, (std::vector<double>{3, 1, 2, 0, -7, -7}));
  EXPECT_EQ(subcb()->curmodel, copy->presolved);
  EXPECT_GE(run.crushroom, 5);
}

// ---------------------------------------------------------------------------
// End to end, once the multi-objective passes run.

// Whole optimisations of a multi-objective model, skipped while the
// passes themselves are not built.
struct MultiObjSolve : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  HostLog log;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  int solve() {
    int rc = TVKoptimize(h);
    if (rc == TVK_ERROR_NOT_SUPPORTED &&
        std::string(TVKgeterrormsg(henv)).find("multi-objective optimization") != std::string::npos)
      return -1;
    return rc;
  }
};

// The scp instance of the shared data with its cost (priority 2) and the
// number of chosen sets (priority 1).
std::string scpfile() {
  for (const char *rel : {"/", "/../../../shared/data/"}) {
    auto f = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + "mip/scp_e40_s60_sd137_sparse.mps.gz")
                 .lexically_normal();
    if (std::filesystem::exists(f)) return f.string();
  }
  return "";
}

int loadscp(TVKenv *env, TVKmodel **h) {
  int rc = TVKreadmodel(env, scpfile().c_str(), h);
  if (rc) return rc;
  int n = 0;
  if ((rc = TVKgetintattr(*h, "NumVars", &n))) return rc;
  std::vector<double> cost(static_cast<size_t>(n)), ones(static_cast<size_t>(n), 1.0);
  std::vector<int> ind(static_cast<size_t>(n));
  if ((rc = TVKgetdblattrarray(*h, "Obj", 0, n, cost.data()))) return rc;
  for (int j = 0; j < n; j++) ind[static_cast<size_t>(j)] = j;
  if ((rc = TVKsetintattr(*h, "NumObj", 2))) return rc;
  if ((rc = TVKsetobjectiven(*h, 0, 2, "cost", n, ind.data(), cost.data(), 1.0, 1e-6, 0.0, 0.0))) return rc;
  if ((rc = TVKsetobjectiven(*h, 1, 1, "count", n, ind.data(), ones.data(), 1.0, 1e-6, 0.0, 0.0))) return rc;
  return TVKupdatemodel(*h);
}

TEST_F(MultiObjSolve, OneMultiObjCallbackPerPass) {
  if (scpfile().empty()) GTEST_SKIP() << "shared data not found";
  ASSERT_EQ(loadscp(henv, &h), 0);
  ASSERT_EQ(TVKgetintattr(h, "NumVars", &log.ncols), 0);
  ASSERT_EQ(TVKsetcallbackfuncadv(h, hostcallback, &log, 1 << CB_MULTIOBJ), 0);
  int rc = solve();
  if (rc < 0) GTEST_SKIP() << "the multi-objective passes are not built yet";
  ASSERT_EQ(rc, 0);
  int passes = 0, numvars = 0;
  ASSERT_EQ(TVKgetintattr(h, "NumObjPasses", &passes), 0);
  ASSERT_EQ(TVKgetintattr(h, "NumVars", &numvars), 0);
  EXPECT_EQ(passes, 2);
  ASSERT_EQ(log.passes.size(), 2u);
  for (int p = 0; p < 2; p++) {
    SCOPED_TRACE(p);
    EXPECT_EQ(log.passes[p][0], std::make_pair(0, p + 1.0));  // 8001: the pass number
    EXPECT_EQ(log.passes[p][5], std::make_pair(0, 2.0));      // 8007: optimal
  }
  // Pass objective values: the published optimum of the cost, then the
  // fewest sets at that cost (independent solves of the instance).
  EXPECT_NEAR(log.passes[0][3].second, 117, 1e-6);
  EXPECT_NEAR(log.passes[1][3].second, 8, 1e-6);
}

TEST_F(MultiObjSolve, StoppedPassEndsSubOptimalAndTheNextRuns) {
  if (scpfile().empty()) GTEST_SKIP() << "shared data not found";
  ASSERT_EQ(loadscp(henv, &h), 0);
  ASSERT_EQ(TVKgetintattr(h, "NumVars", &log.ncols), 0);
  log.askstop = true;
  log.stopat = CB_MIPSOL;
  ASSERT_EQ(TVKsetcallbackfuncadv(h, hostcallback, &log, (1 << CB_MULTIOBJ) | (1 << CB_MIPSOL)), 0);
  int rc = solve();
  if (rc < 0) GTEST_SKIP() << "the multi-objective passes are not built yet";
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(log.stoprc, 0);
  std::vector<std::vector<std::pair<int, double>>> passes = log.passes;
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0][5], std::make_pair(0, 13.0));  // the stopped pass: sub-optimal
  EXPECT_EQ(passes[1][0], std::make_pair(0, 2.0));   // and the second pass ran
  EXPECT_EQ(passes[1][5], std::make_pair(0, 2.0));
  int passcount = 0, status = 0;
  ASSERT_EQ(TVKgetintattr(h, "NumObjPasses", &passcount), 0);
  ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
  EXPECT_EQ(passcount, 2);
  EXPECT_EQ(status, 13);
}

}  // namespace
