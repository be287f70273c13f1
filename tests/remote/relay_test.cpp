// Optimize calls of models on the loopback worker: results as a local
// solve gives them, the worker's log and progress relayed to the client's
// log and callback, the client's requests during the solve, and the relay's
// handling of a scripted event stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "model/callback.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/exchange.h"
#include "remote/remotecb.h"
#include "remote/remoteopt.h"
#include "remotefixture.h"
#include "runtime/malloc.h"

namespace {

int countof(const std::vector<int> &v, int x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

// These two hand back the library's return code, so a test can assert on the read itself as well
// as on the value.
int intattr(TVKmodel *m, const char *name, int *v) { return TVKgetintattr(m, name, v); }
int dblattr(TVKmodel *m, const char *name, double *v) { return TVKgetdblattr(m, name, v); }

// x stays empty when no solution vector could be read, so a test has to check that it is filled
// before an equality of two vectors means anything.
struct Result {
  int rc = -1;
  int status = -1;
  double obj = 0, iters = 0, nodes = 0;
  std::vector<double> x;
};

// Taking the optimize's return code as an argument lets callers write results(m, TVKoptimize(m)):
// the argument is evaluated first, so the attributes read here are those of the finished solve.
Result results(TVKmodel *m, int rc) {
  Result r;
  r.rc = rc;
  intattr(m, "Status", &r.status);
  dblattr(m, "ObjVal", &r.obj);
  dblattr(m, "IterCount", &r.iters);
  dblattr(m, "NodeCount", &r.nodes);
  int n = 0;
  if (!intattr(m, "NumVars", &n) && n > 0) {
    r.x.assign(static_cast<size_t>(n), -1e300);
    if (TVKgetdblattrarray(m, "X", 0, n, r.x.data())) r.x.clear();
  }
  return r;
}

// Two binaries x and y with x + y <= 2, objective x + y in the given sense.
TVKmodel *twobinaries(TVKenv *env, int sense) {
  // The matrix is given by columns: beg and len give each variable one entry, and both entries of
  // ind name row 0, which makes the single row x + y <= 2. Two binaries cannot exceed it, so the
  // optimum is 2 when maximising (sense -1) and 0 when minimising (sense 1).
  double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[1] = {2};
  char vtype[2] = {'B', 'B'}, csense[1] = {'<'};
  int beg[2] = {0, 1}, len[2] = {1, 1}, ind[2] = {0, 0};
  double val[2] = {1, 1};
  TVKmodel *m = nullptr;
  if (TVKloadmodel(env, &m, "two", 2, 1, sense, 0.0, obj, csense, rhs, beg, len, ind, val, lb, ub, vtype, nullptr,
                   nullptr))
    return nullptr;
  return m;
}

class Relay : public RemoteModels {
 protected:
  // The same file solved locally with one thread, its log kept.
  Result solvelocal(const std::string &file, std::string *locallog = nullptr) {
    // The parameters and the log callback are set between TVKemptyenv and TVKstartenv. One thread
    // here matches the Threads=1 the tests pass to connect, which the exact comparison of
    // iteration and node counts relies on.
    TVKenv *le = nullptr;
    EXPECT_EQ(TVKemptyenv(&le), 0);
    TVKsetintparam(le, "Threads", 1);
    TVKsetintparam(le, "LogToConsole", 0);
    // The callback keeps a pointer to this string or to the caller's, so either has to outlive the
    // environment, which is freed before the return.
    std::string sink;
    TVKsetlogcallbackfuncenv(le, logsink, locallog ? locallog : &sink);
    EXPECT_EQ(TVKstartenv(le), 0);
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(le, shareddata(file).c_str(), &m), 0);
    Result r = results(m, TVKoptimize(m));
    TVKfreemodel(m);
    TVKfreeenv(le);
    return r;
  }
  // A failed read is reported but does not stop the test, so callers assert that the returned
  // model is not null before they use it.
  TVKmodel *readremote(const std::string &file) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, shareddata(file).c_str(), &m), 0) << TVKgeterrormsg(env);
    return keep(m);
  }
};

