// Tuning remote models on the loopback worker, the child environments of
// remote models and environments, parameter changes reaching the worker's
// environments, and solves on the worker that match local solves exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/callback.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/exchange.h"
#include "remote/remoteopt.h"
#include "remotefixture.h"
#include "tune/tune.h"

namespace {

int countof(const std::vector<int> &v, int x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

tvk::Model *rec(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m); }
tvk::Env *rec(TVKenv *e) { return reinterpret_cast<tvk::Env *>(e); }

class RemoteTuning : public RemoteModels {
 protected:
  TVKmodel *readremote(const std::string &file) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, shareddata(file).c_str(), &m), 0) << TVKgeterrormsg(env);
    return keep(m);
  }
  TVKenv *workerenv() {
    auto ids = server().jobids();
    return ids.empty() ? nullptr : server().jobenv(ids.back());
  }
  int intparam(TVKenv *e, const char *name) {
    int v = -12345;
    EXPECT_EQ(TVKgetintparam(e, name, &v), 0) << name;
    return v;
  }
};

// A child made on the client has a counterpart on the worker: a setting on
// the child reaches that counterpart (and not its parent), and the discard
// empties both families.
TEST_F(RemoteTuning, ChildEnvironmentsHaveWorkerCounterparts) {
  ASSERT_EQ(connect({{"OutputFlag", "0"}}), 0);
  TVKmodel *m = readremote("netlib/afiro.mps.gz");
  ASSERT_NE(m, nullptr);
  struct Family {
    const char *name;
    int getcmd, discardcmd;
    TVKenv *(*get)(TVKmodel *, int);
    void (*discard)(TVKmodel *);
    int tvk::Model::*count;
  } families[] = {
      {"concurrent", 34, 35, TVKgetconcurrentenv, TVKdiscardconcurrentenvs, &tvk::Model::numconcurrentenvs},
      {"multi-objective", 60, 61, TVKgetmultiobjenv, TVKdiscardmultiobjenvs, &tvk::Model::nummultiobjenvs},
  };
  for (const Family &f : families) {
    SCOPED_TRACE(f.name);
    TVKenv *child = f.get(m, 2);
    ASSERT_NE(child, nullptr) << TVKgeterrormsg(env);
    EXPECT_GT(rec(child)->remoterole, 0);
    EXPECT_NE(rec(child)->remoterole, rec(TVKgetenv(m))->remoterole);
    // Asking again gives the same child without another exchange.
    EXPECT_EQ(f.get(m, 2), child);
    EXPECT_EQ(countof(commands(), f.getcmd), 1);
    ASSERT_EQ(TVKsetintparam(child, "Method", 1), 0) << TVKgeterrormsg(child);
    TVKmodel *wm = workermodel(rec(m)->remote);
    ASSERT_NE(wm, nullptr);
    ASSERT_EQ(rec(wm)->*f.count, 3);
    TVKenv *wchild = f.get(wm, 2);
    ASSERT_NE(wchild, nullptr);
    EXPECT_EQ(intparam(wchild, "Method"), 1);
    EXPECT_EQ(intparam(TVKgetenv(wm), "Method"), -1);
    f.discard(m);
    EXPECT_EQ(rec(m)->*f.count, 0);
    EXPECT_EQ(countof(commands(), f.discardcmd), 1);
    EXPECT_EQ(rec(wm)->*f.count, 0);
  }
  // The tuning environments of the master.
  TVKenv *tenv = TVKgettuneenv(env, 0);
  ASSERT_NE(tenv, nullptr) << TVKgeterrormsg(env);
  EXPECT_GT(rec(tenv)->remoterole, 0);
  ASSERT_EQ(TVKsetdblparam(tenv, "MIPGap", 0.25), 0);
  TVKenv *wenv = workerenv();
  ASSERT_NE(wenv, nullptr);
  ASSERT_EQ(rec(wenv)->numtuneenvs, 1);
  double gap = 0;
  ASSERT_EQ(TVKgetdblparam(TVKgettuneenv(wenv, 0), "MIPGap", &gap), 0);
  EXPECT_EQ(gap, 0.25);
  EXPECT_EQ(countof(commands(), 71), 1);
  TVKdiscardtuneenvs(env);
  EXPECT_EQ(rec(env)->numtuneenvs, 0);
  EXPECT_EQ(rec(wenv)->numtuneenvs, 0);
  EXPECT_EQ(countof(commands(), 72), 1);
}

