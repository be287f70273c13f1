// Requests a host makes of a remote optimize from its callbacks and from
// its own thread, and the callback points the relay serves: each request
// is pinned to a known point of the worker's solve by the worker's hold
// (loophold.h), and its effect is checked on the worker's result.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "env/env.h"
#include "loophold.h"
#include "model/callback.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/exchange.h"
#include "remote/remoteopt.h"
#include "remotefixture.h"

namespace {

using loopsrv::AppliedRequest;
using loopsrv::Hold;
using loopsrv::HoldGuard;

int intattr(TVKmodel *m, const char *name) {
  int v = -1;
  return TVKgetintattr(m, name, &v) ? -1 : v;
}

double dblattr(TVKmodel *m, const char *name) {
  double v = -1e300;
  return TVKgetdblattr(m, name, &v) ? -1e300 : v;
}

// n binaries, maximise their sum under 2 (x1 + ... + xn) <= 2m + 1. The
// relaxation's optimum m + 1/2 keeps one variable at 1/2 until n - m of
// them are fixed at 0, so without presolve, cuts and symmetry handling the
// search needs nodes, and without heuristics the root finds no solution.
// The optimum is m. The model's search runs on one thread, whatever its
// environment's count (on a worker, the server's unless set before the
// start).
TVKmodel *parity(TVKenv *env, int n, int m) {
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0), val(n, 2.0);
  std::vector<char> vtype(n, 'B');
  std::vector<int> beg(n), len(n, 1), ind(n, 0);
  for (int j = 0; j < n; ++j) beg[j] = j;
  char sense = '<';
  double rhs = 2.0 * m + 1;
  TVKmodel *model = nullptr;
  if (TVKloadmodel(env, &model, "parity", n, 1, -1, 0.0, obj.data(), &sense, &rhs, beg.data(), len.data(),
                   ind.data(), val.data(), lb.data(), ub.data(), vtype.data(), nullptr, nullptr))
    return nullptr;
  if (TVKsetintparam(TVKgetenv(model), "Threads", 1)) {
    TVKfreemodel(model);
    return nullptr;
  }
  return model;
}

// The settings under which parity() needs a tree and finds nothing by
// itself before branching.
const std::vector<std::pair<const char *, const char *>> plainsearch = {
    {"Presolve", "0"}, {"Cuts", "0"}, {"Heuristics", "0"}, {"Symmetry", "0"}};

std::vector<AppliedRequest> appliedof(int cmd) {
  std::vector<AppliedRequest> out;
  for (const AppliedRequest &r : loopsrv::appliedrequests())
    if (r.cmd == cmd) out.push_back(r);
  return out;
}

class RelayCb : public RemoteModels {
 protected:
  void TearDown() override {
    for (TVKmodel *m : local_) TVKfreemodel(m);
    if (localenv_) TVKfreeenv(localenv_);
    RemoteModels::TearDown();
  }
  // A local environment with the given parameters, for reference solves.
  TVKenv *localenv(const std::vector<std::pair<const char *, const char *>> &params) {
    EXPECT_EQ(localenv_, nullptr);
    EXPECT_EQ(TVKemptyenv(&localenv_), 0);
    TVKsetintparam(localenv_, "OutputFlag", 0);
    for (const auto &p : params) EXPECT_EQ(TVKsetparam(localenv_, p.first, p.second), 0) << p.first;
    EXPECT_EQ(TVKstartenv(localenv_), 0);
    return localenv_;
  }
  TVKmodel *keeplocal(TVKmodel *m) {
    if (m) local_.push_back(m);
    return m;
  }

 private:
  TVKenv *localenv_ = nullptr;
  std::vector<TVKmodel *> local_;
};

// What a host callback did and saw.
struct Probe {
  std::vector<int> where;
  int calls3 = 0;
  int rc = -1;  // result of the request made at the first MIP call
  int (*act)(void *cbdata, TVKmodel *m, Probe *p) = nullptr;
  const char *name = nullptr;
  const char *value = nullptr;
};

int probe(TVKmodel *m, void *cbdata, int where, void *usr) {
  Probe *p = static_cast<Probe *>(usr);
  if (where == TVK_CB_MESSAGE) return 0;
  p->where.push_back(where);
  if (where == TVK_CB_MIP && p->calls3++ == 0 && p->act) p->rc = p->act(cbdata, m, p);
  return 0;
}

int setastext(void *cbdata, TVKmodel *, Probe *p) { return TVKcbsetparam(cbdata, p->name, p->value); }
int setasdouble(void *cbdata, TVKmodel *, Probe *p) {
  return TVKcbsetdblparam(cbdata, p->name, std::strtod(p->value, nullptr));
}

