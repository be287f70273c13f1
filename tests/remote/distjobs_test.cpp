// Distributed MIP on loopback servers as the worker pool, looked at from
// the workers' side: which worker's report a progress line shows, workers
// lost in the middle of a run, the ramp-up limit and the round budgets of
// both modes reaching the running jobs, the special job's settings, and
// the host model's MIP starts, hints, partitions and lazy flags reaching
// every job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../mipsets/markshare.h"
#include "loopargs.h"
#include "loopfixture.h"
#include "env/env.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/exchange.h"
#include "remote/remoteopt.h"
#include "solve/distmip.h"
#include "torvek_c.h"

namespace {

// The optimum of the market-share model by enumeration of its binaries.
double marksharebest(int m, int n, uint32_t seed) {
  auto a = marksharecoefs(m, n, seed);
  std::vector<long> b(static_cast<size_t>(m), 0), act(static_cast<size_t>(m), 0);
  std::vector<int> x(static_cast<size_t>(n), 0);
  for (int i = 0; i < m; i++) {
    for (int v : a[i]) b[i] += v;
    b[i] /= 2;
  }
  long best = 1L << 40;
  for (uint64_t k = 0; k < (uint64_t{1} << n); k++) {
    if (k > 0) {
      int j = __builtin_ctzll(k);
      int d = x[j] ? -1 : 1;
      x[j] ^= 1;
      for (int i = 0; i < m; i++) act[i] += d * a[i][j];
    }
    long z = 0;
    for (int i = 0; i < m; i++) z += std::labs(act[i] - b[i]);
    best = std::min(best, z);
  }
  return static_cast<double>(best);
}

loopsrv::Fault jobposts(int status, int times) {
  loopsrv::Fault f = loopsrv::answerwith("/api/v1/cluster/jobs", status, "", times);
  f.method = "POST";
  return f;
}

// Several loopback servers as the worker pool, job j on server j.
class DistJobs : public LoopServer {
 public:
  void TearDown() override {
    if (model) TVKfreemodel(model);
    if (env) TVKfreeenv(env);
    LoopServer::TearDown();
  }
  // Starts count servers (the fixture's own first) and the master on them.
  void pool(int count) {
    hosts = {&server()};
    for (int k = 1; k < count; k++) hosts.push_back(&startserver({}));
    std::string list;
    for (int k = 0; k < count; k++) {
      // Each server takes one job and refuses the next ones, so that the
      // workers land on the servers in list order.
      if (k + 1 < count) {
        hosts[k]->addfault(jobposts(0, 1));
        hosts[k]->addfault(jobposts(503, -1));
      }
      list += (k ? "," : "") + hosts[k]->address();
    }
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, logsink, this), 0);
    ASSERT_EQ(TVKsetstrparam(env, "WorkerPool", list.c_str()), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  static int logsink(char *msg, void *data) {
    auto *t = static_cast<DistJobs *>(data);
    t->log.append(msg);
    return 0;
  }
  std::string jobid(int k) {
    auto ids = hosts[static_cast<size_t>(k)]->jobids();
    return ids.empty() ? std::string() : ids.front();
  }
  // The parameter changes of the newest job on server k.
  std::vector<loopsrv::ParamCall> newestparams(int k) {
    std::string newest;
    int most = -1;
    for (const std::string &id : hosts[static_cast<size_t>(k)]->jobids()) {
      int seq = std::atoi(id.c_str() + id.find('-') + 1);
      if (seq > most) {
        most = seq;
        newest = id;
      }
    }
    return hosts[static_cast<size_t>(k)]->jobparams(newest);
  }
  std::vector<loopsrv::ParamCall> params(int k) { return hosts[static_cast<size_t>(k)]->jobparams(jobid(k)); }
  // The values job k received for the parameter, in order.
  std::vector<std::string> valuesof(int k, const std::string &name, int cmd = 0) {
    std::vector<std::string> out;
    for (const loopsrv::ParamCall &p : params(k))
      if (p.name == name && (cmd == 0 || p.cmd == cmd)) out.push_back(p.value);
    return out;
  }
  // Jobs 0 and 1 stop at the ramp-up node limit; job 2's replies are held
  // back, so to the master it keeps running. Once two jobs (k of three at
  // share 0.5) have stopped, the limit reaches job 2 alone, as a change
  // handed to its running optimize.
  void rampuplimit(int mode, const char *name, double offset);
  // Runs distributed concurrent MIP (variant 0) or distributed MIP
  // (variant 1) on three workers and loses the third during the run.
  void loseone(int variant);
  // A concurrent run of three jobs with k MIP starts, hints, priorities,
  // partitions and lazy flags on the host model; want[j] lists the starts
  // job j holds, by slot.
  void hostvalues(int k, const std::vector<std::vector<int>> &want);
  int status() {
    int s = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &s), 0);
    return s;
  }

  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  std::string log;
  bool has(const std::string &s) const { return log.find(s) != std::string::npos; }
  std::vector<loopsrv::Server *> hosts;
};