// A setting on a remote model's environment reaches the worker's copy of
// that environment, and the solve obeys it as a local one does.
TEST_F(RemoteTuning, ModelEnvironmentSettingsReachTheWorkersModel) {
  ASSERT_EQ(connect({{"OutputFlag", "0"}, {"Threads", "1"}}), 0);
  TVKmodel *m = readremote("netlib/afiro.mps.gz");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(m), "IterationLimit", 3), 0);
  TVKmodel *wm = workermodel(rec(m)->remote);
  ASSERT_NE(wm, nullptr);
  double limit = 0;
  ASSERT_EQ(TVKgetdblparam(TVKgetenv(wm), "IterationLimit", &limit), 0);
  EXPECT_EQ(limit, 3);
  // The master's own value stays as it was, on both sides.
  ASSERT_EQ(TVKgetdblparam(workerenv(), "IterationLimit", &limit), 0);
  EXPECT_GT(limit, 1e99);
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  int status = 0;
  double iters = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(TVKgetdblattr(m, "IterCount", &iters), 0);
  EXPECT_EQ(status, TVK_ITERATION_LIMIT);
  EXPECT_LE(iters, 3);
}

struct Calls {
  int polls = 0, messages = 0, others = 0;
};

int countcalls(TVKmodel *, void *, int where, void *usr) {
  Calls *c = static_cast<Calls *>(usr);
  if (where == TVK_CB_POLLING)
    ++c->polls;
  else if (where == TVK_CB_MESSAGE)
    ++c->messages;
  else
    ++c->others;
  return 0;
}

loopsrv::WireMsg message(int cmd, std::vector<loopsrv::WireArg> args) {
  loopsrv::WireMsg m;
  m.cmd = cmd;
  m.args = std::move(args);
  return m;
}

// Polling ticks of the worker reach the host's callback each, also right
// after a relayed log line has called it with the message.
TEST_F(RemoteTuning, RelayedPollingTicksReachTheCallback) {
  ASSERT_EQ(connect({{"OutputFlag", "1"}}), 0);
  TVKmodel *h = readremote("netlib/afiro.mps.gz");
  ASSERT_NE(h, nullptr);
  Calls calls;
  ASSERT_EQ(TVKsetcallbackfunc(h, countcalls, &calls), 0);
  tvk::Model *m = rec(h);
  tvk::setactivecallback(m->env, tvk::registeredcallback(m->env));
  ASSERT_EQ(tvk::startremoteasync(m), 0);
  tvk::resetrelay(tvk::remoteasyncof(m->env));
  using loopsrv::argdbl;
  loopsrv::WireMsg line = message(1001, {argdbl(0), argdbl(0), argdbl(0), loopsrv::argstr("a worker line\n")});
  server().pushreplies(server().jobids().back(),
                       {line, message(1006, {}), line, message(1006, {}), message(1006, {}),
                        message(9, {loopsrv::argint(0)})});
  tvk::ClientRec *c = (m->env->master ? m->env->master : m->env)->client;
  tvk::lockclient(c);
  tvk::remoteeventloop(m);
  tvk::unlockclient(c);
  tvk::setactivecallback(m->env, nullptr);
  EXPECT_EQ(calls.polls, 3);
  EXPECT_EQ(calls.messages, 2);
  EXPECT_EQ(calls.others, 0);
  EXPECT_EQ(tvk::relayoutcome(tvk::remoteasyncof(m->env)), 0);
}