// Netlib afiro's published optimum and a MIP of the shared set with its
// known optimum, each solved on the worker and locally.
TEST_F(Relay, WorkerSolveMatchesLocalSolve) {
  struct Case {
    const char *file;
    double optimum;
  } cases[] = {{"netlib/afiro.mps.gz", -464.7531428}, {"mip/p01.mps.gz", 263}};
  ASSERT_EQ(connect({{"Threads", "1"}}), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string locallog;
    Result local = solvelocal(c.file, &locallog);
    TVKmodel *m = readremote(c.file);
    ASSERT_NE(m, nullptr);
    // Drops what connecting and reading wrote, so a line found below must come from this optimize.
    log.clear();
    Result remote = results(m, TVKoptimize(m));
    EXPECT_EQ(remote.rc, 0) << TVKgeterrormsg(env);
    EXPECT_EQ(remote.status, TVK_OPTIMAL);
    // The known optimum is compared with a relative tolerance, about 4.6e-4 for afiro and 2.6e-4
    // for p01. The local and remote solves are compared exactly below, since both are expected to
    // follow the same path.
    EXPECT_NEAR(remote.obj, c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum)));
    EXPECT_EQ(remote.status, local.status);
    EXPECT_DOUBLE_EQ(remote.obj, local.obj);
    EXPECT_EQ(remote.iters, local.iters);
    EXPECT_EQ(remote.nodes, local.nodes);
    ASSERT_FALSE(local.x.empty());
    EXPECT_EQ(remote.x, local.x);
    // The command log is not cleared between the cases, so the count adds up: 1 after afiro and 2
    // after p01, which is recognised by its optimum of 263.
    EXPECT_EQ(countof(commands(), 9), 1 + (c.optimum == 263 ? 1 : 0));
    // The solve's own lines (the last non-empty line of the local log, its
    // result) reach the client's log only from the worker.
    std::string last;
    size_t end = locallog.find_last_not_of('\n');
    ASSERT_NE(end, std::string::npos);
    // Cuts out the line that ends at end. For "ab\ncd\n", end is 4 and the newline before it is at
    // 2, giving two characters from 3, "cd". If the log is a single line, rfind gives npos, which
    // wraps to start 0 and length end + 1, the whole line.
    last = locallog.substr(locallog.rfind('\n', end) + 1, end - locallog.rfind('\n', end));
    EXPECT_NE(log.find(last), std::string::npos) << "missing line: " << last << "\nclient log:\n" << log;
  }
}

// The state shared by a test and its watch callback. c must have one entry per variable of the
// model even where the objective is not checked, because its size is also the size of the buffer
// that receives a solution.
struct Seen {
  int mipcalls = 0;
  int solcalls = 0;
  int badsol = 0;
  double lastsolobj = 1e100;
  double bestsolobj = 1e100;
  int solcount = 0;
  std::vector<double> c;  // objective coefficients, read locally
  int failwith = 0;       // a callback result to return on the first MIP call
  bool terminate = false;
};

int watch(TVKmodel *model, void *cbdata, int where, void *usr) {
  Seen *s = static_cast<Seen *>(usr);
  // In this mode mipcalls is raised on each call that is not a message, so the terminate goes out
  // on the first of them alone. A MIP call is then counted a second time below, so the counter is
  // no longer the number of MIP calls.
  if (s->terminate && where != TVK_CB_MESSAGE && !s->mipcalls++) TVKterminate(model);
  if (where == TVK_CB_MIP) {
    ++s->mipcalls;
    double nodes = -1;
    if (TVKcbget(cbdata, where, TVK_CB_MIP_NODCNT, &nodes) || nodes < 0) ++s->badsol;
    // The error is returned once; later calls return 0, so the result of the optimize has to come
    // from a remembered first failure.
    if (s->failwith && s->mipcalls == 1) return s->failwith;
  } else if (where == TVK_CB_MIPSOL) {
    ++s->solcalls;
    std::vector<double> x(s->c.size());
    double obj = 0;
    int count = 0;
    // A failed query is counted instead of returned, which lets the solve run on and leaves the
    // verdict to the test's check of badsol.
    if (TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, x.data()) || TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &obj) ||
        TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOLCNT, &count)) {
      ++s->badsol;
      return 0;
    }
    // Recomputes the objective from the solution to show that the vector and the value belong
    // together. No objective constant is added, so the check suits models without one. At 263 the
    // allowed gap is 2.63e-4.
    double cx = 0;
    for (size_t j = 0; j < x.size(); ++j) cx += s->c[j] * x[j];
    if (std::fabs(cx - obj) > 1e-6 * std::max(1.0, std::fabs(obj))) ++s->badsol;
    s->lastsolobj = obj;
    // The minimum is the best value only for a minimisation, as p01 is.
    s->bestsolobj = std::min(s->bestsolobj, obj);
    s->solcount = std::max(s->solcount, count);
  }
  return 0;
}