// A limit set from the host's callback reaches the worker's search and
// ends it with the limit's status, as the same change does in a local
// solve. The worker is held for the change at its first log-line callback
// after the MIP event, where a callback cannot change parameters: it must
// keep the change for its next callback that can.
TEST_F(RelayCb, ParameterChangedInACallbackLimitsTheWorkersSearch) {
  struct Case {
    const char *how;
    int (*act)(void *, TVKmodel *, Probe *);
    const char *name, *value;
    int status;
  } cases[] = {
      {"node limit as text", setastext, "NodeLimit", "2", TVK_NODE_LIMIT},
      {"node limit as double", setasdouble, "NodeLimit", "2", TVK_NODE_LIMIT},
      {"time limit as text", setastext, "TimeLimit", "0", TVK_TIME_LIMIT},
  };
  ASSERT_EQ(connect(plainsearch), 0);
  // Without the change the search proves the optimum, over more nodes than
  // the limit allows.
  TVKmodel *free = keep(parity(env, 16, 5));
  ASSERT_NE(free, nullptr) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKoptimize(free), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(intattr(free, "Status"), TVK_OPTIMAL);
  EXPECT_DOUBLE_EQ(dblattr(free, "ObjVal"), 5.0);
  double freenodes = dblattr(free, "NodeCount");
  ASSERT_GT(freenodes, 2.0);
  TVKenv *le = localenv(plainsearch);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    // The same change in a local solve's callback, for reference.
    {
      TVKmodel *l = keeplocal(parity(le, 16, 5));
      Probe p;
      p.act = c.act;
      p.name = c.name;
      p.value = c.value;
      ASSERT_EQ(TVKsetcallbackfunc(l, probe, &p), 0);
      ASSERT_EQ(TVKoptimize(l), 0);
      EXPECT_EQ(p.rc, 0);
      EXPECT_EQ(intattr(l, "Status"), c.status) << "local";
    }
    TVKmodel *m = keep(parity(env, 16, 5));
    ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
    Probe p;
    p.act = c.act;
    p.name = c.name;
    p.value = c.value;
    ASSERT_EQ(TVKsetcallbackfunc(m, probe, &p), 0);
    Hold h;
    h.where = TVK_CB_MESSAGE;
    h.after = TVK_CB_MIP;
    h.commands = {31};
    HoldGuard guard(h);
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(intattr(m, "Status"), c.status);
    if (c.status == TVK_NODE_LIMIT) {
      EXPECT_LT(dblattr(m, "NodeCount"), freenodes);
    }
    auto sets = appliedof(31);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].status, 0) << "applied at where " << sets[0].where;
    EXPECT_EQ(sets[0].detail, std::string(c.name) + "=" + c.value);
    EXPECT_NE(sets[0].where, TVK_CB_MESSAGE);
  }
}

// The command number of a worker request ("cmd=N" in its query), -1 for
// other requests.
int commandof(const loopsrv::LoggedRequest &r) {
  if (r.path.find("/worker") == std::string::npos) return -1;
  size_t at = r.query.find("cmd=");
  return at == std::string::npos ? -1 : std::atoi(r.query.c_str() + at + 4);
}

// The arguments of a one-way request as the worker decodes them.
std::vector<loopsrv::WireArg> argsof(const loopsrv::LoggedRequest &r) {
  std::vector<loopsrv::WireMsg> msgs;
  std::string why;
  if (!loopsrv::decodemsgs(reinterpret_cast<const uint8_t *>(r.body.data()), r.body.size(), false, &msgs, &why) ||
      msgs.size() != 1)
    return {};
  return msgs[0].args;
}

int askproceed(void *cbdata, TVKmodel *, Probe *) { return TVKcbproceed(cbdata); }
int askstopfirst(void *cbdata, TVKmodel *m, Probe *) { return TVKcbstoponemultiobj(m, cbdata, 0); }

// parity(n, m) with a second objective of lower priority: maximise x0.
// The passes' optima are m (the first) and 1 (the second: x0 may be one of
// the m ones).
TVKmodel *twoobjectives(TVKenv *env, int n, int m) {
  TVKmodel *model = parity(env, n, m);
  if (!model) return nullptr;
  std::vector<int> all(n);
  std::vector<double> ones(n, 1.0);
  for (int j = 0; j < n; ++j) all[j] = j;
  int first = 0;
  double one = 1.0;
  // Each objective is optimised in the model's sense, maximisation.
  if (TVKsetintattr(model, "NumObj", 2) ||
      TVKsetobjectiven(model, 0, 2, "count", n, all.data(), ones.data(), 1.0, 0.0, 0.0, 0.0) ||
      TVKsetobjectiven(model, 1, 1, "first", 1, &first, &one, 1.0, 0.0, 0.0, 0.0) || TVKupdatemodel(model)) {
    TVKfreemodel(model);
    return nullptr;
  }
  return model;
}