// Tuning runs on the worker; its results, log lines and parameter sets
// come back into the client's model as the worker holds them.
TEST_F(RemoteTuning, TuningOnTheWorkerFillsTheClientsResults) {
  ASSERT_EQ(connect({{"OutputFlag", "1"}, {"Threads", "1"}, {"TuneTimeLimit", "3"}, {"TuneResults", "-2"}}), 0);
  TVKmodel *m = readremote("netlib/afiro.mps.gz");
  ASSERT_NE(m, nullptr);
  // The callback of the tuning environment (here the master, not the
  // model's environment) sees the relayed run and is lent only for it.
  Calls calls;
  ASSERT_EQ(TVKsetcallbackfuncenv(env, countcalls, &calls), 0);
  log.clear();
  ASSERT_EQ(TVKtunemodels(env, 1, &m), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(countof(commands(), 39), 1);
  // The tuning run's own lines arrive from the worker.
  EXPECT_NE(log.find("baseline parameter set"), std::string::npos) << log;
  EXPECT_GT(calls.messages, 0);
  TVKcallback left = countcalls;
  ASSERT_EQ(TVKgetcallbackfunc(m, &left), 0);
  EXPECT_EQ(left, nullptr);
  ASSERT_EQ(TVKsetcallbackfuncenv(env, nullptr, nullptr), 0);

  TVKmodel *wm = workermodel(rec(m)->remote);
  ASSERT_NE(wm, nullptr);
  const tvk::TuneResult *w = rec(wm)->tuneresult;
  ASSERT_NE(w, nullptr);
  ASSERT_GT(w->count, 0);
  int count = -1;
  ASSERT_EQ(TVKgetintattr(m, "TuneResultCount", &count), 0);
  EXPECT_EQ(count, w->count);

  // The first result's log: fetched once, then served from the record.
  char *text = nullptr;
  ASSERT_EQ(TVKgettunelog(m, 0, &text), 0) << TVKgeterrormsg(env);
  char *wtext = nullptr;
  ASSERT_EQ(TVKgettunelog(wm, 0, &wtext), 0);
  EXPECT_EQ(std::string(text ? text : ""), std::string(wtext ? wtext : ""));
  ASSERT_EQ(TVKgettunelog(m, 0, &text), 0);
  EXPECT_EQ(countof(commands(), 37), 1);
  EXPECT_EQ(countof(commands(), 36), 1);
  // An index at the result count is refused here.
  EXPECT_EQ(TVKgettunelog(m, w->count, &text), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(countof(commands(), 37), 1);

  // The record matches the worker's field by field.
  const tvk::TuneResult *r = rec(m)->tuneresult;
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->count, w->count);
  ASSERT_EQ(r->listsize, w->listsize);
  ASSERT_EQ(r->tested, w->tested);
  for (int k = 0; k < r->count; ++k) EXPECT_EQ(r->rows[k], w->rows[k]);
  for (int j = 0; j < r->listsize; ++j) EXPECT_EQ(r->listparams[j], w->listparams[j]);
  for (int k = 0; k < r->tested * r->listsize; ++k) EXPECT_EQ(r->values[k], w->values[k]);
  ASSERT_EQ(r->snapshot != nullptr, w->snapshot != nullptr);

  // Written parameter sets are those the worker writes.
  std::string mine = ::testing::TempDir() + "tuned_client.prm", theirs = ::testing::TempDir() + "tuned_worker.prm";
  ASSERT_EQ(TVKwritetuneparamsets(m, mine.c_str()), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKwritetuneparamsets(wm, theirs.c_str()), 0);
  auto slurp = [](const std::string &p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  EXPECT_EQ(slurp(mine), slurp(theirs));
  EXPECT_NE(slurp(mine).find("PARAMETERSET"), std::string::npos);
  std::remove(mine.c_str());
  std::remove(theirs.c_str());

  // Loading the baseline result puts back defaults of the excluded
  // parameters on the client's model environment, and the values the run
  // started with (the user's Threads, which reached the worker) for the rest.
  ASSERT_EQ(TVKgettuneresult(m, 0), 0) << TVKgeterrormsg(env);
  double value = 0, def = 1;
  ASSERT_EQ(TVKgetdblparaminfo(TVKgetenv(m), "TuneTimeLimit", &value, nullptr, nullptr, &def), 0);
  EXPECT_NE(def, 3.0);
  EXPECT_EQ(value, def);
  EXPECT_EQ(intparam(TVKgetenv(m), "Threads"), 1);
}

// Netlib LPs and small MIPs: the worker's solve gives what a local solve
// with one thread gives, to the last iteration and the last digit.
TEST_F(RemoteTuning, WorkerSolvesMatchLocalSolvesExactly) {
  // Published optima (netlib) and the reference optima of the MIP set.
  struct Case {
    const char *file;
    double optimum;
  } cases[] = {{"netlib/afiro.mps.gz", -4.6475314286e+02},  {"netlib/sc50a.mps.gz", -6.4575077059e+01},
               {"netlib/sc50b.mps.gz", -7.0000000000e+01},  {"netlib/blend.mps.gz", -3.0812149846e+01},
               {"netlib/adlittle.mps.gz", 2.2549496316e+05}, {"netlib/share2b.mps.gz", -4.1573224074e+02},
               {"mip/p01.mps.gz", 263},                      {"mip/issue-2204.mps.gz", 6},
               {"mip/scp_e40_s60_sd137_sparse.mps.gz", 117}, {"mip/mis_n40_sd137_planar_uniform.mps.gz", -1042}};
  ASSERT_EQ(connect({{"OutputFlag", "0"}, {"Threads", "1"}}), 0);
  struct Result {
    int status = -1;
    double obj = 0, iters = -1, nodes = -1;
    std::vector<double> x;
  };
  auto results = [](TVKmodel *m) {
    Result r;
    int n = 0;
    EXPECT_EQ(TVKgetintattr(m, "Status", &r.status), 0);
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &r.obj), 0);
    EXPECT_EQ(TVKgetdblattr(m, "IterCount", &r.iters), 0);
    EXPECT_EQ(TVKgetdblattr(m, "NodeCount", &r.nodes), 0);
    EXPECT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
    r.x.assign(static_cast<size_t>(n), -1e300);
    EXPECT_EQ(TVKgetdblattrarray(m, "X", 0, n, r.x.data()), 0);
    return r;
  };
  TVKenv *le = nullptr;
  ASSERT_EQ(TVKemptyenv(&le), 0);
  TVKsetintparam(le, "OutputFlag", 0);
  TVKsetintparam(le, "Threads", 1);
  ASSERT_EQ(TVKstartenv(le), 0);
  for (const Case &c : cases) {
    const char *file = c.file;
    SCOPED_TRACE(file);
    TVKmodel *lm = nullptr;
    ASSERT_EQ(TVKreadmodel(le, shareddata(file).c_str(), &lm), 0);
    ASSERT_EQ(TVKoptimize(lm), 0);
    Result local = results(lm);
    TVKfreemodel(lm);
    TVKmodel *m = readremote(file);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    Result remote = results(m);
    EXPECT_EQ(local.status, TVK_OPTIMAL);
    EXPECT_NEAR(local.obj, c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum)));
    EXPECT_EQ(remote.status, local.status);
    EXPECT_EQ(remote.obj, local.obj);
    EXPECT_EQ(remote.iters, local.iters);
    EXPECT_EQ(remote.nodes, local.nodes);
    ASSERT_EQ(remote.x.size(), local.x.size());
    for (size_t j = 0; j < local.x.size(); ++j) ASSERT_EQ(remote.x[j], local.x[j]) << "x[" << j << "]";
  }
  TVKfreeenv(le);
}

}  // namespace