// Uses a local environment of its own, so the worker receives no requests for it. A failed read
// gives an empty vector, which the caller catches by checking the size.
std::vector<double> objectiveof(const std::string &path) {
  TVKenv *le = nullptr;
  TVKemptyenv(&le);
  TVKsetintparam(le, "OutputFlag", 0);
  TVKstartenv(le);
  TVKmodel *m = nullptr;
  std::vector<double> c;
  if (!TVKreadmodel(le, path.c_str(), &m)) {
    int n = 0;
    TVKgetintattr(m, "NumVars", &n);
    c.resize(static_cast<size_t>(n));
    TVKgetdblattrarray(m, "Obj", 0, n, c.data());
  }
  TVKfreemodel(m);
  TVKfreeenv(le);
  return c;
}

TEST_F(Relay, CallbackSeesWorkersProgressAndSolutions) {
  ASSERT_EQ(connect({{"Threads", "1"}}), 0);
  TVKmodel *m = readremote("mip/p01.mps.gz");
  ASSERT_NE(m, nullptr);
  Seen s;
  s.c = objectiveof(shareddata("mip/p01.mps.gz"));
  ASSERT_EQ(s.c.size(), 210u);
  ASSERT_EQ(TVKsetcallbackfunc(m, watch, &s), 0);
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  EXPECT_GT(s.mipcalls, 0);
  EXPECT_GT(s.solcalls, 0);
  EXPECT_EQ(s.badsol, 0);
  // The best solution the callback saw is the optimum the worker reports.
  double obj = 0;
  ASSERT_EQ(dblattr(m, "ObjVal", &obj), 0);
  // The minimum over all reported solutions is compared, not lastsolobj, so the order in which
  // solutions arrive does not matter.
  EXPECT_NEAR(s.bestsolobj, 263, 1e-6);
  EXPECT_DOUBLE_EQ(s.bestsolobj, obj);
  EXPECT_GE(s.solcount, 0);
}

TEST_F(Relay, CallbackErrorSendsOneTerminateAndIsTheResult) {
  ASSERT_EQ(connect({{"Threads", "1"}}), 0);
  TVKmodel *m = readremote("mip/p01.mps.gz");
  ASSERT_NE(m, nullptr);
  Seen s;
  // The zeros serve as a length for the solution buffer. They make the objective check in watch
  // meaningless, so badsol is not looked at here.
  s.c.assign(210, 0.0);
  s.failwith = 10011;
  ASSERT_EQ(TVKsetcallbackfunc(m, watch, &s), 0);
  EXPECT_EQ(TVKoptimize(m), 10011);
  EXPECT_EQ(countof(commands(), 30), 1) << ::testing::PrintToString(commands());
}

TEST_F(Relay, TerminateEndsSynchronousOptimizeAsInterrupted) {
  ASSERT_EQ(connect({{"Threads", "1"}}), 0);
  TVKmodel *m = readremote("mip/bpc_n15_c100_sd137_bipartite_uniform.mps.gz");
  ASSERT_NE(m, nullptr);
  Seen s;
  s.c.assign(240, 0.0);
  s.terminate = true;
  ASSERT_EQ(TVKsetcallbackfunc(m, watch, &s), 0);
  // A terminate is not an error: the optimize returns 0 and the early end shows in Status alone.
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  int status = 0;
  ASSERT_EQ(intattr(m, "Status", &status), 0);
  EXPECT_EQ(status, TVK_INTERRUPTED);
  EXPECT_GE(countof(commands(), 30), 1);
}