// The master's callback while job 2's optimize is held back: once the
// ramp-up limit has reached job 2, its worker's final reply is given and
// the run ended.
struct Holder {
  loopsrv::Server *held = nullptr;
  std::string name;
  TVKmodel *model = nullptr;
  int calls = 0;
  bool released = false;
};

int holdcb(TVKmodel *, void *, int where, void *usr) {
  auto *h = static_cast<Holder *>(usr);
  if (where != TVK_CB_POLLING || h->released) return 0;
  const std::string id = h->held->jobids().front();
  bool arrived = false;
  for (const loopsrv::ParamCall &p : h->held->jobparams(id)) arrived = arrived || (p.cmd == 31 && p.name == h->name);
  // A limit that never comes ends the run too (after about 30 s), so that
  // the test fails instead of hanging.
  if (arrived || ++h->calls > 300) {
    h->released = true;
    h->held->pushreplies(id, {loopsrv::msgof(9, {loopsrv::argint(0)})});
    TVKterminate(h->model);
  }
  return 0;
}

void DistJobs::rampuplimit(int mode, const char *name, double offset) {
  pool(3);
  ASSERT_EQ(markshare(env, 3, 16, 3, &model), 0);
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, "DistributedMIPJobs", 3), 0);
  ASSERT_EQ(TVKsetintparam(me, "TORV_PAR_RAMPUPNODES", 30), 0);
  ASSERT_EQ(TVKsetintparam(me, "TORV_PAR_DISTRIBUTEDMODE", mode), 0);
  ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
  // Job 2's optimize is taken but never run: to the master the job keeps
  // running until the test gives its final reply.
  loopsrv::Fault hold = loopsrv::answerwith("cmd=9", 200, "", 1);
  hold.method = "PUT";
  hosts[2]->addfault(hold);
  Holder h;
  h.held = hosts[2];
  h.name = name;
  h.model = model;
  ASSERT_EQ(TVKsetcallbackfunc(model, holdcb, &h), 0);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(h.calls, 300) << log;
  EXPECT_EQ(status(), TVK_INTERRUPTED) << log;
  std::vector<std::string> got = valuesof(2, name, 31);
  ASSERT_EQ(got.size(), 1u) << log;
  double v = std::strtod(got[0].c_str(), nullptr);
  // The second finish value: seconds within the run, or the work of a
  // job that stopped after 30 nodes (far below the offset).
  EXPECT_GT(v - offset, 0);
  EXPECT_LT(v - offset, mode == 1 ? took : offset);
  const char *other = mode == 1 ? "TORV_PAR_VTIMELIMIT" : "TimeLimit";
  EXPECT_TRUE(valuesof(2, other, 31).empty());
  for (int k = 0; k < 2; k++) EXPECT_TRUE(valuesof(k, name, 31).empty()) << k;
}

TEST_F(DistJobs, RampUpLimitInWorkReachesTheJobStillRunning) { rampuplimit(0, "TORV_PAR_VTIMELIMIT", 1e11); }

TEST_F(DistJobs, RampUpLimitInSecondsReachesTheJobStillRunning) { rampuplimit(1, "TimeLimit", 100); }

// The master's callback that loses job 2 at its first call: its server
// fails every worker call from then on, and once the log tells of the loss
// the run is ended.
struct Loser {
  DistJobs *t = nullptr;
  loopsrv::Server *lost = nullptr;
  TVKmodel *model = nullptr;
  int calls = 0;
  bool ended = false;
};