// Pass results as the host's MULTIOBJ callback reads them from the relay.
struct Passes {
  std::vector<int> status;
  std::vector<double> objval;
  Probe probe;
};

int passes(TVKmodel *m, void *cbdata, int where, void *usr) {
  Passes *p = static_cast<Passes *>(usr);
  if (where == TVK_CB_MULTIOBJ) {
    int st = -1;
    double obj = -1e300;
    if (TVKcbget(cbdata, where, TVK_CB_MULTIOBJ_STATUS, &st) || TVKcbget(cbdata, where, TVK_CB_MULTIOBJ_OBJVAL, &obj))
      st = -2;
    p->status.push_back(st);
    p->objval.push_back(obj);
  }
  return probe(m, cbdata, where, &p->probe);
}

// A proceed request and a stop of the first objective, made in the host's
// first MIP callback, reach the worker's solve while it waits at that
// callback for them, and are applied there. The stopped pass has no
// solution yet (the root finds none): it ends interrupted, and with it the
// optimize, as the same stop ends a local solve.
TEST_F(RelayCb, ProceedAndObjectiveStopFromACallbackReachTheWorker) {
  ASSERT_EQ(connect(plainsearch), 0);
  struct Case {
    const char *how;
    TVKmodel *(*make)(TVKenv *, int, int);
    int (*act)(void *, TVKmodel *, Probe *);
    int cmd;
    std::string detail;
    int status;           // the optimize's status with the request
    std::vector<int> passstatus;  // the passes' statuses with it
    std::vector<double> passobj;  // the passes' objective values without it
  } cases[] = {
      {"proceed", parity, askproceed, 77, "", TVK_OPTIMAL, {}, {}},
      {"stop the first objective", twoobjectives, askstopfirst, 62, "0", TVK_INTERRUPTED, {TVK_INTERRUPTED},
       {5.0, 1.0}},
  };
  TVKenv *le = localenv(plainsearch);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    {
      TVKmodel *l = keeplocal(c.make(le, 16, 5));
      ASSERT_NE(l, nullptr);
      Passes local;
      local.probe.act = c.act;
      ASSERT_EQ(TVKsetcallbackfunc(l, passes, &local), 0);
      ASSERT_EQ(TVKoptimize(l), 0) << TVKgeterrormsg(le);
      EXPECT_EQ(local.probe.rc, 0);
      EXPECT_EQ(intattr(l, "Status"), c.status) << "local";
      EXPECT_EQ(local.status, c.passstatus) << "local";
    }
    // The same model solved without the request: every pass optimal.
    TVKmodel *plain = keep(c.make(env, 16, 5));
    ASSERT_NE(plain, nullptr) << TVKgeterrormsg(env);
    Passes ref;
    ASSERT_EQ(TVKsetcallbackfunc(plain, passes, &ref), 0);
    ASSERT_EQ(TVKoptimize(plain), 0) << TVKgeterrormsg(env);
    EXPECT_EQ(intattr(plain, "Status"), TVK_OPTIMAL);
    EXPECT_EQ(ref.status, std::vector<int>(c.passobj.size(), TVK_OPTIMAL));
    EXPECT_EQ(ref.objval, c.passobj);

    TVKmodel *m = keep(c.make(env, 16, 5));
    ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
    Passes seen;
    seen.probe.act = c.act;
    ASSERT_EQ(TVKsetcallbackfunc(m, passes, &seen), 0);
    server().clearlog();
    Hold h;
    h.where = TVK_CB_MIP;
    h.commands = {c.cmd};
    HoldGuard guard(h);
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    EXPECT_EQ(seen.probe.rc, 0) << TVKgeterrormsg(env);
    EXPECT_EQ(intattr(m, "Status"), c.status);
    EXPECT_EQ(seen.status, c.passstatus);
    // One request went out, and the worker's solve took it at the MIP
    // callback it waited in.
    int sent = 0;
    for (const loopsrv::LoggedRequest &r : server().requests())
      if (commandof(r) == c.cmd) ++sent;
    EXPECT_EQ(sent, 1);
    auto got = appliedof(c.cmd);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].where, TVK_CB_MIP);
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(got[0].detail, c.detail);
  }
}