TEST_F(Relay, AsynchronousOptimizeRunsOnTheWorker) {
  ASSERT_EQ(connect({{"Threads", "1"}}), 0);
  TVKmodel *m = readremote("mip/p01.mps.gz");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(TVKoptimizeasync(m), 0) << TVKgeterrormsg(env);
  // Waits for the optimize to end; the status and objective below are read after that.
  ASSERT_EQ(TVKsync(m), 0) << TVKgeterrormsg(env);
  double obj = 0;
  int status = 0;
  ASSERT_EQ(intattr(m, "Status", &status), 0);
  ASSERT_EQ(dblattr(m, "ObjVal", &obj), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  EXPECT_NEAR(obj, 263, 1e-6);
  EXPECT_EQ(countof(commands(), 9), 1);
}

// Maximise x + y over binaries; the callback cuts off every solution with
// x + y > 1, so the worker can only end at 1.
int cutoff(TVKmodel *, void *cbdata, int where, void *usr) {
  if (where != TVK_CB_MIPSOL) return 0;
  double x[2] = {0, 0};
  if (TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, x)) return 0;
  // With binaries the sum is about 0, 1 or 2, so 1.5 separates the forbidden point (1, 1) from the
  // allowed ones without depending on rounding. The cut x + y <= 1 excludes just that point.
  if (x[0] + x[1] > 1.5) {
    int ind[2] = {0, 1};
    double val[2] = {1, 1};
    ++*static_cast<int *>(usr);
    return TVKcblazy(cbdata, 2, ind, val, '<', 1.0);
  }
  return 0;
}

TEST_F(Relay, LazyConstraintsFromNewSolutionsReachTheWorker) {
  ASSERT_EQ(connect({{"Threads", "1"}, {"LazyConstraints", "1"}, {"Presolve", "0"}}), 0);
  TVKmodel *m = keep(twobinaries(env, -1));
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  int added = 0;
  ASSERT_EQ(TVKsetcallbackfunc(m, cutoff, &added), 0);
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  double best = 0;
  ASSERT_EQ(dblattr(m, "ObjVal", &best), 0);
  EXPECT_GT(added, 0);
  EXPECT_GE(countof(commands(), 64), 1);
  // Without the cut the optimum would be 2, so a value of 1 shows that the worker applied the
  // constraint and did not merely receive it.
  EXPECT_DOUBLE_EQ(best, 1.0);
}

// The relay run by hand over replies queued on the worker.
class ScriptedRelay : public RemoteModels {
 protected:
  // Brings the client to the state of a running optimize without sending one: the callback is
  // registered and made active, the asynchronous state started and the relay reset. Tests may then
  // alter that state before they call run, which must come last.
  tvk::Model *start(TVKcallback cb, void *data) {
    EXPECT_EQ(connect(), 0);
    TVKmodel *h = keep(twobinaries(env, 1));
    EXPECT_NE(h, nullptr) << TVKgeterrormsg(env);
    EXPECT_EQ(TVKsetcallbackfunc(h, cb, data), 0);
    tvk::Model *m = reinterpret_cast<tvk::Model *>(h);
    tvk::setactivecallback(m->env, tvk::registeredcallback(m->env));
    EXPECT_EQ(tvk::startremoteasync(m), 0);
    tvk::resetrelay(tvk::remoteasyncof(m->env));
    return m;
  }
  // The replies are queued before the loop starts, so it finds them waiting. A script has to
  // finish with a message that ends the loop, either a final reply or one the relay rejects.
  void run(tvk::Model *m, const std::vector<loopsrv::WireMsg> &script) {
    server().pushreplies(server().jobids().back(), script);
    // The client record is taken from the master environment where there is one, and its lock is
    // held for the whole loop.
    tvk::ClientRec *c = (m->env->master ? m->env->master : m->env)->client;
    tvk::lockclient(c);
    tvk::remoteeventloop(m);
    tvk::unlockclient(c);
    tvk::setactivecallback(m->env, nullptr);
  }
  static loopsrv::WireMsg newsolution(int values, std::vector<double> x = {1.0, 0.5}) {
    loopsrv::WireMsg e;
    e.cmd = 1005;
    // The first eight values are doubles and the next four integers, each equal to its position; a
    // thirteenth is the solution vector. So values = 12 gives an event without a solution and 13 a
    // complete one.
    for (int k = 0; k < 12 && k < values; ++k) e.args.push_back(k >= 8 ? loopsrv::argint(k) : loopsrv::argdbl(k));
    if (values > 12) e.args.push_back(loopsrv::argdbls(x));
    return e;
  }
  static loopsrv::WireMsg final9(int st) {
    loopsrv::WireMsg f;
    f.cmd = 9;
    f.args.push_back(loopsrv::argint(st));
    return f;
  }
};