int losecb(TVKmodel *, void *, int where, void *usr) {
  auto *l = static_cast<Loser *>(usr);
  if (where != TVK_CB_POLLING && where != TVK_CB_MIP) return 0;
  if (l->calls++ == 0) {
    l->lost->addfault(loopsrv::answerwith("/worker", 500, "", -1));
    return 0;
  }
  if (!l->ended && (l->t->has("job count now") || l->calls > 300)) {
    l->ended = true;
    TVKterminate(l->model);
  }
  return 0;
}

void DistJobs::loseone(int variant) {
  pool(3);
  // A model that no job finishes before the test ends the run.
  ASSERT_EQ(markshare(env, 4, 30, 7, &model), 0);
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, variant == 1 ? "DistributedMIPJobs" : "ConcurrentJobs", 3), 0);
  ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
  Loser l;
  l.t = this;
  l.lost = hosts[2];
  l.model = model;
  ASSERT_EQ(TVKsetcallbackfunc(model, losecb, &l), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  EXPECT_GE(l.calls, 1);
  EXPECT_LT(l.calls, 300) << log;
  EXPECT_EQ(status(), TVK_INTERRUPTED) << log;
  if (variant == 0) {
    EXPECT_TRUE(has("\nWarning: lost contact with worker 2 - job count now 2\n\n")) << log;
    EXPECT_TRUE(has("\nWarning: one or more worker jobs were lost\n\n")) << log;
    EXPECT_FALSE(has("Lost contact with worker - exiting")) << log;
    EXPECT_TRUE(l.ended);
  } else {
    EXPECT_TRUE(has("\nLost contact with worker - exiting\n")) << log;
    EXPECT_FALSE(has("job count now")) << log;
    EXPECT_FALSE(has("Ramp-up phase complete")) << log;
  }
  // The jobs left were stopped and their sessions ended.
  for (int k = 0; k < 2; k++) {
    std::vector<int> cmds = hosts[static_cast<size_t>(k)]->jobcommands(jobid(k));
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), 30), cmds.end()) << k;
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), 2), cmds.end()) << k;
  }
}

TEST_F(DistJobs, AConcurrentRunDropsAWorkerWhoseCallsFailAndGoesOn) { loseone(0); }

TEST_F(DistJobs, ADistributedRunEndsWhenAWorkerIsLost) { loseone(1); }

int stopcb(TVKmodel *, void *, int where, void *usr) {
  auto *l = static_cast<Loser *>(usr);
  if (where != TVK_CB_POLLING) return 0;
  if (l->calls++ == 0) {
    l->lost->stop();
  } else if (!l->ended) {
    l->ended = true;
    TVKterminate(l->model);
  }
  return 0;
}

// Job 2's server stops at the master's first callback, and the run is
// ended at the next: to the master the stopped job still runs (its relay
// waits out the server time-out), so its end fails only when the run is
// torn down. The run still ends with the others' results.
TEST_F(DistJobs, AWorkerWhoseServerStoppedDoesNotFailTheRun) {
  pool(3);
  ASSERT_EQ(markshare(env, 4, 30, 7, &model), 0);
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, "ConcurrentJobs", 3), 0);
  ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
  Loser l;
  l.lost = hosts[2];
  l.model = model;
  ASSERT_EQ(TVKsetcallbackfunc(model, stopcb, &l), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  EXPECT_TRUE(l.ended);
  EXPECT_FALSE(hosts[2]->running());
  EXPECT_EQ(status(), TVK_INTERRUPTED) << log;
  // The jobs found solutions before they were stopped.
  int solcount = 0;
  ASSERT_EQ(TVKgetintattr(model, "SolCount", &solcount), 0);
  EXPECT_GT(solcount, 0) << log;
}

const loopsrv::WireMsg *recordof(const std::vector<loopsrv::WireMsg> &recs, int cmd) {
  for (const loopsrv::WireMsg &r : recs)
    if (r.cmd == cmd) return &r;
  return nullptr;
}