// A solution the host's MIP callback hands over becomes the worker's
// incumbent. Under a solution limit of 1 the search ends with it: the
// solution with four ones is below every solution the search finds by
// itself before the optimum of five, so the result tells whose it is.
// Handed the optimum, the search needs far fewer nodes than alone.
TEST_F(RelayCb, SolutionFromACallbackBecomesTheWorkersIncumbent) {
  std::vector<double> four(16, 0.0), five(16, 0.0);
  for (int j = 0; j < 4; ++j) four[j] = 1.0;
  for (int j : {1, 3, 5, 7, 9}) five[j] = 1.0;
  struct Case {
    const char *how;
    const std::vector<double> *x;
    int solutionlimit;
    int status;
    double objval;
  } cases[] = {
      {"a solution of four under a solution limit", &four, 1, TVK_SOLUTION_LIMIT, 4.0},
      {"an optimal solution", &five, 2000000000, TVK_OPTIMAL, 5.0},
  };
  ASSERT_EQ(connect(plainsearch), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    // The worker alone under the same limit.
    TVKmodel *alone = keep(parity(env, 16, 5));
    ASSERT_NE(alone, nullptr) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(alone), "SolutionLimit", c.solutionlimit), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKoptimize(alone), 0) << TVKgeterrormsg(env);
    EXPECT_DOUBLE_EQ(dblattr(alone, "ObjVal"), 5.0);
    double alonenodes = dblattr(alone, "NodeCount");

    TVKmodel *m = keep(parity(env, 16, 5));
    ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "SolutionLimit", c.solutionlimit), 0) << TVKgeterrormsg(env);
    struct Hand {
      const std::vector<double> *x;
      int rc = -1, calls = 0;
      double objval = 0;
    } hand{c.x};
    auto cb = [](TVKmodel *, void *cbdata, int where, void *usr) {
      Hand *h = static_cast<Hand *>(usr);
      if (where == TVK_CB_MIP && h->calls++ == 0) h->rc = TVKcbsolution(cbdata, h->x->data(), &h->objval);
      return 0;
    };
    ASSERT_EQ(TVKsetcallbackfunc(m, cb, &hand), 0);
    server().clearlog();
    Hold h;
    h.where = TVK_CB_MIP;
    h.commands = {80};
    HoldGuard guard(h);
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    EXPECT_EQ(hand.rc, 0);
    // The objective is the worker's to compute.
    EXPECT_EQ(hand.objval, 1e101);
    EXPECT_EQ(intattr(m, "Status"), c.status);
    EXPECT_DOUBLE_EQ(dblattr(m, "ObjVal"), c.objval);
    if (c.status == TVK_SOLUTION_LIMIT) {
      EXPECT_EQ(intattr(m, "SolCount"), 1);
    } else {
      EXPECT_GE(intattr(m, "SolCount"), 1);
    }
    std::vector<double> x(16, -1.0);
    ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 16, x.data()), 0);
    EXPECT_EQ(x, *c.x);
    if (c.status == TVK_OPTIMAL) {
      EXPECT_LT(dblattr(m, "NodeCount"), alonenodes);
    }
    // The vector went out once, whole, and the worker took it.
    std::vector<std::vector<double>> sent;
    for (const loopsrv::LoggedRequest &r : server().requests())
      if (commandof(r) == 80) {
        auto a = argsof(r);
        sent.push_back(a.empty() ? std::vector<double>{} : loopsrv::getdbls(a[0]));
      }
    EXPECT_EQ(sent, std::vector<std::vector<double>>{*c.x});
    auto got = appliedof(80);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 0);
  }
}

// What a host's callback saw of an asynchronous optimize.
struct Watch {
  std::atomic<int> calls{0};
  std::atomic<int> onhost{0};  // calls made on the thread that started the optimize
  pthread_t host{};
};

int watchthread(TVKmodel *, void *, int where, void *usr) {
  Watch *w = static_cast<Watch *>(usr);
  if (where == TVK_CB_MESSAGE) return 0;
  w->calls++;
  if (pthread_equal(pthread_self(), w->host)) w->onhost++;
  return 0;
}