// x0 holds the sum of both components, not the first one: the default solution {1.0, 0.5} is
// recorded as 1.5. A nonzero fail is returned from each call that is not a message.
struct Calls {
  std::vector<int> where;
  std::vector<double> x0;
  int fail = 0;
};

int record(TVKmodel *, void *cbdata, int where, void *usr) {
  Calls *c = static_cast<Calls *>(usr);
  if (where == TVK_CB_MESSAGE) return 0;
  c->where.push_back(where);
  if (where == TVK_CB_MIPSOL) {
    double x[2] = {-1, -1};
    // A failed query leaves no entry in x0 although the call is already in where, so comparing the
    // two lengths shows how many solution calls had no usable vector.
    if (!TVKcbget(cbdata, where, TVK_CB_MIPSOL_SOL, x)) c->x0.push_back(x[0] + x[1]);
  }
  return c->fail;
}

TEST_F(ScriptedRelay, NewSolutionEventsWithTwelveValuesAreSkipped) {
  Calls calls;
  tvk::Model *m = start(record, &calls);
  run(m, {newsolution(12), newsolution(13), final9(0)});
  EXPECT_EQ(calls.where, std::vector<int>{TVK_CB_MIPSOL});
  EXPECT_EQ(calls.x0, std::vector<double>{1.5});
  EXPECT_EQ(tvk::relayoutcome(tvk::remoteasyncof(m->env)), 0);
}

TEST_F(ScriptedRelay, SolutionOfAnotherLengthIsNoSolution) {
  // The model has two variables: a vector of one or three values is not
  // a solution of it, and the callback's query finds none.
  Calls calls;
  tvk::Model *m = start(record, &calls);
  run(m, {newsolution(13, {1.0}), newsolution(13, {1.0, 0.5, 7.0}), newsolution(13), final9(0)});
  EXPECT_EQ(calls.where, (std::vector<int>{TVK_CB_MIPSOL, TVK_CB_MIPSOL, TVK_CB_MIPSOL}));
  EXPECT_EQ(calls.x0, std::vector<double>{1.5});
}

TEST_F(ScriptedRelay, HandedOverParameterGoesOutWithItsEnvironmentsId) {
  Calls calls;
  tvk::Model *m = start(record, &calls);
  tvk::RemoteAsync *ra = tvk::remoteasyncof(m->env);
  // A change made on the master, whose worker id differs from the model's
  // environment's, as the host's thread hands it over.
  tvk::Env *master = m->env->master ? m->env->master : m->env;
  // If both ids were equal, the check of the sent id below could not tell which environment it
  // came from.
  ASSERT_NE(master->remoterole, m->env->remoterole);
  // The sizes include the terminating zero: nine characters and one for "NodeLimit", one and one
  // for "1".
  ra->pendingname = static_cast<char *>(tvk::envmalloc(master, 10));
  ra->pendingvalue = static_cast<char *>(tvk::envmalloc(master, 2));
  std::memcpy(ra->pendingname, "NodeLimit", 10);
  std::memcpy(ra->pendingvalue, "1", 2);
  ra->pendingenvid = master->remoterole;
  ra->pendingticket = 7;
  server().clearlog();
  // The script holds nothing but the final reply, so the relay has to send the change even when no
  // progress event arrives.
  run(m, {final9(0)});
  EXPECT_EQ(ra->pendingname, nullptr);
  EXPECT_EQ(ra->pendingticket, 0);
  int sent = 0;
  for (const loopsrv::LoggedRequest &r : server().requests()) {
    std::vector<loopsrv::WireMsg> msgs;
    std::string why;
    // A request that cannot be decoded is passed over here, but it still fails the test through
    // the final count of sent.
    if (r.target.find("cmd=31") == std::string::npos ||
        !loopsrv::decodemsgs(reinterpret_cast<const uint8_t *>(r.body.data()), r.body.size(), false, &msgs, &why))
      continue;
    ASSERT_EQ(msgs.size(), 1u);
    ASSERT_EQ(msgs[0].args.size(), 3u);
    int32_t id = 0;
    std::string name, value;
    ASSERT_TRUE(loopsrv::getint(msgs[0].args[0], &id));
    ASSERT_TRUE(loopsrv::getstr(msgs[0].args[1], &name));
    ASSERT_TRUE(loopsrv::getstr(msgs[0].args[2], &value));
    EXPECT_EQ(id, master->remoterole);
    EXPECT_EQ(name, "NodeLimit");
    EXPECT_EQ(value, "1");
    ++sent;
  }
  EXPECT_EQ(sent, 1);
}