// The MIP starts of a job's last update by slot: record 136 lists start
// numbers, variables and values entry by entry.
std::vector<std::vector<double>> startsof(const std::vector<loopsrv::WireMsg> &recs, int nv) {
  std::vector<std::vector<double>> slots;
  const loopsrv::WireMsg *r = recordof(recs, 136);
  if (!r || r->args.size() < 4) return slots;
  std::vector<int32_t> no = loopsrv::getints(r->args[1]), var = loopsrv::getints(r->args[2]);
  std::vector<double> val = loopsrv::getdbls(r->args[3]);
  for (size_t e = 0; e < no.size() && e < var.size() && e < val.size(); e++) {
    if (no[e] < 0 || var[e] < 0 || var[e] >= nv) continue;
    if (static_cast<size_t>(no[e]) >= slots.size()) slots.resize(static_cast<size_t>(no[e]) + 1);
    std::vector<double> &x = slots[static_cast<size_t>(no[e])];
    if (x.empty()) x.assign(static_cast<size_t>(nv), 1e101);
    x[static_cast<size_t>(var[e])] = val[e];
  }
  return slots;
}

template <typename T>
std::vector<T> valuesofrecord(const std::vector<loopsrv::WireMsg> &recs, int cmd);
template <>
std::vector<double> valuesofrecord(const std::vector<loopsrv::WireMsg> &recs, int cmd) {
  const loopsrv::WireMsg *r = recordof(recs, cmd);
  return r && r->args.size() >= 3 ? loopsrv::getdbls(r->args[2]) : std::vector<double>{};
}
template <>
std::vector<int32_t> valuesofrecord(const std::vector<loopsrv::WireMsg> &recs, int cmd) {
  const loopsrv::WireMsg *r = recordof(recs, cmd);
  return r && r->args.size() >= 3 ? loopsrv::getints(r->args[2]) : std::vector<int32_t>{};
}

void DistJobs::hostvalues(int k, const std::vector<std::vector<int>> &want) {
  const int n = 3, nv = 22, rows = 3;
  pool(n);
  ASSERT_EQ(markshare(env, 3, 16, 3, &model), 0);
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, "ConcurrentJobs", n), 0);
  ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
  std::vector<double> hint(nv);
  std::vector<int32_t> pri(nv), part(nv), lazy(rows);
  for (int j = 0; j < nv; j++) {
    hint[j] = j % 2;
    pri[j] = 10 + j;
    part[j] = j % 3 - 1;
  }
  for (int i = 0; i < rows; i++) lazy[i] = i + 1;
  ASSERT_EQ(TVKsetdblattrarray(model, "VarHintVal", 0, nv, hint.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "VarHintPri", 0, nv, pri.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "Partition", 0, nv, part.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(model, "Lazy", 0, rows, lazy.data()), 0);
  // Start s sets binary s to 1 and leaves the rest open.
  std::vector<std::vector<double>> starts;
  ASSERT_EQ(TVKsetintattr(model, "NumStart", k), 0);
  for (int i = 0; i < k; i++) {
    std::vector<double> x(nv, 1e101);
    x[6 + i] = 1;
    starts.push_back(x);
    ASSERT_EQ(TVKsetintparam(me, "StartNumber", i), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, nv, x.data()), 0);
  }
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  EXPECT_TRUE(has("Distributing " + std::to_string(k) + " mipstarts among 3 workers\n")) << log;
  EXPECT_EQ(status(), TVK_OPTIMAL) << log;
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, marksharebest(3, 16, 3), 1e-6);
  for (int j = 0; j < n; j++) {
    SCOPED_TRACE(j);
    std::vector<loopsrv::WireMsg> recs = hosts[static_cast<size_t>(j)]->jobchangerecords(jobid(j));
    std::vector<std::vector<double>> got = startsof(recs, nv);
    ASSERT_EQ(got.size(), want[static_cast<size_t>(j)].size());
    for (size_t slot = 0; slot < got.size(); slot++)
      EXPECT_EQ(got[slot], starts[static_cast<size_t>(want[static_cast<size_t>(j)][slot])]) << "slot " << slot;
    EXPECT_EQ(valuesofrecord<double>(recs, 128), hint);
    EXPECT_EQ(valuesofrecord<int32_t>(recs, 127), pri);
    EXPECT_EQ(valuesofrecord<int32_t>(recs, 137), part);
    EXPECT_EQ(valuesofrecord<int32_t>(recs, 135), lazy);
  }
}