// During an asynchronous optimize the host's thread keeps only its own
// calls: a parameter change made there is handed to the relay, which sends
// it (with the id of the environment it was made on) to the worker, whose
// search takes it; progress queries are answered locally meanwhile, the
// callbacks run on the relay's thread, and the worker's results are read
// after TVKsync.
TEST_F(RelayCb, AsynchronousOptimizeTakesAChangeFromTheHostsThread) {
  ASSERT_EQ(connect(plainsearch), 0);
  TVKmodel *alone = keep(parity(env, 16, 5));
  ASSERT_NE(alone, nullptr) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKoptimize(alone), 0) << TVKgeterrormsg(env);
  double alonenodes = dblattr(alone, "NodeCount");
  ASSERT_GT(alonenodes, 2.0);

  TVKmodel *m = keep(parity(env, 16, 5));
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  // The model's environment, which TVKgetenv does not hand out while the
  // model is being optimised.
  TVKenv *menv = TVKgetenv(m);
  Watch w;
  w.host = pthread_self();
  ASSERT_EQ(TVKsetcallbackfunc(m, watchthread, &w), 0);
  server().clearlog();
  // The worker's search waits at its first MIP callback for the change.
  Hold h;
  h.where = TVK_CB_MIP;
  h.commands = {31};
  HoldGuard guard(h);
  ASSERT_EQ(TVKoptimizeasync(m), 0) << TVKgeterrormsg(env);
  // The solve cannot end before the change has gone out.
  EXPECT_EQ(intattr(m, "Status"), 14);
  double x0 = 0;
  EXPECT_EQ(TVKgetdblattrelement(m, "X", 0, &x0), 10017);
  ASSERT_EQ(TVKsetdblparam(menv, "NodeLimit", 2), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKsync(m), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(intattr(m, "Status"), TVK_NODE_LIMIT);
  EXPECT_LT(dblattr(m, "NodeCount"), alonenodes);
  EXPECT_EQ(intattr(m, "SolCount"), 0);
  double limit = 0;
  ASSERT_EQ(TVKgetdblparam(menv, "NodeLimit", &limit), 0);
  EXPECT_EQ(limit, 2.0);
  EXPECT_GT(w.calls.load(), 0);
  EXPECT_EQ(w.onhost.load(), 0);
  // The change went out once, as command 31 with the model environment's
  // worker id, and no status call 16 was made for it.
  int32_t envid = reinterpret_cast<tvk::Env *>(menv)->remoterole;
  std::vector<std::vector<loopsrv::WireArg>> changes;
  int setcalls = 0;
  for (const loopsrv::LoggedRequest &r : server().requests()) {
    if (commandof(r) == 31) changes.push_back(argsof(r));
    if (commandof(r) == 16) ++setcalls;
  }
  ASSERT_EQ(changes.size(), 1u);
  ASSERT_EQ(changes[0].size(), 3u);
  int32_t id = 0;
  std::string name, value;
  ASSERT_TRUE(loopsrv::getint(changes[0][0], &id));
  ASSERT_TRUE(loopsrv::getstr(changes[0][1], &name));
  ASSERT_TRUE(loopsrv::getstr(changes[0][2], &value));
  EXPECT_EQ(id, envid);
  EXPECT_EQ(name, "NodeLimit");
  EXPECT_EQ(std::strtod(value.c_str(), nullptr), 2.0);
  EXPECT_EQ(setcalls, 0);
  auto got = appliedof(31);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].where, TVK_CB_MIP);
  EXPECT_EQ(got[0].status, 0);
}

// A stop of the first objective asked on the host's thread during an
// asynchronous optimize is kept for the relay, which sends it; the worker's
// first pass, held at its first MIP callback until it arrives, ends there
// without a solution, and with it the optimize, as in a local solve.
TEST_F(RelayCb, AsynchronousOptimizeTakesAnObjectiveStopFromTheHostsThread) {
  ASSERT_EQ(connect(plainsearch), 0);
  TVKmodel *m = keep(twoobjectives(env, 16, 5));
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  Passes seen;
  ASSERT_EQ(TVKsetcallbackfunc(m, passes, &seen), 0);
  server().clearlog();
  Hold h;
  h.where = TVK_CB_MIP;
  h.commands = {62};
  HoldGuard guard(h);
  ASSERT_EQ(TVKoptimizeasync(m), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(TVKcbstoponemultiobj(m, nullptr, 0), 0);
  ASSERT_EQ(TVKsync(m), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(intattr(m, "Status"), TVK_INTERRUPTED);
  EXPECT_EQ(seen.status, std::vector<int>{TVK_INTERRUPTED});
  std::vector<std::vector<loopsrv::WireArg>> stops;
  for (const loopsrv::LoggedRequest &r : server().requests())
    if (commandof(r) == 62) stops.push_back(argsof(r));
  ASSERT_EQ(stops.size(), 1u);
  ASSERT_EQ(stops[0].size(), 2u);
  int32_t id = -1, obj = -1;
  ASSERT_TRUE(loopsrv::getint(stops[0][0], &id));
  ASSERT_TRUE(loopsrv::getint(stops[0][1], &obj));
  EXPECT_EQ(id, reinterpret_cast<tvk::Model *>(m)->remote);
  EXPECT_EQ(obj, 0);
  auto got = appliedof(62);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].where, TVK_CB_MIP);
  EXPECT_EQ(got[0].status, 0);
  // Once the optimize has ended, the request goes out at once.
  server().clearlog();
  EXPECT_EQ(TVKcbstoponemultiobj(m, nullptr, 1), 0);
  int later = 0;
  for (const loopsrv::LoggedRequest &r : server().requests())
    if (commandof(r) == 62) ++later;
  EXPECT_EQ(later, 1);
}