TEST_F(ScriptedRelay, FinalReplyAloneCallsNoCallbackAndGivesTheWorkersStatus) {
  Calls calls;
  tvk::Model *m = start(record, &calls);
  run(m, {final9(10005)});
  EXPECT_TRUE(calls.where.empty());
  EXPECT_EQ(tvk::relayoutcome(tvk::remoteasyncof(m->env)), 10005);
  EXPECT_EQ(countof(commands(), 30), 0);
}

TEST_F(ScriptedRelay, FailingCallbackSendsOneTerminate) {
  Calls calls;
  calls.fail = 10011;
  tvk::Model *m = start(record, &calls);
  loopsrv::WireMsg spx;
  spx.cmd = 1003;
  for (int k = 0; k < 7; ++k) spx.args.push_back(loopsrv::argdbl(k));
  spx.args.push_back(loopsrv::argint(0));
  run(m, {spx, spx, spx, final9(0)});
  // The callback goes on being called after its first failure, yet one terminate is sent for the
  // three failures, and the worker's final status 0 does not replace the callback's code.
  EXPECT_EQ(calls.where, std::vector<int>(3, TVK_CB_SIMPLEX));
  EXPECT_EQ(tvk::relayoutcome(tvk::remoteasyncof(m->env)), 10011);
  EXPECT_EQ(countof(commands(), 30), 1);
}

TEST_F(ScriptedRelay, UnknownMessageEndsWithNetworkError) {
  Calls calls;
  tvk::Model *m = start(record, &calls);
  loopsrv::WireMsg odd;
  odd.cmd = 500;
  // No final reply follows, so the relay has to end by itself on the unknown message and also mark
  // the optimize as no longer running.
  run(m, {odd});
  EXPECT_EQ(tvk::relayoutcome(tvk::remoteasyncof(m->env)), 10022);
  EXPECT_EQ(tvk::remoteasyncof(m->env)->running.load(), 0);
}

TEST_F(ScriptedRelay, LazyBufferGrowsTo101Then222) {
  Calls calls;
  tvk::Model *m = start(record, &calls);
  tvk::RemoteAsync *ra = tvk::remoteasyncof(m->env);
  int ind[2] = {0, 1};
  double val[2] = {1, -1};
  ASSERT_EQ(tvk::remotecblazy(m, 2, ind, val, '<', 0.0), 0);
  EXPECT_EQ(ra->lazycap, 101);
  // Together with the first call this fills the 101 places exactly, so the next call is the one
  // that must grow the buffer. Every third k gives length 0, so empty rows are stored too.
  for (int k = 1; k < 101; ++k) ASSERT_EQ(tvk::remotecblazy(m, k % 3, ind, val, '<', k), 0);
  EXPECT_EQ(ra->lazycap, 101);
  ASSERT_EQ(tvk::remotecblazy(m, 1, ind, val, '>', 7.0), 0);
  EXPECT_EQ(ra->lazycap, 222);
  ASSERT_EQ(ra->lazycount, 102);
  // The begins add up the lengths: 2, then k % 3 for k = 1 .. 100, then 1.
  int64_t nz = 2;
  for (int k = 1; k < 101; ++k) nz += k % 3;
  // The lengths for k = 1 to 100 add up to 33 * 3 + 1 = 100, so row 101 begins at 102 and the
  // closing entry is 103. This also shows that the earlier begins survived the growth.
  EXPECT_EQ(ra->lazybeg[101], nz);
  EXPECT_EQ(ra->lazybeg[102], nz + 1);
  EXPECT_EQ(ra->lazysense[101], '>');
  EXPECT_EQ(ra->lazyrhs[101], 7.0);
  // Ends the optimize opened by start, so that the fixture is not torn down while it still counts
  // as running.
  run(m, {final9(0)});
}

}  // namespace