// Four starts on three jobs: start i goes to job i mod 3 as its start
// i div 3, so job 0 holds starts 0 and 3.
TEST_F(DistJobs, FourStartsOnThreeJobsAndTheHostValuesReachEveryJob) { hostvalues(4, {{0, 3}, {1}, {2}}); }

// One start on three jobs: job 0 gets it, job 1 none, and job 2 (from k + 1
// on, 2 mod 2 = 0 not being k) gets start 0 again.
TEST_F(DistJobs, OneStartOnThreeJobsIsRepeatedOnTheLast) { hostvalues(1, {{0}, {}, {0}}); }

struct MasterLimitCase {
  const char *what;
  int variant;
  int rampupnodes;   // -1: the ramp-up ends only after restarts and 2000 nodes
  double nodelimit;  // on the master
  double timelimit;
  int want;
  bool phase;        // the rounds ran
};

// The master's node and time limits end the whole run with their status;
// the workers themselves run without limits.
TEST_F(DistJobs, MasterLimitsEndTheWholeRun) {
  const MasterLimitCase cases[] = {
      {"concurrent, node limit", 0, -1, 200, 1e100, TVK_NODE_LIMIT, false},
      {"ramp-up, node limit", 1, -1, 200, 1e100, TVK_NODE_LIMIT, false},
      {"concurrent, time limit", 0, -1, 1e100, 0.5, TVK_TIME_LIMIT, false},
  };
  pool(3);
  for (const MasterLimitCase &c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    if (model) TVKfreemodel(model);
    ASSERT_EQ(markshare(env, 4, 30, 7, &model), 0);
    TVKenv *me = TVKgetenv(model);
    ASSERT_EQ(TVKsetintparam(me, c.variant == 1 ? "DistributedMIPJobs" : "ConcurrentJobs", 3), 0);
    ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
    ASSERT_EQ(TVKsetintparam(me, "TORV_PAR_RAMPUPNODES", c.rampupnodes), 0);
    ASSERT_EQ(TVKsetdblparam(me, "NodeLimit", c.nodelimit), 0);
    ASSERT_EQ(TVKsetdblparam(me, "TimeLimit", c.timelimit), 0);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(status(), c.want) << log;
    EXPECT_EQ(has("Ramp-up phase complete"), c.phase) << log;
    double nodes = 0;
    ASSERT_EQ(TVKgetdblattr(model, "NodeCount", &nodes), 0);
    if (c.want == TVK_NODE_LIMIT) {
      EXPECT_GT(nodes, c.nodelimit);
    } else {
      EXPECT_GT(took, c.timelimit);
    }
    int solcount = 0;
    ASSERT_EQ(TVKgetintattr(model, "SolCount", &solcount), 0);
    EXPECT_GT(solcount, 0);
    // Every worker of this run was freed of the master's limits: after the
    // copy of the master's settings its environment got them unlimited.
    for (int k = 0; k < 3; k++) {
      std::vector<loopsrv::ParamCall> calls = newestparams(k);
      ASSERT_FALSE(calls.empty());
      std::string node, time;
      for (const loopsrv::ParamCall &p : calls) {
        if (p.env != calls.front().env) continue;
        if (p.name == "NodeLimit") node = p.value;
        if (p.name == "TimeLimit") time = p.value;
      }
      EXPECT_EQ(std::strtod(node.c_str(), nullptr), 1e100) << k;
      EXPECT_EQ(std::strtod(time.c_str(), nullptr), 1e100) << k;
    }
    for (loopsrv::Server *s : hosts) {
      s->clearfaults();
    }
    // The next run's workers land on the servers in order again.
    for (size_t k = 0; k + 1 < hosts.size(); k++) {
      hosts[k]->addfault(jobposts(0, 1));
      hosts[k]->addfault(jobposts(503, -1));
    }
  }
}

struct MipCalls {
  int mip = 0;
  double objbst = 0, objbnd = 0, nodcnt = 0;
  int solcnt = 0;
  TVKmodel *model = nullptr;
};