// The where codes a host's callback meets in a remote MIP solve: those of
// the events the worker streams, as far as the host's mask asks for them,
// and never MIPNODE, which no event carries, although the worker's search
// passes its MIP-node points. An asynchronous optimize asks for the
// progress events its attribute queries need as well; they reach the
// callback only when the mask has their where codes.
TEST_F(RelayCb, HostCallbackMeetsOnlyTheStreamedWhereCodesItAskedFor) {
  ASSERT_EQ(connect(plainsearch), 0);
  constexpr int progress = 0xC8C;  // simplex, MIP, barrier, PDHG and NL barrier
  struct Case {
    const char *how;
    int mask;
    bool async;
    int sent;                // the event mask of command 9
    std::set<int> expected;  // where codes that must be met
  } cases[] = {
      {"MIP, MIPSOL and MIPNODE", (1 << TVK_CB_MIP) | (1 << TVK_CB_MIPSOL) | (1 << TVK_CB_MIPNODE), false,
       (1 << TVK_CB_MIP) | (1 << TVK_CB_MIPSOL) | (1 << TVK_CB_MIPNODE), {TVK_CB_MIP, TVK_CB_MIPSOL}},
      {"MIPSOL only", 1 << TVK_CB_MIPSOL, false, 1 << TVK_CB_MIPSOL, {TVK_CB_MIPSOL}},
      {"everything", TVK_CB_MASK_ALL, false, TVK_CB_MASK_ALL, {TVK_CB_MIP, TVK_CB_MIPSOL}},
      {"MIPSOL only, asynchronous", 1 << TVK_CB_MIPSOL, true, (1 << TVK_CB_MIPSOL) | progress, {TVK_CB_MIPSOL}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    TVKmodel *m = keep(parity(env, 16, 5));
    ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
    Probe p;
    ASSERT_EQ(TVKsetcallbackfuncadv(m, probe, &p, c.mask), 0);
    server().clearlog();
    if (c.async) {
      ASSERT_EQ(TVKoptimizeasync(m), 0) << TVKgeterrormsg(env);
      ASSERT_EQ(TVKsync(m), 0) << TVKgeterrormsg(env);
    } else {
      ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    }
    EXPECT_EQ(intattr(m, "Status"), TVK_OPTIMAL);
    std::set<int> met(p.where.begin(), p.where.end());
    for (int where : c.expected) EXPECT_EQ(met.count(where), 1u) << where;
    for (int where : met) {
      EXPECT_NE(where, TVK_CB_MIPNODE);
      EXPECT_TRUE((c.mask >> where) & 1) << where;
    }
    // The optimize asked the worker for exactly the host's where codes.
    int mask = -1, nines = 0;
    for (const loopsrv::LoggedRequest &r : server().requests())
      if (commandof(r) == 9) {
        ++nines;
        auto a = argsof(r);
        if (a.size() == 2) loopsrv::getint(a[1], &mask);
      }
    EXPECT_EQ(nines, 1);
    EXPECT_EQ(mask, c.sent);
    // The worker streamed its MIP progress exactly when it was asked to.
    double mipevents = tvk::remoteasyncof(reinterpret_cast<tvk::Model *>(m)->env)->mipevents;
    EXPECT_EQ(mipevents > 0, ((c.sent >> TVK_CB_MIP) & 1) != 0) << mipevents;
  }
}

// The relay run by hand over events queued on the worker: every event
// calls the host's callback once with the where code its number names,
// and the callback reads each value of the event under its what code.
class ScriptedEvents : public RemoteModels {
 protected:
  tvk::Model *start(TVKcallback cb, void *data) {
    EXPECT_EQ(connect(), 0);
    double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[1] = {2}, val[2] = {1, 1};
    char vtype[2] = {'B', 'B'}, sense[1] = {'<'};
    int beg[2] = {0, 1}, len[2] = {1, 1}, ind[2] = {0, 0};
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &h, "two", 2, 1, 1, 0.0, obj, sense, rhs, beg, len, ind, val, lb, ub, vtype, nullptr,
                           nullptr),
              0);
    keep(h);
    EXPECT_EQ(TVKsetcallbackfunc(h, cb, data), 0);
    tvk::Model *m = reinterpret_cast<tvk::Model *>(h);
    tvk::setactivecallback(m->env, tvk::registeredcallback(m->env));
    EXPECT_EQ(tvk::startremoteasync(m), 0);
    tvk::resetrelay(tvk::remoteasyncof(m->env));
    return m;
  }
  void run(tvk::Model *m, const std::vector<loopsrv::WireMsg> &script) {
    server().pushreplies(server().jobids().back(), script);
    tvk::ClientRec *c = (m->env->master ? m->env->master : m->env)->client;
    tvk::lockclient(c);
    tvk::remoteeventloop(m);
    tvk::unlockclient(c);
    tvk::setactivecallback(m->env, nullptr);
  }
};

// One value of an event: its what code (0 for the work value, which no
// query returns), whether it is an int, and the value sent.
struct Value {
  int what;
  bool isint;
};

struct EventRow {
  int event;
  int where;
  std::vector<Value> values;
};

// The events as the protocol lays them out (the 6004 and 6005 memory
// values are left out of the table and sent as 0).
const std::vector<EventRow> &eventrows() {
  static const std::vector<EventRow> rows = {
      {1002, TVK_CB_MIP, {{3000, false}, {3001, false}, {3507, false}, {3500, false}, {6004, false}, {6005, false},
                          {3002, false}, {3003, true}, {3004, true}, {3005, false}, {3502, false}, {3006, false},
                          {3501, false}, {3503, true}, {3504, false}, {3505, true}, {3506, true}, {3008, true},
                          {3007, true}}},
      {1003, TVK_CB_SIMPLEX, {{0, false}, {6004, false}, {6005, false}, {2000, false}, {2001, false}, {2002, false},
                              {2003, false}, {2004, true}}},
      {1004, TVK_CB_BARRIER, {{0, false}, {6004, false}, {6005, false}, {7001, true}, {7002, false}, {7003, false},
                              {7004, false}, {7005, false}, {7006, false}}},
      {1005, TVK_CB_MIPSOL, {{4002, false}, {4003, false}, {4004, false}, {4502, false}, {4501, false},
                             {6004, false}, {6005, false}, {4005, false}, {4006, true}, {4008, true}, {4007, true},
                             {4500, true}}},
      {1006, TVK_CB_POLLING, {}},
      {1007, TVK_CB_MULTIOBJ, {{0, false}, {6004, false}, {6005, false}, {8001, true}, {8002, true}, {8004, false},
                               {8005, false}, {8006, false}, {8007, true}, {8008, false}, {8009, false},
                               {8010, false}, {8011, false}, {8012, false}}},
      {1008, TVK_CB_IIS, {{0, false}, {6004, false}, {6005, false}}},
      {1009, TVK_CB_PDHG, {{0, false}, {6004, false}, {6005, false}, {10001, false}, {10002, false}, {10003, false},
                           {10004, false}, {10005, false}, {10006, false}}},
      {1010, TVK_CB_NLBARRIER, {{0, false}, {6004, false}, {6005, false}, {11001, true}, {11002, false},
                                {11003, false}, {11004, false}, {11005, false}}},
      {1011, TVK_CB_PRESOLVE, {{0, false}, {6004, false}, {6005, false}, {1000, true}, {1001, true}, {1002, true},
                               {1003, true}, {1004, true}}},
  };
  return rows;
}

// The value sent at position k of an event: distinct for every event and
// position, a whole number for ints, with a half for doubles.
double sentvalue(int event, size_t k, bool isint) { return (event - 1000) * 100.0 + static_cast<double>(k) + (isint ? 0 : 0.5); }

// The memory values (GB) are sent far above what the host uses, so that
// the callback's answer (the larger of both) is the worker's.
double sentmemory(int event, int what) { return 1e6 * (event - 1000) + what; }

// The status block of event 1008: six ints, read back by 9001 .. 9006 at
// positions 0, 2, 4, 1, 3 and 5.
const int32_t block[6] = {31, 32, 33, 34, 35, 36};
const std::map<int, int32_t> iisanswers = {{9001, 31}, {9002, 33}, {9003, 35}, {9004, 32}, {9005, 34}, {9006, 36}};