int mipcb(TVKmodel *, void *cbdata, int where, void *usr) {
  auto *c = static_cast<MipCalls *>(usr);
  if (where != TVK_CB_MIP || c->mip++ > 0) return 0;
  TVKcbget(cbdata, where, TVK_CB_MIP_OBJBST, &c->objbst);
  TVKcbget(cbdata, where, TVK_CB_MIP_OBJBND, &c->objbnd);
  TVKcbget(cbdata, where, TVK_CB_MIP_NODCNT, &c->nodcnt);
  TVKcbget(cbdata, where, TVK_CB_MIP_SOLCNT, &c->solcnt);
  TVKterminate(c->model);
  return 0;
}

// The host sees the run's progress in its MIP callback (after the first
// second): the run's incumbent, bound, nodes and solutions, which the
// final results can only improve on.
TEST_F(DistJobs, TheMastersMipCallbackShowsTheRunsProgress) {
  pool(3);
  // A model no job solves within the second before the first MIP call.
  ASSERT_EQ(markshare(env, 5, 40, 7, &model), 0);
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, "ConcurrentJobs", 3), 0);
  ASSERT_EQ(TVKsetintparam(me, "Threads", 1), 0);
  MipCalls c;
  c.model = model;
  ASSERT_EQ(TVKsetcallbackfunc(model, mipcb, &c), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  EXPECT_EQ(status(), TVK_INTERRUPTED) << log;
  ASSERT_GE(c.mip, 1);
  double obj = 0, bound = 0, nodes = 0;
  int solcount = 0;
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
  ASSERT_EQ(TVKgetdblattr(model, "ObjBound", &bound), 0);
  ASSERT_EQ(TVKgetdblattr(model, "NodeCount", &nodes), 0);
  ASSERT_EQ(TVKgetintattr(model, "SolCount", &solcount), 0);
  EXPECT_GE(c.solcnt, 1);
  EXPECT_GE(solcount, 1);
  EXPECT_LT(c.objbst, 1e100);
  EXPECT_GE(c.objbst, obj - 1e-9);
  EXPECT_LE(c.objbnd, bound + 1e-9);
  EXPECT_LE(c.objbnd, c.objbst);
  EXPECT_GE(c.nodcnt, 0);
  EXPECT_LE(c.nodcnt, nodes);
  // A market-share objective is a sum of nonnegative slacks.
  EXPECT_GE(obj, 0);
}

// Three worker models on one server whose relays are run by hand over
// scripted events, so that each worker's latest report is known.
class DistReport : public LoopServer {
 protected:
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    for (TVKenv *e : envs) TVKfreeenv(e);
    LoopServer::TearDown();
  }
  void SetUp() override {
    LoopServer::SetUp();
    for (int k = 0; k < 3; k++) {
      TVKenv *e = nullptr;
      ASSERT_EQ(TVKemptyenv(&e), 0);
      envs.push_back(e);
      ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
      ASSERT_EQ(TVKsetstrparam(e, "ComputeServer", server().address().c_str()), 0);
      ASSERT_EQ(TVKstartenv(e), 0);
      TVKmodel *m = nullptr;
      double obj[1] = {1}, lb[1] = {0}, ub[1] = {1};
      char vtype[1] = {'B'};
      ASSERT_EQ(TVKnewmodel(e, &m, "one", 1, obj, lb, ub, vtype, nullptr), 0);
      models.push_back(m);
      workers.push_back(reinterpret_cast<tvk::Model *>(m));
    }
  }
  // A MIP progress event whose node columns are status, bound, c2 and c3.
  static loopsrv::WireMsg progress(int status, double bound, int c2, int c3) {
    loopsrv::WireMsg e;
    e.cmd = 1002;
    for (int k = 0; k < 19; k++) {
      bool isint = k == 7 || k == 8 || k >= 13;
      e.args.push_back(isint ? loopsrv::argint(0) : loopsrv::argdbl(0));
    }
    e.args[13] = loopsrv::argint(status);
    e.args[14] = loopsrv::argdbl(bound);
    e.args[15] = loopsrv::argint(c2);
    e.args[16] = loopsrv::argint(c3);
    return e;
  }
  // Runs worker k's relay over the events and the optimize's final reply.
  void relay(int k, std::vector<loopsrv::WireMsg> script) {
    tvk::Model *m = workers[static_cast<size_t>(k)];
    script.push_back(loopsrv::msgof(9, {loopsrv::argint(0)}));
    ASSERT_EQ(tvk::startremoteasync(m), 0);
    tvk::resetrelay(tvk::remoteasyncof(m->env));
    server().pushreplies(server().jobids()[static_cast<size_t>(k)], script);
    tvk::ClientRec *c = (m->env->master ? m->env->master : m->env)->client;
    tvk::lockclient(c);
    tvk::remoteeventloop(m);
    tvk::unlockclient(c);
  }
  struct Pick {
    int report, second, third;
    double value;
  };
  Pick pick(double totalnodes) {
    Pick p{};
    tvk::pickworkerreport(workers.data(), 3, lastseen, &p.report, &p.value, &p.second, &p.third, totalnodes);
    return p;
  }

  std::vector<TVKenv *> envs;
  std::vector<TVKmodel *> models;
  std::vector<tvk::Model *> workers;
  double lastseen[3] = {-1, -1, -1};
};