loopsrv::WireMsg eventmsg(const EventRow &row) {
  loopsrv::WireMsg e;
  e.cmd = row.event;
  for (size_t k = 0; k < row.values.size(); ++k) {
    const Value &v = row.values[k];
    double x = v.what == 6004 || v.what == 6005 ? sentmemory(row.event, v.what) : sentvalue(row.event, k, v.isint);
    e.args.push_back(v.isint ? loopsrv::argint(static_cast<int32_t>(x)) : loopsrv::argdbl(x));
  }
  if (row.event == 1005 || row.event == 1007) e.args.push_back(loopsrv::argdbls({row.event + 0.25, 0.75}));
  if (row.event == 1008) e.args.push_back(loopsrv::argints(std::vector<int32_t>(block, block + 6)));
  return e;
}

struct Reads {
  std::vector<int> where;
  std::vector<std::string> wrong;  // "event what: got" for every value read back wrong
  size_t next = 0;                 // the row of the event being served
};

int readback(TVKmodel *, void *cbdata, int where, void *usr) {
  Reads *r = static_cast<Reads *>(usr);
  if (where == TVK_CB_MESSAGE) return 0;
  r->where.push_back(where);
  const std::vector<EventRow> &rows = eventrows();
  // Each event calls once; the row is the next one whose where this is.
  while (r->next < rows.size() && rows[r->next].where != where) ++r->next;
  if (r->next == rows.size()) return 0;
  const EventRow &row = rows[r->next++];
  auto wrong = [&](int what, double got) {
    r->wrong.push_back(std::to_string(row.event) + " " + std::to_string(what) + ": " + std::to_string(got));
  };
  for (size_t k = 0; k < row.values.size(); ++k) {
    const Value &v = row.values[k];
    if (v.what == 0) continue;
    double want = v.what == 6004 || v.what == 6005 ? sentmemory(row.event, v.what) : sentvalue(row.event, k, v.isint);
    double got = -1;
    int rc;
    if (v.isint) {
      int32_t i = -1;
      rc = TVKcbget(cbdata, where, v.what, &i);
      got = i;
    } else {
      rc = TVKcbget(cbdata, where, v.what, &got);
    }
    if (rc || got != want) wrong(v.what, rc ? -rc : got);
  }
  if (row.event == 1005 || row.event == 1007) {
    double x[2] = {-1, -1};
    int what = row.event == 1005 ? TVK_CB_MIPSOL_SOL : TVK_CB_MULTIOBJ_SOL;
    if (TVKcbget(cbdata, where, what, x) || x[0] != row.event + 0.25 || x[1] != 0.75) wrong(what, x[0]);
  }
  if (row.event == 1008)
    for (const auto &a : iisanswers) {
      int32_t i = -1;
      if (TVKcbget(cbdata, where, a.first, &i) || i != a.second) wrong(a.first, i);
    }
  return 0;
}

TEST_F(ScriptedEvents, EveryEventCallsItsWhereCodeWithItsValues) {
  Reads reads;
  tvk::Model *m = start(readback, &reads);
  std::vector<loopsrv::WireMsg> script;
  std::vector<int> wheres;
  for (const EventRow &row : eventrows()) {
    script.push_back(eventmsg(row));
    wheres.push_back(row.where);
  }
  loopsrv::WireMsg final9;
  final9.cmd = 9;
  final9.args.push_back(loopsrv::argint(0));
  script.push_back(final9);
  run(m, script);
  EXPECT_EQ(reads.where, wheres);
  EXPECT_EQ(reads.wrong, std::vector<std::string>{});
  EXPECT_EQ(tvk::relayoutcome(tvk::remoteasyncof(m->env)), 0);
}

// The host's mask decides which of the streamed events reach its callback.
TEST_F(ScriptedEvents, MaskedOutEventsCallNothing) {
  Reads reads;
  tvk::Model *m = start(readback, &reads);
  int mask = (1 << TVK_CB_MIPSOL) | (1 << TVK_CB_MULTIOBJ);
  ASSERT_EQ(TVKsetcallbackfuncadv(reinterpret_cast<TVKmodel *>(m), readback, &reads, mask), 0);
  tvk::setactivecallback(m->env, tvk::registeredcallback(m->env));
  std::vector<loopsrv::WireMsg> script;
  for (const EventRow &row : eventrows()) script.push_back(eventmsg(row));
  loopsrv::WireMsg final9;
  final9.cmd = 9;
  final9.args.push_back(loopsrv::argint(0));
  script.push_back(final9);
  run(m, script);
  EXPECT_EQ(reads.where, (std::vector<int>{TVK_CB_MIPSOL, TVK_CB_MULTIOBJ}));
  EXPECT_EQ(reads.wrong, std::vector<std::string>{});
}

}  // namespace