TEST_F(DistReport, NoEventNoReport) {
  relay(0, {});
  Pick p = pick(0);
  EXPECT_EQ(p.report, -1);
  EXPECT_EQ(p.value, -1e100);
  EXPECT_EQ(p.second, -1);
  EXPECT_EQ(p.third, -1);
  for (double s : lastseen) EXPECT_EQ(s, -1);
}

TEST_F(DistReport, BeforeAnyNodeTheLargestValueWinsAndTheFirstOfEqualOnes) {
  // Worker 0 reports bound 7 (after an older 20), 1 and 2 report 12.
  relay(0, {progress(2, 20, 1, 1), progress(2, 7, 3, 4)});
  relay(1, {progress(5, 12, 7, 8)});
  relay(2, {progress(4, 12, 9, 9)});
  Pick p = pick(0);
  EXPECT_EQ(p.report, 5);
  EXPECT_EQ(p.value, 12);
  EXPECT_EQ(p.second, 7);
  EXPECT_EQ(p.third, 8);
  EXPECT_EQ(lastseen[1], 1);  // its one report
  EXPECT_EQ(lastseen[0], -1);
  EXPECT_EQ(lastseen[2], -1);
}

TEST_F(DistReport, OnceNodesExistTheFirstNewReportInJobOrderWins) {
  relay(0, {progress(2, 7, 3, 4), progress(2, 8, 5, 6)});
  relay(1, {progress(5, 12, 7, 8)});
  relay(2, {});
  // Worker 0's two reports were seen.
  lastseen[0] = 2;
  Pick p = pick(100);
  EXPECT_EQ(p.report, 5);
  EXPECT_EQ(p.value, 12);
  EXPECT_EQ(lastseen[1], 1);
  // Nothing new since: no report, and the stamps stay.
  p = pick(100);
  EXPECT_EQ(p.report, -1);
  EXPECT_EQ(lastseen[0], 2);
  EXPECT_EQ(lastseen[1], 1);
  // A report older than the last seen one does not count either.
  lastseen[0] = 5;
  EXPECT_EQ(pick(100).report, -1);
  lastseen[0] = 1;
  p = pick(100);
  EXPECT_EQ(p.report, 2);
  EXPECT_EQ(p.value, 8);
  EXPECT_EQ(p.second, 5);
  EXPECT_EQ(p.third, 6);
  EXPECT_EQ(lastseen[0], 2);
}

// A real search on the worker: its MIP progress events leave a report.
TEST_F(DistReport, AWorkerSearchLeavesItsLastNode) {
  TVKmodel *m = nullptr;
  ASSERT_EQ(markshare(envs[0], 3, 16, 3, &m), 0);
  models.insert(models.begin(), m);
  ASSERT_EQ(TVKoptimizeasync(m), 0) << TVKgeterrormsg(envs[0]);
  ASSERT_EQ(TVKsync(m), 0) << TVKgeterrormsg(envs[0]);
  int report = 0, second = 0, third = 0;
  double value = 0, stamp = 0;
  ASSERT_EQ(tvk::getworkerreport(reinterpret_cast<tvk::Model *>(m), &report, &value, &second, &third, &stamp), 0);
  EXPECT_GE(stamp, 1);
  EXPECT_GE(report, 0);
  EXPECT_LE(report, 11);
  // The bound of a node is at most the optimum of the model (minimised).
  EXPECT_LE(value, marksharebest(3, 16, 3) + 1e-6);
}

}  // namespace
